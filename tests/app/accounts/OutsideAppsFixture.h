#pragma once
// The service stand-in as the outside services' host, the stand-in
// applications of the WeChat, QQ and Weibo makers (all present and
// approving unless a test says otherwise), and our URL schemes routed to
// the managers as the application delegate routes them.
#include <cstdlib>
#include <string>

#include "app/accounts/QVQQShareManager.h"
#include "app/accounts/QVShareManager.h"
#include "app/accounts/QVWeiXinManager.h"
#include "app/accounts/ShareKitConfig.h"
#include "app/data/ServiceTestFixture.h"
#include "platform/base/URLSchemeRegistry.h"
#include "platform/kits/OutsideApplications.h"
#include "platform/kits/StandInApplications.h"

namespace qv {

class OutsideAppsTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        ::setenv("QVIDEO_SERVICE", service.origin().c_str(), 1);
        OutsideApplications::reset();
        StandInApplications::clearReceived();
        AppSetting::removeSinaToken();
        AppSetting::removeLoginType();
        QVWeiXinManager::shareInstance()->registerApp();
        QVQQShareManager::shareInstance()->registerQQApp();
        QVShareManager::shareQueue();
        auto& registry = URLSchemeRegistry::shared();
        registry.registerScheme(kWeiXinAppID, "self", [](const std::string& url, const std::string&) {
            return QVWeiXinManager::shareInstance()->handleOpenURL(url);
        });
        // The Weibo URL goes through the kit, which gets the manager as its receiver; the WeChat
        // and QQ managers take their URLs directly.
        registry.registerScheme(weiboScheme(), "self", [](const std::string& url, const std::string&) {
            return WeiboKit::handleOpenURL(url, QVShareManager::shareQueue());
        });
        registry.registerScheme(qqScheme(), "self", [](const std::string& url, const std::string&) {
            return QVQQShareManager::shareInstance()->handleOpenURL(url);
        });
    }
    void TearDown() override {
        // The registry is shared by the whole process, so handlers left here would still answer in
        // the next test.
        auto& registry = URLSchemeRegistry::shared();
        registry.unregisterScheme(kWeiXinAppID);
        registry.unregisterScheme(weiboScheme());
        registry.unregisterScheme(qqScheme());
        OutsideApplications::reset();
        AppSetting::removeSinaToken();
        AppSetting::removeLoginType();
        ::unsetenv("QVIDEO_SERVICE");
        ServiceTest::TearDown();
    }
    static std::string weiboScheme() { return std::string("wb") + kWeiboAppKey; }
    static std::string qqScheme() { return std::string("tencent") + kQQAppID; }
    // Returns false when the limit of 20 runs out first, so callers assert on the result.
    static bool waitFor(const std::function<bool()>& condition) { return RunLoop::main().runUntil(condition, 20); }
};

}  // namespace qv
