/*
 * Registers three small endpoints that need no database: a store lookup that finds nothing, a
 * collector that writes each accepted body to a file, and a token revocation that always succeeds.
 * Each install function stands alone, so they can be called in any order.
 */
#include "Neighbours.h"

#include <atomic>
#include <chrono>
#include <fstream>

namespace qv::service {

namespace {

// The collector's credential: two digits, one separator, four digits.
bool validCredential(const std::string& c) {
    auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    // The length test comes first, which keeps the index in bounds. Any non-digit will do as
    // separator: "12-3456" passes, "1203456" does not.
    if (c.size() != 7 || digit(c[2])) {
        return false;
    }
    for (size_t i : {0u, 1u, 3u, 4u, 5u, 6u}) {
        if (!digit(c[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

void installStoreLookup(ServiceServer& server) {
    server.route("GET", "/lookup", [](const Call& call) {
        if (call.paramOr("id").empty()) {
            return Reply{400, "application/json", R"({"errorMessage":"id is missing"})"};
        }
        return Reply{200, "text/javascript; charset=utf-8", R"({"resultCount":0,"results":[]})"};
    });
}

void installStatisticsCollector(ServiceServer& server, const std::filesystem::path& dataDir) {
    std::filesystem::path folder = dataDir / "statistics";
    // Done once at installation, so the handler can assume that the folder exists.
    std::filesystem::create_directories(folder);
    server.route("POST", "/dap/recvdata.da", [folder](const Call& call) {
        auto it = call.headers.find("credence");
        if (it == call.headers.end() || !validCredential(it->second)) {
            return Reply{403, "text/plain", "bad credential"};
        }
        if (call.body.empty()) {
            return Reply{400, "text/plain", "empty body"};
        }
        static std::atomic<int> counter{0};
        auto stamp = std::chrono::system_clock::now().time_since_epoch().count();
        // The counter keeps names distinct when two bodies arrive within one clock tick.
        std::filesystem::path file = folder / (std::to_string(stamp) + "-" + std::to_string(++counter) + ".xml");
        std::ofstream out(file, std::ios::binary);
        out << call.body;
        // This also catches a file that could not be opened, since writing to it leaves the stream
        // failed.
        if (!out) {
            return Reply{500, "text/plain", "cannot store"};
        }
        return Reply{200, "text/plain; charset=utf-8", "OK"};
    });
}

void installTokenRevocation(ServiceServer& server) {
    server.route("GET", "/weibo/oauth2/revokeoauth2", [](const Call&) {
        return Reply{200, "application/json", R"({"result":"true"})"};
    });
}

}  // namespace qv::service
