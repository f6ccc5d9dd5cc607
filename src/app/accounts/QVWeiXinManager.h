#pragma once
// The WeChat manager: the application's one entry to WeChat. It registers
// the WeChat application identifier with the kit, signs a user in (the
// authorisation in WeChat, then the access token and the user information
// from the WeChat web interface), shares a clip's page to a chat or the
// timeline, sends a clip's file to a chat, and receives WeChat's answers
// through the application's URL handling. Logins and shares share one
// success slot: the last caller's block runs on the next success answer.
#include <functional>
#include <memory>
#include <string>

#include "platform/kits/WeChatKit.h"

namespace qv {

class HttpClient;
class LoginModel;
class ShareInfoModel;

class QVWeiXinManager : public WeChatKitDelegate, public std::enable_shared_from_this<QVWeiXinManager> {
public:
    static constexpr const char* kScope = "snsapi_message,snsapi_userinfo,snsapi_friend,snsapi_contact";
    static constexpr const char* kState = "123";
    static constexpr const char* kLoginFailed = "登录失败";
    static constexpr double kRequestTimeout = 120;

    static std::shared_ptr<QVWeiXinManager> shareInstance();

    using Success = std::function<void()>;
    using UserInfoSuccess = std::function<void(const std::shared_ptr<LoginModel>&)>;

    // Whether the WeChat application is on the device.
    static bool isWXAppInstalled();

    void registerApp();
    // The WeChat authorisation for a login; the block runs once the access
    // token has arrived.
    void loginWithWXSucess(Success success);
    // The access token for the code of the authorisation answer.
    void getAccessToken();
    // The signed-in WeChat user as a login result.
    void getWXUserInfo(UserInfoSuccess success);
    // Nothing to revoke: success runs at once; failed never.
    void logoutWithSucess(Success success, Success failed);
    // The page of the payload (its url, stamped by the caller) to a chat
    // (scene 0) or the timeline (scene 1).
    void shareVideoToSession(const ShareInfoModel& model, Success success);
    void shareVideoToTimeLine(const ShareInfoModel& model, Success success);
    void shareVideoWithType(int scene, const ShareInfoModel& model);
    // The payload's clip file itself to a chat.
    void shareVideoFilesToSession(const ShareInfoModel& model, Success success);
    // The kit's URL handler's answer, with this manager as its delegate.
    bool handleOpenURL(const std::string& url);
    void onResp(const WXBaseResp& resp) override;

    const std::string& code() const { return code_; }
    const std::string& accessToken() const { return accessToken_; }
    // Forgets the token, the open id and the login record of the last login.
    void forgetAccount();
    const std::string& openid() const { return openid_; }
    const std::shared_ptr<LoginModel>& infoModel() const { return infoModel_; }

    QVWeiXinManager();
    ~QVWeiXinManager() override;

private:
    HttpClient& client();
    static void loginFailed();

    Success sucess_;
    UserInfoSuccess sucessUserInfo_;
    Success logoutSucess_;
    Success logoutFailed_;
    std::shared_ptr<LoginModel> infoModel_;
    std::string code_;
    std::string accessToken_;
    std::string openid_;
    std::unique_ptr<HttpClient> client_;
};

}  // namespace qv
