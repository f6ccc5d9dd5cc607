#include "app/capture/TKTouchDetector.h"

namespace qv {

void TKTouchDetector::touchesBegan(const TouchSet&, const Event& event) {
    touchedAt_ = event.timestamp;
    if (isEnabled()) setState(GestureRecognizerState::Began);
}

void TKTouchDetector::touchesEnded(const TouchSet&, const Event& event) {
    touchedAt_ = event.timestamp;
    if (isEnabled()) setState(GestureRecognizerState::Ended);
}

void TKTouchDetector::touchesCancelled(const TouchSet&, const Event& event) {
    // A touch the system takes away ends recording like a lifted finger.
    touchedAt_ = event.timestamp;
    if (isEnabled()) setState(GestureRecognizerState::Ended);
}

}  // namespace qv
