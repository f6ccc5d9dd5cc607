#pragma once
// Recognizes a dragging finger: Began once it moved 10 points, Changed on
// each move, Ended when it lifts. Translation and velocity are in the
// coordinates of a given view.
#include "platform/ui/GestureRecognizer.h"

namespace qv {

class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int minimumNumberOfTouches = 1;
    int maximumNumberOfTouches = 10;
    static constexpr double kHysteresis = 10;

    std::string className() const override { return "PanGestureRecognizer"; }
    Point translationInView(const View* view) const;
    void setTranslation(Point translation, const View* view);
    // Points per second over the last move.
    Point velocityInView(const View* view) const;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    Point current() const;
    Point start_;  // window coordinates
    Point last_;
    double lastTime_ = 0;
    Point velocity_;  // window points per second
    int down_ = 0;
};

}  // namespace qv
