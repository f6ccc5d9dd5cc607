/*
 * Keeps a stack of child controllers and shows the view of the last one together with a navigation
 * bar. Push, pop and replacement change stack_ first and then call transition, which swaps the
 * shown view, hands the bar a new item list, lays both out and runs the appearance callbacks in
 * two halves around a delay. The bar can exist before the view does, so styling and the hidden
 * flag are held until loadView puts everything together. Layout and bar refresh are skipped while
 * the view is not loaded.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/base/MainQueue.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/View.h"

namespace qv {

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    // The root goes straight onto the stack: transition calls shared_from_this, which has no owner
    // to find during construction.
    if (root) {
        addChildViewController(root);
        stack_.push_back(std::move(root));
    }
}

void NavigationController::loadView() {
    setView(std::make_shared<View>(Screen::mainScreen().bounds()));
    // A bar styled before the view loads keeps its look.
    navigationBar();
    view()->addSubview(bar_);
    if (auto top = topViewController()) {
        // Index 0 puts the content behind the bar, which was added first.
        shown_ = top->view();
        view()->insertSubview(shown_, 0);
    }
    updateBar();
    layoutContent();
}

std::shared_ptr<NavigationBar> NavigationController::navigationBar() {
    if (!bar_) {
        bar_ = std::make_shared<NavigationBar>();
        bar_->onBack = [this] { popViewController(true); };
    }
    return bar_;
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    if (auto p = presentedViewController()) return p;
    return topViewController();
}

std::vector<std::shared_ptr<ViewController>> NavigationController::appearanceChildren() const {
    if (auto t = topViewController()) return {t};
    return {};
}

// One pushed controller with the flag is enough, even when it is no longer on top. The count
// starts at 1 because the root was never pushed, so its own flag has no effect.
bool NavigationController::hidesBottomBar() const {
    for (size_t i = 1; i < stack_.size(); ++i)
        if (stack_[i]->hidesBottomBarWhenPushed()) return true;
    return false;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    // Kept in the flag as well, so that updateBar can apply it to a bar made later. The animated
    // argument is ignored.
    barHidden_ = hidden;
    if (bar_) bar_->setHidden(hidden);
    layoutContent();
}

// The bar holds plain pointers to items owned by the controllers, so it needs a new list after
// each change of the stack, before removed controllers can go away.
void NavigationController::updateBar() {
    if (!bar_) return;
    std::vector<NavigationItem*> items;
    for (auto& c : stack_) items.push_back(&c->navigationItem());
    bar_->setItems(items);
    bar_->setHidden(barHidden_);
}

void NavigationController::layoutContent() {
    // Returning here keeps a call such as setNavigationBarHidden from loading the view early;
    // loadView does the layout itself.
    if (!isViewLoaded()) return;
    Rect b = view()->bounds();
    navigationBar()->setFrame({0, NavigationBar::kStatusBarHeight, b.width(), NavigationBar::kHeight});
    if (shown_) {
        // A visible opaque bar pushes the content down to 20 + 44 = 64 and leaves an overlap of 0.
        // Under a translucent bar the content starts at 0 with an overlap of 64; with the bar
        // hidden both are 0.
        double top =
            !barHidden_ && !bar_->isTranslucent() ? NavigationBar::kStatusBarHeight + NavigationBar::kHeight : 0;
        shown_->setFrame({0, top, b.width(), b.height() - top});
        shown_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        // A view laid under a translucent bar has its scroll view's content
        // start below the bar.
        const double barBottom = barHidden_ ? 0 : NavigationBar::kStatusBarHeight + NavigationBar::kHeight;
        // Checking isViewLoaded first keeps the comparison from loading the views of covered
        // controllers.
        for (auto& c : stack_)
            if (c->isViewLoaded() && c->view() == shown_) c->setTopBarOverlap(barBottom - top);
    }
}

// Callers must have updated stack_ already, since the bar's items and the layout are read from it.
// When from and to are the same controller, its appearance callbacks are skipped but the delegate
// is still told.
void NavigationController::transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
                                      bool animated, std::vector<std::shared_ptr<ViewController>> removed) {
    // Held by the delayed block below, so the controller lives until the second half has run.
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    bool onScreen = isViewLoaded() && isVisible();
    if (onScreen && to) {
        // Loads the view before the delegate and the appearance callbacks run.
        to->view();
        if (auto d = delegate_.lock()) d->willShowViewController(*this, *to, animated);
        if (from && from != to) from->beginAppearanceTransition(false, animated);
        if (from != to) to->beginAppearanceTransition(true, animated);
    }
    if (isViewLoaded()) {
        if (shown_ && (!to || shown_ != to->view())) shown_->removeFromSuperview();
        shown_ = to ? to->view() : nullptr;
        if (shown_ && shown_->superviewPointer() != view().get()) view()->insertSubviewBelow(shown_, bar_.get());
        updateBar();
        layoutContent();
    }
    if (auto tab = tabBarController()) tab->updateTabBarVisibility();
    // Off screen there is nothing to wait for, so removed controllers are detached at once. On
    // screen they keep their parent until their disappearance has ended.
    if (!onScreen) {
        for (auto& r : removed) r->removeFromParentViewController();
        return;
    }
    // The views are already swapped by now; animated only decides how long the closing callbacks
    // wait.
    dispatchAfter(animated ? kTransitionDuration : 0, [self, from, to, removed, animated] {
        if (from && from != to) from->endAppearanceTransition();
        if (to && from != to) to->endAppearanceTransition();
        for (auto& r : removed) r->removeFromParentViewController();
        if (auto d = self->delegate_.lock(); d && to) d->didShowViewController(*self, *to, animated);
    });
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
    // The same controller cannot be on the stack twice; pushing it again does nothing.
    if (!controller || std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) return;
    auto from = topViewController();
    addChildViewController(controller);
    stack_.push_back(controller);
    transition(from, controller, animated, {});
}

bool NavigationController::accessibilityPerformEscape() {
    if (stack_.size() < 2) return false;
    popViewController(true);
    return true;
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    // The root is never popped; the caller gets nullptr instead.
    if (stack_.size() <= 1) return nullptr;
    auto from = stack_.back();
    stack_.pop_back();
    transition(from, topViewController(), animated, {from});
    return from;
}

// With A, B, C, D on the stack and B given, C and D are removed and returned, and the transition
// runs from D to B. A controller that is not on the stack, or is already on top, gives an empty
// result.
std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController* controller,
                                                                                       bool animated) {
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](const auto& c) { return c.get() == controller; });
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    std::vector<std::shared_ptr<ViewController>> removed(it + 1, stack_.end());
    auto from = stack_.back();
    stack_.erase(it + 1, stack_.end());
    transition(from, topViewController(), animated, removed);
    return removed;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front().get(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
    auto from = topViewController();
    std::vector<std::shared_ptr<ViewController>> removed;
    // Going from A, B, C to A, D removes B and C, attaches D and runs one transition from C to D;
    // A keeps its place as a child throughout.
    for (auto& c : stack_)
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) removed.push_back(c);
    for (auto& c : controllers)
        if (c->parentViewController().get() != this) addChildViewController(c);
    stack_ = std::move(controllers);
    transition(from, topViewController(), animated, removed);
}

}  // namespace qv
