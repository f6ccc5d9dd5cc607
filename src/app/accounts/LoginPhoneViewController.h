#pragma once
// The phone login screen: presented by the login gate in a navigation stack
// of its own; closes itself after a successful login.
#include <memory>

#include "app/accounts/LoginPhoneView.h"
#include "app/toolkit/StackViewController.h"

namespace qv {

class LoginPhoneViewController : public StackViewController, public LoginPhoneViewDelegate {
public:
    static constexpr const char* kTitle = "登录";

    std::string className() const override { return "LoginPhoneViewController"; }
    void viewDidLoad() override;
    // Keyboard away, timer stopped, then the screen is dismissed, animated.
    void closeButtonPress(Control& sender) override;
    void loginPhoneViewLoginSucess(LoginPhoneView& view) override;

    const std::shared_ptr<LoginPhoneView>& loginView() const { return loginView_; }

private:
    std::shared_ptr<LoginPhoneView> loginView_;
};

}  // namespace qv
