/*
 * Draws progress as two pie slices with a black disc over their middle, so that only a ring stays
 * visible, and shows the percentage in a label on top. updateProgressWithNum stores the fraction,
 * rewrites the label and asks for a redraw; drawRect later reads the stored values. The colour and
 * thickness setters also just store and request a redraw.
 */
#include "app/toolkit/CircProgressBar.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace qv {

CircProgressBar::CircProgressBar(const Rect& frame) : View(frame) {
    if (auto pattern = Image::named("list_loading_bg")) setBackgroundColor(Color::patternImage(pattern));
    setAlpha(0.6);
    internalInit();
}

void CircProgressBar::internalInit() {
    progressTotal_ = 1;
    progressCurrent_ = 0;
    completedColor_ = Color::whiteColor();
    incompletedColor_ = Color::blackColor();
    thickness_ = 5;
    // The label covers the whole view as it is at construction, which centres the text over the
    // disc.
    label_ = std::make_shared<Label>(Rect{0, 0, bounds().width(), bounds().height()});
    label_->setBackgroundColor(Color::clearColor());
    label_->setFont(Font::systemFont(11));
    label_->setTextColor(Color::whiteColor());
    label_->setTextAlignment(TextAlignment::Center);
    label_->setNumberOfLines(1);
    label_->setText("0%");
    addSubview(label_);
}

void CircProgressBar::updateProgressWithNum(float fraction) {
    progressCurrent_ = fraction;
    char text[32];
    // Rounds to a whole percent, so 0.456 becomes "46%". snprintf cuts off any text too long for
    // the buffer.
    std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(fraction) * 100);
    label_->setText(text);
    setNeedsDisplay();
}

void CircProgressBar::setCompletedColor(const Color& c) {
    completedColor_ = c;
    setNeedsDisplay();
}
void CircProgressBar::setIncompletedColor(const Color& c) {
    incompletedColor_ = c;
    setNeedsDisplay();
}
void CircProgressBar::setThickness(double t) {
    thickness_ = t;
    setNeedsDisplay();
}

void CircProgressBar::drawSlices(GraphicsContext& context, double slices, double completed, double radius,
                                 Point center) const {
    // The angle where the two slices meet, measured from twelve o'clock at -pi/2. With slices 1
    // and completed 0.25 it is pi/2 - pi/2 = 0, which is three o'clock.
    const double a = 2 * std::numbers::pi / slices * completed - std::numbers::pi / 2;
    context.setFillColor(completedColor_);
    context.beginPath();
    context.moveTo(center);
    context.addArc(center, radius, -std::numbers::pi / 2, a, true);
    context.closePath();
    context.fillPath();
    context.setFillColor(incompletedColor_);
    context.beginPath();
    context.moveTo(center);
    context.addArc(center, radius, a, -std::numbers::pi / 2 + 2 * std::numbers::pi, true);
    context.closePath();
    context.fillPath();
}

Rect CircProgressBar::middleDiscRect() const {
    const double w = bounds().width(), h = bounds().height();
    // The thickness comes off the diameter, not the radius. A 40 by 40 view with thickness 5 gives
    // n = 35 and k = 17, so the disc starts at 20 - 17 = 3 and ends at 38, leaving a ring 2 to 3
    // points wide.
    const long n = static_cast<long>(std::trunc(std::trunc(w - thickness_)));
    const long k = n / 2;
    return {w / 2 - static_cast<double>(k), h / 2 - static_cast<double>(k), static_cast<double>(n),
            static_cast<double>(n)};
}

void CircProgressBar::drawRect(GraphicsContext& context, const Rect&) {
    // drawSlices divides by the total, so a total of zero or less draws nothing.
    if (progressTotal_ <= 0) return;
    const double w = bounds().width(), h = bounds().height();
    drawSlices(context, progressTotal_, progressCurrent_, w / 2, {w / 2, h / 2});
    // The disc must come after the slices, or they would cover it and show as a full pie.
    context.setFillColor(Color::blackColor());
    context.fillEllipse(middleDiscRect());
}

}  // namespace qv
