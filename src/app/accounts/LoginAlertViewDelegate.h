#pragma once
// What the login chooser (LoginAlertView.h) tells the one who shows it: the
// entry tapped, or the chooser closed. Apart, so that the login gate's header
// needs no view tree.
namespace qv {

class LoginAlertView;

class LoginAlertViewDelegate {
public:
    virtual ~LoginAlertViewDelegate() = default;
    virtual void loginAlertViewClick(LoginAlertView& /*view*/, int /*index*/) {}
    virtual void loginAlertViewCancelClick(LoginAlertView& /*view*/) {}
};

}  // namespace qv
