#pragma once
// The login gate. A screen that needs a signed-in user asks for a login with
// itself and a block; the gate shows the login chooser over the key window
// with a dim overlay and a close button, starts the way in the user picks
// (messenger, phone number, Weibo, WeChat, QQ) and closes the chooser. When
// a login has succeeded it runs the block of that request, once. A request
// without a screen (the chooser that opens by itself after the service
// refused the token) presents the phone screen and the web login page from
// the screen the user sees when they are due.
#include <functional>
#include <memory>
#include <vector>

#include "app/accounts/LoginAlertViewDelegate.h"
#include "platform/base/ObserverToken.h"

namespace qv {

class Button;
class Control;
struct Notification;
class View;
class ViewController;

class LoginEngine : public LoginAlertViewDelegate, public std::enable_shared_from_this<LoginEngine> {
public:
    using Completion = std::function<void()>;
    static constexpr double kFadeDuration = 0.3;
    static constexpr double kOverlayAlpha = 0.6;
    static constexpr const char* kLoggingIn = "正在登录";

    // The one gate; from its creation on it observes the login and the
    // web-login notifications.
    static LoginEngine& shareInstance();

    // Keeps the screen (may be none) and the block (may be none), replacing
    // what was kept, and shows the chooser.
    void showLoginAlertFrom(const std::shared_ptr<ViewController>& presenting, Completion success);
    // Puts overlay, chooser and close button on the key window and fades
    // them in over 0.3 s.
    void show();
    // Fades the three out over 0.3 s, then takes them off the window.
    void dismiss();
    // Takes the chooser off the window at once, without a fade.
    void dismissLoginAlert();
    // A tap on the dim overlay: the chooser stays.
    void bgClick(Control& sender);

    void loginWithQuelmoSDK();
    void loginWithPhone();
    void loginWithWeibo();
    void loginWithQQ();
    void loginWithWeixin();

    void ssoSucceedNote(const Notification& notification);
    void webPageSucceed(const Notification& notification);

    void loginAlertViewClick(LoginAlertView& view, int index) override;
    void loginAlertViewCancelClick(LoginAlertView& view) override;

    bool isLoginAlertShown() const;
    std::shared_ptr<View> loginAlertView() const;
    const std::shared_ptr<LoginAlertView>& popView() const { return popView_; }
    const std::shared_ptr<Button>& overlayView() const { return overlayView_; }
    const std::shared_ptr<Button>& buttonCancel() const { return buttonCancel_; }
    const std::shared_ptr<ViewController>& presentingController() const { return fromVC_; }
    const Completion& successBlock() const { return sucess_; }

private:
    LoginEngine() = default;
    void makeViews();

    std::shared_ptr<ViewController> fromVC_;
    Completion sucess_;
    std::shared_ptr<LoginAlertView> popView_;
    std::shared_ptr<Button> overlayView_;
    std::shared_ptr<Button> buttonCancel_;
    std::vector<ObserverToken> observers_;
    double madeForWidth_ = 0;
};

}  // namespace qv
