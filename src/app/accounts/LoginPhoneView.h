#pragma once
// The phone login: a number field, a code field, the button that asks the
// video service to send an SMS code (and counts down until a new one may be
// asked for) and the login button. A successful verification stores the
// login and tells the delegate.
#include <memory>
#include <string>

#include "app/data/ServerConnection.h"
#include "platform/ui/View.h"

namespace qv {

class API;
class Button;
class Control;
class TextField;
class Timer;

class LoginPhoneView;

class LoginPhoneViewDelegate {
public:
    virtual ~LoginPhoneViewDelegate() = default;
    virtual void loginPhoneViewLoginSucess(LoginPhoneView& /*view*/) {}
};

class LoginPhoneView : public View, public ServerConnectionDelegate {
public:
    // Countdown states.
    static constexpr int kTypeNone = 0;
    static constexpr int kTypeCounting = 1;
    static constexpr int kTypeAgain = 2;
    static constexpr double kCountdownSeconds = 60;

    static constexpr const char* kTitleGetCode = "获取短信密码";
    static constexpr const char* kTitleGetAgain = "重新获取验证码";
    static constexpr const char* kTitleLogin = "登   录";
    static constexpr const char* kCodePlaceholder = "请输入短信密码";
    static constexpr const char* kPhonePlaceholder = "请输入手机号（暂仅支持Quelmo用户）";
    static constexpr const char* kWrongNumber = "请输入正确的手机号码";
    static constexpr const char* kSending = "正在发送...";
    static constexpr const char* kLoggingIn = "正在登录...";
    static constexpr const char* kSent = "短信已发送，请查收";
    static constexpr const char* kNotRegistered = "该手机号未注册Quelmo";
    static constexpr const char* kTooMany = "验证码超过三次，请明天重试";
    static constexpr const char* kVerifyFailed = "验证失败，请重试";
    static constexpr const char* kWrongCode = "请输入正确的短信密码";
    static constexpr const char* kCodeExpired = "短信密码已失效，请重新获取";
    static constexpr const char* kLoginSucceed = "登录成功";

    // Builds the interface, then the two request objects.
    static std::shared_ptr<LoginPhoneView> initWithFrame(const Rect& frame);
    explicit LoginPhoneView(const Rect& frame);
    ~LoginPhoneView() override;
    std::string className() const override { return "LoginPhoneView"; }

    void resignKeyboard();
    void cancelTimer() { stopTimer(); }
    void startTimer();
    void stopTimer();
    void timeAction(Timer& timer);
    void refreshVeriryButton();
    void textChanged(Control& sender);
    void buttonPassword(Control& sender);
    void buttonLogin(Control& sender);
    // The return key of a field (Enter on a desktop) does what its row's
    // button does, where that button may be pressed: the number asks for
    // the code, the code logs in.
    void fieldReturned(Control& sender);
    void getSMSCode();
    void login();
    void dataSMSReceived(ServerConnection& request, const Json* reply);
    void dataLoginReceived(ServerConnection& request, const Json* reply);

    const std::shared_ptr<TextField>& fieldPhone() const { return fieldPhone_; }
    const std::shared_ptr<TextField>& fieldPassword() const { return fieldPassword_; }
    const std::shared_ptr<Button>& buttonPasswordView() const { return buttonPassword_; }
    const std::shared_ptr<Button>& buttonLoginView() const { return buttonLogin_; }
    int type() const { return type_; }
    double secondsLeft() const { return secondsLeft_; }
    bool isTimerRunning() const { return timer_ != nullptr; }

    void setDelegate(std::weak_ptr<LoginPhoneViewDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    void drawMainUI();

    std::shared_ptr<TextField> fieldPhone_;
    std::shared_ptr<TextField> fieldPassword_;
    std::shared_ptr<Button> buttonPassword_;
    std::shared_ptr<Button> buttonLogin_;
    int type_ = kTypeNone;
    double secondsLeft_ = 0;
    std::shared_ptr<Timer> timer_;
    std::shared_ptr<API> apiSMS_;
    std::shared_ptr<API> apiLogin_;
    std::weak_ptr<LoginPhoneViewDelegate> delegate_;
};

}  // namespace qv
