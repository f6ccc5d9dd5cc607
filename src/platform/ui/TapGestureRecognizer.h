#pragma once
// Recognizes a number of quick taps at one place: each touch ends within
// 10 points of where it began, and each next tap begins within 0.35 s of
// the last one's end.
#include "platform/ui/GestureRecognizer.h"

namespace qv {

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;
    static constexpr double kTapInterval = 0.35;
    static constexpr double kAllowableMovement = 10;

    std::string className() const override { return "TapGestureRecognizer"; }
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    int taps_ = 0;
    int down_ = 0;
    Point start_;
};

}  // namespace qv
