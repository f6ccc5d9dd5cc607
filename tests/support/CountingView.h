#pragma once
// A view that counts its drawings and paints a pattern of its own (blue,
// with a red block), so that a redraw that skips it or draws it stale shows.
#include "platform/ui/Color.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/View.h"

namespace qv::test {

class CountingView : public View {
public:
    using View::View;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& context, const Rect&) override {
        ++drawings;
        context.setFillColor(Color::blueColor());
        context.fillRect(bounds());
        context.setFillColor(Color::redColor());
        context.fillRect({10, 10, bounds().width() / 3, bounds().height() / 2});
    }
    int drawings = 0;
};

}  // namespace qv::test
