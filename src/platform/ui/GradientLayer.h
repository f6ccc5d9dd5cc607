#pragma once
// A layer that fills its bounds with a linear gradient: colours at locations
// (fractions 0..1 along the line; evenly spread when none are given), along
// the line from the start point to the end point in unit coordinates of the
// bounds ((0, 0) top left, (1, 1) bottom right). Before the first and after
// the last location the end colours continue.
#include <memory>
#include <vector>

#include "platform/ui/Layer.h"

namespace qv {

class GradientLayer : public Layer {
public:
    GradientLayer() = default;

    const std::vector<Color>& colors() const { return colors_; }
    void setColors(std::vector<Color> colors) {
        colors_ = std::move(colors);
        setNeedsDisplay();
    }
    const std::vector<double>& locations() const { return locations_; }
    void setLocations(std::vector<double> locations) {
        locations_ = std::move(locations);
        setNeedsDisplay();
    }
    Point startPoint() const { return start_; }
    void setStartPoint(Point p) {
        start_ = p;
        setNeedsDisplay();
    }
    Point endPoint() const { return end_; }
    void setEndPoint(Point p) {
        end_ = p;
        setNeedsDisplay();
    }

    void drawInContext(GraphicsContext& context) override;

protected:
    GradientLayer(const GradientLayer&) = default;
    std::shared_ptr<Layer> clone() const override;

private:
    std::vector<Color> colors_;
    std::vector<double> locations_;
    Point start_{0.5, 0};
    Point end_{0.5, 1};
};

}  // namespace qv
