#include "platform/ui/ShapeLayer.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/GraphicsContext.h"

namespace qv {

std::shared_ptr<Layer> ShapeLayer::clone() const { return std::shared_ptr<Layer>(new ShapeLayer(*this)); }

void ShapeLayer::setLineWidth(double w) {
    if (!std::isfinite(w) || w < 0) return;
    if (w != lineWidth_) implicitChange("lineWidth");
    lineWidth_ = w;
}

void ShapeLayer::setStrokeStart(double s) {
    if (!std::isfinite(s)) return;
    s = std::clamp(s, 0.0, 1.0);
    if (s != strokeStart_) implicitChange("strokeStart");
    strokeStart_ = s;
}

void ShapeLayer::setStrokeEnd(double e) {
    if (!std::isfinite(e)) return;
    e = std::clamp(e, 0.0, 1.0);
    if (e != strokeEnd_) implicitChange("strokeEnd");
    strokeEnd_ = e;
}

AnimationValue ShapeLayer::valueForKeyPath(const std::string& k) const {
    if (k == "strokeEnd") return strokeEnd_;
    if (k == "strokeStart") return strokeStart_;
    if (k == "lineWidth") return lineWidth_;
    return Layer::valueForKeyPath(k);
}

bool ShapeLayer::setValueForKeyPath(const std::string& k, const AnimationValue& v) {
    if (v.type == AnimationValue::Type::Number && std::isfinite(v.number)) {
        if (k == "strokeEnd") return strokeEnd_ = std::clamp(v.number, 0.0, 1.0), true;
        if (k == "strokeStart") return strokeStart_ = std::clamp(v.number, 0.0, 1.0), true;
        if (k == "lineWidth") return lineWidth_ = std::max(0.0, v.number), true;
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
    if (stroke_ && !stroke_->isClear() && lineWidth_ > 0 && strokeEnd_ > strokeStart_) {
        ctx.setStrokeColor(*stroke_);
        ctx.setLineWidth(lineWidth_);
        ctx.beginPath();
        path_.addToContext(ctx, strokeStart_, strokeEnd_);
        ctx.strokePath();
    }
}

}  // namespace qv
