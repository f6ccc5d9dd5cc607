#include "platform/ui/GradientLayer.h"

#include <algorithm>

#include "platform/ui/CairoSupport.h"
#include "platform/ui/GraphicsContext.h"

namespace qv {

std::shared_ptr<Layer> GradientLayer::clone() const { return std::shared_ptr<Layer>(new GradientLayer(*this)); }

void GradientLayer::drawInContext(GraphicsContext& context) {
    if (colors_.empty()) return;
    const Rect b = bounds();
    cairo_t* cr = cairo_support::cairoOf(context);
    cairo_pattern_t* gradient =
        cairo_pattern_create_linear(b.x() + start_.x * b.width(), b.y() + start_.y * b.height(),
                                    b.x() + end_.x * b.width(), b.y() + end_.y * b.height());
    const bool given = locations_.size() == colors_.size();
    for (size_t i = 0; i < colors_.size(); ++i) {
        const double at = given ? std::clamp(locations_[i], 0.0, 1.0)
                                : (colors_.size() == 1 ? 0.0 : double(i) / double(colors_.size() - 1));
        const Color& c = colors_[i];
        cairo_pattern_add_color_stop_rgba(gradient, at, c.red, c.green, c.blue, c.alpha);
    }
    cairo_pattern_set_extend(gradient, CAIRO_EXTEND_PAD);
    cairo_save(cr);
    cairo_rectangle(cr, b.x(), b.y(), b.width(), b.height());
    cairo_clip(cr);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(gradient);
}

}  // namespace qv
