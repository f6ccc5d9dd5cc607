/*
 * Value types compared member by member, with no rounding tolerance. A Rect may hold a negative
 * width or height: the min and max accessors, and the tests and combinations built on them, read
 * it as the area it covers, while x, y, width, height, offsetBy and insetBy work on the stored
 * numbers. Two rectangles can therefore cover the same area and still be unequal.
 */
#pragma once
// Plain geometry in points: points, sizes, rectangles and edge insets.
#include <cmath>

namespace qv {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
    bool isEmpty() const { return width <= 0 || height <= 0; }
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets&) const = default;
    bool isZero() const { return top == 0 && left == 0 && bottom == 0 && right == 0; }
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}
    bool operator==(const Rect&) const = default;

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    // With x 10 and width -4, minX is 6 and maxX is 10.
    double minX() const { return std::fmin(origin.x, origin.x + size.width); }
    double minY() const { return std::fmin(origin.y, origin.y + size.height); }
    double maxX() const { return std::fmax(origin.x, origin.x + size.width); }
    double maxY() const { return std::fmax(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    // Only a zero extent is empty here, since a negative one still covers an area. Size::isEmpty
    // also counts negative extents as empty.
    bool isEmpty() const { return size.width == 0 || size.height == 0; }

    // The rectangle with non-negative width and height.
    Rect standardized() const { return {minX(), minY(), maxX() - minX(), maxY() - minY()}; }
    // Half-open: the right and bottom edges are outside.
    bool contains(Point p) const {
        Rect r = standardized();
        // Neighbours do not both claim a point on their shared edge: x = 10 is inside 10..20 but
        // outside 0..10.
        return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
               p.y < r.origin.y + r.size.height;
    }
    bool intersects(const Rect& other) const { return !intersection(other).isEmpty(); }
    Rect intersection(const Rect& other) const;
    Rect unionWith(const Rect& other) const;
    Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    // Positive values shrink and negative ones grow. Nothing is clamped: a width of 10 at x 0,
    // inset by 8, gives x 8 and width -6, which the edge accessors read as 2..8.
    Rect insetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    Rect insetBy(const EdgeInsets& e) const {
        return {origin.x + e.left, origin.y + e.top, size.width - e.left - e.right, size.height - e.top - e.bottom};
    }
    // The smallest rectangle of whole numbers that contains this one.
    Rect integral() const;
};

}  // namespace qv
