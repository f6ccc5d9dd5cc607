// The messenger open platform under /messenger and the messenger's download
// page under /download/, answered by the stand-in.
//
// OAuth (JSON replies): POST oms-oauth2/auth/oauth2/token with grant_type
// "authorization_code" exchanges a one-time code for an access and a
// refresh token ({"access_token", "refresh_token", "expires_in", "uid"}),
// with grant_type "invalid_token" revokes the token named by invalid_token;
// POST oms-oauth2/auth/oauth2/token.json with grant_type "refresh_token"
// issues a new pair for a refresh token and revokes the old pair. Every
// token request names a registered client_id, and the code exchange and the
// refresh carry client_secret = MD5 of the client's key followed by "state",
// in upper-case hexadecimal. POST oms-oauth2/auth/oauth2/verifytoken answers
// 200 for a live access token, 401 otherwise; verifygame 200 for a
// registered client. Refusals are HTTP statuses: 400 for a missing
// parameter, 401 for a bad secret, code or token, 404 for an unknown user.
//
// User module (XML documents): GET getUserInfo.xml?access_token=T and the
// POSTed documents of the portrait, friends, friends' portraits, games
// friends, friends by game, bill, card message, moments, interface log,
// score, rank list and player count, each with the access token in the
// document's user element where it has one. A card message and a moment
// honour the Idempotency-Key header (IdempotencyKeys.h) per sending user.
//
// The web login: GET oms-oauth2/auth/oauth2/wap?client_id&redirect_uri&
// state&data1 is the login page (a sign-in button posting to the
// confirmation page, a cancel link to the redirect address with
// "flag=cancel_login"); POST oms-oauth2/auth/oauth2/wap_authz is the
// confirmation page (a confirm button, a cancel link with "flag=cancel");
// POST .../wap_authz/confirm redirects (302) to the redirect address + "/?"
// with a fresh one-time "code" and the "state". The client and the
// redirect address must be the registered ones.
//
// GET /messenger/test/code?uid=U issues a one-time code for messenger user U
// (the hand-back of a login through the messenger application, which the
// stand-in stands in for). The two messenger users 600000001 and 600000002
// exist in every run; their portraits are JPEG files made on first use.
#pragma once

#include "IdempotencyKeys.h"
#include "ServiceDatabase.h"
#include "ServiceServer.h"

#include <filesystem>
#include <string>

namespace qv::service {

class MessengerPlatform {
public:
    // The one registered client: the video application's identifier and key.
    static constexpr const char* kClientId = "QVd41c07-e3a9-42b5-8f16-2a0c95d8b7e4";
    static constexpr const char* kClientKey = "1f80ea27-d3c1-4b08-9e6a-2d4bf8a01c7e";
    static constexpr int64_t kTokenLifetimeSeconds = 7200;
    static constexpr int64_t kCodeLifetimeSeconds = 600;
    // The client's registered redirect address: the web login ends there.
    static constexpr const char* kRedirectUri = "http://127.0.0.1:9/q";
    // The messenger user who signs in on the web login page.
    static constexpr const char* kWebLoginUser = "600000001";

    MessengerPlatform(ServiceDatabase& db, std::filesystem::path dataDir);

    void install(ServiceServer& server);

private:
    Reply token(const Call& call);
    Reply refresh(const Call& call);
    Reply verifyToken(const Call& call);
    Reply verifyGame(const Call& call);
    Reply singleSignOn(const Call& call);
    Reply authorizationPage(const Call& call);
    Reply userInfo(const Call& call);
    Reply portrait(const Call& call);
    Reply friends(const Call& call, bool games, bool play);
    Reply friendsPortrait(const Call& call);
    Reply result(const Call& call, const std::string& root, const std::string& wrapper);
    Reply testCode(const Call& call);
    Reply downloadPage(const Call& call);
    // The web login (MessengerOAuthPages.cpp): the login page, the
    // confirmation page and the confirmation that redirects with a code.
    void installOAuthPages(ServiceServer& server);
    Reply webLoginPage(const Call& call);
    Reply webConfirmationPage(const Call& call);
    Reply webConfirm(const Call& call);

    // The user of a live access token; empty when none.
    std::string userOfToken(const std::string& accessToken);
    std::string issueCode(const std::string& uid);
    Json issueTokens(const std::string& uid, const std::string& clientId);
    // The user's portrait JPEG, made on first use; empty on failure.
    std::string portraitBytes(const std::string& uid);

    ServiceDatabase& db_;
    IdempotencyKeys keys_;
    std::filesystem::path dataDir_;
};

// Registers the open platform and the download page on the server.
void installMessengerPlatform(ServiceServer& server, ServiceDatabase& db, const std::filesystem::path& dataDir);

// The messenger user (the uid the application registers with) of a live
// access token the platform issued; empty when none. Asked by the video
// service, which trusts a messenger identity only with its token, after
// installMessengerPlatform.
std::string messengerUserOfToken(ServiceDatabase& db, const std::string& accessToken);
// The mobile number the messenger knows for its user; empty when none.
std::string messengerMobileOf(ServiceDatabase& db, const std::string& uid);

}  // namespace qv::service
