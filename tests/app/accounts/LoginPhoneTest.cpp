// The phone login on the manual clock against the service stand-in: which
// buttons a number and a code enable, the refused number, each answer to a
// code request and to a verification, the 60-second countdown and the
// stored login.
#include <gtest/gtest.h>

#include "app/accounts/LoginPhoneView.h"
#include "app/accounts/LoginPhoneViewController.h"
#include "app/accounts/QVLoginManager.h"
#include "app/accounts/QVLoginObject.h"
#include "app/data/UserInfoModel.h"
#include "app/core/AppNotifications.h"
#include "app/data/GlobalData.h"
#include "app/data/PostModel.h"
#include "app/data/ServiceTestFixture.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Sandbox.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/FullDisk.h"

namespace qv {
namespace {

class LoginPhoneTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        AppSetting::removeLoginType();
        AppSetting::removeQuelmoID();
        root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        host = std::make_unique<HeadlessHost>(window);
        screen = std::make_shared<LoginPhoneViewController>();
        root->presentViewController(std::make_shared<NavigationController>(screen), false);
        view = screen->loginView();
        ASSERT_TRUE(view);
    }
    void TearDown() override {
        if (view) view->cancelTimer();
        host.reset();
        window->setRootViewController(nullptr);
        AppSetting::removeLoginType();
        AppSetting::removeQuelmoID();
        ServiceTest::TearDown();
    }
    void enter(const std::string& number, const std::string& code) {
        view->fieldPhone()->setText(number);
        view->fieldPassword()->setText(code);
        view->fieldPhone()->sendActionsForControlEvents(ControlEventEditingChanged);
    }
    // Presses a button and waits until the reply has been handled (the
    // progress overlay gave way to a toast).
    bool press(Button& button, const std::string& path) {
        const auto before = service.requests(path).size();
        host->tap(button);
        if (!service.waitForRequests(path, before + 1, 20)) return false;
        return RunLoop::main().runUntil(
            [] {
                auto hud = ProgressHUD::current();
                // The overlay without words holds the screen while the
                // sign-in is written; the answer's words take its place.
                return hud && hud->isShown() && !hud->labelText().empty() &&
                       hud->labelText() != LoginPhoneView::kSending && hud->labelText() != LoginPhoneView::kLoggingIn;
            },
            20);
    }

    std::shared_ptr<ViewController> root;
    std::unique_ptr<HeadlessHost> host;
    std::shared_ptr<LoginPhoneViewController> screen;
    std::shared_ptr<LoginPhoneView> view;
};

// Guards against buttons enabled by too short a number or code, or not
// enabled by a long enough one.
TEST_F(LoginPhoneTest, NumberAndCodeEnableTheButtons) {
    struct Case {
        std::string number, code;
        bool send, login;
    };
    const std::vector<Case> cases = {
        {"", "", false, false},
        {"1380000000", "123456", false, false},
        {"13800000001", "", true, false},
        {"13800000001", "12345", true, false},
        {"13800000001", "123456", true, true},
        {"23800000001", "123456", true, true},
        {"138000000012", "1234567", true, true},
    };
    EXPECT_FALSE(view->buttonPasswordView()->isEnabled());
    EXPECT_FALSE(view->buttonLoginView()->isEnabled());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number + " / " + c.code);
        enter(c.number, c.code);
        EXPECT_EQ(view->buttonPasswordView()->isEnabled(), c.send);
        EXPECT_EQ(view->buttonLoginView()->isEnabled(), c.login);
    }
}

// Guards against a request for a number that is no mobile number.
TEST_F(LoginPhoneTest, NonMobileNumberIsRefusedWithoutARequest) {
    for (const char* number : {"23800000001", "138000000012"}) {
        SCOPED_TRACE(number);
        enter(number, "");
        host->tap(*view->buttonPasswordView());
        EXPECT_EQ(toast(), "请输入正确的手机号码");
    }
    RunLoop::main().runUntil([] { return false; }, 0.1);
    EXPECT_TRUE(service.requests("api/smspwd/send").empty());
}

// Guards against the wrong toast for an answer, a countdown started by a
// refusal, and a 214 that changes the countdown state.
TEST_F(LoginPhoneTest, EachCodeAnswerHasItsToast) {
    struct Case {
        int status;
        const char* text;
        int type;
    };
    const std::vector<Case> cases = {
        {215, "该手机号未注册Quelmo", LoginPhoneView::kTypeNone},
        {214, "验证码超过三次，请明天重试", LoginPhoneView::kTypeNone},
        {299, "验证失败，请重试", LoginPhoneView::kTypeNone},
        {200, "短信已发送，请查收", LoginPhoneView::kTypeCounting},
    };
    enter("13800000001", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        if (c.status != 200) service.script({{"path", "api/smspwd/send"}, {"resultcode", c.status}});
        ASSERT_TRUE(press(*view->buttonPasswordView(), "api/smspwd/send"));
        EXPECT_EQ(toast(), c.text);
        EXPECT_EQ(view->type(), c.type);
    }
    const auto logged = service.requests("api/smspwd/send");
    EXPECT_EQ(logged.back()["params"]["mobile"], "13800000001");
    EXPECT_EQ(logged.back()["params"]["clienttype"], "16");
}

// Guards the keyboard's way through the form, as on a desktop: Enter in
// the number asks for the code, Tab goes to the code field, Enter there
// logs in; Enter with a number too short does nothing.
TEST_F(LoginPhoneTest, EnterAsksForTheCodeAndLogsIn) {
    ASSERT_TRUE(host->tap(*view->fieldPhone()));
    ASSERT_TRUE(host->typeText("1380000"));
    ASSERT_TRUE(host->pressReturn());
    RunLoop::main().runUntil([] { return false; }, 0.1);
    EXPECT_TRUE(service.requests("api/smspwd/send").empty()) << "the code button is not enabled yet";
    ASSERT_TRUE(host->paste("0001"));
    const auto before = service.requests("api/smspwd/send").size();
    ASSERT_TRUE(host->pressReturn());
    ASSERT_TRUE(service.waitForRequests("api/smspwd/send", before + 1, 20));
    EXPECT_EQ(service.requests("api/smspwd/send").back()["params"]["mobile"], "13800000001");
    // The overlay that holds touches while the code is sent holds Tab too.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return view->type() == LoginPhoneView::kTypeCounting; }, 20));
    ASSERT_TRUE(host->focusNextInput());
    EXPECT_TRUE(view->fieldPassword()->isFirstResponder());
    ASSERT_TRUE(host->typeText("123456"));
    ASSERT_TRUE(host->pressReturn());
    ASSERT_TRUE(service.waitForRequests("api/smspwd/verify", 1, 20));
    EXPECT_EQ(service.requests("api/smspwd/verify").back()["params"]["smspwd"], "123456");
    ASSERT_TRUE(RunLoop::main().runUntil([] { return AppSetting::getToken().has_value(); }, 20));
}

// Guards against a countdown that skips or repeats a second, lets the
// number be changed while counting, or does not offer a new code after it.
TEST_F(LoginPhoneTest, CountdownShowsSixtyTitlesThenOffersANewCode) {
    enter("13800000001", "");
    ASSERT_TRUE(press(*view->buttonPasswordView(), "api/smspwd/send"));
    std::vector<std::string> titles;
    for (int second = 0; second < 60; ++second) {
        titles.push_back(view->buttonPasswordView()->titleForState(ControlStateDisabled).value_or(""));
        EXPECT_FALSE(view->buttonPasswordView()->isEnabled());
        EXPECT_FALSE(view->fieldPhone()->isEnabled());
        RunLoop::main().advance(1.0);
    }
    ASSERT_EQ(titles.size(), 60u);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(titles[i], std::to_string(60 - i) + "s");
    EXPECT_EQ(view->type(), LoginPhoneView::kTypeAgain);
    EXPECT_EQ(view->buttonPasswordView()->titleForState(ControlStateNormal), "重新获取验证码");
    EXPECT_TRUE(view->buttonPasswordView()->isEnabled());
    EXPECT_TRUE(view->fieldPhone()->isEnabled());
    EXPECT_FALSE(view->isTimerRunning());
}

// Guards against a cut placeholder: the number field's whole hint fits the
// field's text area, while the field is being typed into as well.
TEST_F(LoginPhoneTest, ThePhonePlaceholderShowsWhole) {
    auto field = view->fieldPhone();
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing);
        if (editing) {
            ASSERT_TRUE(host->tap(*field));
        }
        TextLayoutOptions options;
        options.font = field->font();
        options.numberOfLines = 1;
        const double needed = TextLayout(field->placeholder(), options).size().width;
        EXPECT_LE(needed, field->textRectForBounds(field->bounds()).width()) << field->placeholder();
    }
}

// Guards against a code button whose title is cut ("重新获…证码") in its
// 118 points, and buttons that look the same enabled and disabled.
TEST_F(LoginPhoneTest, TheCodeButtonShowsItsWholeTitleAndDisabledButtonsDim) {
    auto button = view->buttonPasswordView();
    // Title pixels: white on the button's coloured background.
    auto titlePixels = [](View& v) {
        auto image = Renderer::render(v);
        int count = 0;
        for (const auto px : image->pixels()) {
            const unsigned a = px >> 24, r = (px >> 16) & 255, g = (px >> 8) & 255, b = px & 255;
            if (a > 200 && r > 230 && g > 230 && b > 230) ++count;
        }
        return count;
    };
    for (auto* b : {button.get(), view->buttonLoginView().get()}) {
        ASSERT_FALSE(b->isEnabled());
        const int disabled = titlePixels(*b);
        enter("13800000001", "123456");
        ASSERT_TRUE(b->isEnabled());
        b->layoutIfNeeded();
        const int enabled = titlePixels(*b);
        EXPECT_GT(enabled, 50);
        EXPECT_LT(disabled, enabled / 4) << "a disabled title is dimmed";
        enter("", "");
    }

    enter("13800000001", "");
    ASSERT_TRUE(press(*button, "api/smspwd/send"));
    RunLoop::main().advance(61);
    ASSERT_EQ(button->currentTitle(), "重新获取验证码");
    button->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(button->frame().width(), 118);
    auto label = button->titleLabel();
    EXPECT_LE(label->sizeThatFits({1000, 1000}).width, label->bounds().width()) << "the whole title fits";
    if (const char* out = std::getenv("QV_SNAPSHOT_DIR")) host->snapshot(std::string(out) + "/phone-login-again.png");
}

// Guards against a failed verification that stores anything or closes the
// screen, and against a success without user id or token being stored.
TEST_F(LoginPhoneTest, VerificationFailuresKeepTheScreen) {
    struct Case {
        const char* name;
        nlohmann::json script;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"wrong code", {{"resultcode", 212}}, "请输入正确的短信密码"},
        {"not registered", {{"resultcode", 215}}, "该手机号未注册Quelmo"},
        {"expired", {{"resultcode", 219}}, "短信密码已失效，请重新获取"},
        {"other", {{"resultcode", 299}}, "验证失败，请重试"},
        {"success without user id",
         {{"resultcode", 200}, {"data", {{"quelmoid", 1}, {"token", "t"}}}},
         "验证失败，请重试"},
        {"success without token",
         {{"resultcode", 200}, {"data", {{"userid", 5}, {"quelmoid", 1}}}},
         "验证失败，请重试"},
    };
    int posted = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(NotificationRegisterOrLoginSucceed,
                                                                 [&](const Notification&) { ++posted; });
    enter("13800000001", "654321");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = c.script;
        script["path"] = "api/smspwd/verify";
        service.script(script);
        ASSERT_TRUE(press(*view->buttonLoginView(), "api/smspwd/verify"));
        EXPECT_EQ(toast(), c.text);
        EXPECT_FALSE(AppSetting::getUserID());
        EXPECT_FALSE(AppSetting::getToken());
        EXPECT_EQ(AppSetting::getLoginType(), LoginType_None);
        EXPECT_EQ(view->fieldPassword()->text(), "654321");
        EXPECT_EQ(root->presentedViewController() != nullptr, true);
    }
    EXPECT_EQ(posted, 0);
}

// Guards against a login stored half, its kind stored after observers were
// told, or a screen that stays open; typed as a user would.
TEST_F(LoginPhoneTest, LoginStoresTheAccountAndClosesTheScreen) {
    GlobalData::sharedInstance().marrayVideos().push_back(std::make_shared<PostModel>());
    std::int64_t kindSeen = -1;
    std::size_t videosSeen = 99;
    auto token =
        NotificationCenter::defaultCenter().addObserver(NotificationRegisterOrLoginSucceed, [&](const Notification&) {
            kindSeen = AppSetting::getLoginType();
            videosSeen = GlobalData::sharedInstance().marrayVideos().size();
        });
    ASSERT_TRUE(host->tap(*view->fieldPhone()));
    ASSERT_TRUE(host->typeText("13800000001"));
    ASSERT_TRUE(press(*view->buttonPasswordView(), "api/smspwd/send"));
    ASSERT_TRUE(host->tap(*view->fieldPassword()));
    ASSERT_TRUE(host->typeText("123456"));
    ASSERT_TRUE(view->buttonLoginView()->isEnabled());
    ASSERT_TRUE(press(*view->buttonLoginView(), "api/smspwd/verify"));
    EXPECT_EQ(toast(), "登录成功");
    const auto sent = service.requests("api/smspwd/verify").back()["params"];
    EXPECT_EQ(sent["mobile"], "13800000001");
    EXPECT_EQ(sent["smspwd"], "123456");
    EXPECT_EQ(sent["channel"], "0");
    EXPECT_EQ(sent["deviceid"], AppSetting::getDeviceID());
    EXPECT_TRUE(AppSetting::getUserID());
    EXPECT_TRUE(AppSetting::getQuelmoID());
    EXPECT_TRUE(AppSetting::getToken());
    EXPECT_EQ(AppSetting::getLoginType(), LoginType_Phone);
    EXPECT_EQ(kindSeen, LoginType_Phone);
    EXPECT_EQ(videosSeen, 0u);
    EXPECT_FALSE(view->isTimerRunning());
    EXPECT_FALSE(view->fieldPhone()->isFirstResponder());
    RunLoop::main().advance(1.0);
    RunLoop::main().runUntil([&] { return root->presentedViewController() == nullptr; }, 5);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The verification names no one: the user's profile is asked at once
    // and stored, so the user's own comments carry a name before any page
    // of the user's has been shown.
    ASSERT_TRUE(service.waitForRequests("api/user/getinfo", 1, 20));
    EXPECT_EQ(service.requests("api/user/getinfo").back()["params"]["fuid"], *AppSetting::getUserID());
    ASSERT_TRUE(RunLoop::main().runUntil([] { return AppSetting::getUserInfoModel<UserInfoModel>() != nullptr; }, 20));
    auto profile = AppSetting::getUserInfoModel<UserInfoModel>();
    EXPECT_EQ(profile->userID, *AppSetting::getUserID());
    EXPECT_FALSE(profile->userName.empty());
}

// Guards against a sign-in shown as done that the settings file never took
// (a full container): it is said not to be kept, the screen stays, nobody is
// signed in in this run or in the file a restart reads; with room again the
// same sign-in is kept.
// The disk outlives the fixture's own clean-up.
class LoginPhoneFullDiskTest : public LoginPhoneTest {
protected:
    test::FullDisk disk;
};

TEST_F(LoginPhoneFullDiskTest, ASignInTheFullDiskCannotKeepIsToldAndNotShownAsDone) {
    ASSERT_FALSE(disk.path().empty());
    Sandbox::useRoot(disk.path());
    AppSetting::getDeviceID();  // made before the disk is full, as on a phone used before
    const std::string store = UserDefaults::standard().path();
    ASSERT_TRUE(disk.fill());
    int signedIn = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(NotificationRegisterOrLoginSucceed,
                                                                 [&](const Notification&) { ++signedIn; });
    ASSERT_TRUE(host->tap(*view->fieldPhone()));
    ASSERT_TRUE(host->typeText("13800000001"));
    ASSERT_TRUE(press(*view->buttonPasswordView(), "api/smspwd/send"));
    ASSERT_TRUE(host->tap(*view->fieldPassword()));
    ASSERT_TRUE(host->typeText("123456"));
    ASSERT_TRUE(press(*view->buttonLoginView(), "api/smspwd/verify"));
    EXPECT_EQ(toast(), QVLoginObject::kLoginNotKept);
    EXPECT_FALSE(AppSetting::isLogin());
    EXPECT_FALSE(AppSetting::getToken());
    EXPECT_EQ(AppSetting::getLoginType(), LoginType_None);
    EXPECT_EQ(signedIn, 0);
    RunLoop::main().advance(1.0);
    EXPECT_NE(root->presentedViewController(), nullptr) << "the screen stays";
    EXPECT_FALSE(UserDefaults(store).hasKey("userID")) << "a restart finds nobody signed in";

    disk.makeRoom();
    ProgressHUD::dismiss();
    ASSERT_TRUE(press(*view->buttonLoginView(), "api/smspwd/verify"));
    EXPECT_EQ(toast(), "登录成功");
    EXPECT_TRUE(AppSetting::isLogin());
    EXPECT_EQ(signedIn, 1);
    UserDefaults afterRestart(store);
    EXPECT_EQ(afterRestart.stringForKey("userID"), AppSetting::getUserID());
    EXPECT_EQ(afterRestart.stringForKey("myToken"), AppSetting::getToken());
    EXPECT_EQ(afterRestart.integerForKey("loginType"), LoginType_Phone);
}

}  // namespace
}  // namespace qv
