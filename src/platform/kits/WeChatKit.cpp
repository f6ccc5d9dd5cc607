#include "platform/kits/WeChatKit.h"

#include <mutex>

#include "platform/kits/KitURL.h"

namespace qv {
namespace {

std::mutex& kitMutex() {
    static std::mutex m;
    return m;
}
std::string& appIdRef() {
    static std::string id;
    return id;
}

}  // namespace

bool WeChatKit::registerApp(const std::string& appId) {
    if (appId.empty()) return false;
    std::lock_guard<std::mutex> lock(kitMutex());
    appIdRef() = appId;
    return true;
}

std::string WeChatKit::registeredAppId() {
    std::lock_guard<std::mutex> lock(kitMutex());
    return appIdRef();
}

bool WeChatKit::handleOpenURL(const std::string& url, const std::shared_ptr<WeChatKitDelegate>& delegate) {
    const std::string appId = registeredAppId();
    if (appId.empty() || kits::schemeOf(url) != appId) return false;
    if (delegate) delegate->onResp(url);
    return true;
}

void WeChatKit::reset() {
    std::lock_guard<std::mutex> lock(kitMutex());
    appIdRef().clear();
}

}  // namespace qv
