// The HTTP client over a network a person has, played by the tests' proxy
// between it and a server in the test process: upload progress that follows
// what the network took, and transfers that end when nothing moves but go on
// while something does.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <mutex>
#include <vector>

#include "platform/net/HttpClient.h"
#include "platform/net/MultipartFormData.h"
#include "platform/net/NetError.h"
#include "platform/net/NetTestSupport.h"
#include "support/NetProxy.h"

namespace qv {
namespace {

class SlowNetworkTest : public test::NetTestFixture {
protected:
    void SetUp() override {
        auto& s = server.server();
        s.Post("/sink", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(portsMutex);
                ports.push_back(req.remote_port);
            }
            res.set_content(nlohmann::json{{"received", req.body.size()}}.dump(), "application/json");
        });
        s.Get("/file", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(file, "application/octet-stream");
        });
        server.start(/*keepConnections=*/true);
        proxy = std::make_unique<test::NetProxy>("127.0.0.1", server.port());
        file.resize(48 * 1024);
        for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    }
    void TearDown() override {
        proxy.reset();
        NetTestFixture::TearDown();
    }
    std::string viaProxy(const std::string& path) const { return proxy->origin() + path; }

    std::unique_ptr<test::NetProxy> proxy;
    std::string file;
    // The port each request to /sink came from: one per connection.
    std::mutex portsMutex;
    std::vector<int> ports;
};

// Guards against progress that counts bytes handed to the socket: on a slow
// uplink the kernel's buffer took the whole body at once and the upload read
// as done while the server had a small part of it. A report may run ahead
// of what the proxy took only by what its small socket buffer holds, on a
// new connection and on one kept from an earlier request alike (the body
// goes on the kept one, with the kernel's own buffer).
TEST_F(SlowNetworkTest, UploadProgressFollowsWhatTheNetworkTook) {
    constexpr int64_t kRate = 64 * 1024;
    constexpr int64_t kAhead = 24 * 1024;  // the proxy's receive buffer and one paced read
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "a kept connection" : "a new connection");
        proxy->setRules({});
        {
            std::lock_guard lock(portsMutex);
            ports.clear();
        }
        auto client = makeClient();
        if (kept) {
            bool warmed = false;
            client->POST(viaProxy("/sink"), {{"a", "b"}}, [&](const HttpResult& r) { warmed = r.succeeded(); });
            ASSERT_TRUE(waitFor([&] { return warmed; }, 20));
        }
        test::NetProxy::Rules rules;
        rules.upBytesPerSecond = kRate;
        proxy->setRules(rules);

        MultipartFormData form;
        form.appendFile("video", "0.mp4", "", std::string(160 * 1024, 'v'));
        struct Seen {
            TransferProgress progress;
            int64_t taken;
        };
        std::vector<Seen> reports;
        HttpResult result;
        bool finished = false;
        const int64_t takenBefore = proxy->bytesTakenUp();
        client->POSTMultipart(
            viaProxy("/sink"), {}, form,
            [&](const HttpResult& r) {
                result = r;
                finished = true;
            },
            [&](const TransferProgress& p) {
                reports.push_back({p, proxy->bytesTakenUp() - takenBefore});
            });
        ASSERT_TRUE(waitFor([&] { return finished; }, 60));
        ASSERT_TRUE(result.succeeded()) << result.error.message;
        ASSERT_FALSE(reports.empty());
        int between = 0;
        for (const auto& seen : reports) {
            EXPECT_LE(seen.progress.totalBytes, seen.taken + kAhead)
                << "reported " << seen.progress.totalBytes << " while the network had taken " << seen.taken;
            const double f = seen.progress.fraction();
            if (f > 0.1 && f < 0.9) ++between;
        }
        EXPECT_GE(between, 2) << "the upload went from nothing to all in one step";
        EXPECT_DOUBLE_EQ(reports.back().progress.fraction(), 1.0);
        if (kept) {
            std::lock_guard lock(portsMutex);
            ASSERT_EQ(ports.size(), 2u);
            EXPECT_EQ(ports[0], ports[1]) << "the upload went on a connection of its own";
        }
    }
}

// Guards against a transfer that waits for ever on a stalled connection, and
// against a bound on the whole transfer that would end a slow one that still
// moves: the time-out counts only time in which nothing arrives.
TEST_F(SlowNetworkTest, AStalledTransferEndsAndASlowOneGoesOn) {
    auto client = makeClient();
    struct Case {
        const char* name;
        test::NetProxy::Rules rules;
        bool succeeds;
    };
    test::NetProxy::Rules stalled;
    stalled.match = "GET /file";
    stalled.stall = true;
    test::NetProxy::Rules slow;
    slow.downBytesPerSecond = 24 * 1024;  // two seconds for the file, four times the time-out
    for (const Case& c : {Case{"stalled", stalled, false}, Case{"slow", slow, true}}) {
        SCOPED_TRACE(c.name);
        proxy->setRules(c.rules);
        auto request = HttpRequest::get(viaProxy("/file"));
        request.timeoutInterval = 0.5;
        auto result = run(client->operation(request, nullptr), 60);
        if (c.succeeds) {
            ASSERT_TRUE(result.succeeded()) << result.error.message;
            EXPECT_TRUE(result.response.body == file);
        } else {
            EXPECT_EQ(result.error.code, NetErrorCode::TimedOut) << result.error.message;
            EXPECT_EQ(proxy->stalls(), 1);
        }
    }
}

}  // namespace
}  // namespace qv
