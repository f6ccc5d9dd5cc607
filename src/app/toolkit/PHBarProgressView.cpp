/*
 * Draws a flat progress bar at a fixed place in the view, with a label below it. Setting the
 * progress rewrites the label and asks for a redraw; drawRect then paints the full track and lays
 * the done part, computed by doneRect, over it.
 */
#include "app/toolkit/PHBarProgressView.h"

#include <cstdio>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"

namespace qv {

namespace {
// In view points, independent of the frame: at the default width of 168 the bar has 19 points free
// on both sides.
constexpr double kBarLeft = 19, kBarTop = 27.5, kBarWidth = 130, kBarBottom = 40.5;
}

PHBarProgressView::PHBarProgressView() : PHBarProgressView(Rect{0, 0, 168, 90}) {}

PHBarProgressView::PHBarProgressView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clearColor());
    setOpaque(false);
    textLable_ = std::make_shared<Label>(Rect{0, 55, frame.width(), 20});
    textLable_->setFont(Font::systemFont(13));
    textLable_->setTextColor(Color::whiteColor());
    textLable_->setBackgroundColor(Color::clearColor());
    textLable_->setTextAlignment(TextAlignment::Center);
    addSubview(textLable_);
}

void PHBarProgressView::setProgress(float progress) {
    progress_ = progress;
    char text[64];
    // The cast cuts off the fraction, so 0.999 reads 99%.
    std::snprintf(text, sizeof text, "正在处理... %d%%", static_cast<int>(progress * 100));
    textLable_->setText(text);
    setNeedsDisplay();
}

void PHBarProgressView::setProgress(float progress, const std::string& text) {
    // This call writes the percentage line, so the caller's text has to be set after it or it
    // would be overwritten.
    setProgress(progress);
    textLable_->setText(text);
}

void PHBarProgressView::setLineColor(const Color& c) {
    lineColor_ = c;
    setNeedsDisplay();
}
void PHBarProgressView::setProgressColor(const Color& c) {
    progressColor_ = c;
    setNeedsDisplay();
}
void PHBarProgressView::setProgressRemainingColor(const Color& c) {
    progressRemainingColor_ = c;
    setNeedsDisplay();
}

Rect PHBarProgressView::doneRect() const {
    // Progress 0.5 puts the right edge at 19 + 65 = 84, a width of 65. The value is used as given,
    // so the fill matches the track for 0 to 1.
    const float right = static_cast<float>(kBarLeft) + static_cast<float>(kBarWidth) * progress_;
    return {kBarLeft, kBarTop, static_cast<double>(right) - kBarLeft, kBarBottom - kBarTop};
}

void PHBarProgressView::drawRect(GraphicsContext& context, const Rect&) {
    context.setLineWidth(1);
    context.setStrokeColor(lineColor_);
    context.setFillColor(progressRemainingColor_);
    context.fillRect({kBarLeft, kBarTop, kBarWidth, kBarBottom - kBarTop});
    context.setFillColor(progressColor_);
    context.fillRect(doneRect());
}

}  // namespace qv
