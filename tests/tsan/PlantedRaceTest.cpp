// A race of our own code on a handler thread of cpp-httplib's server: a
// handler of ours and a thread of ours write one counter with nothing
// ordering the two. The test itself passes; scripts/tsan runs this program
// and expects the thread sanitizer to report the race, with both writes
// (plantedHandlerWrite, plantedThreadWrite) in its stacks, under the
// suppressions of tests/tsan.supp. A suppression that named the library
// anywhere in a stack would hide it, as it would hide every race of a
// handler of ours.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "platform/net/NetTestSupport.h"

namespace {
int gPlantedCounter = 0;

// Bodies that differ, so the compiler keeps two functions for the report to
// name.
[[gnu::noinline]] void plantedHandlerWrite() { gPlantedCounter += 1; }
[[gnu::noinline]] void plantedThreadWrite() { gPlantedCounter += 2; }
}  // namespace

TEST(PlantedRace, HandlerAndOwnThreadWriteOneCounter) {
    qv::test::LocalServer server;
    server.server().Get("/count", [](const httplib::Request&, httplib::Response& response) {
        plantedHandlerWrite();
        response.set_content("counted", "text/plain");
    });
    server.start();
    // Started before the request and joined after its reply: nothing orders
    // its write with the handler's, whichever runs first.
    std::thread ours(plantedThreadWrite);
    httplib::Client client("127.0.0.1", server.port());
    // The sanitizer reads the debug information to report (or to match the
    // suppressions) while the handler waits: a bound for a hang, not the
    // client's five seconds.
    client.set_read_timeout(std::chrono::seconds(120));
    const auto reply = client.Get("/count");
    ours.join();
    server.stop();
    ASSERT_TRUE(reply) << httplib::to_string(reply.error());
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "counted");
}
