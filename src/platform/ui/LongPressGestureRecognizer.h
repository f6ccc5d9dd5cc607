#pragma once
// Recognizes a touch held still for a minimum time: Began when the time is
// reached, Changed on moves, Ended when the finger lifts.
#include "platform/ui/GestureRecognizer.h"

namespace qv {

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double minimumPressDuration = 0.5;
    double allowableMovement = 10;
    int numberOfTouchesRequired = 1;

    std::string className() const override { return "LongPressGestureRecognizer"; }
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    Point start_;
    int down_ = 0;
};

}  // namespace qv
