#pragma once
// The share manager of the Weibo work: the one instance is the Weibo kit's
// delegate when the Weibo application comes back.
#include <functional>
#include <memory>

#include "platform/kits/WeiboKit.h"

namespace qv {

class HttpClient;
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
    // Sends the Weibo logout request (the stored Weibo token revoked at the
    // Weibo web interface); success runs when its reply arrives, failed when
    // the request ends without one (refused, cut off, unreachable). A
    // request that never ends calls neither: the caller bounds the wait.
    void logoutWithSucess(Success success, Success failed);
    QVShareManager();
    ~QVShareManager() override;

private:
    std::unique_ptr<HttpClient> client_;
    Success success_;
    UserInfoSuccess userInfoSuccess_;
};

}  // namespace qv
