/*
 * Measures the distance between the first two tracked touches and turns it into a scale and a rate
 * of change. The start distance is taken when the count of touches is two, and moves update the
 * public fields before the state changes, so handlers read current values.
 */
#include "platform/ui/PinchGestureRecognizer.h"

#include <cmath>

namespace qv {

double PinchGestureRecognizer::distance() const {
    const auto& t = trackedTouches();
    if (t.size() < 2) return 0;
    Point a = t[0]->windowLocation(), b = t[1]->windowLocation();
    return std::hypot(a.x - b.x, a.y - b.y);
}

void PinchGestureRecognizer::touchesBegan(const TouchSet&, const Event& event) {
    if (numberOfTouches() == 2) {
        startDistance_ = distance();
        lastTime_ = event.timestamp;
    }
}

void PinchGestureRecognizer::touchesMoved(const TouchSet&, const Event& event) {
    // Also keeps two fingers that landed on the same point from causing a division by zero.
    if (numberOfTouches() < 2 || startDistance_ <= 0) return;
    double s = distance() / startDistance_;
    double dt = event.timestamp - lastTime_;
    // Must come before scale is overwritten. A change from 1.0 to 1.1 in 0.05 seconds is a
    // velocity of 2.
    if (dt > 0) velocity = (s - scale) / dt;
    lastTime_ = event.timestamp;
    scale = s;
    if (state() == GestureRecognizerState::Possible) {
        // Fingers that start 100 apart must reach 110 or 90, so scale is already about 1.1 or 0.9
        // at the start.
        if (std::fabs(distance() - startDistance_) >= 10) setState(GestureRecognizerState::Began);
    } else if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
        setState(GestureRecognizerState::Changed);
    }
}

// One lifted finger is enough to end the pinch, whatever the other one does.
void PinchGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed)
        setState(GestureRecognizerState::Ended);
    else if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
}

void PinchGestureRecognizer::reset() {
    GestureRecognizer::reset();
    scale = 1;
    velocity = 0;
    startDistance_ = 0;
}

}  // namespace qv
