// Start-up, activation, the background and foreground cycle and the run
// counter of the application delegate, against the service stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "app/accounts/QuelmoSDK.h"
#include "app/accounts/ShareKitConfig.h"
#include "app/root/BackgroundRequests.h"
#include "app/root/UIEngine.h"
#include "app/data/DBManager.h"
#include "app/data/QVStatistics.h"
#include "app/data/QuelmoTokenModel.h"
#include "app/data/SysInfoUploader.h"
#include "app/personal/MessageCountModel.h"
#include "app/personal/MessageNotificationControl.h"
#include "app/toolkit/PHBarProgressView.h"
#include "app/toolkit/PHCircleProgressView.h"
#include "app/root/StartupFixture.h"
#include "platform/base/Bundle.h"
#include "platform/base/Timer.h"
#include "platform/kits/QQKit.h"
#include "platform/kits/WeChatKit.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace qv {
namespace {

std::shared_ptr<AlertView> shownAlert() {
    auto window = Window::keyWindow();
    if (!window) return nullptr;
    for (auto& view : window->subviews()) {
        if (auto alert = std::dynamic_pointer_cast<AlertView>(view)) return alert;
    }
    return nullptr;
}

// Guards against start-up leaving out a step or doing one out of place: the
// services are ready, the window shows the root on the Shoot tab, the
// messenger id of an earlier run is gone, the resource lists are asked for,
// the first poll went out at once and the store check waits one second.
TEST_F(StartupTest, LaunchPreparesServicesWindowPollAndDelayedStoreCheck) {
    logIn();
    AppSetting::saveQuelmoID(std::string("q-earlier-run"));
    auto app = launch();

    ASSERT_TRUE(app->engineUI());
    EXPECT_EQ(app->engineUI()->engineCore(), app->engineCore());
    ASSERT_TRUE(app->window());
    EXPECT_TRUE(app->window()->isKeyWindow());
    EXPECT_EQ(app->window()->rootViewController(), app->engineUI()->rootVC());
    EXPECT_EQ(app->engineUI()->rootViewController()->selectedIndex(), 1u);
    EXPECT_FALSE(AppSetting::getQuelmoID());

    EXPECT_TRUE(std::filesystem::exists(Sandbox::documentsPath() + "/" + DBManager::kDatabaseFileName));
    EXPECT_EQ(WeChatKit::registeredAppId(), kWeiXinAppID);
    EXPECT_TRUE(QQOAuth::CanHandleOpenURL(std::string("tencent") + kQQAppID + "://qzapp/mqzone/0"));
    EXPECT_TRUE(GlobalData::sharedInstance().shareTypeModel());

    ASSERT_TRUE(app->messageControl());
    ASSERT_TRUE(app->messageControl()->timer());
    EXPECT_TRUE(app->messageControl()->timer()->isValid());
    EXPECT_TRUE(waitFor(kPollPath, 1));
    EXPECT_TRUE(waitFor("api/resource/list", 1));

    RunLoop::main().advance(0.99);
    EXPECT_FALSE(arrivesBeyond(kLookupPath, 0));
    RunLoop::main().advance(0.01);
    ASSERT_TRUE(waitFor(kLookupPath, 1));
    EXPECT_EQ(service.requests(kLookupPath)[0]["params"].value("id", ""), kAppStoreID);
}

// Guards against the progress overlay's bar and circle modes coming up
// without the toolkit's indicators: start-up installs them, not a test.
TEST_F(StartupTest, LaunchInstallsTheProgressIndicators) {
    ProgressHUD::setIndicatorFactory(ProgressHUDMode::DeterminateHorizontalBar, nullptr);
    ProgressHUD::setIndicatorFactory(ProgressHUDMode::Circle, nullptr);
    launch();
    auto hud = ProgressHUD::show(ProgressHUDMode::DeterminateHorizontalBar);
    auto bar = std::dynamic_pointer_cast<PHBarProgressView>(hud->indicator());
    ASSERT_TRUE(bar);
    hud->setProgress(0.5f, "正在渲染");
    EXPECT_EQ(bar->textLable()->text(), "正在渲染");
    HeadlessHost host(Window::keyWindow());
    auto texts = host.visibleTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "正在渲染"), texts.end());
    hud = ProgressHUD::show(ProgressHUDMode::Circle);
    EXPECT_TRUE(std::dynamic_pointer_cast<PHCircleProgressView>(hud->indicator()));
    ProgressHUD::dismiss();
}

// Guards against the network status going unrecorded, or the loss of the
// network showing no toast (or a toast showing for a working network).
TEST_F(StartupTest, NetworkChangesAreStoredAndOnlyTheLossIsShown) {
    launch();
    RunLoop::main().drain();
    EXPECT_EQ(AppSetting::getCurrentNetStatus(), NetStatus_WiFi);

    Reachability::setNetworkStatus(NetworkStatus::NotReachable);
    RunLoop::main().drain();
    EXPECT_EQ(AppSetting::getCurrentNetStatus(), NetStatus_None);
    ASSERT_TRUE(ProgressHUD::current());
    EXPECT_EQ(ProgressHUD::current()->labelText(), Bundle::main().localizedString("NetLinkInterrupt"));
    EXPECT_FALSE(ProgressHUD::current()->labelText().empty());

    ProgressHUD::dismiss();
    Reachability::setNetworkStatus(NetworkStatus::ReachableViaWWAN);
    RunLoop::main().drain();
    EXPECT_EQ(AppSetting::getCurrentNetStatus(), NetStatus_Mobile);
    EXPECT_FALSE(ProgressHUD::isVisible());
}

// Guards against the activation work running at the wrong moment: the play
// counts go at once, the statistics 0.3 s later, the run counter 2 s later.
TEST_F(StartupTest, ActivationSendsPlayCountsThenStatisticsThenRunCounter) {
    auto app = launch();
    DBManager::saveVideoPlayCountWithVideoID("4711");
    QVStatistics::defaultStatistics().setStatisticsClick("5001", "500100006");

    ApplicationLifecycle::becomeActive();
    ASSERT_TRUE(waitFor(kPlayCountPath, 1));

    // The upload's start is seen by its request: a fast reply ends it
    // before anything could look at it under way.
    RunLoop::main().advance(0.29);
    EXPECT_FALSE(QVStatistics::defaultStatistics().isUploading());
    EXPECT_FALSE(arrivesBeyond(kStatisticsPath, 0));
    RunLoop::main().advance(0.02);
    EXPECT_TRUE(waitFor(kStatisticsPath, 1));

    RunLoop::main().advance(1.68);  // 1.99 s after activation
    EXPECT_FALSE(arrivesBeyond(kRunCounterPath, 0));
    RunLoop::main().advance(0.02);
    ASSERT_TRUE(waitFor(kRunCounterPath, 1));
    EXPECT_EQ(service.requests(kRunCounterPath)[0]["params"].value("type", ""), "1");
}

// Guards against the first-run acknowledgement being lost or taken too
// early: "1" until a reply with status 200, then "2", also after a restart;
// a refused first run is sent as "1" again.
TEST_F(StartupTest, RunCounterSendsFirstRunUntilAcknowledgedThenDayRunAcrossRestarts) {
    launch();
    service.script({{"path", kRunCounterPath}, {"resultcode", 500}, {"times", 1}});
    ApplicationLifecycle::becomeActive();
    RunLoop::main().advance(2.0);
    ASSERT_TRUE(waitFor(kRunCounterPath, 1));
    // The refused reply has reached the handler once the loop has drained
    // the reply; the next activation still sends "1".
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(AppSetting::getHasFirstActiveRun());

    ApplicationLifecycle::resignActive();
    ApplicationLifecycle::becomeActive();
    RunLoop::main().advance(2.0);
    ASSERT_TRUE(waitFor(kRunCounterPath, 2));
    EXPECT_EQ(service.requests(kRunCounterPath)[1]["params"].value("type", ""), "1");
    ASSERT_TRUE(RunLoop::main().runUntil([] { return AppSetting::getHasFirstActiveRun(); }, 20));

    ApplicationLifecycle::resignActive();
    ApplicationLifecycle::becomeActive();
    RunLoop::main().advance(2.0);
    ASSERT_TRUE(waitFor(kRunCounterPath, 3));
    EXPECT_EQ(service.requests(kRunCounterPath)[2]["params"].value("type", ""), "2");

    launch();  // the next process start
    ApplicationLifecycle::becomeActive();
    RunLoop::main().advance(2.0);
    ASSERT_TRUE(waitFor(kRunCounterPath, 4));
    EXPECT_EQ(service.requests(kRunCounterPath)[3]["params"].value("type", ""), "2");
}

// Guards against the kind of run counter being chosen when the delay ends
// instead of at activation.
TEST_F(StartupTest, RunCounterKindIsChosenAtActivation) {
    launch();
    ApplicationLifecycle::becomeActive();
    AppSetting::saveHasFirstActiveRun();  // acknowledged while the delay runs
    RunLoop::main().advance(2.0);
    ASSERT_TRUE(waitFor(kRunCounterPath, 1));
    EXPECT_EQ(service.requests(kRunCounterPath)[0]["params"].value("type", ""), "1");
}

// Guards against the poll running while the application is in the
// background, or not coming back 3 s after its return.
TEST_F(StartupTest, PollRunsAtOnceEvery120sPausesInBackgroundAndResumes3sAfterForeground) {
    logIn();
    launch();
    ASSERT_TRUE(waitFor(kPollPath, 1));
    RunLoop::main().advance(119.9);
    EXPECT_FALSE(arrivesBeyond(kPollPath, 1));
    RunLoop::main().advance(0.1);
    ASSERT_TRUE(waitFor(kPollPath, 2));

    ApplicationLifecycle::resignActive();
    ApplicationLifecycle::enterBackground();
    RunLoop::main().advance(600);
    ApplicationLifecycle::enterForeground();
    RunLoop::main().advance(2.9);
    EXPECT_FALSE(arrivesBeyond(kPollPath, 2));
    RunLoop::main().advance(0.1);
    ASSERT_TRUE(waitFor(kPollPath, 3));
    RunLoop::main().advance(119.9);
    EXPECT_FALSE(arrivesBeyond(kPollPath, 3));
    RunLoop::main().advance(0.1);
    ASSERT_TRUE(waitFor(kPollPath, 4));
    EXPECT_EQ(count(kPollPath), 4u);
}

// Guards against plays counted just before the application goes to the
// background still waiting in their queue then, when the process may be
// ended at any time: going to the background waits for them.
TEST_F(StartupTest, GoingToTheBackgroundWaitsForTheQueuedPlays) {
    launch();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(DBManager::saveVideoPlayCountWithVideoID("5"));
    ApplicationLifecycle::resignActive();
    ApplicationLifecycle::enterBackground();
    EXPECT_TRUE(DBManager::finishPlayCountWrites(0.0)) << "every play was stored before the background began";
    std::vector<Json> stored;
    DBManager::readAllVideoCount(stored);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].value("playcounter", 0), 20);
}

// Guards against a poll with no signed-in user asking the service anyway.
TEST_F(StartupTest, PollWithoutUserSendsNothingUntilAUserIdIsStored) {
    launch();
    RunLoop::main().advance(120);
    EXPECT_FALSE(arrivesBeyond(kPollPath, 0));
    logIn();
    RunLoop::main().advance(120);
    EXPECT_TRUE(waitFor(kPollPath, 1));
}

// Guards against the update offer missing or showing when the versions
// agree, and against its button not leading to the store page.
TEST_F(StartupTest, StoreCheckOffersUpdateOnlyWhenTheVersionTextDiffers) {
    URLSchemeRegistry::shared().clear();
    std::vector<std::string> opened;
    URLSchemeRegistry::shared().registerScheme("http", "store", [&](const std::string& url, const std::string&) {
        opened.push_back(url);
        return true;
    });
    service.script({{"path", kLookupPath},
                    {"body", R"({"resultCount":1,"results":[{"version":"2.2.0","releaseNotes":"old"}]})"},
                    {"contentType", "application/json"}});
    launch();
    RunLoop::main().advance(1.0);
    ASSERT_TRUE(waitFor(kLookupPath, 1));
    EXPECT_FALSE(RunLoop::main().runUntil([] { return shownAlert() != nullptr; }, 1.0));

    service.script({{"path", kLookupPath},
                    {"body", R"({"resultCount":2,"results":[{"version":"2.2.1","releaseNotes":"first"},)"
                             R"({"version":"2.3.0","releaseNotes":"修复了问题"}]})"},
                    {"contentType", "application/json"}});
    launch();
    RunLoop::main().advance(1.0);
    ASSERT_TRUE(RunLoop::main().runUntil([] { return shownAlert() != nullptr; }, 20));
    auto alert = shownAlert();
    EXPECT_EQ(alert->title(), "发现新版本");
    EXPECT_EQ(alert->message(), "修复了问题");
    ASSERT_EQ(alert->numberOfButtons(), 2);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "知道了");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "立即更新");

    HeadlessHost host;
    auto buttons = host.findViewsByText("立即更新");
    ASSERT_FALSE(buttons.empty());
    host.tap(*buttons.back());
    RunLoop::main().drain();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], service.origin() + "/cn/app/id900000001");
}

// Guards against a store reply without results or not JSON at all showing
// an alert or stopping the application.
TEST_F(StartupTest, StoreCheckIgnoresEmptyAndMalformedReplies) {
    for (const char* body : {R"({"resultCount":0,"results":[{"version":"9.0"}]})", "not json {", "[1,2]", ""}) {
        SCOPED_TRACE(body);
        service.resetScripts();
        service.script({{"path", kLookupPath}, {"body", body}, {"contentType", "application/json"}});
        service.clearLog();
        launch();
        RunLoop::main().advance(1.0);
        ASSERT_TRUE(waitFor(kLookupPath, 1));
        EXPECT_FALSE(RunLoop::main().runUntil([] { return shownAlert() != nullptr; }, 0.5));
    }
}

// Guards against the device token keeping the platform's decoration.
TEST_F(StartupTest, DeviceTokenIsKeptWithoutBracketsAndBlanks) {
    launch();
    ApplicationLifecycle::registerForRemoteNotifications("<0a1b 2c3d 4e5f>");
    EXPECT_EQ(SysInfoUploader::shareInstance().value("DeviceToken"), "0a1b2c3d4e5f");
}

// Guards against the messenger token being refreshed when it need not be
// (no user, or more than a day left) or not being refreshed when it expires
// within the day.
TEST_F(StartupTest, MessengerTokenIsRefreshedOnlyForALoggedInUserWithinItsLastDay) {
    auto app = launch();
    std::vector<std::string> refreshes;
    QuelmoSDK::shareInstance()->setOpenPlatform(
        {nullptr, [&](const std::string& id, const std::string& key, const std::string& refresh) {
             refreshes.push_back(id + "|" + key + "|" + refresh);
         }});
    struct Case {
        bool loggedIn;
        int64_t lifetime;  // seconds from issue, issued now
        bool refreshed;
    };
    for (const Case& c :
         {Case{true, 3600, true}, Case{false, 3600, false}, Case{true, 2 * 86400, false}, Case{true, -10, false}}) {
        SCOPED_TRACE(c.lifetime);
        refreshes.clear();
        if (c.loggedIn) AppSetting::saveUserID(std::string("1001"));
        else AppSetting::removeUserID();
        QuelmoTokenModel token;
        token.refreshToken = "refresh-1";
        token.expiresTime = c.lifetime;
        token.expiresBaseTime = static_cast<int64_t>(std::time(nullptr));
        AppSetting::saveQuelmoToken(token);
        app->ifRefreshToken();
        ASSERT_EQ(refreshes.size(), c.refreshed ? 1u : 0u);
        if (c.refreshed) {
            EXPECT_EQ(refreshes[0], std::string(kQuelmoAppID) + "|" + kQuelmoAppKey + "|refresh-1");
        }
    }
    QuelmoSDK::shareInstance()->setOpenPlatform({});
}

}  // namespace
}  // namespace qv
