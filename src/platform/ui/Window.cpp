/*
 * Tracks the windows shown in the process, installs a root controller's view in a window, routes
 * touches and collects the areas to redraw. Window order and the key window live in one
 * process-wide list, while damage and active touches belong to each window. A touch gets its view
 * and recognizers in the Began phase, and later phases reuse what was stored on it, so Began has
 * to come first. Showing a window, making it key or sending it touches goes through
 * shared_from_this, so a shared_ptr must already own it.
 */
#include "platform/ui/Window.h"

#include <algorithm>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewController.h"

namespace qv {

namespace {

// Holds weak references, so being listed doesn't keep a window alive; readers have to lock each
// entry and cope with null. The order of visible is the stacking order, with the topmost window
// last.
struct WindowList {
    std::vector<std::weak_ptr<Window>> visible;
    std::weak_ptr<Window> key;
};

WindowList& list() {
    static auto* l = new WindowList();  // never destroyed: lives until the process ends
    return *l;
}

}  // namespace

std::shared_ptr<Window> Touch::window() const { return window_.lock(); }
void Touch::setWindow(const std::shared_ptr<Window>& w) { window_ = w; }

// A null view means window coordinates, so the stored location is returned unconverted.
Point Touch::locationInView(const View* view) const { return view ? view->fromWindow(location_) : location_; }
Point Touch::previousLocationInView(const View* view) const { return view ? view->fromWindow(previous_) : previous_; }

Window::Window(const Rect& frame) : View(frame) {}
Window::Window() : Window(Screen::mainScreen().bounds()) {}
Window::~Window() = default;

void Window::makeKeyAndVisible() {
    setHidden(false);
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    auto& l = list();
    // Dropping the window's old entry before appending it raises a window that is already listed
    // instead of listing it twice. Expired entries are swept out in the same pass.
    l.visible.erase(std::remove_if(l.visible.begin(), l.visible.end(),
                                   [&](const auto& w) { return w.expired() || w.lock() == self; }),
                    l.visible.end());
    l.visible.push_back(self);
    makeKeyWindow();
}

void Window::makeKeyWindow() { list().key = std::static_pointer_cast<Window>(shared_from_this()); }

bool Window::isKeyWindow() const { return list().key.lock().get() == this; }

std::shared_ptr<Window> Window::keyWindow() { return list().key.lock(); }

std::vector<std::shared_ptr<Window>> Window::windows() {
    std::vector<std::shared_ptr<Window>> out;
    for (const auto& w : list().visible)
        if (auto s = w.lock()) out.push_back(s);
    return out;
}

// Setting the current controller again does nothing, and null just removes the old one. The old
// view is detached only if it was loaded, since asking for it otherwise could create it merely to
// discard it.
void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (root_ == controller) return;
    if (root_) {
        if (root_->isViewLoaded()) root_->view()->removeFromSuperview();
        root_->endAppearanceAfterRemoval();
    }
    root_ = std::move(controller);
    if (!root_) return;
    auto v = root_->view();
    v->setFrame(bounds());
    v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    // The appearance calls bracket the insertion, so the controller's transition is open while its
    // view joins the tree. Index 0 puts that view beneath the window's other subviews.
    root_->beginAppearanceTransition(true, false);
    insertSubview(v, 0);
    root_->endAppearanceTransition();
}

// Each pass goes one level deeper, and a presented controller wins over a container's own child.
// With a tab controller whose selected tab is a navigation controller, the walk goes tab,
// navigation, then its top controller, and on to anything that one presents. An empty container is
// itself the answer; without a root the result is null.
std::shared_ptr<ViewController> Window::topViewController() const {
    auto c = root_;
    while (c) {
        if (auto p = c->presentedViewController()) {
            c = p;
        } else if (auto nav = std::dynamic_pointer_cast<NavigationController>(c); nav && nav->topViewController()) {
            c = nav->topViewController();
        } else if (auto tab = std::dynamic_pointer_cast<TabBarController>(c); tab && tab->selectedViewController()) {
            c = tab->selectedViewController();
        } else {
            break;
        }
    }
    return c;
}

void Window::layoutSubviews() {
    if (root_ && root_->isViewLoaded()) root_->view()->setFrame(bounds());
}

void Window::sendTouches(TouchPhase phase, const TouchSet& touches, double timestamp) {
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    // Pending layout is applied first so that hit testing works on current frames.
    layoutIfNeeded();
    if (phase == TouchPhase::Began) {
        for (const auto& t : touches) {
            t->setWindow(self);
            t->setPhase(TouchPhase::Began);
            t->setTimestamp(timestamp);
            // A host that already chose the view (two fingers that stand
            // for the mouse pointer) keeps it; any other touch is hit-tested.
            auto hit = t->view();
            // A preset view counts only while it is in this window; otherwise the touch is
            // hit-tested afresh.
            if (!hit || hit->window().get() != this) hit = hitTest(t->windowLocation(), nullptr);
            t->setView(hit);
            t->recognizers.clear();
            // Recognizers are gathered from the hit view up through its ancestors, so those of the
            // deepest view come first. Disabled ones, and those whose delegate declines the touch,
            // stay out for the touch's whole life.
            for (auto v = hit; v; v = v->superview()) {
                for (const auto& r : v->gestureRecognizers()) {
                    if (!r->isEnabled()) continue;
                    if (auto d = r->delegate(); d && !d->shouldReceiveTouch(*r, *t)) continue;
                    t->recognizers.push_back(r);
                }
            }
            active_.push_back(t);
        }
    } else {
        for (const auto& t : touches) {
            t->setPhase(phase);
            t->setTimestamp(timestamp);
        }
    }
    // Ended and cancelled touches leave active_ only at the bottom of this method, so the event
    // still includes them during delivery.
    Event event{timestamp, active_};

    // Recognizers first, each with the touches it watches.
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
    for (const auto& t : touches)
        for (const auto& w : t->recognizers)
            if (auto r = w.lock(); r && std::find(recognizers.begin(), recognizers.end(), r) == recognizers.end())
                recognizers.push_back(r);
    for (const auto& r : recognizers) {
        TouchSet mine;
        for (const auto& t : touches)
            for (const auto& w : t->recognizers)
                if (w.lock() == r) mine.push_back(t);
        r->deliver(phase, mine, event);
    }

    // Then the views, grouped by the view each touch began in.
    std::vector<std::shared_ptr<View>> views;
    // Cancellation is read after the recognizers have run, so a touch marked during their delivery
    // no longer reaches its view. It is checked again for each view because an earlier view's
    // handler may change it, which can leave mine empty.
    for (const auto& t : touches)
        if (auto v = t->view(); v && !t->deliveryCancelled && std::find(views.begin(), views.end(), v) == views.end())
            views.push_back(v);
    for (const auto& v : views) {
        TouchSet mine;
        for (const auto& t : touches)
            if (t->view() == v && !t->deliveryCancelled) mine.push_back(t);
        if (mine.empty()) continue;
        switch (phase) {
            case TouchPhase::Began: v->touchesBegan(mine, event); break;
            case TouchPhase::Moved:
            case TouchPhase::Stationary: v->touchesMoved(mine, event); break;
            case TouchPhase::Ended: v->touchesEnded(mine, event); break;
            case TouchPhase::Cancelled: v->touchesCancelled(mine, event); break;
        }
    }

    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        for (const auto& t : touches) {
            t->endDelivered = true;
            active_.erase(std::remove(active_.begin(), active_.end(), t), active_.end());
        }
        // Resetting waits until the window's last active touch is gone, and passes over a
        // recognizer that still counts touches.
        if (active_.empty())
            for (const auto& r : recognizers)
                if (r->numberOfTouches() == 0) r->resetIfDone();
    }
}

// Clips to the window first: in a 320 by 480 window, a rectangle at x 300 that is 50 wide keeps
// only 20 of its width, and one wholly outside is dropped. A rectangle already covered by an entry
// adds nothing, and one that covers an entry takes its place.
void Window::addDamage(const Rect& rect) {
    Rect whole{0, 0, bounds().width(), bounds().height()};
    Rect r = rect.standardized().intersection(whole);
    if (r.isEmpty()) return;
    for (auto& d : damage_) {
        if (d.intersection(r) == r) return;
        if (r.intersection(d) == d) {
            d = r;
            return;
        }
    }
    damage_.push_back(r);
    // Past a few rectangles, drawing their bounding box costs less than
    // walking the tree for each.
    constexpr size_t kMaxRects = 16;
    // The 17th rectangle triggers the merge, which leaves a single entry.
    if (damage_.size() > kMaxRects) {
        Rect all = damage_.front();
        for (const auto& d : damage_) all = all.unionWith(d);
        damage_.assign(1, all);
    }
}

std::vector<Rect> Window::takeDamage() {
    std::vector<Rect> taken;
    // Swapping empties damage_, so changes made from here on collect for the next draw.
    taken.swap(damage_);
    return taken;
}

}  // namespace qv
