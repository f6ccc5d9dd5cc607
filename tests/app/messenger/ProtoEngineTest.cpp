// The request engine: what each request sends, and how replies and
// failures reach the target's actions.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/messenger/ProtoEngine.h"
#include "app/messenger/QuelmoApi.h"
#include "app/messenger/TokenData.h"
#include "app/messenger/UserInfoData.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"
#include "platform/net/NetTestSupport.h"

namespace qv {
namespace {

// One request as the server got it. target is the raw path with its query, still percent-encoded,
// so comparing it checks key order and escaping; accesstoken holds the decoded value of one query
// key.
struct Seen {
    std::string method, target, contentType, body;
    std::string accesstoken;  // the decoded query value of that name
    std::vector<std::pair<std::string, std::string>> extraHeaders;
};

// The server records each request and answers it from the replies table, while the engine's
// actions collect what it passes on. Tests therefore check both ends: requests through seen(),
// outcomes through finished and failed. The token file goes to a temporary sandbox, and the shared
// QuelmoApi is reset before and after each test.
class ProtoEngineTest : public test::NetTestFixture {
protected:
    void SetUp() override {
        Sandbox::useTemporaryRoot();
        QuelmoApi::sharedInstance().reset();
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            Seen seen{req.method,
                      req.target,
                      req.get_header_value("Content-Type"),
                      req.body,
                      req.get_param_value("accesstoken"),
                      {}};
            if (req.has_header("X-Extra")) seen.extraHeaders.emplace_back("X-Extra", req.get_header_value("X-Extra"));
            // A path without an entry in replies is answered with 200 and "{}", so a test sets up
            // only the replies it cares about.
            int status = 200;
            std::string body = "{}";
            {
                // The handler runs on the server's threads while the test reads the list, hence
                // the lock. The scope ends before the gate below: a handler that waited there with
                // the mutex held would block seen() and every other request.
                std::lock_guard lock(mutex);
                requests.push_back(seen);
                if (auto it = replies.find(req.path); it != replies.end()) {
                    status = it->second.first;
                    body = it->second.second;
                }
            }
            // Requests under /slow/ are recorded first and then held until the test opens the
            // gate. This lets a test act while it knows that a request has arrived and its reply
            // is still to come.
            if (req.path.find("/slow/") != std::string::npos) gate.wait();
            res.status = status;
            res.set_content(body, "text/plain");
        };
        server.server().Get(".*", handler);
        server.server().Post(".*", handler);
        server.start();
        engine = std::make_unique<ProtoEngine>(server.url("/messenger"));
    }
    // The engine is destroyed before the base class tears down its part, so no engine is left
    // using the server by then.
    void TearDown() override {
        engine.reset();
        QuelmoApi::sharedInstance().reset();
        NetTestFixture::TearDown();
    }

    // Sets the answer for a path, without its query, and replaces an earlier one. Requests that
    // share a path share the answer: the login and the logout both use the token path, so a test
    // has to change the reply between them.
    void reply(const std::string& path, int status, std::string body) {
        std::lock_guard lock(mutex);
        replies[path] = {status, std::move(body)};
    }
    // Returns a copy made under the lock, so the caller can index it while the server goes on
    // adding requests.
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex);
        return requests;
    }
    // The count is the total since the test began, not the number of new requests; callers add one
    // to the size they saw before sending.
    bool waitForRequests(size_t count) {
        return waitFor([&] { return seen().size() >= count; });
    }

    // The target and its two actions, which record what they were given.
    std::shared_ptr<int> target = std::make_shared<int>(0);
    std::vector<std::shared_ptr<QLBaseResp>> finished, failed;
    ResponseAction onFinished() {
        return [this](const std::shared_ptr<QLBaseResp>& r) { finished.push_back(r); };
    }
    ResponseAction onFailed() {
        return [this](const std::shared_ptr<QLBaseResp>& r) { failed.push_back(r); };
    }
    // Counts finished and failed together, so a wait ends whichever way a request went. The count
    // runs from the start of the test or from the last time the lists were cleared.
    bool waitForActions(size_t count) {
        return waitFor([&] { return finished.size() + failed.size() >= count; });
    }

    // Guards requests and replies, which the handler and the test share. The finished and failed
    // lists are not under it.
    std::mutex mutex;
    std::vector<Seen> requests;
    std::map<std::string, std::pair<int, std::string>> replies;
    std::unique_ptr<ProtoEngine> engine;
};

// The two states differ only in the last digit and must give different secrets. Empty input gives
// an empty string from MD5Digest, not the digest of no bytes, and the hexadecimal digits are upper
// case here, unlike those of QlEncryption. A number that names no state gives an empty name rather
// than null.
TEST(ProtoEngineSignatureTest, ClientSecretAndDigests) {
    EXPECT_EQ(ProtoEngine::clientSecret("1f80ea27-d3c1-4b08-9e6a-2d4bf8a01c7e", "1420070400"),
              "0504C8F567DD0941BB74A04337C439BF");
    EXPECT_NE(ProtoEngine::clientSecret("1f80ea27-d3c1-4b08-9e6a-2d4bf8a01c7e", "1420070401"),
              "0504C8F567DD0941BB74A04337C439BF");
    EXPECT_EQ(MD5Digest(""), "");
    EXPECT_EQ(binToHexWithData(""), "");
    EXPECT_EQ(binToHexWithData("\x0a\xff"), "0AFF");
    EXPECT_STREQ(reqStateName(R_GETTOKEN), "R_GETTOKEN");
    EXPECT_STREQ(reqStateName(17), "");
}

// Each request's method, path, query keys in order, content type and body,
// as the open platform receives them.
TEST_F(ProtoEngineTest, RequestsAsSent) {
    const std::string key = "1f80ea27-d3c1-4b08-9e6a-2d4bf8a01c7e";
    const std::string secret = "0504C8F567DD0941BB74A04337C439BF";
    // Only method, target, contentType and body of expected are compared in the loop; the rows
    // leave its last two fields empty whatever was sent.
    struct Case {
        const char* label;
        std::function<void()> send;
        Seen expected;
    };
    auto t = target;
    // Every row uses a different request state, so no request supersedes the one before it even
    // though the loop does not wait for each reply.
    const std::vector<Case> cases = {
        {"token",
         [&] {
             engine->getTokenWithAppid("900000001", key, "authorization_code", "C0DE", "1420070400", "qv://back",
                                       R_GETTOKEN, t, onFinished(), onFailed());
         },
         {"POST",
          "/messenger/oms-oauth2/auth/oauth2/token?client_id=900000001&redirect_uri=qv%3A%2F%2Fback&grant_type=authorization_code&state=1420070400&client_secret=" +
              secret + "&code=C0DE",
          "application/x-www-form-urlencoded",
          "",
          "",
          {}}},
        {"refresh",
         [&] {
             engine->refreshTokenWithAppid("900000001", key, "RT", "1420070400", "refresh_token", R_REFRESHTOKEN, t,
                                           onFinished(), onFailed());
         },
         {"POST",
          "/messenger/oms-oauth2/auth/oauth2/token.json?refresh_token=RT&client_id=900000001&client_secret=" + secret +
              "&state=1420070400&grant_type=refresh_token",
          "application/x-www-form-urlencoded; charset=utf-8",
          "",
          "",
          {}}},
        {"logout",
         [&] { engine->logOutWithToken("AT", "900000001", "invalid_token", R_SSOLOGOUT, t, onFinished(), onFailed()); },
         {"POST",
          "/messenger/oms-oauth2/auth/oauth2/token?grant_type=invalid_token&invalid_token=AT&client_id=900000001",
          "application/x-www-form-urlencoded; charset=utf-8",
          "",
          "",
          {}}},
        {"verify token",
         [&] { engine->verifyTokenWithToken("AT", R_VERIFYTOKEN, t, onFinished(), onFailed()); },
         {"POST",
          "/messenger/oms-oauth2/auth/oauth2/verifytoken?accesstoken=AT",
          "application/x-www-form-urlencoded",
          "",
          "",
          {}}},
        {"verify game",
         [&] { engine->verifyGameWithAppid("900000001", "com.example.video", R_VERIFY, t, onFinished(), onFailed()); },
         {"POST",
          "/messenger/oms-oauth2/auth/oauth2/verifygame?client_id=900000001&scret=com.example.video",
          "application/x-www-form-urlencoded",
          "",
          "",
          {}}},
        {"user information",
         [&] { engine->getUserInfoWithToken("A T+&=\xe4\xb8\xad", R_USERINFO, t, onFinished(), onFailed()); },
         {"GET",
          "/messenger/gms_interface/v1/usermodule/getUserInfo.xml?access_token=A%20T%2B%26%3D%E4%B8%AD",
          "",
          "",
          "",
          {}}},
        {"portrait",
         [&] { engine->getUserPortraitWithaccessToken("T", "*/*", "64", R_GETPORTRAIT, t, onFinished(), onFailed()); },
         {"POST",
          "/messenger/gms_interface/v1/usermodule/getportrait.xml",
          "text/xml",
          "\n<config><user><accessToken>T</accessToken></user><data><portraitType>*/*</portraitType><size>64</size></data></config>\n",
          "",
          {}}},
        {"friends' portraits",
         [&] {
             // The uids are sent as one element, joined by a comma without a blank: "1" and "2"
             // become "1,2".
             engine->getFriendPortraitWithaccessToken("T", "*/*", "64", {"1", "2"}, R_GETFRIENDPORTRAIT, t,
                                                      onFinished(), onFailed());
         },
         {"POST",
          "/messenger/gms_interface/v1/usermodule/getfriendsportrait.xml",
          "text/xml",
          "\n<config><user><accessToken>T</accessToken></user><data><portraitType>*/*</portraitType><size>64</size><friendsUid>1,2</friendsUid></data></config>\n",
          "",
          {}}},
        {"bill",
         [&] {
             // The arguments come as appid "A", then serial number "S", but the document starts
             // with sn. Both dictionaries must appear as separate result elements, in list order
             // and with their keys in the order written here.
             engine->uploadBillWithaccessToken("T", "A", "S", "1", "2", "M", {"p1", "p2"}, "done",
                                               {{{"creditor", "c1"}, {"debtor", "d1"}, {"amount", "5"}},
                                                {{"creditor", "c2"}, {"debtor", "d2"}, {"amount", "6"}}},
                                               R_UPLOADBILL, t, onFinished(), onFailed());
         },
         {"POST",
          "/messenger/v1/usermodule/uploadBill.xml",
          "text/xml",
          "\n<config><user><accessToken>T</accessToken></user><data><sn>S</sn><appid>A</appid><starttime>1</starttime><endtime>2</endtime><masterid>M</masterid><playerid>p1,p2</playerid><state>done</state><results><result><creditor>c1</creditor><debtor>d1</debtor><amount>5</amount></result><result><creditor>c2</creditor><debtor>d2</debtor><amount>6</amount></result></results></data></config>\n",
          "",
          {}}},
        {"card message",
         [&] {
             // The address holds an ampersand and both angle brackets. They must reach the
             // platform as XML entities, since left as they are they would break the document. The
             // other arguments are all different, so two swapped ones would show in the body.
             engine->sendFaeMessageWithaccessToken("T", "U", "http://x/?a=1&b=<2>", "N", "TH", "S", "D", "TX", "9", "L",
                                                   R_SENDFAEMESSGAE, t, onFinished(), onFailed());
         },
         {"POST",
          "/messenger/gms_interface/v1/usermodule/sendFaeMessage.xml",
          "text/xml",
          "\n<message><user><accessToken>T</accessToken></user><data><toUserid>U</toUserid><url>http://x/?a=1&amp;b=&lt;2&gt;</url><name>N</name><thumb>TH</thumb><source>S</source><desc>D</desc><text>TX</text><sendMsgTime>9</sendMsgTime><supportList>L</supportList></data></message>\n",
          "",
          {}}},
        {"friends",
         [&] { engine->getfriendsWithaccessToken("T", R_GETFRIENDS, t, onFinished(), onFailed()); },
         {"POST",
          "/messenger/gms_interface/v1/usermodule/getFriends.xml",
          "text/xml",
          "\n<config><user><accessToken>T</accessToken></user></config>\n",
          "",
          {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The number of requests so far is also the index of the next one, so seen()[before] below
        // is the request this row sent.
        size_t before = seen().size();
        c.send();
        ASSERT_TRUE(waitForRequests(before + 1));
        Seen got = seen()[before];
        EXPECT_EQ(got.method, c.expected.method);
        EXPECT_EQ(got.target, c.expected.target);
        EXPECT_EQ(got.contentType, c.expected.contentType);
        EXPECT_EQ(got.body, c.expected.body);
    }
    // Waits for an action of each row before the test ends. Some of them are failures by design:
    // the default "{}" holds no access token, which a token request counts as a failure.
    ASSERT_TRUE(waitForActions(cases.size()));
}

// Values holding "+", "&", "=", a blank and Chinese arrive intact, and
// alphanumeric values byte-identical.
TEST_F(ProtoEngineTest, QueryValuesArriveIntact) {
    // The first value mixes characters that have a meaning in a query with multi-byte text and a
    // lone "%", which would start an escape if sent bare. The second needs no escaping, and its
    // raw form is checked after the loop.
    for (std::string value : {std::string("a+b&c=d e\xe4\xb8\xad\xe6\x96\x87%"), std::string("Abc123")}) {
        size_t before = seen().size();
        engine->verifyTokenWithToken(value, R_VERIFYTOKEN, target, onFinished(), onFailed());
        ASSERT_TRUE(waitForActions(before + 1));
        EXPECT_EQ(seen()[before].accesstoken, value);
    }
    EXPECT_EQ(seen()[1].target, "/messenger/oms-oauth2/auth/oauth2/verifytoken?accesstoken=Abc123");
}

// Queued headers go with the next form or XML request only.
TEST_F(ProtoEngineTest, QueuedHeadersGoWithTheNextFormRequest) {
    engine->addHeadValue("one", "X-Extra");
    // A GET does not take the queued header: it goes out without it, and the queue still holds its
    // one entry.
    engine->getUserInfoWithToken("T", R_USERINFO, target, onFinished(), onFailed());
    ASSERT_TRUE(waitForRequests(1));
    EXPECT_TRUE(seen()[0].extraHeaders.empty());
    EXPECT_EQ(engine->headerList().size(), 1u);
    // The form request carries the header and empties the queue, so a header has to be added again
    // for each request that needs it.
    engine->verifyTokenWithToken("T", R_VERIFYTOKEN, target, onFinished(), onFailed());
    ASSERT_TRUE(waitForRequests(2));
    ASSERT_EQ(seen()[1].extraHeaders.size(), 1u);
    EXPECT_EQ(seen()[1].extraHeaders[0].second, "one");
    EXPECT_TRUE(engine->headerList().empty());
    ASSERT_TRUE(waitForActions(2));
}

// How each outcome reaches the target: 200 to the finish action as the
// state's response; any other status, a transport failure and an untrusted
// certificate to the failure action with the status (0 without a reply).
TEST_F(ProtoEngineTest, DispatchTable) {
    reply("/messenger/gms_interface/v1/usermodule/getUserInfo.xml", 200,
          "<config><data><userid>7</userid><nickname>Quinn</nickname></data></config>");
    reply("/messenger/oms-oauth2/auth/oauth2/verifytoken", 401, "");
    // 202 is also a success status in HTTP, but the engine finishes only on 200, so this one must
    // reach the failure action.
    reply("/messenger/oms-oauth2/auth/oauth2/verifygame", 202, "");

    test::TemporaryFolder folder;
    // Runs a command inside the temporary folder with its output discarded, and reports whether it
    // exited with 0. It needs a POSIX shell, and openssl on the path.
    auto sh = [&](const std::string& command) {
        return std::system(("cd '" + folder.path() + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
    };
    ASSERT_TRUE(
        sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout key.pem "
           "-out cert.pem -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"));
    test::BasicLocalServer<httplib::SSLServer> tls(folder.file("cert.pem").c_str(), folder.file("key.pem").c_str());
    tls.server().Post(".*",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "text/plain"); });
    tls.start();

    struct Case {
        const char* label;
        std::function<void()> send;
        bool finishes;
        int errCode;
        int type;
        const char* errStrStart;
    };
    // Nothing listens on this port, so the connection itself fails and there is no status to
    // report.
    auto closed = std::make_shared<ProtoEngine>("http://127.0.0.1:" + std::to_string(closedPort()) + "/messenger");
    auto untrusted = std::make_shared<ProtoEngine>(tls.url("/messenger", "https"));
    std::shared_ptr<QLBaseResp> answered;
    const std::vector<Case> cases = {
        {"200", [&] { engine->getUserInfoWithToken("T", R_USERINFO, target, onFinished(), onFailed()); }, true, 200,
         R_USERINFO, ""},
        {"401 on verify token",
         [&] { engine->verifyTokenWithToken("T", R_VERIFYTOKEN, target, onFinished(), onFailed()); }, false, 401,
         R_VERIFYTOKEN, "HTTP/1.1 401"},
        {"another status", [&] { engine->verifyGameWithAppid("A", "B", R_VERIFY, target, onFinished(), onFailed()); },
         false, 202, R_VERIFY, "HTTP/1.1 202"},
        {"transport failure",
         [&] { closed->verifyTokenWithToken("T", R_VERIFYTOKEN, target, onFinished(), onFailed()); }, false, 0,
         R_VERIFYTOKEN, ""},
        {"untrusted certificate",
         [&] { untrusted->verifyTokenWithToken("T", R_VERIFYTOKEN, target, onFinished(), onFailed()); }, false, 0,
         R_VERIFYTOKEN, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Clearing both lists makes waitForActions(1) wait for this row's outcome instead of
        // returning at once because of an earlier one.
        finished.clear();
        failed.clear();
        c.send();
        ASSERT_TRUE(waitForActions(1));
        auto& list = c.finishes ? finished : failed;
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]->errCode, c.errCode);
        EXPECT_EQ(list[0]->type, c.type);
        // Searching from position 0 tests for a prefix, so the reason phrase after the status code
        // is not fixed. An empty expected text matches any message, which leaves the wording open
        // for the rows without a reply.
        EXPECT_EQ(list[0]->errStr.rfind(c.errStrStart, 0), 0u) << list[0]->errStr;
        if (c.finishes) {
            answered = list[0];
        } else {
            // Compares the exact class: a failure comes as a plain BaseParser, not as the response
            // class of its state. Code in a failure action can read errCode, errStr and type, but
            // must not expect fields such as the nickname.
            EXPECT_EQ(typeid(*list[0]), typeid(BaseParser));
        }
    }
    auto info = std::dynamic_pointer_cast<UserInfoData>(answered);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->nickname, "Quinn");
    // Answered and failed requests alike must have been taken off the engine's list.
    EXPECT_FALSE(engine->isHasReqest());
    tls.stop();

    // With its authority configured the same host is trusted.
    test::BasicLocalServer<httplib::SSLServer> tls2(folder.file("cert.pem").c_str(), folder.file("key.pem").c_str());
    tls2.server().Post(".*",
                       [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "text/plain"); });
    tls2.start();
    // The server uses the same certificate as before; what changes is that the engine is given it
    // as its authority file. A self-signed certificate is its own issuer, so the handshake now
    // succeeds and the reply finishes with 200.
    ProtoEngine trusted(tls2.url("/messenger", "https"), folder.file("cert.pem"));
    finished.clear();
    failed.clear();
    trusted.verifyTokenWithToken("T", R_VERIFYTOKEN, target, onFinished(), onFailed());
    ASSERT_TRUE(waitForActions(1));
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0]->errCode, 200);
    tls2.stop();
}

// Two verify requests in a row: the first is superseded, its reply dropped;
// the newer one gets its own reply.
TEST_F(ProtoEngineTest, SupersededRequestIsDropped) {
    // The reply is keyed by the full path, including /slow, because that is the path the server
    // sees from this engine.
    reply("/messenger/slow/oms-oauth2/auth/oauth2/verifytoken", 200, "");
    ProtoEngine slow(server.url("/messenger/slow"));
    std::vector<std::string> order;
    // The two requests have different targets but the same state, so it is the state that makes
    // the second replace the first.
    auto first = std::make_shared<int>(1);
    slow.verifyTokenWithToken(
        "FIRST", R_VERIFYTOKEN, first, [&](const std::shared_ptr<QLBaseResp>&) { order.push_back("first"); },
        [&](const std::shared_ptr<QLBaseResp>&) { order.push_back("first failed"); });
    // Waits until the first request is held at the gate. Without this the second could be sent
    // before the first had reached the server, and the test would not cover a reply already under
    // way.
    ASSERT_TRUE(waitFor([&] { return gate.waiting() == 1; }));
    slow.verifyTokenWithToken(
        "SECOND", R_VERIFYTOKEN, target,
        [&](const std::shared_ptr<QLBaseResp>& r) { order.push_back("second " + std::to_string(r->errCode)); },
        [&](const std::shared_ptr<QLBaseResp>&) { order.push_back("second failed"); });
    // Now both requests are held, so opening the gate releases two replies whose order is not
    // fixed. The test has to pass whichever comes first.
    ASSERT_TRUE(waitFor([&] { return gate.waiting() == 2; }));
    gate.open();
    ASSERT_TRUE(waitFor([&] { return !order.empty(); }));
    // Give the other reply every chance to arrive.
    ASSERT_TRUE(waitFor([&] { return seen().size() == 2; }));
    // Runs the main loop for 0.3 seconds with a condition that never holds, so a late reply has
    // time to run its action. Only then does a list with one entry mean that the first was
    // dropped.
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(order, (std::vector<std::string>{"second 200"}));
    EXPECT_FALSE(slow.isHasReqest());
}

// A reply after cancelAllRequest is dropped without any action.
TEST_F(ProtoEngineTest, ReplyAfterCancelAllIsDropped) {
    ProtoEngine slow(server.url("/messenger/slow"));
    slow.verifyTokenWithToken("T", R_VERIFYTOKEN, target, onFinished(), onFailed());
    // The request counts as pending as soon as it is sent, before any reply.
    EXPECT_TRUE(slow.isHasReqest());
    ASSERT_TRUE(waitFor([&] { return gate.waiting() == 1; }));
    // Cancelling while the server still holds the request clears the pending list and sets the
    // state back to 0 at once. The gate opens afterwards, so the reply arrives at an engine that
    // no longer expects it.
    slow.cancelAllRequest();
    EXPECT_FALSE(slow.isHasReqest());
    EXPECT_EQ(slow.reqState(), 0);
    gate.open();
    RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_TRUE(finished.empty());
    EXPECT_TRUE(failed.empty());
}

// A reply that comes after its engine is gone finds nothing: no action,
// and nothing of the engine touched.
TEST_F(ProtoEngineTest, ReplyAfterTheEngineIsGoneIsDropped) {
    auto slow = std::make_unique<ProtoEngine>(server.url("/messenger/slow"));
    slow->verifyTokenWithToken("T", R_VERIFYTOKEN, target, onFinished(), onFailed());
    ASSERT_TRUE(waitFor([&] { return gate.waiting() == 1; }));
    // Destroys the engine while its request is still held at the gate, so the reply can only come
    // once the engine is gone.
    slow.reset();
    gate.open();
    // Waits until the handler has left the gate, so the half second that follows is spent on a
    // reply that is really on its way.
    ASSERT_TRUE(waitFor([&] { return gate.waiting() == 0; }));
    RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_TRUE(finished.empty());
    EXPECT_TRUE(failed.empty());
}

// A 200 token reply without an access token reaches the failure action and
// keeps the stored token file; a logout still rewrites it.
TEST_F(ProtoEngineTest, TokenReplyWithoutAccessTokenFails) {
    // The first reply is good and puts "GOOD" into the token file; the steps below depend on that
    // stored value.
    reply("/messenger/oms-oauth2/auth/oauth2/token", 200, R"({"access_token":"GOOD","expires_in":60})");
    engine->getTokenWithAppid("A", "K", "authorization_code", "C", "1", "r", R_GETTOKEN, target, onFinished(),
                              onFailed());
    ASSERT_TRUE(waitForActions(1));
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<TokenData>(finished[0])->accessToken, "GOOD");

    // The key is present but empty, which must count the same as no access token at all.
    reply("/messenger/oms-oauth2/auth/oauth2/token.json", 200, R"({"access_token":"","expires_in":60})");
    engine->refreshTokenWithAppid("A", "K", "R", "1", "refresh_token", R_REFRESHTOKEN, target, onFinished(),
                                  onFailed());
    ASSERT_TRUE(waitForActions(2));
    ASSERT_EQ(failed.size(), 1u);
    // errCode stays 200, because the HTTP exchange itself went well. An action that receives this
    // failure has to look at errStr for the reason, not at the status.
    EXPECT_EQ(failed[0]->errCode, 200);
    EXPECT_EQ(failed[0]->type, R_REFRESHTOKEN);
    EXPECT_FALSE(failed[0]->errStr.empty());
    auto file = PropertyList::readFile(TokenData::tokenFilePath());
    ASSERT_TRUE(file);
    EXPECT_EQ(*file->find("accessToken"), PlistValue("GOOD"));

    // The logout uses the same path as the login, so its reply is replaced first. This "{}" has no
    // access token either, but for a logout that is no failure: it becomes the second finished
    // response, and the stored token is removed.
    reply("/messenger/oms-oauth2/auth/oauth2/token", 200, "{}");
    engine->logOutWithToken("GOOD", "A", "invalid_token", R_SSOLOGOUT, target, onFinished(), onFailed());
    ASSERT_TRUE(waitForActions(3));
    ASSERT_EQ(finished.size(), 2u);
    file = PropertyList::readFile(TokenData::tokenFilePath());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->find("accessToken"), nullptr);
}

// A reply that is not UTF-8 is read as no text: empty fields, still 200.
TEST_F(ProtoEngineTest, NonUtf8ReplyGivesEmptyFields) {
    // The byte FF never occurs in UTF-8, so one such byte makes the whole reply unreadable as
    // text. The request still finishes with 200, and a caller sees only empty fields.
    reply("/messenger/gms_interface/v1/usermodule/getUserInfo.xml", 200,
          "<config><data><nickname>\xff</nickname></data></config>");
    engine->getUserInfoWithToken("T", R_USERINFO, target, onFinished(), onFailed());
    ASSERT_TRUE(waitForActions(1));
    ASSERT_EQ(finished.size(), 1u);
    auto info = std::dynamic_pointer_cast<UserInfoData>(finished[0]);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->errCode, 200);
    EXPECT_EQ(info->nickname, "");
}

}  // namespace
}  // namespace qv
