#pragma once
// The login chooser: one entry per login kind (messenger, phone, Weibo, QQ,
// WeChat), shown over the key window. It keeps the screen that asked for it
// and the completion to run after a login.
#include <functional>
#include <memory>
#include <vector>

namespace qv {

class Button;
class View;
class ViewController;

class LoginEngine {
public:
    using Completion = std::function<void()>;
    // The entries carry the login kinds as tags, in this order.
    static const std::vector<int>& loginKinds();

    static LoginEngine& shareInstance();

    // Keeps the presenting screen (may be none) and the completion (may be
    // none) and shows the chooser over the key window; a chooser already on
    // screen is replaced.
    void showLoginAlertFrom(const std::shared_ptr<ViewController>& presenting, Completion success);
    // Takes the chooser off the screen.
    void dismissLoginAlert();

    bool isLoginAlertShown() const;
    const std::shared_ptr<View>& loginAlertView() const { return alertView_; }
    std::shared_ptr<ViewController> presentingController() const { return presenting_.lock(); }
    const Completion& successBlock() const { return success_; }

private:
    LoginEngine() = default;

    std::shared_ptr<View> alertView_;
    std::weak_ptr<ViewController> presenting_;
    Completion success_;
};

}  // namespace qv
