#pragma once
// Recognizes two fingers moving apart or together; scale is the distance
// between them over the distance when the second finger came down.
#include "platform/ui/GestureRecognizer.h"

namespace qv {

class PinchGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double scale = 1;
    double velocity = 0;

    std::string className() const override { return "PinchGestureRecognizer"; }
    // Whether a pinch here would do something now. A host that turns the
    // mouse into a pinch asks before it puts two fingers down.
    virtual bool canBeginPinch() const { return isEnabled(); }
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    double distance() const;
    double startDistance_ = 0;
    double lastTime_ = 0;
};

}  // namespace qv
