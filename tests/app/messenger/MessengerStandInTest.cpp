// The request engine against the stand-in's open platform: every request
// read back from the stand-in's log byte for byte, and the platform's
// answers read by the parsers.
#include <gtest/gtest.h>
#include <httplib.h>

#include "app/messenger/ProtoEngine.h"
#include "app/messenger/QuelmoApi.h"
#include "app/messenger/SocialReplies.h"
#include "app/messenger/TokenData.h"
#include "app/messenger/UserInfoData.h"
#include "app/messenger/UserPortrait.h"
#include "platform/base/PropertyList.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Sandbox.h"
#include "support/ServiceProcess.h"

namespace qv {
namespace {

constexpr const char* kClientId = "QVd41c07-e3a9-42b5-8f16-2a0c95d8b7e4";
// The client secret in a request is derived from this key and the request's state, so kSecret
// below holds for this key with that one state. Changing either means working out a new kSecret.
constexpr const char* kKey = "1f80ea27-d3c1-4b08-9e6a-2d4bf8a01c7e";
constexpr const char* kSecret = "0504C8F567DD0941BB74A04337C439BF";  // for state 1420070400

// Each test has its own service process, since the service is a member, and an engine pointed at
// its address. The sandbox gets a temporary root first because token replies and the logout write
// the token file there. The shared QuelmoApi is reset on both sides of a test, so no session
// passes from one to the next.
class MessengerStandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sandbox::useTemporaryRoot();
        QuelmoApi::sharedInstance().reset();
        engine = std::make_unique<ProtoEngine>(service.origin() + "/messenger");
    }
    // The engine goes first, so that it is no longer there when the session is reset. Cancelling
    // what is left on the main loop keeps work queued by this test from running inside the next
    // one.
    void TearDown() override {
        engine.reset();
        QuelmoApi::sharedInstance().reset();
        RunLoop::main().cancelAll();
    }

    // Asks the service's test route for a login code for the user. No connection, a status other
    // than 200 and a reply without a code all give an empty string, which the caller can check
    // before using it.
    std::string code(const std::string& uid) {
        httplib::Client client("127.0.0.1", service.port());
        auto res = client.Get(("/messenger/test/code?uid=" + uid).c_str());
        if (!res || res->status != 200) return {};
        return nlohmann::json::parse(res->body).value("code", "");
    }

    // Sends one request and runs the main loop until its action ran.
    std::shared_ptr<QLBaseResp> send(const std::function<void(ResponseAction, ResponseAction)>& request,
                                     bool* succeeded = nullptr) {
        // These locals are written by the two actions through references, so the loop below has to
        // run before the function returns. Either action sets done; only the finish action sets
        // ok. If neither runs within 20 seconds the test fails with "no answer" and the result is
        // null.
        std::shared_ptr<QLBaseResp> answer;
        bool done = false, ok = false;
        request(
            [&](const std::shared_ptr<QLBaseResp>& r) {
                answer = r;
                ok = true;
                done = true;
            },
            [&](const std::shared_ptr<QLBaseResp>& r) {
                answer = r;
                done = true;
            });
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return done; }, 20)) << "no answer";
        if (succeeded) *succeeded = ok;
        return answer;
    }

    // The last logged request on the path.
    nlohmann::json last(const std::string& path) {
        // With nothing logged on the path this gives an empty object, so a missing request shows
        // up as a failed comparison of its fields. The newest line wins, which matters for paths
        // used twice, such as the token path that login and logout share.
        auto lines = service.requests(path);
        return lines.empty() ? nlohmann::json::object() : lines.back();
    }

    test::ServiceProcess service;
    std::unique_ptr<ProtoEngine> engine;
    std::shared_ptr<int> target = std::make_shared<int>(0);
};

// The login's token requests, the profile and portrait, verification and
// logout: what the stand-in logged is exactly what the engine must send.
TEST_F(MessengerStandInTest, TokenProfileAndLogoutAsLogged) {
    // The same uid is used for the login code, and it is expected in the token file after the
    // logout at the end.
    QuelmoApi::sharedInstance().setUid("600000001");
    const std::string state = "1420070400";
    std::string first = code("600000001");
    ASSERT_FALSE(first.empty());
    bool ok = false;
    auto reply = send(
        [&](ResponseAction f, ResponseAction e) {
            engine->getTokenWithAppid(kClientId, kKey, "authorization_code", first, state,
                                      std::string(kClientId) + "://", R_GETTOKEN, target, f, e);
        },
        &ok);
    ASSERT_TRUE(ok);
    auto token = std::dynamic_pointer_cast<TokenData>(reply);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->expiresTime, 7200);
    EXPECT_FALSE(token->refreshToken.empty());
    auto line = last("/messenger/oms-oauth2/auth/oauth2/token");
    EXPECT_EQ(line["method"], "POST");
    // The query is compared as one string, which fixes the order of the keys and the escaping as
    // well as the values: the "://" at the end of the redirect address has to arrive as
    // "%3A%2F%2F". The parameters travel in the query although the method is POST, hence no raw
    // body below.
    EXPECT_EQ(line["query"], std::string("client_id=") + kClientId + "&redirect_uri=" + kClientId +
                                 "%3A%2F%2F&grant_type=authorization_code&state=1420070400&client_secret=" + kSecret +
                                 "&code=" + first);
    EXPECT_EQ(line["headers"]["content-type"], "application/x-www-form-urlencoded");
    EXPECT_FALSE(line.contains("rawBody"));

    // The same code again is refused.
    reply = send(
        [&](ResponseAction f, ResponseAction e) {
            // A code works once. The state and key are the same as before, so the used code is
            // what brings the 401, and errStr then holds the reply's status line.
            engine->getTokenWithAppid(kClientId, kKey, "authorization_code", first, state, "r", R_GETTOKEN, target, f,
                                      e);
        },
        &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(reply->errCode, 401);
    EXPECT_EQ(reply->errStr, "HTTP/1.1 401 Unauthorized");

    reply = send(
        [&](ResponseAction f, ResponseAction e) {
            // Uses the refresh token of the first reply, so this step depends on the login above.
            // It goes to the path ending in token.json, and its content type names a charset where
            // the login's does not.
            engine->refreshTokenWithAppid(kClientId, kKey, token->refreshToken, state, "refresh_token", R_REFRESHTOKEN,
                                          target, f, e);
        },
        &ok);
    ASSERT_TRUE(ok);
    auto refreshed = std::dynamic_pointer_cast<TokenData>(reply);
    ASSERT_TRUE(refreshed);
    // All later steps use the refreshed access token, not the one from the login.
    const std::string access = refreshed->accessToken;
    line = last("/messenger/oms-oauth2/auth/oauth2/token.json");
    EXPECT_EQ(line["query"], "refresh_token=" + token->refreshToken + "&client_id=" + kClientId +
                                 "&client_secret=" + kSecret + "&state=1420070400&grant_type=refresh_token");
    EXPECT_EQ(line["headers"]["content-type"], "application/x-www-form-urlencoded; charset=utf-8");

    reply = send(
        [&](ResponseAction f, ResponseAction e) { engine->verifyTokenWithToken(access, R_VERIFYTOKEN, target, f, e); },
        &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(reply->type, R_VERIFYTOKEN);
    EXPECT_EQ(last("/messenger/oms-oauth2/auth/oauth2/verifytoken")["query"], "accesstoken=" + access);

    reply = send(
        [&](ResponseAction f, ResponseAction e) { engine->getUserInfoWithToken(access, R_USERINFO, target, f, e); },
        &ok);
    auto info = std::dynamic_pointer_cast<UserInfoData>(reply);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->uid, "600000001");
    EXPECT_EQ(info->nickname, "林小影");
    EXPECT_EQ(info->quelmoid, "880001");
    EXPECT_EQ(info->mobileno, "13800000001");
    line = last("/messenger/gms_interface/v1/usermodule/getUserInfo.xml");
    EXPECT_EQ(line["method"], "GET");
    EXPECT_EQ(line["query"], "access_token=" + access);

    reply = send(
        [&](ResponseAction f, ResponseAction e) {
            engine->getUserPortraitWithaccessToken(access, "*/*", "64", R_GETPORTRAIT, target, f, e);
        },
        &ok);
    auto portrait = std::dynamic_pointer_cast<UserPortrait>(reply);
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->portraitType, "image/jpeg");
    // The size is asserted first so that the two index reads below stay inside the data. FF D8 are
    // the bytes that open a JPEG, matching the portrait type.
    ASSERT_GT(portrait->portraitData.size(), 2u);
    EXPECT_EQ(portrait->portraitData[0], 0xFF);
    EXPECT_EQ(portrait->portraitData[1], 0xD8);
    line = last("/messenger/gms_interface/v1/usermodule/getportrait.xml");
    // The line breaks before and after the document are part of the expected body.
    EXPECT_EQ(line["rawBody"], "\n<config><user><accessToken>" + access +
                                   "</accessToken></user><data><portraitType>*/*</portraitType><size>64</size></data>"
                                   "</config>\n");
    EXPECT_EQ(line["headers"]["content-type"], "text/xml");

    reply = send(
        [&](ResponseAction f, ResponseAction e) {
            engine->logOutWithToken(access, kClientId, "invalid_token", R_SSOLOGOUT, target, f, e);
        },
        &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(last("/messenger/oms-oauth2/auth/oauth2/token")["query"],
              "grant_type=invalid_token&invalid_token=" + access + "&client_id=" + kClientId);
    // Logout keeps the token file but takes the access token out of it; the uid stays.
    auto file = PropertyList::readFile(TokenData::tokenFilePath());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->find("accessToken"), nullptr);
    EXPECT_EQ(*file->find("uid"), PlistValue("600000001"));

    // The same call with the same token succeeded earlier. A 401 now shows that the logout took
    // effect on the platform and not just in the local file.
    reply = send(
        [&](ResponseAction f, ResponseAction e) { engine->verifyTokenWithToken(access, R_VERIFYTOKEN, target, f, e); },
        &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(reply->errCode, 401);
    EXPECT_EQ(reply->type, R_VERIFYTOKEN);
}

// Values holding "+", "&", "=", a blank and Chinese reach the platform intact.
TEST_F(MessengerStandInTest, QueryValuesArriveIntact) {
    const std::string value = "a+b&c=d e\xe4\xb8\xad";
    // The answer is ignored, since the value is no token the platform issued; the test looks only
    // at what was logged. params holds the value after decoding and query the raw form, where the
    // blank is "%20" rather than "+".
    send([&](ResponseAction f, ResponseAction e) { engine->getUserInfoWithToken(value, R_USERINFO, target, f, e); });
    auto line = last("/messenger/gms_interface/v1/usermodule/getUserInfo.xml");
    EXPECT_EQ(line["params"]["access_token"], value);
    EXPECT_EQ(line["query"], "access_token=a%2Bb%26c%3Dd%20e%E4%B8%AD");
}

// The social documents as logged, and the platform's replies read in order.
TEST_F(MessengerStandInTest, SocialDocumentsAsLogged) {
    std::string first = code("600000002");
    bool ok = false;
    auto reply = send(
        [&](ResponseAction f, ResponseAction e) {
            engine->getTokenWithAppid(kClientId, kKey, "authorization_code", first, "7", "r", R_GETTOKEN, target, f, e);
        },
        &ok);
    ASSERT_TRUE(ok);
    const std::string access = std::dynamic_pointer_cast<TokenData>(reply)->accessToken;

    reply = send([&](ResponseAction f, ResponseAction e) {
        engine->getFriendPortraitWithaccessToken(access, "*/*", "64", {"600000001", "600000002"}, R_GETFRIENDPORTRAIT,
                                                 target, f, e);
    });
    auto portraits = std::dynamic_pointer_cast<FriendsPortrait>(reply);
    ASSERT_TRUE(portraits);
    // The size is asserted before the elements are read, and the portraits must come back in the
    // order in which the uids were asked for.
    ASSERT_EQ(portraits->array.size(), 2u);
    EXPECT_EQ(portraits->array[0]->uid, "600000001");
    EXPECT_EQ(portraits->array[1]->uid, "600000002");
    EXPECT_EQ(last("/messenger/gms_interface/v1/usermodule/getfriendsportrait.xml")["rawBody"],
              "\n<config><user><accessToken>" + access +
                  "</accessToken></user><data><portraitType>*/*</portraitType><size>64</size>"
                  "<friendsUid>600000001,600000002</friendsUid></data></config>\n");

    reply = send([&](ResponseAction f, ResponseAction e) {
        // The appid is passed before the serial number, but the document puts sn first. The two
        // player ids become one element joined by a comma, and each dictionary of the last list
        // becomes a result element with its keys in the order given.
        engine->uploadBillWithaccessToken(access, "A", "SN9", "1", "2", "M", {"p1", "p2"}, "done",
                                          {{{"creditor", "c1"}, {"debtor", "d1"}, {"amount", "5"}},
                                           {{"creditor", "c2"}, {"debtor", "d2"}, {"amount", "6"}}},
                                          R_UPLOADBILL, target, f, e);
    });
    auto bill = std::dynamic_pointer_cast<UploadBill>(reply);
    ASSERT_TRUE(bill);
    EXPECT_EQ(bill->code, "0");
    EXPECT_EQ(bill->sn, "SN9");
    EXPECT_EQ(last("/messenger/v1/usermodule/uploadBill.xml")["rawBody"],
              "\n<config><user><accessToken>" + access +
                  "</accessToken></user><data><sn>SN9</sn><appid>A</appid><starttime>1</starttime><endtime>2</endtime>"
                  "<masterid>M</masterid><playerid>p1,p2</playerid><state>done</state><results><result><creditor>c1"
                  "</creditor><debtor>d1</debtor><amount>5</amount></result><result><creditor>c2</creditor><debtor>d2"
                  "</debtor><amount>6</amount></result></results></data></config>\n");

    reply = send([&](ResponseAction f, ResponseAction e) {
        engine->sendFaeMessageWithaccessToken(access, "600000001", "http://v/1", "N", "T", "S", "D", "X", "9", "L",
                                              R_SENDFAEMESSGAE, target, f, e);
    });
    auto card = std::dynamic_pointer_cast<SendFaeMessage>(reply);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->errcode, "0");
    EXPECT_EQ(last("/messenger/gms_interface/v1/usermodule/sendFaeMessage.xml")["rawBody"],
              "\n<message><user><accessToken>" + access +
                  "</accessToken></user><data><toUserid>600000001</toUserid><url>http://v/1</url><name>N</name>"
                  "<thumb>T</thumb><source>S</source><desc>D</desc><text>X</text><sendMsgTime>9</sendMsgTime>"
                  "<supportList>L</supportList></data></message>\n");

    reply = send([&](ResponseAction f, ResponseAction e) {
        engine->getfriendsWithaccessToken(access, R_GETFRIENDS, target, f, e);
    });
    auto friends = std::dynamic_pointer_cast<Friendship>(reply);
    ASSERT_TRUE(friends);
    ASSERT_EQ(friends->array.size(), 1u);
    // The login above was for 600000002, and the one friend the platform returns for it is
    // 600000001.
    EXPECT_EQ(friends->array[0]->userid, "600000001");
}

}  // namespace
}  // namespace qv
