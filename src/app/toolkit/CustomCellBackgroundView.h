#pragma once
// The background of a grouped-table cell: 1-point lines in the border
// colour over the fill colour, with rounded corners (radius 10) on the
// outer edges of its position in the group.
#include "platform/ui/View.h"

namespace qv {

enum CustomCellBackgroundViewPosition {
    CellPositionTop = 0,
    CellPositionMiddle = 1,
    CellPositionBottom = 2,
    CellPositionSingle = 3
};

class CustomCellBackgroundView : public View {
public:
    explicit CustomCellBackgroundView(const Rect& frame = {});
    std::string className() const override { return "CustomCellBackgroundView"; }

    Color borderColor = Color::grayColor();
    Color fillColor = Color::whiteColor();
    int position = CellPositionSingle;

    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }
};

}  // namespace qv
