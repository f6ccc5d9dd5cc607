// The HTTP client against a server in the test process, over loopback.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>

#include "platform/net/HttpClient.h"
#include "platform/net/HttpResponseSerializer.h"
#include "platform/net/MultipartFormData.h"
#include "platform/net/NetError.h"
#include "platform/net/NetTestSupport.h"

namespace qv {
namespace {

using nlohmann::json;

// Sends requests through the HTTP client to handlers on a local server and compares what arrives
// there and what comes back. SetUp registers the handlers before the server starts, and a test
// then chooses behaviour by path and query: echo the request as JSON, hold the reply at a gate, or
// answer with a given status, type and body. Simple exchanges go through run() and are judged by
// the result it returns. Tests of cancelling, queueing and upload progress start operations with
// callbacks and wait until the callbacks or the gate show the expected state.
class HttpClientTest : public test::NetTestFixture {
protected:
    void SetUp() override {
        auto& s = server.server();
        // Echoes what arrived, as JSON.
        // Bodies and part contents travel hex-encoded, since they may be any bytes.
        auto echo = [](const httplib::Request& req, httplib::Response& res) {
            json out;
            out["method"] = req.method;
            out["path"] = req.path;
            // The JSON library's dump() throws on text that is not valid UTF-8, so the raw bytes
            // of a file part or a PUT would make the handler fail.
            out["body"] = test::hex(req.body);
            for (const auto& [name, value] : req.params) out["params"][name] = value;
            for (const auto& [name, value] : req.headers) out["headers"][name] = value;
            for (const auto& [name, file] : req.files) {
                // Each inner list is a pair that begins with a string, so the JSON library builds
                // an object here and not an array of arrays.
                json part = {{"name", file.name},
                             {"filename", file.filename},
                             {"content", test::hex(file.content)},
                             {"contentType", file.content_type}};
                // push_back turns the missing entry into an array, so "parts" exists only when the
                // request carried at least one part.
                out["parts"].push_back(part);
            }
            res.set_content(out.dump(), "application/json");
        };
        s.Get("/echo", echo);
        s.Post("/echo", echo);
        s.Put("/echo", echo);
        s.Delete("/echo", echo);
        s.Get("/held", [this](const httplib::Request&, httplib::Response& res) {
            // The handler's thread stays here until a test opens the gate, so gate.waiting() tells
            // how many requests have really reached the server.
            gate.wait();
            res.set_content("late", "text/plain");
        });
        s.Get("/status", [](const httplib::Request& req, httplib::Response& res) {
            // stoi throws on an empty string, so every address for this path must name a code.
            res.status = std::stoi(req.get_param_value("code"));
            // A missing parameter reads as an empty string: "/status?code=200" gives an empty body
            // of type text/plain.
            res.set_content(req.get_param_value("body"),
                            req.get_param_value("type").empty() ? "text/plain" : req.get_param_value("type"));
        });
        s.Post("/sink", [](const httplib::Request& req, httplib::Response& res) {
            // Only the count goes back, so a body of several megabytes is not returned hex-encoded
            // at twice its size.
            res.set_content(json{{"received", req.body.size()}}.dump(), "application/json");
        });
        server.start();
    }
};

// A request must reach the server exactly as built: method, query values
// with reserved characters, form fields, JSON, raw bodies and header fields.
TEST_F(HttpClientTest, EachKindOfRequestArrivesAsSent) {
    // Each value changes if its escaping is wrong: a bare & would split "a&b=c" into two
    // parameters, a bare + would arrive as a space, and a bare % would begin an escape.
    HttpParams tricky{{"percent", "100%"}, {"amp", "a&b=c"}, {"space", "x y+z"}, {"cjk", "中文"}, {"slash", "/?#"}};
    json payload = {{"name", "拍摄"}, {"count", 3}, {"list", {1, 2}}};
    struct Case {
        const char* label;
        HttpRequest request;
        std::function<void(const json&)> check;
    };
    HttpRequest withHeader = HttpRequest::get(server.url("/echo"), {{"a", "1"}});
    withHeader.headers.set("screen", "1136X640");
    std::vector<Case> cases = {
        {"GET with query", HttpRequest::get(server.url("/echo"), tricky),
         [&](const json& got) {
             EXPECT_EQ(got["method"], "GET");
             for (const auto& [name, value] : tricky) EXPECT_EQ(got["params"][name], value) << name;
         }},
        {"form POST", HttpRequest::form(server.url("/echo"), tricky),
         [&](const json& got) {
             EXPECT_EQ(got["method"], "POST");
             EXPECT_EQ(got["headers"]["Content-Type"], "application/x-www-form-urlencoded; charset=utf-8");
             // The server library parses a form body into the same params as a query, so the check
             // used for GET holds here too.
             for (const auto& [name, value] : tricky) EXPECT_EQ(got["params"][name], value) << name;
         }},
        {"JSON POST", HttpRequest::json(server.url("/echo"), payload),
         [&](const json& got) {
             EXPECT_EQ(got["headers"]["Content-Type"], "application/json");
             // Comparing parsed values and not text leaves key order and spacing free to differ.
             EXPECT_EQ(json::parse(test::unhex(got["body"])), payload);
         }},
        {"raw PUT", HttpRequest::raw("PUT", server.url("/echo"), std::string("a\0b", 3), "application/octet-stream"),
         [&](const json& got) {
             EXPECT_EQ(got["method"], "PUT");
             // The length is given because the literal holds a zero byte; without it the string
             // would end after "a" and the test would prove nothing about binary bodies.
             EXPECT_EQ(test::unhex(got["body"]), std::string("a\0b", 3));
         }},
        {"DELETE with query", HttpRequest::get(server.url("/echo"), {{"id", "7"}}, "DELETE"),
         [&](const json& got) {
             EXPECT_EQ(got["method"], "DELETE");
             EXPECT_EQ(got["params"]["id"], "7");
         }},
        {"per-request header", withHeader, [&](const json& got) { EXPECT_EQ(got["headers"]["screen"], "1136X640"); }},
    };
    auto client = makeClient();
    // Set on the client and not on any request, so finding it in every echo shows that defaults
    // are added, also beside a header of the request's own.
    client->defaultHeaders().set("clienttype", "16");
    client->setResponseSerializer(std::make_shared<JsonResponseSerializer>());
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto result = run(client->operation(c.request, nullptr));
        ASSERT_TRUE(result.succeeded()) << result.error.message;
        // The cast refers to the object inside result without copying it, so result must outlive
        // got. It throws when there is no object, which is why success is asserted first.
        const auto& got = std::any_cast<const json&>(result.responseObject);
        EXPECT_EQ(got["headers"]["clienttype"], "16");
        c.check(got);
    }
}

// Multipart bodies must keep every part's name, file name and bytes, with
// the parameters first; quotes in names must not break the header.
TEST_F(HttpClientTest, MultipartPartsArriveWithNamesAndFileNames) {
    MultipartFormData form;
    // Eight bytes with a line break, which also precedes a multipart boundary, and a zero byte; a
    // body built or split as plain text would damage them.
    std::string binary("\x89PNG\r\n\0\x01", 8);
    form.appendFile("thumb", "0.jpg", "", binary);
    form.appendFile("thumb", "1.jpg", "", "second");
    form.appendFile("video", "0.mp4", "video/mp4", std::string(70000, 'v'));
    form.appendFile("odd\"name", "a\"b.txt", "", "q");
    auto client = makeClient();
    client->setResponseSerializer(std::make_shared<JsonResponseSerializer>());
    auto result = run(client->operation(
        HttpRequest::multipart(server.url("/echo"), {{"uid", "42"}, {"token", "t t"}}, form), nullptr));
    ASSERT_TRUE(result.succeeded()) << result.error.message;
    const auto& got = std::any_cast<const json&>(result.responseObject);
    const auto& parts = got["parts"];
    // The server lists parts by name; gather them in arrival order per name.
    std::vector<std::tuple<std::string, std::string, std::string>> seen;
    for (const auto& part : parts) seen.emplace_back(part["name"], part["filename"], test::unhex(part["content"]));
    // Looks for a part at any position, because the server's listing does not keep the order of
    // sending. It cannot notice an extra part; the count checked below does.
    auto has = [&](const std::string& name, const std::string& file, const std::string& content) {
        return std::find(seen.begin(), seen.end(), std::make_tuple(name, file, content)) != seen.end();
    };
    EXPECT_TRUE(has("uid", "", "42"));
    EXPECT_TRUE(has("token", "", "t t"));
    EXPECT_TRUE(has("thumb", "0.jpg", binary));
    EXPECT_TRUE(has("thumb", "1.jpg", "second"));
    EXPECT_TRUE(has("video", "0.mp4", std::string(70000, 'v')));
    EXPECT_TRUE(has("odd%22name", "a%22b.txt", "q"));
    // Two parameters and four files.
    EXPECT_EQ(seen.size(), 6u);
    // Parameters precede the file parts in the body.
    const std::string body = form.encode({{"uid", "42"}}).body;
    // The order is read from the encoded body itself, as the server's listing has lost it. If uid
    // were missing, find would give npos, the largest value, and the comparison would fail too.
    EXPECT_LT(body.find("name=\"uid\""), body.find("name=\"thumb\""));
    EXPECT_LT(body.find("filename=\"0.jpg\""), body.find("filename=\"1.jpg\""));
}

// Failures must be told apart by their codes, and a refused reply must keep
// its status and body for the caller.
TEST_F(HttpClientTest, FailuresCarryDistinctCodes) {
    auto jsonClient = makeClient();
    jsonClient->setResponseSerializer(std::make_shared<JsonResponseSerializer>());
    struct Case {
        const char* label;
        std::string url;
        int code;
        int status;
        std::string body;
    };
    // The cases also fix the order of the checks. A 503 with valid JSON still reports its status,
    // so the status comes before the content; a 200 of type text/html reports its type though
    // "<p>" would not parse either, so the type comes before parsing. Failures without any reply
    // leave status 0 and an empty body.
    std::vector<Case> cases = {
        {"status outside 2xx", server.url("/status?code=404&body=not%20here"), NetErrorCode::BadServerResponse, 404,
         "not here"},
        {"server error with JSON", server.url("/status?code=503&type=application/json&body=%7B%7D"),
         NetErrorCode::BadServerResponse, 503, "{}"},
        {"content type not JSON", server.url("/status?code=200&type=text/html&body=%3Cp%3E"),
         NetErrorCode::CannotDecodeContentData, 200, "<p>"},
        {"invalid JSON", server.url("/status?code=200&type=application/json&body=%7Bnope"),
         NetErrorCode::CannotParseResponse, 200, "{nope"},
        {"refused port", "http://127.0.0.1:" + std::to_string(closedPort()) + "/", NetErrorCode::CannotConnectToHost, 0,
         ""},
        {"file address", "file:///etc/hostname", NetErrorCode::UnsupportedURL, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto result = run(jsonClient->operation(HttpRequest::get(c.url), nullptr));
        EXPECT_EQ(result.error.code, c.code) << result.error.message;
        EXPECT_EQ(result.response.statusCode, c.status);
        EXPECT_EQ(result.response.body, c.body);
        EXPECT_FALSE(result.responseObject.has_value());
    }
    EXPECT_TRUE(
        run(jsonClient->operation(HttpRequest::get("http://127.0.0.1:" + std::to_string(closedPort())), nullptr))
            .error.isUnreachable());
}

// JSON replies of any top-level kind parse; an empty body is no error and
// no object.
TEST_F(HttpClientTest, JsonRepliesOfAnyKindParse) {
    auto client = makeClient();
    client->setResponseSerializer(std::make_shared<JsonResponseSerializer>());
    // The body decodes to [1,2], and its type is text/json, which must be accepted like
    // application/json.
    auto array = run(
        client->operation(HttpRequest::get(server.url("/status?code=200&type=text/json&body=%5B1%2C2%5D")), nullptr));
    ASSERT_TRUE(array.succeeded()) << array.error.message;
    EXPECT_EQ(std::any_cast<const json&>(array.responseObject), json::array({1, 2}));
    auto text = run(client->operation(
        HttpRequest::get(server.url("/status?code=200&type=application/json&body=%22ok%22")), nullptr));
    EXPECT_EQ(std::any_cast<const json&>(text.responseObject), "ok");
    // This reply is text/plain, not a JSON type, and still succeeds: with no bytes to read, the
    // type must not count as a failure.
    auto empty = run(client->operation(HttpRequest::get(server.url("/status?code=200")), nullptr));
    EXPECT_TRUE(empty.succeeded());
    EXPECT_FALSE(empty.responseObject.has_value());
}

// Cancelling must end a request in flight and one still waiting in the
// queue with -999, and each completion must run exactly once.
TEST_F(HttpClientTest, CancelEndsRunningAndQueuedRequests) {
    auto client = makeClient();
    // With one slot, the second request has to stay in the queue while the first is held at the
    // gate.
    client->operationQueue().setMaxConcurrentOperationCount(1);
    std::vector<HttpResult> results;
    auto running = client->GET(server.url("/held"), {}, [&](const HttpResult& r) { results.push_back(r); });
    auto queued = client->GET(server.url("/held"), {}, [&](const HttpResult& r) { results.push_back(r); });
    // Waiting for the handler makes sure the first request is in flight when it is cancelled, not
    // merely started.
    ASSERT_TRUE(waitFor([&] { return gate.waiting() == 1; }));
    EXPECT_EQ(client->operationQueue().operationCount(), 2u);
    // The queued one goes first: cancelling the running one frees the slot, and the other could
    // then start and no longer be a queued request.
    queued->cancel();
    running->cancel();
    ASSERT_TRUE(waitFor([&] { return results.size() == 2; }));
    for (const auto& r : results) EXPECT_EQ(r.error.code, NetErrorCode::Cancelled);
    EXPECT_TRUE(running->isCancelled() && running->isFinished());
    running->cancel();  // again: nothing more
    // This wait is meant to run out; a second completion would end it early and fail the test.
    EXPECT_FALSE(waitFor([&] { return results.size() > 2; }, 0.05));
    EXPECT_EQ(client->operationQueue().operationCount(), 0u);
}

// A server that stops answering must give -1001 once the time-out passes.
TEST_F(HttpClientTest, SilentServerTimesOut) {
    auto client = makeClient();
    auto request = HttpRequest::get(server.url("/held"));
    // The gate stays closed while the request runs, so only the time-out can end it.
    request.timeoutInterval = 0.2;
    auto result = run(client->operation(request, nullptr));
    EXPECT_EQ(result.error.code, NetErrorCode::TimedOut) << result.error.message;
    EXPECT_TRUE(result.error.isTimedOut());
}

// A queue must never run more operations at once than its limit, and must
// run the waiting ones when a slot frees.
TEST_F(HttpClientTest, QueueKeepsToItsConcurrencyLimit) {
    auto client = makeClient();
    client->operationQueue().setMaxConcurrentOperationCount(2);
    int done = 0;
    for (int i = 0; i < 5; ++i)
        client->GET(server.url("/held"), {}, [&](const HttpResult& r) {
            EXPECT_TRUE(r.succeeded()) << r.error.message;
            ++done;
        });
    ASSERT_TRUE(waitFor([&] { return gate.waiting() == 2; }));
    // Reaching two does not show that a third stays away, so the test gives one time to arrive.
    EXPECT_FALSE(waitFor([&] { return gate.waiting() > 2; }, 0.1));
    // The count covers two running and three waiting operations.
    EXPECT_EQ(client->operationQueue().operationCount(), 5u);
    gate.open();
    // The last three can start only in slots that the first ones leave, so reaching five shows
    // that the queue refills them.
    ASSERT_TRUE(waitFor([&] { return done == 5; }));
}

// Upload progress must count up to the body's size in order, and a
// fraction must never divide by an unknown or zero total.
TEST_F(HttpClientTest, UploadProgressCountsTheWholeBody) {
    auto client = makeClient();
    MultipartFormData form;
    // The file is 3145728 bytes, but the body is longer by its boundaries and part headers, so the
    // totals below are compared with the request's body and not with this number.
    form.appendFile("video", "0.mp4", "", std::string(3 << 20, 'x'));
    std::vector<TransferProgress> reports;
    HttpResult result;
    bool finished = false;
    auto op = client->POSTMultipart(
        server.url("/sink"), {}, form,
        [&](const HttpResult& r) {
            result = r;
            finished = true;
        },
        [&](const TransferProgress& p) { reports.push_back(p); });
    ASSERT_TRUE(waitFor([&] { return finished; }));
    ASSERT_TRUE(result.succeeded()) << result.error.message;
    ASSERT_FALSE(reports.empty());
    int64_t sum = 0, previous = 0;
    for (const auto& p : reports) {
        // Strictly greater, starting from 0: a report of no new bytes, or the same total twice,
        // fails.
        EXPECT_GT(p.totalBytes, previous);
        EXPECT_EQ(p.expectedTotalBytes, static_cast<int64_t>(op->request().body.size()));
        // bytes is the step since the last report and totalBytes the running total: a body of 100
        // sent as 60 and 40 reports totals 60 and 100, and the steps add up to 100.
        sum += p.bytes;
        previous = p.totalBytes;
    }
    EXPECT_EQ(sum, reports.back().expectedTotalBytes);
    EXPECT_DOUBLE_EQ(reports.back().fraction(), 1.0);

    // An empty body reports no progress at all.
    reports.clear();
    auto empty = HttpRequest::raw("POST", server.url("/sink"), "", "text/plain");
    auto emptyOp = client->operation(empty, nullptr);
    emptyOp->setUploadProgress([&](const TransferProgress& p) { reports.push_back(p); });
    EXPECT_TRUE(run(emptyOp).succeeded());
    EXPECT_TRUE(reports.empty());
    // Plain division would give NaN for a total of zero and a negative share for a total of -1;
    // both must read as no progress.
    EXPECT_EQ((TransferProgress{0, 0, 0}.fraction()), 0.0);
    EXPECT_EQ((TransferProgress{0, 10, -1}.fraction()), 0.0);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A hostile service's replies: a body far larger than any real reply is not
// kept whole in memory but fails the request as a transport error, whether
// its length is announced or not; a reply nested deeper than the JSON bound
// fails as unparseable. Files downloaded to disk are not bound by it.
TEST_F(HttpClientTest, OversizedAndDeepRepliesFailAsTransportErrors) {
    // 10485760 bytes, which must stay above kMaxReplyBodyLength or the oversized cases would no
    // longer be refused.
    const size_t kHuge = 10u << 20;
    auto& s = server.server();
    s.Get("/huge", [kHuge](const httplib::Request& req, httplib::Response& res) {
        const std::string type = req.get_param_value("type");
        if (req.get_param_value("announced") == "1") {
            res.set_content(std::string(kHuge, type == "application/json" ? ' ' : 'x'), type);
            return;
        }
        // Chunked, without a length: the client learns the size only by reading.
        res.set_chunked_content_provider(type, [kHuge](size_t offset, httplib::DataSink& sink) {
            // offset counts the bytes already written, so after 160 chunks of 65536 it equals
            // kHuge. done() then ends the body properly, where returning false would break the
            // connection.
            if (offset >= kHuge) {
                sink.done();
                return true;
            }
            const std::string chunk(64 * 1024, '[');
            sink.write(chunk.data(), chunk.size());
            return true;
        });
    });
    s.Get("/deep", [](const httplib::Request&, httplib::Response& res) {
        // Well-formed and only 20000 bytes long, so nothing but its depth can make it fail.
        res.set_content(std::string(10000, '[') + std::string(10000, ']'), "application/json");
    });
    s.Get("/large", [](const httplib::Request&, httplib::Response& res) {
        // Two megabytes: ten thousand entries of about two hundred bytes.
        json list = json::array();
        // With its keys an entry takes a little over 200 bytes, so the reply passes two million.
        // It keeps the bound from being set too low, as /huge keeps it from being set too high.
        for (int i = 0; i < 10000; ++i) list.push_back({{"id", i}, {"text", std::string(200, 'a')}});
        res.set_content(list.dump(), "application/json");
    });

    struct Case {
        const char* label;
        std::string path;
        std::shared_ptr<const HttpResponseSerializer> serializer;
        int code;
    };
    const std::vector<Case> cases = {
        {"garbage with its length", "/huge?announced=1&type=text/plain", std::make_shared<JsonResponseSerializer>(),
         NetErrorCode::DataLengthExceedsMaximum},
        {"JSON with its length", "/huge?announced=1&type=application/json", std::make_shared<JsonResponseSerializer>(),
         NetErrorCode::DataLengthExceedsMaximum},
        {"JSON without a length", "/huge?type=application/json", std::make_shared<JsonResponseSerializer>(),
         NetErrorCode::DataLengthExceedsMaximum},
        {"XML read as text", "/huge?type=application/xml", HttpResponseSerializer::bounded(),
         NetErrorCode::DataLengthExceedsMaximum},
        {"ten thousand levels deep", "/deep", std::make_shared<JsonResponseSerializer>(),
         NetErrorCode::CannotParseResponse},
        {"a large but real-sized reply", "/large", std::make_shared<JsonResponseSerializer>(), NetErrorCode::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Created without a client and given no length limit by the test, so the case's serializer
        // is the only thing set on it.
        auto operation = HttpOperation::create(HttpRequest::get(server.url(c.path)));
        operation->setResponseSerializer(c.serializer);
        auto result = run(operation);
        EXPECT_EQ(result.error.code, c.code) << result.error.message;
        // A refused reply may keep the part already read, but never more than the bound.
        EXPECT_LE(result.response.body.size(), kMaxReplyBodyLength);
        EXPECT_EQ(result.responseObject.has_value(), c.code == NetErrorCode::None);
    }

    test::TemporaryFolder folder;
    // The same handler and the same size as the refused replies; what differs is that the body
    // goes to a file, and that must let it through whole.
    auto download = HttpOperation::download(HttpRequest::get(server.url("/huge?announced=1&type=video/mp4")),
                                            folder.file("clip.mp4"));
    auto downloaded = run(download);
    EXPECT_TRUE(downloaded.succeeded()) << downloaded.error.message;
    EXPECT_EQ(std::filesystem::file_size(folder.file("clip.mp4")), kHuge);
}

}  // namespace
}  // namespace qv
