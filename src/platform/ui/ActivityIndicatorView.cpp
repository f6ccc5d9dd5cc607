/*
 * Draws twelve spokes of rising opacity and ties the view's visibility to its animating state. A
 * new indicator is hidden until startAnimating(), and stopAnimating() hides it again unless
 * hidesWhenStopped_ was turned off.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include <cmath>

#include "platform/ui/GraphicsContext.h"

namespace qv {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : View(style == ActivityIndicatorStyle::WhiteLarge ? Rect(0, 0, 37, 37) : Rect(0, 0, 20, 20)), style_(style) {
    setUserInteractionEnabled(false);
    setOpaque(false);
    setHidden(true);
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    // Applies at once: turning the option off reveals a stopped indicator, and turning it on hides
    // one.
    setHidden(h && !animating_);
}

void ActivityIndicatorView::drawRect(GraphicsContext& ctx, const Rect&) {
    Color c = color_.value_or(style_ == ActivityIndicatorStyle::Gray ? Color::grayColor() : Color::whiteColor());
    Rect b = bounds();
    double r = std::min(b.width(), b.height()) / 2;
    Point o{b.midX(), b.midY()};
    ctx.setLineWidth(std::max(1.5, r / 5));
    for (int i = 0; i < 12; ++i) {
        double a = i * M_PI / 6;
        // Opacity runs from 0.25 at spoke 0 to 1 at spoke 11, scaled by the colour's own alpha so
        // that a translucent colour stays translucent.
        ctx.setStrokeColor(c.withAlpha(c.alpha * (0.25 + 0.75 * i / 11.0)));
        ctx.beginPath();
        ctx.moveTo({o.x + std::cos(a) * r * 0.5, o.y + std::sin(a) * r * 0.5});
        ctx.lineTo({o.x + std::cos(a) * r * 0.95, o.y + std::sin(a) * r * 0.95});
        ctx.strokePath();
    }
}

}  // namespace qv
