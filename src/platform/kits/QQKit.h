#pragma once
// Stand-in of the QQ share kit. Login goes through an OAuth object made with
// the QQ application identifier: it switches to the QQ application (or, when
// no QQ that can sign in is present and the caller allows it, to QQ's web
// login), which comes back by opening a URL of the scheme "tencent" followed
// by that identifier. Two handlers answer such URLs: the OAuth class's
// (login answers) and the API interface's (answers to sent messages). The
// user information comes from QQ's web interface (ServiceHosts qqApiBase)
// and reaches the delegate on the kit's own thread, not the main one.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// The user-information answer: "ret" (0 success) and the reply's JSON text.
struct QQAPIResponse {
    int retCode = -1;
    std::string message;
    std::string jsonText;
};

// An answer of the QQ application to a sent message.
struct QQBaseResp {
    int type = 0;        // 2: an answer to a sent message
    std::string result;  // "0" success, anything else not
    std::string errorDescription;
};

class QQKitDelegate {
public:
    virtual ~QQKitDelegate() = default;
    // The OAuth object's answers (on the main loop, from the URL handling).
    virtual void tencentDidLogin() {}
    virtual void tencentDidNotLogin(bool /*cancelled*/) {}
    virtual void tencentDidNotNetWork() {}
    virtual void tencentDidLogout() {}
    // On the kit's thread.
    virtual void getUserInfoResponse(const QQAPIResponse& /*response*/) {}
    // The API interface's answer to a sent message.
    virtual void onResp(const QQBaseResp& /*resp*/) {}
};

class QQOAuth {
public:
    // The newest OAuth object is the one the class's URL handlers serve.
    static std::shared_ptr<QQOAuth> initWithAppId(const std::string& appId, std::weak_ptr<QQKitDelegate> delegate);
    const std::string& appId() const { return appId_; }

    // Whether a QQ application is present, and whether it can sign users in
    // (an outdated one cannot).
    static bool iphoneQQInstalled();
    static bool iphoneQQSupportSSOLogin();

    // Whether the URL's scheme is "tencent" + the identifier of the newest
    // OAuth object.
    static bool CanHandleOpenURL(const std::string& url);
    // Decodes a login answer for the newest object and tells its delegate;
    // false for a URL CanHandleOpenURL refuses.
    static bool HandleOpenURL(const std::string& url);
    // Forgets the newest object (tests).
    static void reset();

    QQOAuth(std::string appId, std::weak_ptr<QQKitDelegate> delegate);

    // Asks for the permissions, in QQ or (inSafari, when no QQ can sign in)
    // on QQ's web login; false when neither can be reached.
    bool authorize(const std::vector<std::string>& permissions, bool inSafari);
    // The signed-in user's information; false without a login.
    bool getUserInfo();
    // Forgets the login on the device; the delegate hears tencentDidLogout
    // on the next pass of the main loop.
    void logout(std::weak_ptr<QQKitDelegate> delegate);

    std::string accessToken() const;
    std::string openId() const;

private:
    void receiveLogin(const std::string& url);

    std::string appId_;
    std::weak_ptr<QQKitDelegate> delegate_;
    std::string accessToken_;
    std::string openId_;
};

// The page of a video, shared to a QQ chat or to QZone.
struct QQApiVideoObject {
    std::string url;
    std::string title;
    std::string description;
    std::vector<std::uint8_t> previewImageData;
    std::string previewImageURL;
};

// The kit's results of sending (QQApiSendResultCode).
enum QQApiSendResultCode : std::int32_t {
    EQQAPISENDSUCESS = 0,
    EQQAPIQQNOTINSTALLED = 1,
    EQQAPIQQNOTSUPPORTAPI = 2,
    EQQAPIMESSAGETYPEINVALID = 3,
    EQQAPIMESSAGECONTENTNULL = 4,
    EQQAPIMESSAGECONTENTINVALID = 5,
    EQQAPIAPPNOTREGISTED = 6,
    EQQAPISENDFAILD = -1,
    EQQAPIQZONENOTSUPPORTTEXT = 10000,
    EQQAPIQZONENOTSUPPORTIMAGE = 10001,
};

class QQApiInterface {
public:
    // Hands the message to QQ (a chat) or to QZone; the result tells at
    // once whether it left, QQ's answer comes later through the URL handling.
    static std::int32_t sendReq(const QQApiVideoObject& object);
    static std::int32_t SendReqToQZone(const QQApiVideoObject& object);
    // True, telling the delegate of an answer to a sent message, when the
    // URL is one of the kit's (CanHandleOpenURL); false otherwise.
    static bool handleOpenURL(const std::string& url, const std::shared_ptr<QQKitDelegate>& delegate);
};

}  // namespace qv
