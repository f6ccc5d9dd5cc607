#include "platform/kits/WeiboKit.h"

#include <mutex>

#include "platform/kits/KitURL.h"

namespace qv {
namespace {

std::mutex& kitMutex() {
    static std::mutex m;
    return m;
}
std::string& keyRef() {
    static std::string key;
    return key;
}

}  // namespace

bool WeiboKit::registerApp(const std::string& appKey) {
    if (appKey.empty()) return false;
    std::lock_guard<std::mutex> lock(kitMutex());
    keyRef() = appKey;
    return true;
}

std::string WeiboKit::registeredAppKey() {
    std::lock_guard<std::mutex> lock(kitMutex());
    return keyRef();
}

bool WeiboKit::handleOpenURL(const std::string& url, const std::shared_ptr<WeiboKitDelegate>& delegate) {
    const std::string key = registeredAppKey();
    if (key.empty() || kits::schemeOf(url) != "wb" + key) return false;
    if (delegate) delegate->didReceiveWeiboResponse(url);
    return true;
}

void WeiboKit::reset() {
    std::lock_guard<std::mutex> lock(kitMutex());
    keyRef().clear();
}

}  // namespace qv
