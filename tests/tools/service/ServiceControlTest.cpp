// The service stand-in's control route as the tests use it: scripted and
// held replies, the scripts it takes and refuses, and the request log.
#include "StandInFixture.h"

#include <chrono>
#include <future>
#include <string>
#include <vector>

// Tests script the service's failures; a script that leaks into the next
// request or ignores its fields would make those tests lie.
TEST_F(StandIn, ScriptedRepliesAreTakenOnceInOrder) {
    service.script({{"path", "api/label/get"}, {"resultcode", 503}});
    service.script({{"path", "api/label/get"}, {"body", ""}, {"times", 2}});
    service.script({{"path", "/lookup"}, {"status", 500}, {"body", "oops"}, {"contentType", "text/plain"}});
    service.script({{"path", "api/label/get"}, {"drop", true}});

    EXPECT_EQ(code(get("api/label/get")), 503);
    for (int i = 0; i < 2; ++i) {
        auto empty = client.Get("/snsvideo/api/label/get");
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->status, 200);
        EXPECT_TRUE(empty->body.empty());
    }
    auto dropped = client.Get("/snsvideo/api/label/get");
    EXPECT_FALSE(dropped && dropped->status == 200 && !dropped->body.empty());
    json labels = get("api/label/get");
    EXPECT_EQ(code(labels), 200);
    EXPECT_FALSE(labels["data"].empty());

    auto lookup = client.Get("/lookup?id=900000001");
    EXPECT_EQ(lookup->status, 500);
    EXPECT_EQ(json::parse(client.Get("/lookup?id=900000001")->body)["resultCount"], 0);

    service.script({{"path", "api/label/get"}, {"resultcode", 201}});
    service.resetScripts();
    EXPECT_EQ(code(get("api/label/get")), 200);

    auto bad = client.Post("/__control/script", "{\"resultcode\": 200}", "application/json");
    EXPECT_EQ(bad->status, 400);
}

// Tests that look at what a request leaves in flight hold its reply: a hold
// that lets a reply through early, or a release that is lost when it comes
// before the request, would make them fail only on a busy machine.
TEST_F(StandIn, HeldRepliesWaitForTheirRelease) {
    auto later = [this] {
        return std::async(std::launch::async, [port = service.port()] {
            httplib::Client other("127.0.0.1", port);
            other.set_read_timeout(60);
            auto res = other.Get("/snsvideo/api/label/get");
            return res ? code(json::parse(res->body, nullptr, false)) : -1;
        });
    };
    service.script({{"path", "api/label/get"}, {"resultcode", 204}, {"hold", true}, {"times", 2}});
    auto held = later();
    ASSERT_TRUE(service.waitForRequests("api/label/get", 1));
    EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "answered before the release";
    service.release("api/label/get");
    EXPECT_EQ(held.get(), 204);
    EXPECT_EQ(code(get("api/label/get")), 204) << "a released path holds no more";
    EXPECT_EQ(code(get("api/label/get")), 200);

    // A release that comes before the request is kept for it.
    service.script({{"path", "api/label/get"}, {"resultcode", 205}, {"hold", true}});
    service.release("api/label/get");
    EXPECT_EQ(code(get("api/label/get")), 205);

    // A new hold holds again; a reset lets it go with the reply it had.
    service.clearLog();
    service.script({{"path", "api/label/get"}, {"resultcode", 206}, {"hold", true}});
    auto again = later();
    ASSERT_TRUE(service.waitForRequests("api/label/get", 1));
    EXPECT_EQ(again.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    service.resetScripts();
    EXPECT_EQ(again.get(), 206);
}

// The control route is driven by hand with `curl -d`, which sends the
// script as a form; the script is JSON whatever the content type says.
TEST_F(StandIn, ControlScriptIsJsonWhateverItsContentType) {
    for (const char* type : {"application/x-www-form-urlencoded", "text/plain", "application/json"}) {
        SCOPED_TRACE(type);
        auto set = client.Post("/__control/script", R"({"path":"api/label/get","resultcode":204,"times":2})", type);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->status, 200) << set->body;
        EXPECT_EQ(code(get("api/label/get")), 204);
        EXPECT_EQ(code(get("api/label/get")), 204);
        EXPECT_EQ(code(get("api/label/get")), 200);
    }
    auto form =
        client.Post("/__control/script", "path=api/label/get&resultcode=204", "application/x-www-form-urlencoded");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->status, 400);
    EXPECT_EQ(code(get("api/label/get")), 200);
}

// The control route scripts what the next login receives: no web page on
// the same machine may reach it, neither by naming the stand-in under a name
// of its own that resolves to 127.0.0.1 (a foreign Host) nor directly (a
// browser sends an Origin), and it queues nothing that is no reply: a form,
// a status that is no HTTP status, a delay past its bound.
TEST_F(StandIn, ControlRouteTakesOnlyLocalJsonScriptsWithinBounds) {
    const std::string script = R"({"path":"api/label/get","resultcode":204})";
    auto withStatus = [](const std::string& field) { return R"({"path":"api/label/get",)" + field + "}"; };
    struct Case {
        const char* name;
        const char* path;
        httplib::Headers headers;
        std::string body;
        const char* contentType;
        int status;
    };
    const Case refused[] = {
        {"foreign host", "/__control/script", {{"Host", "pages.example"}}, script, "application/json", 403},
        {"loopback address as a prefix",
         "/__control/script",
         {{"Host", "127.0.0.1.pages.example"}},
         script,
         "application/json",
         403},
        {"localhost as a prefix",
         "/__control/script",
         {{"Host", "localhost.pages.example:8080"}},
         script,
         "application/json",
         403},
        {"port that is no number", "/__control/script", {{"Host", "127.0.0.1:80x"}}, script, "application/json", 403},
        {"empty host", "/__control/script", {{"Host", ""}}, script, "application/json", 403},
        {"origin of a page", "/__control/script", {{"Origin", "http://pages.example"}}, script, "text/plain", 403},
        {"origin of the stand-in",
         "/__control/script",
         {{"Origin", service.origin()}},
         script,
         "application/json",
         403},
        {"opaque origin", "/__control/script", {{"Origin", "null"}}, script, "application/json", 403},
        {"reset from a foreign host", "/__control/reset", {{"Host", "pages.example"}}, "{}", "application/json", 403},
        {"reset with an origin",
         "/__control/reset",
         {{"Origin", "http://pages.example"}},
         "{}",
         "application/json",
         403},
        {"reset as a form", "/__control/reset", {}, "reset=1", "application/x-www-form-urlencoded", 400},
        {"form",
         "/__control/script",
         {},
         "path=api/label/get&resultcode=204",
         "application/x-www-form-urlencoded",
         400},
        {"JSON list", "/__control/script", {}, "[" + script + "]", "application/json", 400},
        {"status below 100", "/__control/script", {}, withStatus(R"("status":99)"), "application/json", 400},
        {"status past 599", "/__control/script", {}, withStatus(R"("status":600)"), "application/json", 400},
        {"status past 32 bits", "/__control/script", {}, withStatus(R"("status":4294967496)"), "application/json", 400},
        {"status not whole", "/__control/script", {}, withStatus(R"("status":200.5)"), "application/json", 400},
        {"delay past the bound", "/__control/script", {}, withStatus(R"("delay":121)"), "application/json", 400},
        {"negative delay", "/__control/script", {}, withStatus(R"("delay":-1)"), "application/json", 400},
        {"hold that is no flag", "/__control/script", {}, withStatus(R"("hold":1)"), "application/json", 400},
        {"release without a path", "/__control/release", {}, "{}", "application/json", 400},
        {"release from a foreign host",
         "/__control/release",
         {{"Host", "pages.example"}},
         script,
         "application/json",
         403},
    };
    service.script({{"path", "api/label/get"}, {"resultcode", 205}});
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        auto res = client.Post(c.path, c.headers, c.body, c.contentType);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body;
    }
    // Nothing was queued and nothing reset: the script queued first answers.
    EXPECT_EQ(code(get("api/label/get")), 205);
    EXPECT_EQ(code(get("api/label/get")), 200);

    // The loopback names, with a port or without, and the bounds themselves.
    const Case accepted[] = {
        {"localhost", "/__control/script", {{"Host", "localhost"}}, script, "application/json", 200},
        {"localhost in capitals with a port",
         "/__control/script",
         {{"Host", "LOCALHOST:8080"}},
         script,
         "application/json",
         200},
        {"IPv6 loopback", "/__control/script", {{"Host", "[::1]:8080"}}, script, "application/json", 200},
        {"IPv4 loopback", "/__control/script", {{"Host", "127.0.0.1"}}, script, "application/json", 200},
        {"status 599", "/__control/script", {}, withStatus(R"("status":599,"body":"late")"), "application/json", 200},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.name);
        auto res = client.Post(c.path, c.headers, c.body, c.contentType);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body;
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(code(get("api/label/get")), 204) << i;
    }
    auto late = client.Get("/snsvideo/api/label/get");
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, 599);
    EXPECT_EQ(late->body, "late");
    // The longest delay is taken, and a reset forgets it.
    auto longest = client.Post("/__control/script", withStatus(R"("delay":120)"), "application/json");
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->status, 200) << longest->body;
    service.resetScripts();
    EXPECT_EQ(code(get("api/label/get")), 200);
}

// The request log is what the client tests read; a missing field or a
// merged-away parameter would hide a wrong request.
TEST_F(StandIn, RequestLogHoldsMethodPathParamsHeadersAndParts) {
    client.Post("/snsvideo/api/smspwd/send?clienttype=16", {{"Screen", "1136X640"}},
                httplib::Params{{"mobile", "13900000003"}});
    client.Post("/snsvideo/api/v3/video/fileupload",
                httplib::MultipartFormDataItems{
                    {"note", "text", "", ""}, {"thumb", "jpg", "0.jpg", ""}, {"video", "mp4", "0.mp4", ""}});
    client.Post("/snsvideo/api/video/playcounter", "{\"data\":[]}", "application/json");

    auto sends = service.requests("api/smspwd/send");
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0]["method"], "POST");
    EXPECT_EQ(sends[0]["params"], (json{{"clienttype", "16"}, {"mobile", "13900000003"}}));
    EXPECT_EQ(sends[0]["headers"]["screen"], "1136X640");
    EXPECT_FALSE(sends[0].contains("body"));
    // When it came, on the wall clock (a minute either way of this test's).
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(sends[0]["time"].is_number());
    EXPECT_NEAR(sends[0]["time"].get<double>(), now, 60);

    auto uploads = service.requests("api/v3/video/fileupload");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["params"]["note"], "text");
    ASSERT_EQ(uploads[0]["files"].size(), 2u);
    EXPECT_EQ(uploads[0]["files"][0]["name"], "thumb");
    EXPECT_EQ(uploads[0]["files"][0]["filename"], "0.jpg");
    EXPECT_EQ(uploads[0]["files"][1]["size"], 3);

    EXPECT_EQ(service.requests("api/video/playcounter").at(0)["body"], "{\"data\":[]}");
    EXPECT_TRUE(service.requests("/__control/script").empty());
    service.clearLog();
    EXPECT_TRUE(service.requests().empty());
}
