#pragma once
// The QQ manager: the application's one entry to QQ. It keeps the QQ kit's
// OAuth object, signs a user in and reads the nickname and avatar, shares a
// clip's page to a QQ chat or to QZone (with an alert for every send result
// the kit refuses), logs out, and receives QQ's answers through the
// application's URL handling. Logins and shares share one success slot.
// Whatever thread the kit answers on, blocks, toasts and views are reached
// on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/kits/QQKit.h"

namespace qv {

class LoginModel;
class ShareInfoModel;

class QVQQShareManager : public QQKitDelegate, public std::enable_shared_from_this<QVQQShareManager> {
public:
    using Success = std::function<void()>;
    using UserInfoSuccess = std::function<void(const std::shared_ptr<LoginModel>&)>;

    static constexpr const char* kLoginFailed = "登录失败";
    static constexpr const char* kAlertTitle = "Error";
    static constexpr const char* kAlertCancel = "取消";
    // The permissions a login asks for, in this order.
    static const std::vector<std::string>& permissions();
    // The alert text of a send result; empty for the results that show none.
    static std::string messageForSendResult(std::int32_t result);

    static std::shared_ptr<QVQQShareManager> shareInstance();

    // Makes the kit's OAuth object with the QQ application identifier and this
    // manager as its delegate, and keeps it.
    void registerQQApp();
    static bool iphoneQQInstalled();
    static bool iphoneQQSupportSSOLogin();

    // The QQ authorisation for a login; the block runs when it succeeds.
    void loginWithQQ(Success success);
    // The signed-in QQ user as a login result.
    void getQQUserInfo(UserInfoSuccess success);
    // The page of the payload (its url, stamped by the caller) to a chat or to QZone.
    void shareVideoToQQ(const ShareInfoModel& model, Success success);
    void shareVideoToQQZone(const ShareInfoModel& model, Success success);
    // type 1 a QQ chat, 2 QZone; any other sends nothing (result 0).
    void shareVideoWithQQType(std::int32_t type, const ShareInfoModel& model);
    // The alert of a send result the kit refused.
    void handleSendResult(std::int32_t result);
    void sucessShared();

    // Hands the URL to the kit's API interface, then answers the OAuth
    // handler's result when the OAuth class takes the URL, true otherwise.
    bool handleOpenURL(const std::string& url);

    const std::shared_ptr<QQOAuth>& tencentOAuth() const { return tencentOAuth_; }
    const std::shared_ptr<LoginModel>& infoModel() const { return infoModel_; }
    // Logs out through the kit; success runs when the kit reports the
    // logout. Nothing here calls failed: the caller bounds the wait.
    void logoutWithSucess(Success success, Success failed);

    void tencentDidLogin() override;
    void tencentDidNotLogin(bool cancelled) override;
    void tencentDidNotNetWork() override;
    void tencentDidLogout() override;
    void getUserInfoResponse(const QQAPIResponse& response) override;
    void onResp(const QQBaseResp& resp) override;

    QVQQShareManager();

private:
    // Runs work on the main thread: at once when already there.
    void onMain(std::function<void(QVQQShareManager&)> work);

    std::shared_ptr<QQOAuth> tencentOAuth_;
    Success success_;
    Success logoutSuccess_;
    Success logoutFailed_;
    UserInfoSuccess userInfoSuccess_;
    std::shared_ptr<LoginModel> infoModel_;
};

}  // namespace qv
