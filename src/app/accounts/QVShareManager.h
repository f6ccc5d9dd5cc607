#pragma once
// The share manager of the Weibo work: the one instance is the Weibo kit's
// delegate when the Weibo application comes back.
#include <functional>
#include <memory>

#include "platform/kits/WeiboKit.h"

namespace qv {

class LoginModel;

class QVShareManager : public WeiboKitDelegate {
public:
    // The one instance, made on first use.
    using Success = std::function<void()>;
    using UserInfoSuccess = std::function<void(const std::shared_ptr<LoginModel>&)>;

    static std::shared_ptr<QVShareManager> shareQueue();

    // The Weibo authorisation (for a login when forLogin); the block runs
    // when it succeeds.
    void weiboSSOGrantForLogin(bool forLogin, Success success);
    // The signed-in Weibo user as a login result.
    void weiboGetUserInfoSuccess(UserInfoSuccess success);

private:
    Success success_;
    UserInfoSuccess userInfoSuccess_;
};

}  // namespace qv
