// The login gate and its chooser: layout by screen width with and without
// WeChat, the dim overlay that ignores taps, the fades, each entry closing
// the chooser, the phone way from the screen that asked or else the screen
// the user sees, the block after a login and the web login page.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/accounts/LoginAlertView.h"
#include "app/accounts/LoginEngine.h"
#include "app/accounts/LoginPhoneViewController.h"
#include "app/core/AppNotifications.h"
#include "platform/base/DeviceProfile.h"
#include "platform/base/NotificationCenter.h"
#include "platform/kits/OutsideApplications.h"
#include "platform/ui/Button.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/base/Sandbox.h"
#include "support/ManualTime.h"

namespace qv {
namespace {

class LoginEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        OutsideApplications::reset();
        window = std::make_shared<Window>();
        root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        host = std::make_unique<HeadlessHost>(window);
    }
    void TearDown() override {
        gate().dismissLoginAlert();
        gate().showLoginAlertFrom(nullptr, nullptr);
        gate().dismissLoginAlert();
        ProgressHUD::dismiss();
        host.reset();
        window->setRootViewController(nullptr);
        window.reset();
        OutsideApplications::reset();
        DeviceProfile::reset();
    }
    static LoginEngine& gate() { return LoginEngine::shareInstance(); }
    void settle() { time.advance(LoginEngine::kFadeDuration + 0.01); }
    Button& entry(int index) { return *gate().popView()->marrayButtons()[index]; }

    test::ManualTime time;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::unique_ptr<HeadlessHost> host;
};

// Guards against a chooser that does not follow the screen width, small
// entries left off-centre without WeChat, or a WeChat entry shown when it
// is not installed. Writes the four pictures for a look.
TEST_F(LoginEngineTest, LayoutFollowsWidthAndWeChat) {
    struct Case {
        double width;
        bool wechat;
    };
    const auto folder = std::filesystem::path(Sandbox::tmpPath()) / "login-chooser";
    std::filesystem::create_directories(folder);
    for (const Case& c : {Case{320, true}, Case{320, false}, Case{375, true}, Case{375, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + (c.wechat ? " with WeChat" : " without WeChat"));
        DeviceProfile profile;
        profile.screenWidth = c.width;
        profile.screenHeight = c.width == 320 ? 568 : 667;
        DeviceProfile::setCurrent(profile);
        window = std::make_shared<Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        host = std::make_unique<HeadlessHost>(window);
        OutsideApplications::setPresent(c.wechat ? OutsideApplications::defaultNames()
                                                 : std::set<std::string>{"qq", "weibo"});
        gate().showLoginAlertFrom(root, nullptr);
        settle();
        const double s = c.width / 320;
        const auto pop = gate().popView();
        EXPECT_NEAR(pop->frame().width(), s * 226.13333, 1e-6);
        EXPECT_NEAR(pop->frame().height(), s * 257.70667, 1e-6);
        EXPECT_NEAR(pop->center().x, c.width / 2, 1e-6);
        const double d = s * 30.72;
        auto slot = [&](double k) { return d / 2 + s * 49.49333 + k * (d + s * 17.06667); };
        EXPECT_EQ(entry(LoginAlertView::kEntryWeixin).isHidden(), !c.wechat);
        EXPECT_NEAR(entry(LoginAlertView::kEntryWeibo).center().x, slot(c.wechat ? 0 : 0.5), 1e-6);
        EXPECT_NEAR(entry(LoginAlertView::kEntryQQ).center().x, slot(c.wechat ? 2 : 1.5), 1e-6);
        const double b = s * 52.05333;
        EXPECT_NEAR(entry(LoginAlertView::kEntryPhone).center().x, b / 2 + s * 40.10667 + b + s * 40.10667, 1e-6);
        EXPECT_EQ(gate().popView()->marrayLabels()[1]->text(), "手机号");
        EXPECT_NEAR(gate().buttonCancel()->center().x, pop->frame().maxX() - 7, 1e-6);
        EXPECT_NEAR(gate().overlayView()->alpha(), LoginEngine::kOverlayAlpha,
                    1e-6);  // alpha is kept in single precision
        const auto file =
            folder / ("chooser-" + std::to_string(static_cast<int>(c.width)) + (c.wechat ? "-wechat" : "") + ".png");
        EXPECT_TRUE(host->snapshot(file.string()));
        gate().dismissLoginAlert();
    }
}

// Guards against a chooser that closes when the dim area is tapped, closes
// without its fade, or stays after the close button.
TEST_F(LoginEngineTest, DimAreaIgnoresTapsAndCloseFades) {
    gate().showLoginAlertFrom(root, nullptr);
    EXPECT_TRUE(gate().isLoginAlertShown());
    settle();
    host->tap(Point{5, 5});
    settle();
    EXPECT_TRUE(gate().isLoginAlertShown());
    EXPECT_DOUBLE_EQ(gate().popView()->alpha(), 1.0);
    host->tap(*gate().buttonCancel());
    EXPECT_DOUBLE_EQ(gate().popView()->alpha(), 0.0);
    time.advance(LoginEngine::kFadeDuration / 2);
    EXPECT_TRUE(gate().isLoginAlertShown());  // still fading
    time.advance(LoginEngine::kFadeDuration / 2 + 0.01);
    EXPECT_FALSE(gate().isLoginAlertShown());
    EXPECT_FALSE(gate().overlayView()->window());
    EXPECT_FALSE(gate().buttonCancel()->window());
}

// Guards against an entry whose way starts while the chooser stays up, and
// a phone way that shows nothing when no screen asked (the chooser that
// opens by itself after a refused token): it comes up over the top screen.
TEST_F(LoginEngineTest, PhoneEntryClosesTheChooserAndPresentsFromTheTopScreen) {
    gate().showLoginAlertFrom(root, nullptr);
    settle();
    host->tap(entry(LoginAlertView::kEntryPhone));
    EXPECT_DOUBLE_EQ(gate().popView()->alpha(), 0.0);  // the close has begun
    auto navigation = std::dynamic_pointer_cast<NavigationController>(root->presentedViewController());
    ASSERT_TRUE(navigation);
    EXPECT_TRUE(std::dynamic_pointer_cast<LoginPhoneViewController>(navigation->topViewController()));
    settle();
    EXPECT_FALSE(gate().isLoginAlertShown());
    time.advance(1);
    root->dismissViewController(false);
    time.advance(1);
    ASSERT_FALSE(root->presentedViewController());

    auto cover = std::make_shared<ViewController>();
    root->presentViewController(cover, false);
    gate().showLoginAlertFrom(nullptr, nullptr);
    settle();
    host->tap(entry(LoginAlertView::kEntryPhone));
    settle();
    navigation = std::dynamic_pointer_cast<NavigationController>(cover->presentedViewController());
    ASSERT_TRUE(navigation);
    EXPECT_TRUE(std::dynamic_pointer_cast<LoginPhoneViewController>(navigation->topViewController()));
    EXPECT_FALSE(gate().isLoginAlertShown());
    EXPECT_EQ(gate().presentingController(), nullptr);
    time.advance(1);
    cover->dismissViewController(false);
    root->dismissViewController(false);
    time.advance(1);
}

// Guards against the block of an old request running again on a later
// login, and a request without a block running an older one.
TEST_F(LoginEngineTest, BlockRunsOnceAfterItsLogin) {
    int first = 0;
    int second = 0;
    gate().showLoginAlertFrom(root, [&] { ++first; });
    NotificationCenter::defaultCenter().post(NotificationRegisterOrLoginSucceed);
    NotificationCenter::defaultCenter().post(NotificationRegisterOrLoginSucceed);
    EXPECT_EQ(first, 1);
    gate().showLoginAlertFrom(root, [&] { ++second; });
    gate().showLoginAlertFrom(root, nullptr);
    NotificationCenter::defaultCenter().post(NotificationRegisterOrLoginSucceed);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

// Guards against the web login page shown from the wrong screen, or not
// shown when no screen asked (then the screen the user sees presents it).
TEST_F(LoginEngineTest, WebLoginPageIsPresentedFromTheStoredScreen) {
    auto page = std::make_shared<ViewController>();
    gate().showLoginAlertFrom(nullptr, nullptr);
    NotificationCenter::defaultCenter().post(NotificationWebPageSSOSucceed, std::shared_ptr<ViewController>(page));
    EXPECT_EQ(root->presentedViewController(), page);
    time.advance(1);
    root->dismissViewController(false);
    time.advance(1);
    ASSERT_FALSE(root->presentedViewController());
    gate().showLoginAlertFrom(root, nullptr);
    NotificationCenter::defaultCenter().post(NotificationWebPageSSOSucceed, std::string("not a screen"));
    EXPECT_FALSE(root->presentedViewController());
    NotificationCenter::defaultCenter().post(NotificationWebPageSSOSucceed, std::shared_ptr<ViewController>(page));
    EXPECT_EQ(root->presentedViewController(), page);
}

}  // namespace
}  // namespace qv
