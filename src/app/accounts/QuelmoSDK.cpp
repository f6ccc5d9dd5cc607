#include "app/accounts/QuelmoSDK.h"

#include "app/core/AppNotifications.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ServiceHosts.h"
#include "platform/kits/OutsideApplications.h"
#include "platform/ui/ProgressHUD.h"

namespace qv {

QuelmoSDK::QuelmoSDK() = default;
QuelmoSDK::~QuelmoSDK() = default;

void QuelmoSDK::logOutWithToken(const std::string& accessToken, const std::string& appid) {
    if (!client_) client_ = std::make_unique<HttpClient>();
    const std::string url = ServiceHosts::current().messengerPlatformBase() + "/oauth2/revoke";
    client_->GET(url, {{"access_token", accessToken}, {"appid", appid}}, [](const HttpResult& result) {
        const int status = result.response.statusCode;
        const bool revoked = result.succeeded() && status >= 200 && status < 300;
        NotificationCenter::defaultCenter().post(revoked ? NotificationLogoutTokenSucceed
                                                         : NotificationLogoutTokenFailed);
    });
}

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
