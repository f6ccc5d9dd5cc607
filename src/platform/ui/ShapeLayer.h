#pragma once
// A layer that draws a path: filled, then stroked between strokeStart and
// strokeEnd (fractions of the path's length). Inside an open Transaction
// the stroke ends and width animate implicitly.
#include <memory>
#include <optional>

#include "platform/ui/BezierPath.h"
#include "platform/ui/Layer.h"

namespace qv {

class ShapeLayer : public Layer {
public:
    ShapeLayer() = default;

    const BezierPath& path() const { return path_; }
    void setPath(BezierPath path);
    // Black by default; none: not filled.
    const std::optional<Color>& fillColor() const { return fill_; }
    void setFillColor(std::optional<Color> c);
    // None by default: not stroked.
    const std::optional<Color>& strokeColor() const { return stroke_; }
    void setStrokeColor(std::optional<Color> c);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double w);
    double strokeStart() const { return strokeStart_; }
    void setStrokeStart(double s);
    double strokeEnd() const { return strokeEnd_; }
    void setStrokeEnd(double e);

    AnimationValue valueForKeyPath(const std::string& keyPath) const override;
    bool setValueForKeyPath(const std::string& keyPath, const AnimationValue& value) override;
    void drawInContext(GraphicsContext& context) override;
    // The path with its stroke's width, beside the bounds.
    Rect drawnExtent() const override;

protected:
    ShapeLayer(const ShapeLayer&) = default;
    std::shared_ptr<Layer> clone() const override;

private:
    BezierPath path_;
    std::optional<Color> fill_ = Color::blackColor();
    std::optional<Color> stroke_;
    double lineWidth_ = 1;
    double strokeStart_ = 0;
    double strokeEnd_ = 1;
};

}  // namespace qv
