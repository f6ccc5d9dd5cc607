/*
 * Moves a recognizer through its states from the touches given to deliver, and settles which of
 * several competing recognizers wins. deliver records the touches and calls the handlers that
 * subclasses override; these call setState, which asks the delegate, the touched views and the
 * failure requirements. apply then stores the state, stops competitors, cancels the touches in
 * their views and runs the actions. A recognizer that has to wait is deferred until othersResolved
 * takes it up again. reset returns it to Possible and raises a generation number that makes work
 * queued earlier void.
 */
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>

#include "platform/base/RunLoop.h"
#include "platform/ui/View.h"

namespace qv {

namespace {

bool terminal(GestureRecognizerState s) {
    return s == GestureRecognizerState::Ended || s == GestureRecognizerState::Cancelled ||
           s == GestureRecognizerState::Failed;
}

// Cancelled is left out: a recognizer waiting on one that was cancelled may go ahead, as if that
// one had failed.
bool recognized(GestureRecognizerState s) {
    return s == GestureRecognizerState::Began || s == GestureRecognizerState::Changed ||
           s == GestureRecognizerState::Ended;
}

}  // namespace

GestureRecognizer::GestureRecognizer(Action action) {
    if (action) actions_.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer() = default;

std::shared_ptr<View> GestureRecognizer::view() const { return view_ ? view_->weak_from_this().lock() : nullptr; }

void GestureRecognizer::addAction(Action action) {
    if (action) actions_.push_back(std::move(action));
}

void GestureRecognizer::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled && state_ != GestureRecognizerState::Possible) {
        // A gesture under way reports Cancelled to its actions before the reset. The new
        // generation then voids any reset that apply has posted.
        if (state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed)
            apply(GestureRecognizerState::Cancelled);
        reset();
    }
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
    if (!other || other.get() == this) return;
    mustFail_.push_back(other);
    // Needs this recognizer to be owned by a shared_ptr already. In a constructor weak_from_this
    // is empty, and the other one could not wake it.
    other->waitingOnMe_.push_back(weak_from_this());
}

Point GestureRecognizer::locationInView(const View* view) const {
    if (touches_.empty()) {
        // lastLocation_ is in the attached view's coordinates, so it goes through the window to
        // reach the asked view. A null view gives window coordinates.
        Point w = view_ ? view_->toWindow(lastLocation_) : lastLocation_;
        return view ? view->fromWindow(w) : w;
    }
    double x = 0, y = 0;
    for (const auto& t : touches_) {
        Point p = t->locationInView(view);
        x += p.x;
        y += p.y;
    }
    // Touches at (10, 20) and (30, 40) give (20, 30).
    return {x / touches_.size(), y / touches_.size()};
}

void GestureRecognizer::deliver(TouchPhase phase, const TouchSet& touches, const Event& event) {
    bool ending = phase == TouchPhase::Ended || phase == TouchPhase::Cancelled;
    if (!enabled_ || terminal(state_) || deferred_) {
        // Still forget the touches, so the recognizer resets when they are gone.
        if (ending)
            for (const auto& t : touches)
                touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
        return;
    }
    // A handler can run actions that drop the last owner, and the touches are still updated
    // afterwards.
    auto keep = shared_from_this();
    switch (phase) {
        case TouchPhase::Began:
            engaged_ = true;
            for (const auto& t : touches) {
                touches_.push_back(t);
                // seen_ keeps lifted touches until the reset, because apply and stopCompetitors
                // need all touches of the gesture; touches_ holds those still down.
                seen_.push_back(t);
            }
            touchesBegan(touches, event);
            break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary: touchesMoved(touches, event); break;
        case TouchPhase::Ended:
        case TouchPhase::Cancelled:
            // The handler runs before the touches are removed, so it and the actions still see
            // them in locationInView and numberOfTouches.
            if (phase == TouchPhase::Ended) touchesEnded(touches, event);
            else touchesCancelled(touches, event);
            if (!touches.empty()) {
                lastLocation_ = view_ ? touches.front()->locationInView(view_) : touches.front()->windowLocation();
            }
            for (const auto& t : touches)
                touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
            break;
    }
}

void GestureRecognizer::touchesBegan(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesMoved(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesEnded(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
    if (state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed)
        setState(GestureRecognizerState::Cancelled);
    else if (state_ == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
}

void GestureRecognizer::reset() {
    state_ = GestureRecognizerState::Possible;
    deferred_ = false;
    engaged_ = false;
    touches_.clear();
    seen_.clear();
    // An override of reset has to call this one, or work queued by after would run into the next
    // gesture.
    ++generation_;
}

void GestureRecognizer::resetIfDone() {
    if (terminal(state_)) reset();
}

void GestureRecognizer::after(double seconds, std::function<void()> work) {
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    unsigned gen = generation_;
    dispatchAfter(seconds, [weak, gen, work = std::move(work)] {
        auto self = weak.lock();
        if (self && self->generation_ == gen) work();
    });
}

bool GestureRecognizer::blockedByFailureRequirement() const {
    for (const auto& w : mustFail_) {
        auto other = w.lock();
        // A recognizer that got no touch in this gesture stays Possible and would block for good,
        // so only engaged ones count.
        if (other && other->enabled_ && other->engaged_ && other->state_ == GestureRecognizerState::Possible)
            return true;
    }
    return false;
}

void GestureRecognizer::setState(GestureRecognizerState s) {
    // Changed may repeat, so each move can run the actions; other repeats are dropped.
    if (s == state_ && s != GestureRecognizerState::Changed) return;
    if (state_ == GestureRecognizerState::Possible &&
        (s == GestureRecognizerState::Began || s == GestureRecognizerState::Ended)) {
        View* self = view_;
        bool allowed = true;
        if (auto d = delegate_.lock()) allowed = d->gestureRecognizerShouldBegin(*this);
        // The views under the touches can refuse too, as Control does for single taps. The
        // recognizer's own view is not asked here.
        for (const auto& t : seen_) {
            auto v = t->view();
            if (allowed && v && v.get() != self && !v->gestureRecognizerShouldBegin(*this)) allowed = false;
        }
        if (!allowed) {
            apply(GestureRecognizerState::Failed);
            return;
        }
        for (const auto& w : mustFail_) {
            auto other = w.lock();
            if (other && recognized(other->state_)) {
                apply(GestureRecognizerState::Failed);
                return;
            }
        }
        // A single tap that requires a double tap to fail stops here on its first tap: state_
        // stays Possible and Ended is kept in deferredState_. When the double tap fails, its apply
        // calls othersResolved, which applies Ended.
        if (blockedByFailureRequirement()) {
            deferred_ = true;
            deferredState_ = s;
            return;
        }
    }
    apply(s);
}

void GestureRecognizer::apply(GestureRecognizerState s) {
    auto keep = shared_from_this();
    GestureRecognizerState old = state_;
    // Stored before competitors, views and actions are called, since they may read the state.
    state_ = s;
    if (old == GestureRecognizerState::Possible && recognized(s)) {
        stopCompetitors();
        if (cancelsTouches_) {
            for (const auto& t : seen_) {
                if (t->deliveryCancelled || t->endDelivered) continue;
                // Set before the call, so a second recognizer that follows the same touch does not
                // cancel it in the view again.
                t->deliveryCancelled = true;
                if (auto v = t->view()) v->touchesCancelled({t}, Event{t->timestamp(), {t}});
            }
        }
    }
    if (s != GestureRecognizerState::Possible && s != GestureRecognizerState::Failed) fireActions();
    if (terminal(s)) {
        // Copied, because a woken recognizer may run actions that add further requirements to the
        // list.
        auto waiting = waitingOnMe_;
        for (const auto& w : waiting)
            if (auto r = w.lock()) r->othersResolved();
        // Applies when the state settles after the last touch has gone, for instance from a timer.
        // The reset is posted, not made here, so code still on the stack can read the final state.
        if (touches_.empty()) {
            std::weak_ptr<GestureRecognizer> weak = keep;
            unsigned gen = generation_;
            RunLoop::main().post([weak, gen] {
                auto self = weak.lock();
                if (self && self->generation_ == gen) self->resetIfDone();
            });
        }
    }
}

void GestureRecognizer::othersResolved() {
    if (!deferred_) return;
    for (const auto& w : mustFail_) {
        auto other = w.lock();
        if (other && recognized(other->state_)) {
            deferred_ = false;
            apply(GestureRecognizerState::Failed);
            return;
        }
    }
    if (blockedByFailureRequirement()) return;
    // Cleared first, so a nested call of othersResolved during apply returns at once.
    deferred_ = false;
    apply(deferredState_);
}

void GestureRecognizer::fireActions() {
    auto copy = actions_;
    for (auto& a : copy) a(*this);
}

void GestureRecognizer::stopCompetitors() {
    // Gathered before any is failed, as failing one can run actions that change the touches'
    // lists. A recognizer that follows two touches is taken once.
    std::vector<std::shared_ptr<GestureRecognizer>> others;
    for (const auto& t : seen_)
        for (const auto& w : t->recognizers)
            if (auto r = w.lock(); r && r.get() != this && std::find(others.begin(), others.end(), r) == others.end())
                others.push_back(r);
    for (auto& r : others) {
        // Those that have already recognized or finished are left as they are.
        if (r->state_ != GestureRecognizerState::Possible) continue;
        bool together = false;
        if (auto d = delegate_.lock()) together = d->shouldRecognizeSimultaneously(*this, *r);
        if (!together)
            if (auto d = r->delegate_.lock()) together = d->shouldRecognizeSimultaneously(*r, *this);
        if (together) continue;
        // Without this, a later othersResolved would revive the failed recognizer with its
        // deferred state.
        r->deferred_ = false;
        r->apply(GestureRecognizerState::Failed);
    }
}

}  // namespace qv
