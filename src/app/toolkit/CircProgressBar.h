#pragma once
// A circular pie-slice progress view with the percentage in its middle: a
// ring of the done colour from twelve o'clock round, the rest in the other
// colour, over a black disc.
#include <memory>

#include "platform/ui/View.h"

namespace qv {

class Label;

class CircProgressBar : public View {
public:
    explicit CircProgressBar(const Rect& frame = {});
    std::string className() const override { return "CircProgressBar"; }

    // Progress as a fraction 0..1: the label shows it rounded ("46%").
    void updateProgressWithNum(float fraction);
    double progressTotal() const { return progressTotal_; }
    double progressCurrent() const { return progressCurrent_; }
    // Sets the value only: no label change, no redraw.
    void setProgressCurrent(double value) {
        progressCurrent_ = value;
        setNeedsDisplay();
    }
    const Color& completedColor() const { return completedColor_; }
    void setCompletedColor(const Color& c);
    const Color& incompletedColor() const { return incompletedColor_; }
    void setIncompletedColor(const Color& c);
    double thickness() const { return thickness_; }
    void setThickness(double t);
    const std::shared_ptr<Label>& label() const { return label_; }

    void drawSlices(GraphicsContext& context, double slices, double completed, double radius, Point center) const;
    // The square of the black middle disc.
    Rect middleDiscRect() const;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }

private:
    void internalInit();
    double progressTotal_ = 1;
    double progressCurrent_ = 0;
    Color completedColor_ = Color::whiteColor();
    Color incompletedColor_ = Color::blackColor();
    double thickness_ = 5;
    std::shared_ptr<Label> label_;
};

}  // namespace qv
