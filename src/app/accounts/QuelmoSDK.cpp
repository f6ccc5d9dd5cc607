#include "app/accounts/QuelmoSDK.h"

#include "platform/base/Log.h"
#include "platform/kits/OutsideApplications.h"
#include "platform/ui/ProgressHUD.h"

namespace qv {

std::shared_ptr<QuelmoSDK> QuelmoSDK::shareInstance() {
    static const auto instance = std::make_shared<QuelmoSDK>();
    return instance;
}

bool QuelmoSDK::isQuelmoAppInstalled() { return OutsideApplications::isPresent(OutsideApplications::kMessenger); }

void QuelmoSDK::openQuelmoAppWithappid(const std::string& /*appid*/) {
    logMessage(LogLevel::Warning, "the messenger login is not available in this build");
}

bool QuelmoSDK::handleOpenURL(const std::string& url, const std::string& appid, const std::string& appkey) {
    if (loginPending_) {
        ProgressHUD::show(ProgressHUDMode::Indeterminate);
        loginPending_ = false;
    }
    if (!platform_.handleOpenURL) return false;
    return platform_.handleOpenURL(url, appid, appkey);
}

void QuelmoSDK::refreshTokenWithappId(const std::string& appId, const std::string& appKey,
                                      const std::string& refreshToken) {
    if (!platform_.refreshToken) {
        logMessage(LogLevel::Warning, "messenger token refresh asked for, but no open platform is attached");
        return;
    }
    platform_.refreshToken(appId, appKey, refreshToken);
}

}  // namespace qv
