#pragma once
// The QQ share manager: keeps the QQ kit's OAuth object and answers the URLs
// with which the QQ application comes back.
#include <functional>
#include <memory>
#include <string>

#include "platform/kits/QQKit.h"

namespace qv {

class LoginModel;

class QVQQShareManager : public QQKitDelegate, public std::enable_shared_from_this<QVQQShareManager> {
public:
    using Success = std::function<void()>;
    using UserInfoSuccess = std::function<void(const std::shared_ptr<LoginModel>&)>;

    static std::shared_ptr<QVQQShareManager> shareInstance();

    // The QQ authorisation for a login; the block runs when it succeeds.
    void loginWithQQ(Success success);
    // The signed-in QQ user as a login result.
    void getQQUserInfo(UserInfoSuccess success);

    // Makes the kit's OAuth object with the QQ application identifier and this
    // manager as its delegate, and keeps it.
    void registerQQApp();
    // Hands the URL to the kit's API interface, then answers the OAuth
    // handler's result when the OAuth class takes the URL, true otherwise.
    bool handleOpenURL(const std::string& url);

    const std::shared_ptr<QQOAuth>& tencentOAuth() const { return tencentOAuth_; }
    // Logs out through the kit; success runs when the kit reports the
    // logout. Nothing here calls failed: the caller bounds the wait.
    void logoutWithSucess(Success success, Success failed);
    void tencentDidLogout() override;

private:
    std::shared_ptr<QQOAuth> tencentOAuth_;
    Success success_;
    Success logoutSuccess_;
    UserInfoSuccess userInfoSuccess_;
};

}  // namespace qv
