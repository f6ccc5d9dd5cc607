/*
 * Follows a drag in window coordinates and converts to a view's coordinates only when asked.
 * Translation is the distance from start_ to the present point, velocity comes from the last two
 * move events, and down_ counts the fingers that decide when the drag may begin, fail or end.
 */
#include "platform/ui/PanGestureRecognizer.h"

#include <cmath>

#include "platform/ui/View.h"

namespace qv {

Point PanGestureRecognizer::current() const { return locationInView(nullptr); }

Point PanGestureRecognizer::translationInView(const View* view) const {
    // Once no touch is tracked, last_ stands in, so the translation can still be read after the
    // finger lifts.
    Point now = trackedTouches().empty() ? last_ : current();
    if (!view) return {now.x - start_.x, now.y - start_.y};
    Point a = view->fromWindow(start_), b = view->fromWindow(now);
    return {b.x - a.x, b.y - a.y};
}

// Moves the start point rather than storing an offset. Setting zero at x = 120 makes 120 the
// start, and a move to 125 then reads as 5.
void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
    Point now = trackedTouches().empty() ? last_ : current();
    if (view) {
        Point v = view->fromWindow(now);
        start_ = view->toWindow({v.x - translation.x, v.y - translation.y});
    } else {
        start_ = {now.x - translation.x, now.y - translation.y};
    }
}

Point PanGestureRecognizer::velocityInView(const View* view) const {
    if (!view) return velocity_;
    // A velocity is a difference, not a position, so the converted origin is subtracted to cancel
    // the view's own offset.
    Point a = view->fromWindow({0, 0}), b = view->fromWindow(velocity_);
    return {b.x - a.x, b.y - a.y};
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    down_ += static_cast<int>(touches.size());
    if (down_ > maximumNumberOfTouches) {
        // One finger too many fails a drag that has not begun and ends one that has.
        setState(state() == GestureRecognizerState::Possible ? GestureRecognizerState::Failed
                                                             : GestureRecognizerState::Ended);
        return;
    }
    // Each further finger restarts the translation from zero, even in the middle of a drag.
    start_ = last_ = current();
    lastTime_ = event.timestamp;
}

void PanGestureRecognizer::touchesMoved(const TouchSet&, const Event& event) {
    Point now = current();
    double dt = event.timestamp - lastTime_;
    // Two events with the same timestamp keep the former velocity instead of dividing by zero. Six
    // points in 0.02 seconds give 300.
    if (dt > 0) velocity_ = {(now.x - last_.x) / dt, (now.y - last_.y) / dt};
    last_ = now;
    lastTime_ = event.timestamp;
    if (state() == GestureRecognizerState::Possible) {
        // The distance is measured in a straight line: 6 across and 8 down make 10 and are enough.
        // start_ stays put, so the first translation reported includes those points.
        if (down_ >= minimumNumberOfTouches && std::hypot(now.x - start_.x, now.y - start_.y) >= kHysteresis)
            setState(GestureRecognizerState::Began);
    } else if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
        setState(GestureRecognizerState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, const Event&) {
    down_ -= static_cast<int>(touches.size());
    if (!touches.empty()) last_ = touches.front()->windowLocation();
    // The drag goes on until the last finger has lifted.
    if (down_ > 0) return;
    if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed)
        setState(GestureRecognizerState::Ended);
    else if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
}

void PanGestureRecognizer::reset() {
    GestureRecognizer::reset();
    down_ = 0;
    velocity_ = {};
}

}  // namespace qv
