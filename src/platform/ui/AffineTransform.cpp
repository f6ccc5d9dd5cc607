/*
 * Holds the matrix arithmetic that is too long for the header: rotation, composition, inversion
 * and the box around a transformed rectangle.
 */
#include "platform/ui/AffineTransform.h"

#include <algorithm>
#include <cmath>

namespace qv {

AffineTransform AffineTransform::makeRotation(double radians) {
    double s = std::sin(radians);
    double c = std::cos(radians);
    // A quarter turn takes (1, 0) to (0, 1), that is from the x axis towards positive y.
    return {c, s, -s, c, 0, 0};
}

// Order matters: scaling by 2 and then moving by 10 takes x = 3 to 16, while moving first gives
// 26.
AffineTransform AffineTransform::concat(const AffineTransform& t) const {
    return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
            c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

AffineTransform AffineTransform::inverted() const {
    double det = a * d - b * c;
    // The identity returned here looks like a real result, so callers that must tell the cases
    // apart should ask isInvertible() first.
    if (det == 0) return {};
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Rect AffineTransform::apply(const Rect& r) const {
    // All four corners are needed, since a rotation can make any of them the extreme one: a 2 by 1
    // rectangle at the origin, turned a quarter, gives about {-1, 0, 1, 2}.
    Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}), apply(Point{r.minX(), r.maxY()}),
                  apply(Point{r.maxX(), r.maxY()})};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (auto& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace qv
