/*
 * Turns touch counts, movement and a delay into the states of a long press. touchesBegan counts
 * fingers and starts the wait once the required number is down; moving too far or lifting during
 * the wait fails the gesture. down_ carries the count between calls until reset clears it for the
 * next press.
 */
#include "platform/ui/LongPressGestureRecognizer.h"

#include <cmath>

namespace qv {

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
    down_ += static_cast<int>(touches.size());
    if (down_ > numberOfTouchesRequired) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    start_ = touches.front()->windowLocation();
    if (down_ == numberOfTouchesRequired) {
        after(minimumPressDuration, [this] {
            // The fingers may have lifted or strayed during the wait, so both state and count are
            // checked again.
            if (state() == GestureRecognizerState::Possible && down_ == numberOfTouchesRequired)
                setState(GestureRecognizerState::Began);
        });
    }
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
    if (state() == GestureRecognizerState::Possible) {
        Point p = touches.front()->windowLocation();
        // A move of (6, 8) is exactly 10 and still passes the default limit. Once the press has
        // begun, distance no longer matters.
        if (std::hypot(p.x - start_.x, p.y - start_.y) > allowableMovement) setState(GestureRecognizerState::Failed);
        return;
    }
    if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed)
        setState(GestureRecognizerState::Changed);
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet& touches, const Event&) {
    down_ -= static_cast<int>(touches.size());
    if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed)
        setState(GestureRecognizerState::Ended);
    else if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
}

void LongPressGestureRecognizer::reset() {
    GestureRecognizer::reset();
    // start_ needs no clearing, as touchesBegan sets it before a new wait starts.
    down_ = 0;
}

}  // namespace qv
