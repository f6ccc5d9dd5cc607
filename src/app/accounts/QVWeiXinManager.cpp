#include "app/accounts/QVWeiXinManager.h"

#include "app/accounts/ShareKitConfig.h"

namespace qv {

std::shared_ptr<QVWeiXinManager> QVWeiXinManager::shareInstance() {
    static const auto instance = std::make_shared<QVWeiXinManager>();
    return instance;
}

void QVWeiXinManager::registerApp() { WeChatKit::registerApp(kWeiXinAppID); }

bool QVWeiXinManager::handleOpenURL(const std::string& url) {
    return WeChatKit::handleOpenURL(url, shared_from_this());
}

}  // namespace qv
