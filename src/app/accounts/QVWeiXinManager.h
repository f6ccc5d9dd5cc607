#pragma once
// The WeChat manager: registers the WeChat application identifier with the
// kit and answers the URLs with which the WeChat application comes back.
#include <functional>
#include <memory>
#include <string>

#include "platform/kits/WeChatKit.h"

namespace qv {

class LoginModel;

class QVWeiXinManager : public WeChatKitDelegate, public std::enable_shared_from_this<QVWeiXinManager> {
public:
    static std::shared_ptr<QVWeiXinManager> shareInstance();

    using Success = std::function<void()>;
    using UserInfoSuccess = std::function<void(const std::shared_ptr<LoginModel>&)>;

    // Whether the WeChat application is on the device.
    static bool isWXAppInstalled();

    void registerApp();
    // The WeChat authorisation for a login; the block runs when it succeeds.
    void loginWithWXSucess(Success success);
    // The signed-in WeChat user as a login result.
    void getWXUserInfo(UserInfoSuccess success);
    // Nothing to revoke: success runs at once; failed never.
    void logoutWithSucess(Success success, Success failed);
    // The kit's URL handler's answer, with this manager as its delegate.
    bool handleOpenURL(const std::string& url);

private:
    Success success_;
    UserInfoSuccess userInfoSuccess_;
};

}  // namespace qv
