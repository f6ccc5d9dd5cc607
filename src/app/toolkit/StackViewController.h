#pragma once
// The screen base that gives every screen the same navigation furniture:
// bar buttons (back, close, complete, more, confirm, create), the back
// behaviour chosen by the tag of the root view, and a right-swipe hook.
//
// Root-view tags: 100 (set by addBackBtn) pops the screen, 101 (set by
// addCloseBtn) and 102 dismiss it, any other tag does nothing.
#include "platform/ui/ViewController.h"

namespace qv {

class Control;
class GestureRecognizer;

class StackViewController : public ViewController {
public:
    static constexpr int kTagPop = 100;
    static constexpr int kTagDismiss = 101;
    static constexpr int kTagDismissOther = 102;

    std::string className() const override { return "StackViewController"; }

    // Each puts a button on the navigation item; the button sends the
    // matching press operation below to this screen.
    void addBackBtn();      // left, stackBackAction, root view tag 100
    void addCloseBtn();     // left, closeButtonPress, root view tag 101
    void addCompleteBtn();  // right, completeButtonPress
    void addMoreBtn();      // right, moreButtonPress
    void addConfirmBtn();   // right, title "确定", confirmButtonPress
    void addCreateBtn();    // right, title "创建", createButtonPress

    // Do nothing here; a screen that adds the button overrides its press.
    virtual void createButtonPress(Control& /*sender*/) {}
    virtual void closeButtonPress(Control& /*sender*/) {}
    virtual void completeButtonPress(Control& /*sender*/) {}
    virtual void moreButtonPress(Control& /*sender*/) {}
    virtual void confirmButtonPress(Control& /*sender*/) {}

    // Pops (tag 100) or dismisses (101, 102) by the root view's tag.
    virtual void stackBackAction();
    // As the back action's version step, then back to the root of the stack.
    virtual void stackBackToRootAction();

    // A screen answers true to take a right swipe of its navigation
    // controller into its own hands (popViewControllerActive).
    virtual bool isNeedPopViewControllerActive() { return false; }
    virtual void popViewControllerActive() {}
    virtual void addSwipeGestureToView(View& /*view*/) {}
    void oneFingerSwipeRight(GestureRecognizer& recognizer);

    // A right swipe on the root view calls gestureRiht.
    void addGestureRight();
    virtual void gestureRiht(GestureRecognizer& /*recognizer*/) {}

private:
    template <class Method>
    void bindPress(Control& control, Method method);
};

}  // namespace qv
