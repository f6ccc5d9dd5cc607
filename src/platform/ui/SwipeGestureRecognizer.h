#pragma once
// Recognizes a quick stroke in one of the allowed directions: at least 50
// points along it, less than half that across, within 0.5 s.
#include "platform/ui/GestureRecognizer.h"

namespace qv {

enum SwipeDirection : unsigned {
    SwipeDirectionRight = 1,
    SwipeDirectionLeft = 2,
    SwipeDirectionUp = 4,
    SwipeDirectionDown = 8,
};

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    unsigned direction = SwipeDirectionRight;
    int numberOfTouchesRequired = 1;
    static constexpr double kMinimumDistance = 50;
    static constexpr double kMaximumDuration = 0.5;

    std::string className() const override { return "SwipeGestureRecognizer"; }
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;

private:
    bool check(Point p, double t);
    Point start_;
    double startTime_ = 0;
};

}  // namespace qv
