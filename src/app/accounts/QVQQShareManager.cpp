#include "app/accounts/QVQQShareManager.h"

#include "app/accounts/ShareKitConfig.h"
#include "platform/base/Log.h"

namespace qv {

std::shared_ptr<QVQQShareManager> QVQQShareManager::shareInstance() {
    static const auto instance = std::make_shared<QVQQShareManager>();
    return instance;
}

void QVQQShareManager::loginWithQQ(Success success) {
    success_ = std::move(success);
    logMessage(LogLevel::Warning, "the QQ login is not available in this build");
}

void QVQQShareManager::getQQUserInfo(UserInfoSuccess success) { userInfoSuccess_ = std::move(success); }

void QVQQShareManager::registerQQApp() {
    tencentOAuth_ = QQOAuth::initWithAppId(kQQAppID, weak_from_this());
}

void QVQQShareManager::logoutWithSucess(Success success, Success /*failed*/) {
    logoutSuccess_ = std::move(success);
    if (!tencentOAuth_) registerQQApp();
    tencentOAuth_->logout(weak_from_this());
}

void QVQQShareManager::tencentDidLogout() {
    auto success = std::move(logoutSuccess_);
    logoutSuccess_ = nullptr;
    if (success) success();
}

bool QVQQShareManager::handleOpenURL(const std::string& url) {
    QQApiInterface::handleOpenURL(url, shared_from_this());
    if (QQOAuth::CanHandleOpenURL(url)) return QQOAuth::HandleOpenURL(url);
    return true;
}

}  // namespace qv
