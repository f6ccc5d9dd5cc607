/*
 * Paints the bar as two flat rectangles, the track first and the filled part over its left end.
 */
#include "platform/ui/ProgressView.h"

#include <algorithm>

#include "platform/ui/GraphicsContext.h"

namespace qv {

ProgressView::ProgressView(const Rect& frame) : View(frame) { setOpaque(false); }

void ProgressView::setProgress(float p, bool) {
    // Clamping keeps the fill within the track: 1.3 is stored as 1.
    progress_ = std::clamp(p, 0.0f, 1.0f);
    setNeedsDisplay();
}

void ProgressView::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    ctx.setFillColor(track_.value_or(Color::withWhite(0.72, 1)));
    ctx.fillRect(b);
    ctx.setFillColor(tint_.value_or(tintColor()));
    ctx.fillRect({b.x(), b.y(), b.width() * progress_, b.height()});
}

}  // namespace qv
