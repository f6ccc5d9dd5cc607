/*
 * Counts fingers down and finished taps, and sets Ended once enough taps are done, or Failed on
 * too many fingers, a stray touch or a late next tap. The counts last from tap to tap until
 * reset() clears them.
 */
#include "platform/ui/TapGestureRecognizer.h"

#include <cmath>

namespace qv {

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
    down_ += static_cast<int>(touches.size());
    if (down_ > numberOfTouchesRequired) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    if (taps_ == 0) start_ = touches.front()->windowLocation();
    else if (std::hypot(touches.front()->windowLocation().x - start_.x,
                        touches.front()->windowLocation().y - start_.y) > kAllowableMovement * 4)
        setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
    for (const auto& t : touches) {
        Point p = t->windowLocation();
        if (std::hypot(p.x - start_.x, p.y - start_.y) > kAllowableMovement) {
            setState(GestureRecognizerState::Failed);
            return;
        }
    }
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    // The lift point is checked as a last move, so a touch ending too far away fails before it
    // counts as a tap.
    touchesMoved(touches, event);
    if (state() != GestureRecognizerState::Possible) return;
    down_ -= static_cast<int>(touches.size());
    if (down_ > 0) return;
    ++taps_;
    if (taps_ >= numberOfTapsRequired) {
        setState(GestureRecognizerState::Ended);
        return;
    }
    int seen = taps_;
    // A new touch makes down_ nonzero and a further tap raises taps_; either leaves this timer
    // without effect.
    after(kTapInterval, [this, seen] {
        if (state() == GestureRecognizerState::Possible && taps_ == seen && down_ == 0)
            setState(GestureRecognizerState::Failed);
    });
}

void TapGestureRecognizer::reset() {
    GestureRecognizer::reset();
    taps_ = 0;
    down_ = 0;
}

}  // namespace qv
