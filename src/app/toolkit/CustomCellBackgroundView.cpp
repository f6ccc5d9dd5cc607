/*
 * Builds one closed outline from the cell's position in its group and fills and strokes it in a
 * single call, reading the position and colours afresh on each draw, so a change to these plain
 * fields shows only at the next one.
 */
#include "app/toolkit/CustomCellBackgroundView.h"

#include "platform/ui/GraphicsContext.h"

#include <numbers>

namespace qv {

namespace {
constexpr double kRadius = 10;
}  // namespace

CustomCellBackgroundView::CustomCellBackgroundView(const Rect& frame) : View(frame) { setOpaque(false); }

void CustomCellBackgroundView::drawRect(GraphicsContext& context, const Rect&) {
    // The path runs inset by one point so the line stays inside the bounds.
    const Rect r = bounds().insetBy(1, 1);
    const double minX = r.minX(), maxX = r.maxX(), minY = r.minY(), maxY = r.maxY();
    const bool roundTop = position == CellPositionTop || position == CellPositionSingle;
    const bool roundBottom = position == CellPositionBottom || position == CellPositionSingle;
    context.setStrokeColor(borderColor);
    context.setFillColor(fillColor);
    context.setLineWidth(1);
    context.beginPath();
    if (roundTop) {
        context.moveTo({minX, minY + kRadius});
        // The angles run from the left edge at pi to the top edge at 1.5 pi, so the arc starts at
        // the point just moved to.
        context.addArc({minX + kRadius, minY + kRadius}, kRadius, std::numbers::pi, 1.5 * std::numbers::pi, true);
        context.addArc({maxX - kRadius, minY + kRadius}, kRadius, 1.5 * std::numbers::pi, 2 * std::numbers::pi, true);
    } else {
        context.moveTo({minX, minY});
        context.lineTo({maxX, minY});
    }
    if (roundBottom) {
        // No line is written for the right side: the outline relies on addArc joining the current
        // point to the arc's start at (maxX, maxY - 10).
        context.addArc({maxX - kRadius, maxY - kRadius}, kRadius, 0, 0.5 * std::numbers::pi, true);
        context.addArc({minX + kRadius, maxY - kRadius}, kRadius, 0.5 * std::numbers::pi, std::numbers::pi, true);
    } else {
        context.lineTo({maxX, maxY});
        context.lineTo({minX, maxY});
    }
    context.closePath();
    context.fillAndStrokePath();
}

}  // namespace qv
