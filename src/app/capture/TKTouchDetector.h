#pragma once
// The hold-to-record gesture: a finger coming down begins it, lifting the
// finger or the system cancelling the touch ends it.
#include "platform/ui/GestureRecognizer.h"

namespace qv {

class TKTouchDetector : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    std::string className() const override { return "TKTouchDetector"; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

    // The run loop's time of the touch that began or ended the gesture last:
    // when the finger came down or lifted, however late it is handled.
    double touchedAt() const { return touchedAt_; }

private:
    double touchedAt_ = 0;
};

}  // namespace qv
