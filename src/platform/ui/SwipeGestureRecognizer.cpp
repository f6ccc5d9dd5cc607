/*
 * Decides whether a touch has moved far, straight and fast enough to be a swipe. touchesBegan
 * records the start; moves and lifts then pass the current point to check, which ends the gesture
 * on a match, fails it when too late, and otherwise leaves it undecided.
 */
#include "platform/ui/SwipeGestureRecognizer.h"

#include <cmath>

namespace qv {

void SwipeGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    // Too few touches are no failure here; a further touchesBegan sets the start point and time
    // anew.
    if (static_cast<int>(numberOfTouches()) > numberOfTouchesRequired) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    start_ = touches.front()->windowLocation();
    startTime_ = event.timestamp;
}

bool SwipeGestureRecognizer::check(Point p, double t) {
    double dx = p.x - start_.x, dy = p.y - start_.y;
    if (t - startTime_ > kMaximumDuration) {
        setState(GestureRecognizerState::Failed);
        return false;
    }
    auto along = [&](unsigned dir) {
        switch (dir) {
            // A move of 60 across and 20 down passes, as 20 is under 30; 30 down does not. Upward
            // strokes have negative dy.
            case SwipeDirectionRight: return dx >= kMinimumDistance && std::fabs(dy) < dx / 2;
            case SwipeDirectionLeft: return -dx >= kMinimumDistance && std::fabs(dy) < -dx / 2;
            case SwipeDirectionUp: return -dy >= kMinimumDistance && std::fabs(dx) < -dy / 2;
            case SwipeDirectionDown: return dy >= kMinimumDistance && std::fabs(dx) < dy / 2;
        }
        return false;
    };
    // The directions exclude one another, so their order does not affect the result.
    for (unsigned d : {SwipeDirectionRight, SwipeDirectionLeft, SwipeDirectionUp, SwipeDirectionDown}) {
        if ((direction & d) && along(d)) {
            setState(GestureRecognizerState::Ended);
            return true;
        }
    }
    return false;
}

void SwipeGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    if (static_cast<int>(numberOfTouches()) == numberOfTouchesRequired)
        check(touches.front()->windowLocation(), event.timestamp);
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    if (state() != GestureRecognizerState::Possible) return;
    // check may already have failed a late stroke, so the state is read again before failing one
    // that merely matched no direction.
    if (!check(touches.front()->windowLocation(), event.timestamp) && state() == GestureRecognizerState::Possible)
        setState(GestureRecognizerState::Failed);
}

}  // namespace qv
