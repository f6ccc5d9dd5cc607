#include "app/accounts/QVShareManager.h"

#include "app/core/AppSetting.h"
#include "platform/base/Log.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ServiceHosts.h"

namespace qv {

std::shared_ptr<QVShareManager> QVShareManager::shareQueue() {
    static const auto instance = std::make_shared<QVShareManager>();
    return instance;
}

QVShareManager::QVShareManager() = default;
QVShareManager::~QVShareManager() = default;

void QVShareManager::logoutWithSucess(Success success, Success failed) {
    if (!client_) client_ = std::make_unique<HttpClient>();
    const std::string url = ServiceHosts::current().weiboApiBase() + "/oauth2/revokeoauth2";
    client_->GET(url, {{"access_token", AppSetting::getSinaToken().value_or("")}},
                 [success = std::move(success), failed = std::move(failed)](const HttpResult& result) {
                     // A request that never ends is left to the caller's bound.
                     const auto& done = result.succeeded() ? success : failed;
                     if (done) done();
                 });
}

void QVShareManager::weiboSSOGrantForLogin(bool /*forLogin*/, Success success) {
    success_ = std::move(success);
    logMessage(LogLevel::Warning, "the Weibo authorisation is not available in this build");
}

void QVShareManager::weiboGetUserInfoSuccess(UserInfoSuccess success) { userInfoSuccess_ = std::move(success); }

}  // namespace qv
