#pragma once
// A path of lines and curves in points: the outline of a shape layer and the
// track of a keyframe animation. Curves are measured and drawn as fine
// polylines.
#include <vector>

#include "platform/ui/Geometry.h"

namespace qv {

class GraphicsContext;

// Corners of a rectangle, combined as bits.
enum RectCorner : unsigned {
    RectCornerTopLeft = 1,
    RectCornerTopRight = 2,
    RectCornerBottomLeft = 4,
    RectCornerBottomRight = 8,
    RectCornerAllCorners = 15,
};

class BezierPath {
public:
    BezierPath() = default;
    static BezierPath rect(const Rect& r);
    static BezierPath ovalInRect(const Rect& r);
    static BezierPath roundedRect(const Rect& r, double radius);
    // Only the given corners rounded, each by an ellipse of the radii
    // (clamped to half the rectangle's sides).
    static BezierPath roundedRect(const Rect& r, unsigned corners, Size radii);
    // An arc around `center` from `startAngle` to `endAngle` (radians, 0 on
    // the right); clockwise turns with growing angles on screen.
    static BezierPath arc(Point center, double radius, double startAngle, double endAngle, bool clockwise);

    void moveTo(Point p);
    void addLineTo(Point p);
    void addQuadCurveTo(Point end, Point control);
    void addCurveTo(Point end, Point control1, Point control2);
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void closePath();
    bool isEmpty() const { return subpaths_.empty(); }
    Point currentPoint() const;
    Rect bounds() const;

    // The path as polylines, one per subpath (a closed one ends at its start).
    const std::vector<std::vector<Point>>& polylines() const { return subpaths_; }
    double length() const;
    // The point at a distance along the path (clamped to its ends).
    Point pointAtLength(double distance) const;
    // The points of each element's end, in order: the keyframes of a path.
    const std::vector<Point>& elementEnds() const { return ends_; }
    const std::vector<double>& elementEndLengths() const { return endLengths_; }

    // Adds the part of the path between two fractions of its length (0..1)
    // to the context's current path.
    void addToContext(GraphicsContext& context, double fromFraction = 0, double toFraction = 1) const;

private:
    std::vector<Point>& current();
    void noteEnd();
    std::vector<std::vector<Point>> subpaths_;
    std::vector<bool> closed_;
    std::vector<Point> ends_;
    std::vector<double> endLengths_;
};

}  // namespace qv
