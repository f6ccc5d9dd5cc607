// The stand-in's messenger open platform from outside, as curl would use it:
// one-time codes, the client secret, token verification and revocation, the
// user-module documents, the download page and the raw request log.
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

using nlohmann::json;
using qv::test::ServiceProcess;

namespace {

constexpr const char* kClientId = "QVd41c07-e3a9-42b5-8f16-2a0c95d8b7e4";
constexpr const char* kKey = "1f80ea27-d3c1-4b08-9e6a-2d4bf8a01c7e";

std::string secretFor(const std::string& state) {
    // The secret is the MD5 of the key followed directly by the state, in that order and with no
    // separator, so the key itself is never sent and a secret fits one state only.
    std::string text = std::string(kKey) + state;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Each byte gives two upper-case digits, high half first: 0x05 becomes '0' (5 >> 4) and '5' (5
    // & 15), so the 16 bytes make 32 characters with leading zeros kept.
    for (unsigned int i = 0; i < length; ++i) out += {digits[digest[i] >> 4], digits[digest[i] & 15]};
    return out;
}

class MessengerPlatform : public ::testing::Test {
protected:
    // Must stay declared before the client: members are initialised in declaration order, and the
    // client needs the service's port. GoogleTest builds a new fixture for each test, so codes,
    // tokens and log lines don't carry over.
    ServiceProcess service;
    httplib::Client client{"127.0.0.1", service.port()};

    // A portrait is drawn by ffmpeg on first use, which on a loaded machine
    // takes longer than the client's default five seconds.
    MessengerPlatform() { client.set_read_timeout(30); }

    // Gives an empty string when there is no reply, the status isn't 200 or the reply has no code,
    // so a caller has to check for it or let the exchange fail.
    std::string code(const std::string& uid) {
        auto res = client.Get(("/messenger/test/code?uid=" + uid).c_str());
        return res && res->status == 200 ? json::parse(res->body).value("code", "") : std::string();
    }
    // A POST without a body, the query as given.
    httplib::Result post(const std::string& pathAndQuery, const std::string& contentType) {
        return client.Post(pathAndQuery.c_str(), "", contentType.c_str());
    }
    // The secret has to be made from the same state that is passed here. The arguments go into the
    // query unescaped, so they must already be fit for a URL.
    httplib::Result exchange(const std::string& theCode, const std::string& secret,
                             const std::string& state = "1420070400") {
        return post(std::string("/messenger/oms-oauth2/auth/oauth2/token?client_id=") + kClientId +
                        "&redirect_uri=r&grant_type=authorization_code&state=" + state + "&client_secret=" + secret +
                        "&code=" + theCode,
                    "application/x-www-form-urlencoded");
    }
    // Gives -1 when no reply came, which matches no HTTP status, so a dead service fails the
    // expectations of 200 and 401 alike.
    int verify(const std::string& token) {
        auto res = post("/messenger/oms-oauth2/auth/oauth2/verifytoken?accesstoken=" + token,
                        "application/x-www-form-urlencoded");
        return res ? res->status : -1;
    }
};

// A code must work once, only with the right secret; a token must verify
// until it is revoked.
TEST_F(MessengerPlatform, CodesTokensAndSecrets) {
    // Pins the helper to a fixed value first, so a later refusal can't come from a wrongly
    // computed secret.
    ASSERT_EQ(secretFor("1420070400"), "0504C8F567DD0941BB74A04337C439BF");
    std::string first = code("600000001");
    ASSERT_FALSE(first.empty());
    // The right secret with only its last digit changed, 9 to 8. This refusal must not use up the
    // code, because the next exchange sends the same one.
    auto wrong = exchange(first, "05DC78433C672A6988F0CAE13BF1AD38");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);

    auto ok = exchange(first, secretFor("1420070400"));
    ASSERT_TRUE(ok);
    ASSERT_EQ(ok->status, 200);
    json token = json::parse(ok->body);
    for (const char* key : {"access_token", "refresh_token", "expires_in"}) EXPECT_TRUE(token.contains(key)) << key;
    const std::string access = token["access_token"];

    auto again = exchange(first, secretFor("1420070400"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 401);

    EXPECT_EQ(verify(access), 200);
    EXPECT_EQ(verify("nonsense"), 401);
    EXPECT_EQ(verify(""), 401);

    auto info = client.Get(("/messenger/gms_interface/v1/usermodule/getUserInfo.xml?access_token=" + access).c_str());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->status, 200);
    EXPECT_NE(info->body.find("<config><data><userid>600000001</userid><nickname>林小影</nickname>"),
              std::string::npos);
    // Here the token travels inside the XML body, not in the query as for the user info.
    auto portrait = client.Post("/messenger/gms_interface/v1/usermodule/getportrait.xml",
                                "\n<config><user><accessToken>" + access +
                                    "</accessToken></user><data><portraitType>*/*</portraitType><size>64</size></data>"
                                    "</config>\n",
                                "text/xml");
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->status, 200);
    // Base64 turns a JPEG's first bytes FF D8 FF into the sextets 63, 61, 35, 63, which are
    // "/9j/".
    EXPECT_NE(portrait->body.find("<portraitStream>/9j/"), std::string::npos);  // a JPEG
    EXPECT_NE(portrait->body.find("<portraitType>image/jpeg</portraitType>"), std::string::npos);

    // Revocation uses the same path as the exchange; the grant type alone tells them apart. The
    // reply must still be JSON, or the parse below throws.
    auto logout = post(std::string("/messenger/oms-oauth2/auth/oauth2/token?grant_type=invalid_token&invalid_token=") +
                           access + "&client_id=" + kClientId,
                       "application/x-www-form-urlencoded; charset=utf-8");
    ASSERT_TRUE(logout);
    EXPECT_EQ(logout->status, 200);
    EXPECT_EQ(json::parse(logout->body).contains("access_token"), false);
    EXPECT_EQ(verify(access), 401);
    auto gone = client.Get(("/messenger/gms_interface/v1/usermodule/getUserInfo.xml?access_token=" + access).c_str());
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 401);
}

// A refresh gives a new pair and retires the old access token.
TEST_F(MessengerPlatform, RefreshReplacesThePair) {
    auto ok = exchange(code("600000002"), secretFor("5"), "5");
    ASSERT_TRUE(ok);
    ASSERT_EQ(ok->status, 200);
    json token = json::parse(ok->body);
    // Sends the first pair's refresh token each time and always state 6, so only the secret varies
    // between calls: one made for state 5 is wrong here, one made for 6 is right.
    auto refresh = [&](const std::string& secret) {
        return post(
            "/messenger/oms-oauth2/auth/oauth2/token.json?refresh_token=" + token["refresh_token"].get<std::string>() +
                "&client_id=" + kClientId + "&client_secret=" + secret + "&state=6&grant_type=refresh_token",
            "application/x-www-form-urlencoded; charset=utf-8");
    };
    // A refused refresh must leave the refresh token usable, since the next call succeeds with it.
    auto refused = refresh(secretFor("5"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    auto renewed = refresh(secretFor("6"));
    ASSERT_TRUE(renewed);
    ASSERT_EQ(renewed->status, 200);
    json fresh = json::parse(renewed->body);
    EXPECT_NE(fresh["access_token"], token["access_token"]);
    EXPECT_EQ(verify(token["access_token"]), 401);
    EXPECT_EQ(verify(fresh["access_token"]), 200);
    // Same token and same correct secret as the call that just worked, so the refusal shows that a
    // refresh token is spent by its first use.
    auto reused = refresh(secretFor("6"));
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->status, 401);
}

// Unknown users and missing parameters are refused; the download page is served.
TEST_F(MessengerPlatform, RefusalsAndTheDownloadPage) {
    // An unknown user gives 404, while a request without the uid gives 400.
    auto unknown = client.Get("/messenger/test/code?uid=599999999");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    auto missing = client.Get("/messenger/test/code");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 400);
    auto noClient = post("/messenger/oms-oauth2/auth/oauth2/token?grant_type=authorization_code&state=1&code=x",
                         "application/x-www-form-urlencoded");
    ASSERT_TRUE(noClient);
    EXPECT_EQ(noClient->status, 401);
    auto page = client.Get("/download/d/download.jsp");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // rfind from position 0 tests for a prefix, so a charset after the type is accepted.
    EXPECT_EQ(page->get_header_value("Content-Type").rfind("text/html", 0), 0u);
}

// The log keeps the raw query and the raw body beside the parsed fields.
TEST_F(MessengerPlatform, LogKeepsRawQueryAndBody) {
    // The replies don't matter here, only what is logged. The value holds an escaped '&' and '=',
    // so a parser that decoded before splitting would cut it at "a+b".
    post("/messenger/oms-oauth2/auth/oauth2/verifytoken?accesstoken=a%2Bb%26c%3Dd%20e&z=1",
         "application/x-www-form-urlencoded");
    client.Post("/snsvideo/api/user/none?b=2&a=1", "y=2&x=%41", "application/x-www-form-urlencoded");
    auto verifyLine = service.requests("/messenger/oms-oauth2/auth/oauth2/verifytoken");
    // Holds because this test's own service got just one such request; the assertion also guards
    // the index below.
    ASSERT_EQ(verifyLine.size(), 1u);
    EXPECT_EQ(verifyLine[0]["query"], "accesstoken=a%2Bb%26c%3Dd%20e&z=1");
    EXPECT_EQ(verifyLine[0]["params"]["accesstoken"], "a+b&c=d e");
    EXPECT_FALSE(verifyLine[0].contains("rawBody"));
    auto formLine = service.requests("api/user/none");
    ASSERT_EQ(formLine.size(), 1u);
    EXPECT_EQ(formLine[0]["query"], "b=2&a=1");
    EXPECT_EQ(formLine[0]["rawBody"], "y=2&x=%41");
    // The parsed fields include those of a form body: x comes from there, and %41 is decoded to
    // "A" while rawBody keeps it escaped.
    EXPECT_EQ(formLine[0]["params"]["x"], "A");
}

}  // namespace
