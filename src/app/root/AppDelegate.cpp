#include "app/root/AppDelegate.h"

#include "app/accounts/QVQQShareManager.h"
#include "app/accounts/QVShareManager.h"
#include "app/accounts/QVWeiXinManager.h"
#include "app/accounts/QuelmoSDK.h"
#include "app/accounts/QuelmoShareTypeModel.h"
#include "app/accounts/ShareKitConfig.h"
#include "app/accounts/ShareLocalDataManager.h"
#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/data/DBManager.h"
#include "app/data/GlobalAPI.h"
#include "app/data/GlobalData.h"
#include "app/data/QVStatistics.h"
#include "app/data/QuelmoTokenModel.h"
#include "app/data/SysInfoUploader.h"
#include "app/engine/VPModelManager.h"
#include "app/personal/MessageNotificationControl.h"
#include "app/publishing/InterruptedPublishes.h"
#include "app/root/BackgroundRequests.h"
#include "app/root/CoreEngine.h"
#include "app/root/InstallScreenOpeners.h"
#include "app/root/UIEngine.h"
#include "app/toolkit/ProgressIndicators.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/MainQueue.h"
#include "platform/base/URLSchemeRegistry.h"
#include "platform/kits/WeiboKit.h"
#include "platform/ui/Color.h"
#include "platform/ui/Window.h"

namespace qv {
namespace {

bool beginsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string qqPrefix() { return std::string("tencent") + kQQAppID + "://"; }
std::string quelmoPrefix() { return std::string(kQuelmoAppID) + "://"; }
std::string weiXinPrefix() { return std::string(kWeiXinAppID) + "://platformId=wechat"; }
std::string weiboPrefix() { return std::string("wb") + kWeiboAppKey + "://"; }

}  // namespace

std::vector<std::string> AppDelegate::urlSchemes() {
    return {kShareLocalDataPrefix,
            kQuelmoAppID,
            "session900000001",
            "beside900000001",
            kWeiXinAppID,
            std::string("wb") + kWeiboAppKey,
            std::string("tencent") + kQQAppID};
}

void AppDelegate::registerURLSchemes() {
    for (const auto& scheme : urlSchemes()) {
        URLSchemeRegistry::shared().registerScheme(scheme, "self",
                                                   [](const std::string& url, const std::string& source) {
                                                       return ApplicationLifecycle::openURL(url, source);
                                                   });
    }
}

bool AppDelegate::didFinishLaunching() {
    // 1. The core: the whole service start-up runs inside.
    engineCore_ = CoreEngine::init();
    // 2. The interface root, handed the core.
    engineUI_ = std::make_shared<UIEngine>();
    engineUI_->setEngineCore(engineCore_);
    // 3. A messenger account id of an earlier run is gone.
    AppSetting::saveQuelmoID(std::nullopt);
    // The progress overlay's bar and circle modes show the toolkit's
    // indicators (the render overlay of the editing and post screens).
    installProgressIndicators();
    // Screens open the screens of the subsystems above them, and lower
    // subsystems reach the rules and actions of higher ones, through these.
    installScreenOpeners();
    // 4. The window, with the root's screen.
    window_ = std::make_shared<Window>();
    window_->setRootViewController(engineUI_->rootVC());
    window_->setBackgroundColor(Color::rgba(0, 0, 0));
    window_->makeKeyAndVisible();
    // 5. The resource catalogue refreshes its lists from the service.
    VPModelManager::sharedVPModelManager()->updateResourceList();
    // 6. The unread-count poll; its first poll goes out at once.
    messageControl_ = MessageNotificationControl::run();
    // 7. The background requests; the store check follows one second later.
    backgroundRequests_ = BackgroundRequests::init();
    // 8. A publish the last run left under way is a failed post kept as a
    // draft, and the person is told so.
    keepInterruptedPublishesAsDrafts();
    return true;
}

void AppDelegate::didBecomeActive() {
    GlobalAPI::apiUploadVideoPlayCount();
    dispatchAfter(kStatisticsUploadDelay, [] { QVStatistics::defaultStatistics().uploadStaticsDataToServer(); });
    // The kind of run counter is chosen now, not when it is sent.
    const bool acknowledged = AppSetting::getHasFirstActiveRun();
    std::weak_ptr<BackgroundRequests> requests = backgroundRequests_;
    dispatchAfter(kRunCounterDelay, [requests, acknowledged] {
        auto target = requests.lock();
        if (!target) return;
        if (acknowledged) {
            target->dayActiveRun();
        } else {
            target->firstActiveRun();
        }
    });
}

void AppDelegate::didEnterBackground() {
    if (messageControl_) messageControl_->cancalTimer();
    if (!DBManager::finishPlayCountWrites(kPlayCountWriteWait))
        logMessage(LogLevel::Warning, "plays counted before going to the background are not all stored yet");
}

void AppDelegate::willEnterForeground() {
    std::weak_ptr<MessageNotificationControl> poller = messageControl_;
    dispatchAfter(kPollResumeDelay, [poller] {
        if (auto target = poller.lock()) target->resumeTimer();
    });
}

bool AppDelegate::openURL(const std::string& url, const std::string& /*sourceApplication*/) {
    if (beginsWith(url, kShareLocalDataPrefix)) {
        ShareLocalDataManager::sharedShareLocalDataManager()->handleShareLocalDataRequestURL(url);
        NotificationCenter::defaultCenter().post(NotificationDismissAllPresentedController);
        return true;
    }
    if (beginsWith(url, quelmoPrefix())) {
        return QuelmoSDK::shareInstance()->handleOpenURL(url, kQuelmoAppID, kQuelmoAppKey);
    }
    if (beginsWith(url, kSessionPrefix)) {
        auto& global = GlobalData::sharedInstance();
        if (!global.shareTypeModel()) global.setShareTypeModel(std::make_shared<QuelmoShareTypeModel>());
        global.shareTypeModel()->assignWithString(url);
        return true;
    }
    if (beginsWith(url, kBesidePrefix)) return true;
    if (beginsWith(url, weiXinPrefix()) || beginsWith(url, kWeiXinAppID)) {
        return QVWeiXinManager::shareInstance()->handleOpenURL(url);
    }
    if (beginsWith(url, weiboPrefix())) return WeiboKit::handleOpenURL(url, QVShareManager::shareQueue());
    if (beginsWith(url, qqPrefix())) return QVQQShareManager::shareInstance()->handleOpenURL(url);
    return true;
}

bool AppDelegate::handleOpenURL(const std::string& url) {
    return QVQQShareManager::shareInstance()->handleOpenURL(url);
}

void AppDelegate::didRegisterForRemoteNotifications(const std::string& deviceToken) {
    std::string token;
    for (char c : deviceToken) {
        if (c != '<' && c != '>' && c != ' ') token.push_back(c);
    }
    SysInfoUploader::shareInstance().setValue("DeviceToken", token);
}

void AppDelegate::ifRefreshToken() {
    if (!AppSetting::isLogin() || !AppSetting::isValidQuelmoToken() || !AppSetting::isValidQuelmoTokenInOneDay())
        return;
    auto token = AppSetting::getQuelmoToken<QuelmoTokenModel>();
    if (!token) return;
    QuelmoSDK::shareInstance()->refreshTokenWithappId(kQuelmoAppID, kQuelmoAppKey, token->refreshToken);
}

}  // namespace qv
