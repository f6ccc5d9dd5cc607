/*
 * Keeps a path with its fill and stroke settings, draws it, and offers the stroke ends and width
 * to animations by key path. Changes that can alter the drawn extent mark the layer for display
 * before and after, so that both the old and the new area are covered. The setters for animatable
 * numbers call implicitChange while the old value is still in place.
 */
#include "platform/ui/ShapeLayer.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/GraphicsContext.h"

namespace qv {

// The copy constructor is protected, so make_shared could not reach it.
std::shared_ptr<Layer> ShapeLayer::clone() const { return std::shared_ptr<Layer>(new ShapeLayer(*this)); }

void ShapeLayer::setPath(BezierPath path) {
    setNeedsDisplay();
    path_ = std::move(path);
    setNeedsDisplay();
}

void ShapeLayer::setFillColor(std::optional<Color> c) {
    fill_ = std::move(c);
    setNeedsDisplay();
}

void ShapeLayer::setStrokeColor(std::optional<Color> c) {
    if (c == stroke_) return;
    setNeedsDisplay();  // the extent follows the stroke: where the old one reached
    stroke_ = std::move(c);
    setNeedsDisplay();
}

void ShapeLayer::setLineWidth(double w) {
    // A negative or non-finite width is ignored and the old one stays.
    if (!std::isfinite(w) || w < 0 || w == lineWidth_) return;
    implicitChange("lineWidth");
    setNeedsDisplay();
    lineWidth_ = w;
    setNeedsDisplay();
}

void ShapeLayer::setStrokeStart(double s) {
    if (!std::isfinite(s)) return;
    // Clamping comes before the comparison, so 1.2 on a start already at 1 counts as no change.
    s = std::clamp(s, 0.0, 1.0);
    if (s == strokeStart_) return;
    implicitChange("strokeStart");
    strokeStart_ = s;
    setNeedsDisplay();
}

void ShapeLayer::setStrokeEnd(double e) {
    if (!std::isfinite(e)) return;
    e = std::clamp(e, 0.0, 1.0);
    if (e == strokeEnd_) return;
    implicitChange("strokeEnd");
    strokeEnd_ = e;
    setNeedsDisplay();
}

Rect ShapeLayer::drawnExtent() const {
    Rect r = Layer::drawnExtent();
    if (path_.isEmpty()) return r;
    // Joins may reach past half the width (miters); a generous margin.
    const double pad = stroke_ ? lineWidth_ * 2 + 1 : 1;
    // Negative insets grow the rectangle: a stroke 4 wide adds 9 on each side, no stroke adds 1.
    return r.unionWith(path_.bounds().insetBy(-pad, -pad));
}

AnimationValue ShapeLayer::valueForKeyPath(const std::string& k) const {
    if (k == "strokeEnd") return strokeEnd_;
    if (k == "strokeStart") return strokeStart_;
    if (k == "lineWidth") return lineWidth_;
    return Layer::valueForKeyPath(k);
}

bool ShapeLayer::setValueForKeyPath(const std::string& k, const AnimationValue& v) {
    // Writes the fields directly, so a value set here does not go through implicitChange. Other
    // value types and non-finite numbers fall through to the base class.
    if (v.type == AnimationValue::Type::Number && std::isfinite(v.number)) {
        if (k == "strokeEnd") return strokeEnd_ = std::clamp(v.number, 0.0, 1.0), setNeedsDisplay(), true;
        if (k == "strokeStart") return strokeStart_ = std::clamp(v.number, 0.0, 1.0), setNeedsDisplay(), true;
        if (k == "lineWidth") {
            setNeedsDisplay();
            // A negative width becomes 0 here, where setLineWidth would ignore it.
            lineWidth_ = std::max(0.0, v.number);
            setNeedsDisplay();
            return true;
        }
    }
    return Layer::setValueForKeyPath(k, v);
}

void ShapeLayer::drawInContext(GraphicsContext& ctx) {
    if (path_.isEmpty()) return;
    if (fill_ && !fill_->isClear()) {
        ctx.setFillColor(*fill_);
        ctx.beginPath();
        path_.addToContext(ctx);
        ctx.fillPath();
    }
    // A start at or past the end, such as 0.6 and 0.4, draws no stroke. The fill above uses the
    // whole path regardless.
    if (stroke_ && !stroke_->isClear() && lineWidth_ > 0 && strokeEnd_ > strokeStart_) {
        ctx.setStrokeColor(*stroke_);
        ctx.setLineWidth(lineWidth_);
        ctx.beginPath();
        path_.addToContext(ctx, strokeStart_, strokeEnd_);
        ctx.strokePath();
    }
}

}  // namespace qv
