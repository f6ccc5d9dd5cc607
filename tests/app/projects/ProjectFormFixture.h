#pragma once
// The personal-pages fixture with what the diary forms' tests share: the
// navigation bar's buttons, typing into the name panel, waiting for the
// stand-in, and project records in the service's reply shape.
#include <functional>
#include <memory>
#include <string>

#include "app/accounts/LoginEngine.h"
#include "app/personal/PersonalScreenFixture.h"
#include "app/root/InstallScreenOpeners.h"
#include "app/toolkit/InputTextView.h"
#include "platform/base/Json.h"
#include "platform/base/Sandbox.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Control.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace qv {

class ProjectFormTest : public PersonalScreenTest {
protected:
    void SetUp() override {
        // A fresh settings store: no stored project list, no statistics.
        Sandbox::useTemporaryRoot();
        PersonalScreenTest::SetUp();
        // The forms open the text input and user pages the root installs.
        installScreenOpeners();
    }
    void TearDown() override {
        // The login gate keeps the screen that opened it; let it go with
        // the test rather than at the process's exit.
        LoginEngine::shareInstance().showLoginAlertFrom(nullptr, nullptr);
        LoginEngine::shareInstance().dismissLoginAlert();
        PersonalScreenTest::TearDown();
    }
    static std::shared_ptr<Control> rightButton(ViewController& screen) {
        auto item = screen.navigationItem().rightBarButtonItem();
        return item ? std::dynamic_pointer_cast<Control>(item->customView()) : nullptr;
    }
    static std::shared_ptr<Control> leftButton(ViewController& screen) {
        auto item = screen.navigationItem().leftBarButtonItem();
        return item ? std::dynamic_pointer_cast<Control>(item->customView()) : nullptr;
    }
    // Types as the user would: the text lands in the text view and the
    // panel's counter follows it.
    static void enter(InputTextView& panel, const std::string& text) {
        panel.inputTextView()->setText(text);
        panel.textViewDidChange(*panel.inputTextView());
    }
    static bool settle(const std::function<bool()>& done) { return RunLoop::main().runUntil(done, 20); }
    // Lets pushes, pops and toasts run out on the manual clock.
    void idle(double seconds = 0.6) {
        HeadlessHost::runFor(seconds);
        window->layoutIfNeeded();
    }
    ViewController* top() const { return navigation->viewControllers().back().get(); }

    static Json project(const std::string& id, const std::string& name, int status = 0, int duration = 21,
                        int current = 7, int isUploaded = 0, int isPublic = 1, int isPerfect = 0) {
        return Json{
            {"projectid", id},       {"projectname", name},          {"status", status},     {"durationday", duration},
            {"currentday", current}, {"isuploaded", isUploaded},     {"ispublic", isPublic}, {"isperfect", isPerfect},
            {"typeid", 1},           {"createtime", 1700000000000LL}};
    }
};

}  // namespace qv
