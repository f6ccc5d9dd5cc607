/*
 * Computes overlap, bounding box and whole-number rounding from the smaller and larger edges, so a
 * rectangle with negative width or height gives the same result as its standardized form.
 */
#include "platform/ui/Geometry.h"

#include <algorithm>

namespace qv {

Rect Rect::intersection(const Rect& other) const {
    Rect a = standardized();
    Rect b = other.standardized();
    double x0 = std::max(a.minX(), b.minX());
    double y0 = std::max(a.minY(), b.minY());
    double x1 = std::min(a.maxX(), b.maxX());
    double y1 = std::min(a.maxY(), b.maxY());
    // Rectangles that merely share an edge count as apart.
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::unionWith(const Rect& other) const {
    // An empty rectangle adds nothing, so its origin does not stretch the result.
    if (isEmpty()) return other.standardized();
    if (other.isEmpty()) return standardized();
    double x0 = std::min(minX(), other.minX());
    double y0 = std::min(minY(), other.minY());
    double x1 = std::max(maxX(), other.maxX());
    double y1 = std::max(maxY(), other.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::integral() const {
    Rect r = standardized();
    // A unit square at (0.5, 0.5) spans 0.5 to 1.5 and becomes (0, 0, 2, 2).
    double x0 = std::floor(r.minX());
    double y0 = std::floor(r.minY());
    double x1 = std::ceil(r.maxX());
    double y1 = std::ceil(r.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace qv
