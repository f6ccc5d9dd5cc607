/*
 * Draws a gradient confined to the layer's bounds, and copies the layer.
 */
#include "platform/ui/GradientLayer.h"

#include "platform/ui/GraphicsContext.h"

namespace qv {

// make_shared could not reach the protected copy constructor.
std::shared_ptr<Layer> GradientLayer::clone() const { return std::shared_ptr<Layer>(new GradientLayer(*this)); }

void GradientLayer::drawInContext(GraphicsContext& context) {
    if (colors_.empty()) return;
    const Rect b = bounds();
    context.saveState();
    // With both ends extended the gradient paints the whole clip, so this alone keeps it inside
    // the bounds.
    context.clipToRect(b);
    // Bounds at (10, 20) sized 100 x 40 turn the default points into (60, 20) and (60, 60).
    context.drawLinearGradient(colors_, locations_, {b.x() + start_.x * b.width(), b.y() + start_.y * b.height()},
                               {b.x() + end_.x * b.width(), b.y() + end_.y * b.height()},
                               GradientDrawsBeforeStartLocation | GradientDrawsAfterEndLocation);
    context.restoreState();
}

}  // namespace qv
