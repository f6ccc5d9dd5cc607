/*
 * Builds the bar buttons of a screen and turns presses and swipes into calls on that screen. The
 * add methods each create a button, wire it through bindPress and place it in the left or right
 * slot of the navigation item. The two left-hand buttons also write a tag on the root view, and
 * stackBackAction later reads that tag to choose between popping and dismissing. The tag is thus
 * the state shared between setting a screen up and leaving it, so other code must not reuse it on
 * the root view.
 */
#include "app/toolkit/StackViewController.h"

#include "app/toolkit/CustomNaviBtn.h"
#include "app/toolkit/SystemVersion.h"
#include "platform/base/Bundle.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/View.h"

namespace qv {

// The screen owns the button through its navigation item, so a strong capture here would make a
// cycle and keep both alive. The weak pointer is empty until a shared_ptr owns the screen, so the
// add methods can't be called from a constructor.
template <class Method>
void StackViewController::bindPress(Control& control, Method method) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    control.addAction(ControlEventTouchUpInside, [weak, method](Control& sender) {
        // A press that arrives after the screen is gone locks to null and does nothing. The local
        // shared_ptr keeps the screen alive while the press runs, even if the press pops it.
        auto self = std::dynamic_pointer_cast<StackViewController>(weak.lock());
        if (self) method(*self, sender);
    });
}

void StackViewController::addBackBtn() {
    auto button = CustomNaviBtn::customNaviBtnWithImage(Image::named("navi_backbtn_normal.png"),
                                                        Image::named("navi_backbtn_down.png"));
    button->setAccessibilityLabel(CustomNaviBtn::kBackLabel);
    // Goes straight to the back action, whereas the close button calls an overridable press that
    // is empty in this class.
    bindPress(*button, [](StackViewController& s, Control&) { s.stackBackAction(); });
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(button));
    // The back and close buttons share the left slot and this tag, so whichever is added last
    // decides both.
    view()->setTag(kTagPop);
}

void StackViewController::addCloseBtn() {
    auto button =
        CustomNaviBtn::customNaviBtnWithImage(Image::named("camera_close_btn_hl"), Image::named("camera_close_btn"));
    button->setAccessibilityLabel("关闭");
    bindPress(*button, [](StackViewController& s, Control& c) { s.closeButtonPress(c); });
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(button));
    view()->setTag(kTagDismiss);
}

void StackViewController::addCompleteBtn() {
    auto button = CustomNaviBtn::customNaviBtnWithImage(Image::named("btn_finished_normal.png"),
                                                        Image::named("btn_finished_hover.png"));
    button->setAccessibilityLabel("完成");
    bindPress(*button, [](StackViewController& s, Control& c) { s.completeButtonPress(c); });
    // The complete, more, confirm and create buttons share the right slot, so a later one takes
    // the place of an earlier one.
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(button));
}

void StackViewController::addMoreBtn() {
    auto button = CustomNaviBtn::customNaviBtnWithImage(Image::named("mine_navi_more.png"),
                                                        Image::named("mine_navi_more_hl.png"));
    button->setAccessibilityLabel("更多");
    bindPress(*button, [](StackViewController& s, Control& c) { s.moreButtonPress(c); });
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(button));
}

void StackViewController::addConfirmBtn() {
    auto button = CustomNaviBtn::customNaviBtnNONRectWithTitle(Bundle::main().localizedString("确定"));
    bindPress(*button, [](StackViewController& s, Control& c) { s.confirmButtonPress(c); });
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(button));
}

void StackViewController::addCreateBtn() {
    auto button = CustomNaviBtn::customNaviBtnNONRectWithTitle(Bundle::main().localizedString("创建"));
    bindPress(*button, [](StackViewController& s, Control& c) { s.createButtonPress(c); });
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(button));
}

void StackViewController::stackBackAction() {
    // This step runs before the tag is looked at, so the parent gets the call even when the tag
    // then leads to no move.
    if (systemVersionNumber() < 5.0f) {
        if (auto parent = parentViewController()) parent->viewWillAppear(true);
    }
    const int tag = view()->tag();
    if (tag == kTagPop) {
        // Without a navigation controller a pop-tagged screen stays where it is; it does not fall
        // through to dismissing.
        if (auto nav = navigationController()) nav->popViewController(true);
        return;
    }
    if (tag == kTagDismiss || tag == kTagDismissOther) dismissViewController(true);
}

void StackViewController::stackBackToRootAction() {
    if (systemVersionNumber() < 5.0f) {
        if (auto parent = parentViewController()) parent->viewWillAppear(true);
    }
    if (auto nav = navigationController()) nav->popToRootViewController(true);
}

void StackViewController::oneFingerSwipeRight(GestureRecognizer&) { stackBackAction(); }

void StackViewController::addGestureRight() {
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto swipe = std::make_shared<SwipeGestureRecognizer>([weak](GestureRecognizer& r) {
        // Other states of the gesture are dropped, so the hook runs on recognition alone.
        if (r.state() != GestureRecognizerStateRecognized) return;
        if (auto self = std::dynamic_pointer_cast<StackViewController>(weak.lock())) self->gestureRiht(r);
    });
    swipe->direction = SwipeDirectionRight;
    view()->addGestureRecognizer(swipe);
}

}  // namespace qv
