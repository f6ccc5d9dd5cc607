/*
 * Shows the view of one selected controller above a tab bar and keeps the two in step. Taps and
 * selection by code both end in show, which swaps the view, and then in updateTabBarVisibility and
 * layoutContent, which hide the bar and size the rest. Selection can be set before the view is
 * loaded; loadView then shows whatever is selected.
 */
#include "platform/ui/TabBarController.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace qv {

TabBarController::TabBarController() = default;

std::shared_ptr<TabBar> TabBarController::tabBar() {
    if (!bar_) {
        bar_ = std::make_shared<TabBar>();
        bar_->onSelect = [this](size_t i) { tapTab(i); };
    }
    return bar_;
}

void TabBarController::loadView() {
    setView(std::make_shared<View>(Screen::mainScreen().bounds()));
    view()->addSubview(tabBar());
    show(selected_);
}

std::vector<std::shared_ptr<ViewController>> TabBarController::appearanceChildren() const {
    if (auto s = selectedViewController()) return {s};
    return {};
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
    return selected_ < tabs_.size() ? tabs_[selected_] : nullptr;
}

// The outgoing controller gets its whole disappearance while it is still a child. The incoming one
// gets its appearance after show has put its view in place.
void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool) {
    auto old = selectedViewController();
    bool onScreen = isViewLoaded() && isVisible();
    if (onScreen && old) {
        old->beginAppearanceTransition(false, false);
        old->endAppearanceTransition();
    }
    for (auto& c : tabs_) c->removeFromParentViewController();
    tabs_ = std::move(controllers);
    for (auto& c : tabs_) addChildViewController(c);
    std::vector<TabBarItem*> items;
    for (auto& c : tabs_) items.push_back(&c->tabBarItem());
    tabBar()->setItems(items);
    // A selection beyond the new list falls back to its last tab: index 2 with two controllers
    // becomes min(2, 1) = 1.
    selected_ = tabs_.empty() ? 0 : std::min(selected_, tabs_.size() - 1);
    if (shown_) {
        shown_->removeFromSuperview();
        shown_.reset();
    }
    if (isViewLoaded()) {
        show(selected_);
        if (onScreen)
            if (auto now = selectedViewController()) {
                now->beginAppearanceTransition(true, false);
                now->endAppearanceTransition();
            }
    }
}

void TabBarController::setSelectedIndex(size_t index) {
    if (index >= tabs_.size()) return;
    // The selected index passes through while no view is shown, so that show can still put it up.
    if (index == selected_ && shown_) return;
    auto old = selectedViewController();
    bool onScreen = isViewLoaded() && isVisible();
    auto next = tabs_[index];
    // Both transitions begin before the views are swapped and end after it. selected_ changes in
    // between, so the old controller must be fetched beforehand.
    if (onScreen && old && old != next) old->beginAppearanceTransition(false, false);
    if (onScreen && old != next) next->beginAppearanceTransition(true, false);
    selected_ = index;
    if (isViewLoaded()) show(index);
    if (onScreen && old && old != next) old->endAppearanceTransition();
    if (onScreen && old != next) next->endAppearanceTransition();
}

void TabBarController::setSelectedViewController(const std::shared_ptr<ViewController>& controller) {
    for (size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i] == controller) setSelectedIndex(i);
}

void TabBarController::tapTab(size_t index) {
    if (index >= tabs_.size()) return;
    auto target = tabs_[index];
    // The locked pointer keeps the delegate alive from the question to the final notice.
    auto d = delegate_.lock();
    if (d && !d->shouldSelectViewController(*this, *target)) return;
    if (index == selected_) {
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(target)) nav->popToRootViewController(true);
    } else {
        setSelectedIndex(index);
    }
    if (d) d->didSelectViewController(*this, *target);
}

void TabBarController::show(size_t index) {
    if (!isViewLoaded()) return;
    if (shown_) shown_->removeFromSuperview();
    shown_.reset();
    // This call also makes the bar if need be, so bar_ is set when the view is inserted below it.
    tabBar()->setSelectedIndex(index);
    if (index < tabs_.size()) {
        shown_ = tabs_[index]->view();
        view()->insertSubviewBelow(shown_, bar_.get());
    }
    updateTabBarVisibility();
}

void TabBarController::updateTabBarVisibility() {
    bool hide = false;
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(selectedViewController()))
        hide = nav->hidesBottomBar();
    // The hidden state is set first because layoutContent reads it: in a view 568 high the content
    // gets 568 without the bar and 519 with it.
    tabBar()->setHidden(hide);
    layoutContent();
}

void TabBarController::layoutContent() {
    if (!isViewLoaded()) return;
    Rect b = view()->bounds();
    bar_->setFrame({0, b.height() - TabBar::kHeight, b.width(), TabBar::kHeight});
    if (shown_) {
        double h = bar_->isHidden() ? b.height() : b.height() - TabBar::kHeight;
        shown_->setFrame({0, 0, b.width(), h});
    }
}

}  // namespace qv
