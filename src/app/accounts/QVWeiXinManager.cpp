#include "app/accounts/QVWeiXinManager.h"

#include "app/accounts/ShareKitConfig.h"
#include "platform/base/Log.h"
#include "platform/kits/OutsideApplications.h"

namespace qv {

std::shared_ptr<QVWeiXinManager> QVWeiXinManager::shareInstance() {
    static const auto instance = std::make_shared<QVWeiXinManager>();
    return instance;
}

bool QVWeiXinManager::isWXAppInstalled() { return OutsideApplications::isPresent(OutsideApplications::kWeChat); }

void QVWeiXinManager::loginWithWXSucess(Success success) {
    success_ = std::move(success);
    logMessage(LogLevel::Warning, "the WeChat login is not available in this build");
}

void QVWeiXinManager::getWXUserInfo(UserInfoSuccess success) { userInfoSuccess_ = std::move(success); }

void QVWeiXinManager::registerApp() { WeChatKit::registerApp(kWeiXinAppID); }

bool QVWeiXinManager::handleOpenURL(const std::string& url) {
    return WeChatKit::handleOpenURL(url, shared_from_this());
}

void QVWeiXinManager::logoutWithSucess(Success success, Success /*failed*/) {
    if (success) success();
}

}  // namespace qv
