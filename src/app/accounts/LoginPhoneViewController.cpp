/*
 * Hosts the phone login form and dismisses itself on the close button or on the form's success
 * call, both times putting the keyboard away and stopping the countdown first.
 */
#include "app/accounts/LoginPhoneViewController.h"

#include "platform/ui/Color.h"
#include "platform/ui/TextField.h"

namespace qv {

void LoginPhoneViewController::viewDidLoad() {
    setTitle(kTitle);
    addCloseBtn();
    auto root = view();
    root->setBackgroundColor(Color::rgb255(228, 230, 233));
    loginView_ = LoginPhoneView::initWithFrame(root->bounds());
    // A cast across two separate bases, hence dynamic. The form keeps the delegate weakly, so
    // screen and form don't own each other.
    loginView_->setDelegate(std::dynamic_pointer_cast<LoginPhoneViewDelegate>(shared_from_this()));
    root->addSubview(loginView_);
    // The number field takes the keyboard at once.
    loginView_->fieldPhone()->becomeFirstResponder();
}

void LoginPhoneViewController::closeButtonPress(Control& /*sender*/) {
    // Null until viewDidLoad has run.
    if (loginView_) {
        loginView_->resignKeyboard();
        loginView_->cancelTimer();
    }
    dismissViewController(true);
}

void LoginPhoneViewController::loginPhoneViewLoginSucess(LoginPhoneView& /*view*/) {
    if (loginView_) {
        loginView_->resignKeyboard();
        loginView_->cancelTimer();
    }
    dismissViewController(true);
}

}  // namespace qv
