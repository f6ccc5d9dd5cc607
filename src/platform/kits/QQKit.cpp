#include "platform/kits/QQKit.h"

#include <mutex>

#include "platform/base/RunLoop.h"
#include "platform/kits/KitURL.h"

namespace qv {
namespace {

std::mutex& kitMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<QQOAuth>& newest() {
    static std::shared_ptr<QQOAuth> oauth;
    return oauth;
}
std::shared_ptr<QQOAuth> current() {
    std::lock_guard<std::mutex> lock(kitMutex());
    return newest();
}

}  // namespace

QQOAuth::QQOAuth(std::string appId, std::weak_ptr<QQKitDelegate> delegate)
    : appId_(std::move(appId)), delegate_(std::move(delegate)) {}

void QQOAuth::logout(std::weak_ptr<QQKitDelegate> delegate) {
    RunLoop::main().post([delegate = std::move(delegate)] {
        if (auto d = delegate.lock()) d->tencentDidLogout();
    });
}

std::shared_ptr<QQOAuth> QQOAuth::initWithAppId(const std::string& appId, std::weak_ptr<QQKitDelegate> delegate) {
    auto oauth = std::make_shared<QQOAuth>(appId, std::move(delegate));
    std::lock_guard<std::mutex> lock(kitMutex());
    newest() = oauth;
    return oauth;
}

bool QQOAuth::CanHandleOpenURL(const std::string& url) {
    auto oauth = current();
    return oauth && !oauth->appId_.empty() && kits::schemeOf(url) == "tencent" + oauth->appId_;
}

bool QQOAuth::HandleOpenURL(const std::string& url) {
    if (!CanHandleOpenURL(url)) return false;
    if (auto delegate = current()->delegate_.lock()) delegate->onResp(url);
    return true;
}

void QQOAuth::reset() {
    std::lock_guard<std::mutex> lock(kitMutex());
    newest().reset();
}

bool QQApiInterface::handleOpenURL(const std::string& url, const std::shared_ptr<QQKitDelegate>& delegate) {
    if (!QQOAuth::CanHandleOpenURL(url)) return false;
    if (delegate) delegate->onResp(url);
    return true;
}

}  // namespace qv
