#include "app/accounts/QVShareManager.h"

#include "platform/base/Log.h"

namespace qv {

std::shared_ptr<QVShareManager> QVShareManager::shareQueue() {
    static const auto instance = std::make_shared<QVShareManager>();
    return instance;
}

void QVShareManager::weiboSSOGrantForLogin(bool /*forLogin*/, Success success) {
    success_ = std::move(success);
    logMessage(LogLevel::Warning, "the Weibo authorisation is not available in this build");
}

void QVShareManager::weiboGetUserInfoSuccess(UserInfoSuccess success) { userInfoSuccess_ = std::move(success); }

}  // namespace qv
