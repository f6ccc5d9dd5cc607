#include "app/capture/TKTouchDetector.h"

namespace qv {

void TKTouchDetector::touchesBegan(const TouchSet&, const Event&) {
    if (isEnabled()) setState(GestureRecognizerState::Began);
}

void TKTouchDetector::touchesEnded(const TouchSet&, const Event&) {
    if (isEnabled()) setState(GestureRecognizerState::Ended);
}

void TKTouchDetector::touchesCancelled(const TouchSet&, const Event&) {
    // A touch the system takes away ends recording like a lifted finger.
    if (isEnabled()) setState(GestureRecognizerState::Ended);
}

}  // namespace qv
