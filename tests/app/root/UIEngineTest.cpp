#include "app/root/UIEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "RootUiFixture.h"
#include "app/accounts/LoginAlertView.h"
#include "app/accounts/LoginEngine.h"
#include "app/accounts/LoginPhoneViewController.h"
#include "app/accounts/LoginModel.h"
#include "app/accounts/QVQQShareManager.h"
#include "app/accounts/QVShareManager.h"
#include "app/accounts/QVWeiXinManager.h"
#include "app/accounts/QuelmoUserInfo.h"
#include "app/capture/QVRecorderViewController.h"
#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/core/ScreenOpeners.h"
#include "app/root/CoreEngine.h"
#include "app/root/InstallScreenOpeners.h"
#include "app/root/MainViewController.h"
#include "app/root/QVTabBar.h"
#include "app/editing/PersonalChosePhotoMainViewController.h"
#include "app/feeds/RecommendViewController.h"
#include "app/personal/MessageCountModel.h"
#include "app/personal/MineView.h"
#include "app/personal/MineViewController.h"
#include "app/personal/MyUserInfoView.h"
#include "app/data/QuelmoTokenModel.h"
#include "app/data/UserInfoModel.h"
#include "app/messenger/TokenData.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarController.h"
#include "support/ScopedScreenOpeners.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class UIEngineTest : public RootUiFixture {
protected:
    void SetUp() override {
        RootUiFixture::SetUp();
        engine = std::make_unique<UIEngine>();
        core = std::make_shared<CoreEngine>();
        engine->setEngineCore(core);
        window->setRootViewController(engine->rootVC());
        advance(0.5);
    }
    void TearDown() override {
        // The create page's background request ends (the port is closed)
        // before the loop is emptied, so its reply is not left undelivered.
        if (engine) {
            auto page = std::static_pointer_cast<MainViewController>(engine->marrayControllors()[1]);
            RunLoop::main().runUntil([&] { return !page->isLoading(); }, 10);
        }
        closeRecorderOnTop();
        if (window) window->setRootViewController(nullptr);
        engine.reset();
        RootUiFixture::TearDown();
    }

    // Taps the system tab bar at the middle of the tab's third.
    void tapTab(int index) {
        const Rect screen = Screen::mainScreen().bounds();
        host->tap({screen.width() / 6 + index * screen.width() / 3, screen.height() - 20});
        advance(0.5);
    }
    // Draws the window, as the screen does between passes of the loop.
    void display() { Renderer::render(*window); }
    static void post(const char* name) { NotificationCenter::defaultCenter().post(name); }
    MineViewController& mine() { return *engine->mineVC(); }
    size_t selectedTab() { return engine->rootViewController()->selectedIndex(); }

    std::unique_ptr<UIEngine> engine;
    std::shared_ptr<CoreEngine> core;
};

// Guards against the wrong starting tab, or a drawn bar whose titles and
// images do not follow the selected tab.
TEST_F(UIEngineTest, StartsOnShootWithTheDrawnBarShowingIt) {
    EXPECT_EQ(engine->rootVC(), engine->rootViewController());
    ASSERT_EQ(engine->marrayControllors().size(), 3u);
    EXPECT_EQ(selectedTab(), 1u);
    EXPECT_NE(std::dynamic_pointer_cast<MainViewController>(engine->marrayControllors()[1]), nullptr);
    EXPECT_EQ(engine->recommendVC(), engine->marrayControllors()[2]);

    auto& bar = *engine->qvBar();
    EXPECT_EQ(bar.selectIndex(), 1);
    EXPECT_EQ(bar.frame(), (Rect{0, 49 - 61, 320, 61}));
    EXPECT_FALSE(bar.isUserInteractionEnabled());
    display();
    EXPECT_TRUE(bar.labArr()[1]->isHidden());
    EXPECT_EQ(bar.labArr()[0]->text(), "我的");
    EXPECT_EQ(bar.labArr()[2]->text(), "发现");
    for (int i : {0, 2}) EXPECT_EQ(bar.labArr()[i]->textColor(), QVTabBar::normalTitleColor());
    EXPECT_EQ(bar.tabImageView(0)->image(), Image::named("tabBar_mine.png"));
    EXPECT_EQ(bar.tabImageView(1)->image(), Image::named("tabBar_camera_hl.png"));
    EXPECT_EQ(bar.tabImageView(2)->image(), Image::named("tabBar_recommond.png"));
    // The larger middle image rises to the bar's top; the others sit lower.
    EXPECT_EQ(bar.tabImageView(1)->frame().y(), 0);
    EXPECT_EQ(bar.tabImageView(0)->frame().y(), 15);
    auto shown = host->visibleTexts();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "我的"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "发现"), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "拍摄"), shown.end());
    // The buttons under the drawn bar take the taps: each is named by its
    // tab, the middle one too, whose caption is not drawn.
    const auto& buttons = engine->rootViewController()->tabBar()->buttons();
    ASSERT_EQ(buttons.size(), 3u);
    const char* names[] = {"我的", "拍摄", "发现"};
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(buttons[i]->accessibilityLabel(), names[i]) << i;
}

// Guards against a drawn bar that marks itself changed each time it is
// drawn: a window would then redraw the still create page for ever.
TEST_F(UIEngineTest, DrawingTheStillBarMarksNothingChanged) {
    Renderer::render(*window);
    window->takeDamage();
    Renderer::render(*window);
    EXPECT_FALSE(window->hasDamage());
    engine->qvBar()->setSelectIndex(0);
    Renderer::render(*window);
    EXPECT_TRUE(window->hasDamage()) << "a tab chosen shows";
    window->takeDamage();
    Renderer::render(*window);
    EXPECT_FALSE(window->hasDamage());
}

// Guards against taps that switch the system tabs but leave the drawn bar
// behind, a selected tab tapped again that does not reach its screen, and
// the Find tab's click event missing on any tap.
// Guards against the status bar style chosen against the wrong version, a
// status bar left hidden, or bar shadows that are not clear strips as wide
// as the screen and 3 points high.
TEST_F(UIEngineTest, SetsTheStatusBarForTheSystemVersionAndClearBarShadows) {
    auto expectClearShadows = [](double width) {
        for (const auto& image : {NavigationBar::appearance().shadowImage, TabBar::appearance().shadowImage}) {
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->size().width, width);
            EXPECT_EQ(image->size().height, 3);
            for (uint32_t pixel : image->pixels()) ASSERT_EQ(pixel >> 24, 0u);
        }
    };
    // Made on the default profile, system version 8.0.
    EXPECT_EQ(StatusBar::style(), StatusBarStyleLightContent);
    EXPECT_FALSE(StatusBar::isHidden());
    expectClearShadows(320);

    const struct {
        const char* version;
        StatusBarStyle style;
    } cases[] = {
        {"6.1", StatusBarStyleBlackOpaque}, {"6.1.3", StatusBarStyleBlackOpaque}, {"7.0", StatusBarStyleLightContent}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        DeviceProfile profile;
        profile.systemVersion = c.version;
        profile.screenWidth = 375;
        DeviceProfile::setCurrent(profile);
        resetBars();
        StatusBar::setHidden(true);
        UIEngine other;
        EXPECT_EQ(StatusBar::style(), c.style);
        EXPECT_FALSE(StatusBar::isHidden());
        expectClearShadows(375);
    }
}

TEST_F(UIEngineTest, TappingTabsSwitchesAndTappingTheSelectedOneCallsItsScreen) {
    const int findClicks = clickCount("500100006");
    tapTab(0);
    EXPECT_EQ(selectedTab(), 0u);
    EXPECT_EQ(engine->qvBar()->selectIndex(), 0);
    display();
    EXPECT_EQ(engine->qvBar()->labArr()[0]->textColor(), QVTabBar::selectedTitleColor());
    EXPECT_EQ(engine->qvBar()->tabImageView(0)->image(), Image::named("tabBar_mine_hl.png"));
    EXPECT_EQ(engine->qvBar()->tabImageView(1)->image(), Image::named("tabBar_camera.png"));

    // Mine again: its data reloads after a short delay.
    const int mineLoads = mine().reloadCount();
    tapTab(0);
    EXPECT_EQ(mine().reloadCount(), mineLoads + 1);

    auto& find = *engine->recommendVC();
    tapTab(2);
    EXPECT_EQ(selectedTab(), 2u);
    EXPECT_EQ(find.reloadCount(), 0);
    tapTab(2);
    EXPECT_EQ(find.reloadCount(), 1);
    EXPECT_EQ(clickCount("500100006"), findClicks + 2);

    // Shoot while selected opens the recording screen, as its button does.
    tapTab(1);
    EXPECT_EQ(host->topViewController()->className(), "MainViewController");
    tapTab(1);
    EXPECT_NE(std::dynamic_pointer_cast<QVRecorderViewController>(host->topViewController()), nullptr);
    EXPECT_EQ(clickCount("500100006"), findClicks + 2);
}

// Guards against a Find tab that comes back showing a pushed page.
TEST_F(UIEngineTest, TappingFindReturnsItsStackToTheRoot) {
    auto findStack = engine->marrayNavControllors()[2];
    tapTab(2);
    findStack->pushViewController(std::make_shared<ViewController>(), false);
    tapTab(0);
    ASSERT_EQ(findStack->viewControllers().size(), 2u);
    tapTab(2);
    EXPECT_EQ(findStack->viewControllers().size(), 1u);
}

// Guards against the code path of tab selection running the user's tap
// handling (click events, double taps) or leaving the drawn bar behind.
TEST_F(UIEngineTest, SelectingByCodeMovesBothBarsOnly) {
    const int findClicks = clickCount("500100006");
    engine->tabBarSelectIndex(2);
    EXPECT_EQ(selectedTab(), 2u);
    EXPECT_EQ(engine->qvBar()->selectIndex(), 2);
    engine->tabBarSelectIndex(2);
    EXPECT_EQ(engine->recommendVC()->reloadCount(), 0);
    EXPECT_EQ(clickCount("500100006"), findClicks);
    // An index outside the tabs changes nothing.
    engine->tabBarSelectIndex(7);
    engine->tabBarSelectIndex(-1);
    EXPECT_EQ(selectedTab(), 2u);
    EXPECT_EQ(engine->qvBar()->selectIndex(), 2);
}

// Guards against a lower screen's tab switch (the post screen's, after
// saving a draft) moving the tab bar controller without the drawn bar, or
// reaching no root at all.
TEST_F(UIEngineTest, TheInstalledTabSwitchReachesTheRootInTheWindow) {
    test::ScopedScreenOpeners keep;
    installScreenOpeners();
    ScreenOpeners::shared().selectTab(0);
    EXPECT_EQ(selectedTab(), 0u);
    EXPECT_EQ(engine->qvBar()->selectIndex(), 0);
    ScreenOpeners::shared().selectTab(2);
    EXPECT_EQ(selectedTab(), 2u);
    EXPECT_EQ(engine->qvBar()->selectIndex(), 2);
}

TEST_F(UIEngineTest, LoginSucceededReloadsMineWithThePullDownAnimation) {
    const int loads = mine().reloadCount();
    post(NotificationRegisterOrLoginSucceed);
    EXPECT_EQ(mine().reloadCount(), loads + 1);
    advance(MineViewController::kRefreshDelay);
    EXPECT_EQ(mine().reloadCount(), loads + 1);
}

// Guards against a logout that leaves the account behind, says nothing, or
// leaves the Mine page showing the old user.
TEST_F(UIEngineTest, LogoutSucceededClearsTheAccountAndResetsMine) {
    AppSetting::saveUserID(std::string("42"));
    AppSetting::saveToken("secret");
    mine().setUserID(std::string("42"));
    post(NotificationLogoutTokenSucceed);
    EXPECT_FALSE(AppSetting::getUserID());
    EXPECT_FALSE(AppSetting::getToken());
    EXPECT_EQ(host->shownToast(), "注销成功");
    EXPECT_FALSE(mine().userID());
}

// Guards against a logout that leaves an outside service's token or account
// record behind: the next user, signed in another way, would post to Weibo
// with the previous user's token without being asked to authorise.
TEST_F(UIEngineTest, LogoutLeavesNoOutsideTokenOrAccountRecord) {
    AppSetting::saveUserName("13900000001");
    AppSetting::savePassword("pass-of-the-user");
    AppSetting::saveUserID(std::string("42"));
    AppSetting::saveToken("service-token-of-42");
    AppSetting::saveSinaToken("weibo-token-of-42");
    AppSetting::saveOauthToken("oauth-token-of-42");
    QuelmoTokenModel messengerToken;
    messengerToken.accessToken = "messenger-token-of-42";
    AppSetting::saveQuelmoToken(messengerToken);
    AppSetting::saveQuelmoID(std::string("q42"));
    QuelmoUserInfo messengerUser;
    messengerUser.name = "messenger-user-42";
    AppSetting::saveQuelmoUserInfoModel(messengerUser);
    TokenData messengerFile;
    messengerFile.accessToken = "messenger-file-token-of-42";
    messengerFile.writeTokenFile();
    QVShareManager::shareQueue()->infoModel()->token = "weibo-login-token-of-42";
    QVQQShareManager::shareInstance()->infoModel()->token = "qq-login-token-of-42";
    QVWeiXinManager::shareInstance()->infoModel()->token = "wechat-login-token-of-42";

    post(NotificationLogoutTokenSucceed);

    EXPECT_FALSE(AppSetting::getSinaToken());
    EXPECT_FALSE(AppSetting::isValidSinaToken());
    EXPECT_FALSE(AppSetting::getOauthToken());
    EXPECT_FALSE(AppSetting::getQuelmoToken<QuelmoTokenModel>());
    EXPECT_FALSE(AppSetting::getQuelmoID());
    EXPECT_FALSE(AppSetting::getQuelmoUserInfoModel<QuelmoUserInfo>());
    EXPECT_FALSE(fs::exists(TokenData::tokenFilePath()));
    EXPECT_EQ(QVShareManager::shareQueue()->infoModel()->token, "");
    EXPECT_EQ(QVQQShareManager::shareInstance()->infoModel()->token, "");
    EXPECT_EQ(QVWeiXinManager::shareInstance()->infoModel()->token, "");
    AppSetting::saveUserName("13900000001");
    EXPECT_FALSE(AppSetting::getPassword());
    AppSetting::removeUserName();
    // Nothing of the user's is left in the preferences file itself, once
    // the store's writer has put what is set now on the disk.
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    std::ifstream file(UserDefaults::standard().path());
    const std::string stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored.find("of-42"), std::string::npos) << stored;
}

TEST_F(UIEngineTest, LogoutFailedSaysSoAndKeepsTheAccount) {
    AppSetting::saveUserID(std::string("42"));
    post(NotificationLogoutTokenFailed);
    EXPECT_EQ(host->shownToast(), "注销失败");
    EXPECT_EQ(AppSetting::getUserID(), "42");
}

// Guards against a rejected token that keeps the login kind or the
// account, or that shows the login chooser again and again in one run.
TEST_F(UIEngineTest, RejectedTokenClearsTheAccountAndShowsTheChooserOncePerRun) {
    auto& chooser = LoginEngine::shareInstance();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        AppSetting::saveLoginType(LoginType_Phone);
        AppSetting::saveUserID(std::string("42"));
        AppSetting::saveToken("secret");
        post(NotificationTokenInvalidToLoginVC);
        EXPECT_EQ(AppSetting::getLoginType(), LoginType_None);
        EXPECT_FALSE(AppSetting::getUserID());
        EXPECT_FALSE(AppSetting::getToken());
        EXPECT_TRUE(GlobalData::sharedInstance().isShowLoginAlert());
        EXPECT_EQ(mine().userInfo().userID, "");
        EXPECT_EQ(chooser.isLoginAlertShown(), round == 0);
        if (round == 0) {
            EXPECT_EQ(chooser.loginAlertView()->window(), window);
            EXPECT_EQ(chooser.presentingController(), nullptr);
            chooser.dismissLoginAlert();
        }
    }
}

// Guards against a Mine header that, signed out by a refused token, still
// names a nameless profile ("Quelmo用户") instead of offering the login,
// and a login chooser that has no screen to bring the phone screen up on.
TEST_F(UIEngineTest, RejectedTokenLeavesMinesHeaderOfferingTheLogin) {
    AppSetting::saveLoginType(LoginType_Phone);
    AppSetting::saveUserID(std::string("42"));
    AppSetting::saveToken("secret");
    engine->tabBarSelectIndex(0);
    advance(0.5);
    auto page = mine().mineView();
    ASSERT_TRUE(page);
    // The page as it starts for a signed-in user whose profile did not come
    // (the service here answers nothing): no name, and no login offered.
    page->setMineView("42");
    page->reloadMineViewData();
    const auto header = page->myUserInfoView();
    // The refused request may still be on its way on a busy machine.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !header->isProfileLoading(); }, 10));
    EXPECT_EQ(header->labelName()->text(), "") << "a profile that could not be fetched names nobody";

    post(NotificationTokenInvalidToLoginVC);
    EXPECT_EQ(header->labelName()->text(), MyUserInfoView::kLoginText);
    auto& chooser = LoginEngine::shareInstance();
    ASSERT_TRUE(chooser.isLoginAlertShown());
    advance(LoginEngine::kFadeDuration + 0.01);
    ASSERT_TRUE(host->tap(*chooser.popView()->marrayButtons()[LoginAlertView::kEntryPhone]));
    advance(1);
    EXPECT_TRUE(std::dynamic_pointer_cast<LoginPhoneViewController>(host->topViewController()));
    EXPECT_FALSE(chooser.isLoginAlertShown());
}

// Guards against an upload that starts while another tab shows and leaves
// the user away from the Mine page, or counts as a tap on Find.
TEST_F(UIEngineTest, UploadBegunSwitchesToMine) {
    engine->tabBarSelectIndex(2);
    const int findClicks = clickCount("500100006");
    post(NotificationUploadVideoBegin);
    EXPECT_EQ(selectedTab(), 0u);
    EXPECT_EQ(engine->qvBar()->selectIndex(), 0);
    EXPECT_TRUE(mine().isResetToTopThenBeginPost());
    EXPECT_EQ(clickCount("500100006"), findClicks);
}

// Guards against the badge showing stale, raw or hidden counts.
TEST_F(UIEngineTest, MessageReceivedShowsTheUnreadSumOnMinesBadge) {
    struct Case {
        int64_t note, comment;
        bool hidden;
        std::string text;
    };
    for (const Case& c : {Case{2, 3, false, "5"}, Case{60, 39, false, "99"}, Case{60, 40, false, "99+"},
                          Case{0, 0, true, ""}, Case{0, 1, false, "1"}}) {
        SCOPED_TRACE(c.text);
        AppSetting::saveUnReadMessageCountInfo(*MessageCountModel::MessageWithCountNote(c.note, c.comment));
        post(NotificationMessageReceived);
        EXPECT_EQ(mine().messDotImage()->isHidden(), c.hidden);
        if (!c.hidden) {
            EXPECT_EQ(mine().messageBadge()->text(), c.text);
            // The badge sits on the button's corner and grows to the right
            // with its text, at least 17 and at most 42 points wide.
            const Rect badge = mine().messDotImage()->frame();
            EXPECT_EQ(badge.origin, Point(19, -7));
            EXPECT_GE(badge.width(), 17);
            EXPECT_LE(badge.width(), 42);
            EXPECT_EQ(mine().messageBadge()->frame().width(), badge.width());
        }
    }
    // No stored counts at all: hidden.
    AppSetting::removeMessageCountInfo();
    post(NotificationMessageReceived);
    EXPECT_TRUE(mine().messDotImage()->isHidden());
}

TEST_F(UIEngineTest, DraftBoxChangeShowsAndHidesMinesDot) {
    AppSetting::saveDraftBoxHasChangeStatus(true);
    EXPECT_FALSE(mine().draftBoxDot()->isHidden());
    AppSetting::saveDraftBoxHasChangeStatus(false);
    EXPECT_TRUE(mine().draftBoxDot()->isHidden());
}

// Guards against the hand-back request opening the recording screen over
// a presented screen (refused by the platform) instead of after it is gone.
TEST_F(UIEngineTest, DismissAllPresentedClosesTheAlbumThenPresentsTheRecorder) {
    auto& page = static_cast<MainViewController&>(*engine->marrayControllors()[1]);
    ASSERT_TRUE(host->tap(*page.albumButton()));
    advance(0.5);
    auto album = page.presentedViewController();
    ASSERT_NE(album, nullptr);
    ASSERT_EQ(album->childViewControllers()[0]->className(), "PersonalChosePhotoMainViewController");

    post(NotificationDismissAllPresentedController);
    advance(0.01);
    // The album went without animation; the recorder comes animated.
    EXPECT_EQ(album->presentingViewController(), nullptr);
    auto recorder = page.presentedViewController();
    ASSERT_NE(recorder, nullptr);
    EXPECT_NE(recorder, album);
    EXPECT_TRUE(recorder->isBeingPresented());
    advance(ViewController::kTransitionDuration);
    EXPECT_NE(std::dynamic_pointer_cast<QVRecorderViewController>(host->topViewController()), nullptr);
}

TEST_F(UIEngineTest, DismissAllPresentedWithNothingPresentedOpensTheRecorderAtOnce) {
    engine->tabBarSelectIndex(0);
    advance(0.5);
    post(NotificationDismissAllPresentedController);
    auto presented = mine().presentedViewController();
    ASSERT_NE(presented, nullptr);
    auto stack = std::dynamic_pointer_cast<NavigationController>(presented);
    ASSERT_NE(stack, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<QVRecorderViewController>(stack->topViewController()), nullptr);
}

// Guards against notifications or tab taps reaching an interface root that
// is gone.
TEST_F(UIEngineTest, AGoneRootHearsNothing) {
    auto tabs = engine->rootViewController();
    auto page = std::static_pointer_cast<MainViewController>(engine->marrayControllors()[1]);
    RunLoop::main().runUntil([&] { return !page->isLoading(); }, 10);
    engine.reset();
    for (const char* name :
         {NotificationLogoutTokenSucceed, NotificationRegisterOrLoginSucceed, NotificationUploadVideoBegin,
          NotificationMessageReceived, NotificationDismissAllPresentedController})
        post(name);
    tabs->tapTab(2);
    EXPECT_EQ(tabs->selectedIndex(), 2u);
}

}  // namespace
}  // namespace qv
