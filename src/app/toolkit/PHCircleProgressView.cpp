/*
 * Draws a round glass whose fill level follows the progress, with the percentage on top and a
 * fixed caption label underneath. setProgress stores the value and asks for a redraw; drawRect and
 * fillHeight both derive the level from the same half angle, so the reported height agrees with
 * the drawn one.
 */
#include "app/toolkit/PHCircleProgressView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

namespace qv {

namespace {

// The half angle of the filled segment; progress outside 0..1 is held at
// the nearest end so the arc stays defined.
double halfAngle(float progress) {
    const float p = std::clamp(progress, 0.0f, 1.0f);
    // The angle from the lowest point of the circle to where the level meets its edge: 0 for an
    // empty glass, acos(0.5) = 60 degrees at 0.25, 90 degrees at 0.5 and 180 degrees when full.
    return static_cast<double>(std::acos((50.0f - 100.0f * p) / 50.0f));
}
}  // namespace

PHCircleProgressView::PHCircleProgressView() : PHCircleProgressView(Rect{0, 0, 52, 80}) {}

PHCircleProgressView::PHCircleProgressView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clearColor());
    setOpaque(false);
    textLable_ = std::make_shared<Label>(Rect{0, 55, 52, 20});
    textLable_->setFont(Font::systemFont(14));
    textLable_->setTextColor(Color::whiteColor());
    textLable_->setBackgroundColor(Color::clearColor());
    textLable_->setTextAlignment(TextAlignment::Center);
    textLable_->setText("处理中...");
    addSubview(textLable_);
}

void PHCircleProgressView::setProgress(float progress) {
    progress_ = progress;
    setNeedsDisplay();
}

void PHCircleProgressView::setProgressTintColor(std::optional<Color> c) {
    progressTint_ = std::move(c);
    setNeedsDisplay();
}
void PHCircleProgressView::setBackgroundTintColor(std::optional<Color> c) {
    backgroundTint_ = std::move(c);
    setNeedsDisplay();
}

// Works out to 50 times the held progress: at 0.25 the cosine is 0.5 and the height 12.5.
double PHCircleProgressView::fillHeight() const { return 25 * (1 - std::cos(halfAngle(progress_))); }

void PHCircleProgressView::drawRect(GraphicsContext& context, const Rect& rect) {
    const double x = rect.x(), y = rect.y();
    const double t = halfAngle(progress_);
    context.setFillColor(Color::whiteColor().withAlpha(0.2));
    context.setLineWidth(1);
    if (t > 0) {
        context.beginPath();
        // Centred on pi/2, the bottom of the circle as y grows downwards; at 0.25 the ends lie at
        // 30 and 150 degrees. Closing the path joins them with a straight chord, the liquid's
        // surface.
        context.addArc({x + 26, y + 26}, 25, std::numbers::pi / 2 - t, std::numbers::pi / 2 + t, true);
        context.closePath();
        context.fillAndStrokePath();
    }
    char text[16];
    // Uses the stored progress, not the held one, so 1.2 reads 120% over a full glass.
    std::snprintf(text, sizeof text, "%d%%", static_cast<int>(progress_ * 100));
    TextLayoutOptions options;
    options.font = Font::boldSystemFont(12);
    options.color = Color::whiteColor();
    TextLayout(text, options).draw(context, {12, 20, 50, 50});
    // Drawn last so that the glass lies over the fill and the digits.
    if (auto glass = Image::named("emotion_progress")) context.drawImage(*glass, {0, 0, 52, 52});
}

}  // namespace qv
