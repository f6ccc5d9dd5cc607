/*
 * Loads a controller's view on first use, keeps the tree of parents and children, and drives the
 * appearance callbacks and full-screen presentations. Presentation state sits on the root
 * ancestor: presented_ holds the next controller strongly, presenting_ points back weakly, and
 * transitioning_ turns away a second transition. Presenting and dismissing both begin the
 * appearance changes at once and finish them in a dispatchAfter block, which also clears the
 * flags, removes views from the window and calls the completion.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/base/MainQueue.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace qv {

namespace {
// Presentations and dismissals begun and not yet ended (main thread only).
int presentationsUnderWay = 0;
}  // namespace

// Each presentation or dismissal raises the count once and lowers it in its delayed block, so an
// early return has to come before the increment.
bool ViewController::anyPresentationUnderWay() { return presentationsUnderWay > 0; }

ViewController::ViewController() = default;
ViewController::~ViewController() {
    // Children can be held elsewhere and outlive this controller, and parent_ is a raw pointer.
    for (auto& c : children_) c->parent_ = nullptr;
}

std::shared_ptr<View> ViewController::view() {
    if (!view_) {
        // loadView has to set view_ before anything in it calls view(), or the two would call each
        // other without end.
        loadView();
        if (!view_) view_ = std::make_shared<View>(Screen::mainScreen().bounds());
        // Needs the controller to be owned by a shared_ptr, so view() cannot be used in a
        // constructor. view_ and this link are in place before viewDidLoad, which may therefore
        // call view() itself.
        view_->setViewController(shared_from_this());
        viewDidLoad();
    }
    return view_;
}

// Does not run viewDidLoad. After a null view, the next call of view() loads one again.
void ViewController::setView(std::shared_ptr<View> view) {
    if (view_) view_->setViewController(nullptr);
    view_ = std::move(view);
    if (view_) view_->setViewController(shared_from_this());
}

// appliedTopInset_ remembers how much of the inset came from here, so just the difference is added
// and the rest of the inset is kept. With an inset of 10, an overlap of 64 gives 74; a later
// overlap of 44 has a delta of -20 and gives 54.
void ViewController::setTopBarOverlap(double overlap) {
    if (!view_) return;
    overlap = std::max(0.0, overlap);
    std::shared_ptr<ScrollView> scroll = std::dynamic_pointer_cast<ScrollView>(view_);
    if (!scroll && !view_->subviews().empty())
        scroll = std::dynamic_pointer_cast<ScrollView>(view_->subviews().front());
    auto previous = std::static_pointer_cast<ScrollView>(adjustedScrollView_.lock());
    if (previous && previous != scroll) {
        // Another view took the first place: give the old one its inset back.
        EdgeInsets inset = previous->contentInset();
        inset.top -= appliedTopInset_;
        previous->setContentInset(inset);
        // The new scroll view has received nothing yet, so it must get the full overlap.
        appliedTopInset_ = 0;
    }
    adjustedScrollView_.reset();
    if (!scroll) {
        appliedTopInset_ = 0;
        return;
    }
    // With adjustment switched off the wanted share is 0, which takes back whatever was added
    // before.
    const double wanted = adjustsInsets_ ? overlap : 0;
    const double delta = wanted - appliedTopInset_;
    adjustedScrollView_ = scroll;
    if (delta == 0) return;
    EdgeInsets inset = scroll->contentInset();
    // Has to be read before the inset changes. Content resting at the top, say inset 0 and offset
    // 0, is moved to offset -64 by an overlap of 64 and so stays fully visible below the bar.
    const bool atTop = scroll->contentOffset().y == -inset.top;
    inset.top += delta;
    EdgeInsets indicators = scroll->scrollIndicatorInsets();
    indicators.top += delta;
    scroll->setScrollIndicatorInsets(indicators);
    scroll->setContentInset(inset);
    if (atTop) scroll->setContentOffset({scroll->contentOffset().x, -inset.top});
    appliedTopInset_ = wanted;
}

void ViewController::loadView() { view_ = std::make_shared<View>(Screen::mainScreen().bounds()); }

void ViewController::setTitle(std::string title) {
    title_ = title;
    navigationItem_.setTitle(title);
    tabBarItem_.setTitle(std::move(title));
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    if (!child || child.get() == this) return;
    // Leaves the old parent first, so a controller is in one children_ list at a time; the
    // shared_ptr argument keeps it alive in between.
    child->removeFromParentViewController();
    child->parent_ = this;
    children_.push_back(std::move(child));
}

void ViewController::removeFromParentViewController() {
    ViewController* parent = parent_;
    parent_ = nullptr;
    if (!parent) return;
    // The parent's list may hold the last reference, which would destroy this object in the middle
    // of the erase.
    auto keep = shared_from_this();
    auto& list = parent->children_;
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
}

// The search begins at the parent, so a navigation controller does not find itself, and the
// nearest one wins.
std::shared_ptr<NavigationController> ViewController::navigationController() const {
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* nav = dynamic_cast<NavigationController*>(p))
            return std::static_pointer_cast<NavigationController>(nav->weak_from_this().lock());
    return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* tab = dynamic_cast<TabBarController*>(p))
            return std::static_pointer_cast<TabBarController>(tab->weak_from_this().lock());
    return nullptr;
}

std::shared_ptr<ViewController> ViewController::rootAncestor() {
    ViewController* c = this;
    while (c->parent_) c = c->parent_;
    return c->shared_from_this();
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    // Presentation links are kept on the root ancestor, so a child deep inside a presented
    // container finds the same presenter.
    const ViewController* c = this;
    while (c->parent_) c = c->parent_;
    return c->presenting_.lock();
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    const ViewController* c = this;
    while (c->parent_) c = c->parent_;
    return c->presented_;
}

// Continues the chain from View::nextResponder: the view hands over to its controller, and the
// controller to the view's superview.
Responder* ViewController::nextResponder() const {
    if (view_)
        if (auto s = view_->superview()) return s.get();
    return nullptr;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    // A repeated begin in the same direction is ignored, children included, so the will callbacks
    // are not doubled. A change of direction midway is accepted: Appearing goes straight to
    // Disappearing.
    if (appearing && (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing)) return;
    if (!appearing && (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing)) return;
    auto keep = shared_from_this();
    appearance_ = appearing ? Appearance::Appearing : Appearance::Disappearing;
    appearanceAnimated_ = animated;
    if (appearing) {
        // Loads the view now, so viewDidLoad comes before viewWillAppear.
        view();
        if (prefersStatusBarHidden()) StatusBar::setHidden(true);
        viewWillAppear(animated);
    } else {
        viewWillDisappear(animated);
    }
    for (const auto& child : appearanceChildren()) child->beginAppearanceTransition(appearing, animated);
}

// Finishes whichever direction the last begin set, with its animated flag. Called without a begin,
// it does nothing here but still passes the call on to the children.
void ViewController::endAppearanceTransition() {
    auto keep = shared_from_this();
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(appearanceAnimated_);
    }
    for (const auto& child : appearanceChildren()) child->endAppearanceTransition();
}

// Runs both halves at once for a controller whose view was taken away without a transition; one
// that has already disappeared is left alone.
void ViewController::endAppearanceAfterRemoval() {
    if (appearance_ == Appearance::Disappeared) return;
    beginAppearanceTransition(false, false);
    endAppearanceTransition();
}

void ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                           std::function<void()> completion) {
    auto presenter = rootAncestor();
    if (!controller) return;
    if (presenter->presented_ || presenter->transitioning_) {
        logMessage(LogLevel::Warning, "present: " + presenter->className() + " is already presenting");
        return;
    }
    auto window = presenter->isViewLoaded() ? presenter->view_->window() : nullptr;
    if (!window) {
        logMessage(LogLevel::Warning, "present: the presenting view is not in a window");
        return;
    }
    // The links and flags are set before the view loads and the callbacks run, so another present
    // on this presenter from inside them is turned away.
    presenter->presented_ = controller;
    controller->presenting_ = presenter;
    controller->beingPresented_ = true;
    presenter->transitioning_ = true;
    ++presentationsUnderWay;
    auto v = controller->view();
    Rect bounds = window->bounds();
    presenter->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    window->insertSubviewAbove(v, presenter->view_.get());
    if (animated) {
        // Placed just below the window before the animated change: in a window 480 high the view
        // starts at y 480 and slides to 0.
        v->setFrame(bounds.offsetBy(0, bounds.height()));
        View::animate(kTransitionDuration, [v, bounds] { v->setFrame(bounds); });
    } else {
        v->setFrame(bounds);
    }
    dispatchAfter(animated ? kTransitionDuration : 0, [presenter, controller, completion] {
        // Cleared before the did callbacks, so those and the completion see this transition as
        // over.
        controller->beingPresented_ = false;
        presenter->transitioning_ = false;
        --presentationsUnderWay;
        controller->endAppearanceTransition();
        // A full-screen presentation takes the presenter's view off screen.
        if (presenter->view_) presenter->view_->removeFromSuperview();
        presenter->endAppearanceTransition();
        if (completion) completion();
    });
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    auto root = rootAncestor();
    // A controller that has presented something dismisses that; otherwise it is dismissed by its
    // own presenter. If A presented B and B presented C, the call on A removes B and C, and the
    // call on B or C removes C.
    std::shared_ptr<ViewController> presenter = root->presented_ ? root : root->presenting_.lock();
    if (!presenter || !presenter->presented_) return;
    std::vector<std::shared_ptr<ViewController>> chain;
    for (auto c = presenter->presented_; c; c = c->presented_) chain.push_back(c);
    for (const auto& c : chain)
        if (c->transitioning_ || c->beingPresented_) {
            logMessage(LogLevel::Warning, "dismiss: a presentation is still in progress");
            return;
        }
    // Reached while an earlier dismissal from the same presenter is still running; the second
    // request is dropped.
    if (presenter->transitioning_) return;
    auto top = chain.back();
    auto window = top->isViewLoaded() ? top->view_->window() : nullptr;
    presenter->transitioning_ = true;
    top->beingDismissed_ = true;
    ++presentationsUnderWay;
    top->beginAppearanceTransition(false, animated);
    if (window) {
        auto pv = presenter->view();
        // The presenter's view left the window when the presentation ended, so it takes the
        // window's present size, which may have changed meanwhile.
        pv->setFrame(window->bounds());
        window->insertSubviewBelow(pv, chain.front()->view_.get());
    }
    presenter->beginAppearanceTransition(true, animated);
    if (animated && top->view_) {
        auto v = top->view_;
        Rect to = v->frame().offsetBy(0, v->bounds().height());
        View::animate(kTransitionDuration, [v, to] { v->setFrame(to); });
    }
    dispatchAfter(animated ? kTransitionDuration : 0, [presenter, chain, top, completion] {
        for (const auto& c : chain)
            if (c->view_) c->view_->removeFromSuperview();
        top->beingDismissed_ = false;
        top->endAppearanceTransition();
        // The chain vector keeps the controllers alive while their links are cut; without it,
        // resetting presented_ could destroy the next one before its turn. Controllers below the
        // top disappeared when they presented, so endAppearanceAfterRemoval returns early for
        // them.
        for (const auto& c : chain) {
            c->endAppearanceAfterRemoval();
            c->presenting_.reset();
            c->presented_.reset();
        }
        presenter->presented_.reset();
        presenter->transitioning_ = false;
        --presentationsUnderWay;
        presenter->endAppearanceTransition();
        if (completion) completion();
    });
}

}  // namespace qv
