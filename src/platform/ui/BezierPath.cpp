#include "platform/ui/BezierPath.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/GraphicsContext.h"

namespace qv {

namespace {
constexpr int kCurveSteps = 24;
double distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }
}  // namespace

BezierPath BezierPath::rect(const Rect& r) {
    BezierPath p;
    p.moveTo({r.minX(), r.minY()});
    p.addLineTo({r.maxX(), r.minY()});
    p.addLineTo({r.maxX(), r.maxY()});
    p.addLineTo({r.minX(), r.maxY()});
    p.closePath();
    return p;
}

BezierPath BezierPath::ovalInRect(const Rect& r) {
    BezierPath p;
    double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
    const int steps = 72;
    for (int i = 0; i <= steps; ++i) {
        double a = 2 * M_PI * i / steps;
        Point q{cx + rx * std::cos(a), cy + ry * std::sin(a)};
        if (i == 0) p.moveTo(q);
        else p.addLineTo(q);
    }
    p.closePath();
    return p;
}

BezierPath BezierPath::roundedRect(const Rect& r, double radius) {
    radius = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (radius <= 0) return rect(r);
    BezierPath p;
    p.moveTo({r.minX() + radius, r.minY()});
    p.addArc({r.maxX() - radius, r.minY() + radius}, radius, -M_PI / 2, 0, true);
    p.addArc({r.maxX() - radius, r.maxY() - radius}, radius, 0, M_PI / 2, true);
    p.addArc({r.minX() + radius, r.maxY() - radius}, radius, M_PI / 2, M_PI, true);
    p.addArc({r.minX() + radius, r.minY() + radius}, radius, M_PI, 3 * M_PI / 2, true);
    p.closePath();
    return p;
}

BezierPath BezierPath::roundedRect(const Rect& r, unsigned corners, Size radii) {
    const double rx = std::clamp(radii.width, 0.0, r.width() / 2);
    const double ry = std::clamp(radii.height, 0.0, r.height() / 2);
    if (rx <= 0 || ry <= 0 || (corners & RectCornerAllCorners) == 0) return rect(r);
    constexpr int kSteps = 12;
    BezierPath p;
    // A quarter ellipse around `c` from angle a0 to a0 + pi/2 (clockwise on screen).
    auto corner = [&](Point c, double a0) {
        for (int i = 0; i <= kSteps; ++i) {
            const double a = a0 + (M_PI / 2) * i / kSteps;
            p.addLineTo({c.x + rx * std::cos(a), c.y + ry * std::sin(a)});
        }
    };
    if (corners & RectCornerTopLeft) p.moveTo({r.minX(), r.minY() + ry});
    else p.moveTo({r.minX(), r.minY()});
    if (corners & RectCornerTopLeft) corner({r.minX() + rx, r.minY() + ry}, M_PI);
    if (corners & RectCornerTopRight) corner({r.maxX() - rx, r.minY() + ry}, 3 * M_PI / 2);
    else p.addLineTo({r.maxX(), r.minY()});
    if (corners & RectCornerBottomRight) corner({r.maxX() - rx, r.maxY() - ry}, 0);
    else p.addLineTo({r.maxX(), r.maxY()});
    if (corners & RectCornerBottomLeft) corner({r.minX() + rx, r.maxY() - ry}, M_PI / 2);
    else p.addLineTo({r.minX(), r.maxY()});
    p.closePath();
    return p;
}

BezierPath BezierPath::arc(Point center, double radius, double start, double end, bool clockwise) {
    BezierPath p;
    p.addArc(center, radius, start, end, clockwise);
    return p;
}

std::vector<Point>& BezierPath::current() {
    if (subpaths_.empty() || closed_.back()) {
        Point start = subpaths_.empty() ? Point{} : subpaths_.back().front();
        subpaths_.push_back({start});
        closed_.push_back(false);
    }
    return subpaths_.back();
}

void BezierPath::noteEnd() {
    ends_.push_back(currentPoint());
    endLengths_.push_back(length());
}

void BezierPath::moveTo(Point p) {
    if (!subpaths_.empty() && !closed_.back() && subpaths_.back().size() == 1) subpaths_.back()[0] = p;
    else {
        subpaths_.push_back({p});
        closed_.push_back(false);
    }
    noteEnd();
}

void BezierPath::addLineTo(Point p) {
    current().push_back(p);
    noteEnd();
}

void BezierPath::addQuadCurveTo(Point end, Point c) {
    auto& pts = current();
    Point s = pts.back();
    for (int i = 1; i <= kCurveSteps; ++i) {
        double t = double(i) / kCurveSteps, u = 1 - t;
        pts.push_back({u * u * s.x + 2 * u * t * c.x + t * t * end.x, u * u * s.y + 2 * u * t * c.y + t * t * end.y});
    }
    noteEnd();
}

void BezierPath::addCurveTo(Point end, Point c1, Point c2) {
    auto& pts = current();
    Point s = pts.back();
    for (int i = 1; i <= kCurveSteps; ++i) {
        double t = double(i) / kCurveSteps, u = 1 - t;
        double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        pts.push_back({a * s.x + b * c1.x + c * c2.x + d * end.x, a * s.y + b * c1.y + c * c2.y + d * end.y});
    }
    noteEnd();
}

void BezierPath::addArc(Point center, double radius, double start, double end, bool clockwise) {
    if (!std::isfinite(radius) || !std::isfinite(start) || !std::isfinite(end)) return;
    double sweep = end - start;
    if (clockwise && sweep < 0) sweep = std::fmod(sweep, 2 * M_PI) + 2 * M_PI;
    if (!clockwise && sweep > 0) sweep = std::fmod(sweep, 2 * M_PI) - 2 * M_PI;
    int steps = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 36))));
    Point first{center.x + radius * std::cos(start), center.y + radius * std::sin(start)};
    if (subpaths_.empty() || closed_.back()) {
        subpaths_.push_back({first});
        closed_.push_back(false);
    } else {
        subpaths_.back().push_back(first);
    }
    for (int i = 1; i <= steps; ++i) {
        double a = start + sweep * i / steps;
        subpaths_.back().push_back({center.x + radius * std::cos(a), center.y + radius * std::sin(a)});
    }
    noteEnd();
}

void BezierPath::closePath() {
    if (subpaths_.empty() || closed_.back()) return;
    auto& pts = subpaths_.back();
    pts.push_back(pts.front());
    closed_.back() = true;
    noteEnd();
}

Point BezierPath::currentPoint() const { return subpaths_.empty() ? Point{} : subpaths_.back().back(); }

Rect BezierPath::bounds() const {
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (auto& s : subpaths_)
        for (auto& p : s) {
            if (!any) {
                x0 = x1 = p.x;
                y0 = y1 = p.y;
                any = true;
            }
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
    return {x0, y0, x1 - x0, y1 - y0};
}

double BezierPath::length() const {
    double total = 0;
    for (auto& s : subpaths_)
        for (size_t i = 1; i < s.size(); ++i) total += distance(s[i - 1], s[i]);
    return total;
}

Point BezierPath::pointAtLength(double d) const {
    if (subpaths_.empty()) return {};
    if (d <= 0) return subpaths_.front().front();
    for (auto& s : subpaths_)
        for (size_t i = 1; i < s.size(); ++i) {
            double seg = distance(s[i - 1], s[i]);
            if (d <= seg && seg > 0) {
                double f = d / seg;
                return {s[i - 1].x + (s[i].x - s[i - 1].x) * f, s[i - 1].y + (s[i].y - s[i - 1].y) * f};
            }
            d -= seg;
        }
    return currentPoint();
}

void BezierPath::addToContext(GraphicsContext& ctx, double fromFraction, double toFraction) const {
    double total = length();
    double from = std::clamp(fromFraction, 0.0, 1.0) * total, to = std::clamp(toFraction, 0.0, 1.0) * total;
    bool whole = fromFraction <= 0 && toFraction >= 1;
    double walked = 0;
    for (size_t k = 0; k < subpaths_.size(); ++k) {
        const auto& s = subpaths_[k];
        bool drawing = false;
        for (size_t i = 1; i < s.size(); ++i) {
            double seg = distance(s[i - 1], s[i]);
            double a = walked, b = walked + seg;
            walked = b;
            if (!whole && (b < from || a > to || seg <= 0)) continue;
            auto at = [&](double d) {
                double f = seg > 0 ? std::clamp((d - a) / seg, 0.0, 1.0) : 0;
                return Point{s[i - 1].x + (s[i].x - s[i - 1].x) * f, s[i - 1].y + (s[i].y - s[i - 1].y) * f};
            };
            if (!drawing) {
                ctx.moveTo(whole ? s[i - 1] : at(std::max(a, from)));
                drawing = true;
            }
            ctx.lineTo(whole ? s[i] : at(std::min(b, to)));
        }
        if (whole && closed_[k] && drawing) ctx.closePath();
    }
}

}  // namespace qv
