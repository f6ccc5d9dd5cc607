/*
 * Works out where a layer animation stands at a given moment and does the arithmetic on the values
 * it runs between. progressAt maps elapsed time onto one cycle, folds the return leg back and
 * passes the fraction through timingAt, which gives a progress of the kind interpolate takes as f.
 * Transforms are split into scales, rotation and translation, blended part by part and put
 * together again. The factories set just the fields their kind needs and leave the rest at their
 * defaults.
 */
#include "platform/ui/LayerAnimation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace qv {

namespace {

using Parts = TransformParts;

Parts decompose(const AffineTransform& t) { return decomposeTransform(t); }
AffineTransform compose(const Parts& p) { return composeTransform(p); }

double lerp(double a, double b, double f) { return a + (b - a) * f; }

}  // namespace

// The x scale is the length of (a, b) and the rotation is its direction. The y scale is the
// determinant over sx, so a mirrored transform comes out with a negative sy: a = -1, d = 1 gives
// sx 1, rotation pi, sy -1, which composeTransform turns back into the same matrix. When sx is 0
// there is nothing to divide by, so sy is the length of (c, d).
TransformParts decomposeTransform(const AffineTransform& t) {
    double sx = std::hypot(t.a, t.b);
    double rotation = std::atan2(t.b, t.a);
    double sy = sx != 0 ? (t.a * t.d - t.b * t.c) / sx : std::hypot(t.c, t.d);
    return {sx, sy, rotation, t.tx, t.ty};
}

AffineTransform composeTransform(const TransformParts& p) {
    double c = std::cos(p.rotation), s = std::sin(p.rotation);
    return {p.sx * c, p.sx * s, -p.sy * s, p.sy * c, p.tx, p.ty};
}

// f is not clamped, so a timing curve that overshoots carries numbers, points and transform parts
// past their ends.
AnimationValue AnimationValue::interpolate(const AnimationValue& a, const AnimationValue& b, double f) {
    if (a.type != b.type) return f < 0.5 ? a : b;
    switch (a.type) {
        case Type::None: return a;
        case Type::Number: return lerp(a.number, b.number, f);
        case Type::Point: return Point{lerp(a.point.x, b.point.x, f), lerp(a.point.y, b.point.y, f)};
        case Type::Transform: {
            Parts p = decompose(a.transform), q = decompose(b.transform);
            return compose({lerp(p.sx, q.sx, f), lerp(p.sy, q.sy, f), lerp(p.rotation, q.rotation, f),
                            lerp(p.tx, q.tx, f), lerp(p.ty, q.ty, f)});
        }
    }
    return a;
}

AnimationValue AnimationValue::add(const AnimationValue& a, const AnimationValue& b) {
    // An unset side counts as nothing to add; when both are set but differ in type, a wins.
    if (a.type != b.type) return a.isSet() ? a : b;
    switch (a.type) {
        case Type::Number: return a.number + b.number;
        case Type::Point: return Point{a.point.x + b.point.x, a.point.y + b.point.y};
        case Type::Transform: return b.transform.concat(a.transform);
        default: return a;
    }
}

AnimationValue AnimationValue::subtract(const AnimationValue& a, const AnimationValue& b) {
    if (a.type != b.type) return a;
    switch (a.type) {
        case Type::Number: return a.number - b.number;
        case Type::Point: return Point{a.point.x - b.point.x, a.point.y - b.point.y};
        // The order mirrors add, so that add(subtract(a, b), b) gives a again for any invertible
        // b.
        case Type::Transform: return b.transform.inverted().concat(a.transform);
        default: return a;
    }
}

// Transforms have no single natural length, so shift, radians and scale changes are simply summed:
// moving by (3, 4) while both scales go from 1 to 2 counts as 5 + 0 + 1 + 1 = 7. Values of
// different types are 0 apart.
double AnimationValue::distance(const AnimationValue& a, const AnimationValue& b) {
    if (a.type != b.type) return 0;
    switch (a.type) {
        case Type::Number: return std::fabs(b.number - a.number);
        case Type::Point: return std::hypot(b.point.x - a.point.x, b.point.y - a.point.y);
        case Type::Transform: {
            Parts p = decompose(a.transform), q = decompose(b.transform);
            return std::hypot(q.tx - p.tx, q.ty - p.ty) + std::fabs(q.rotation - p.rotation) + std::fabs(q.sx - p.sx) +
                   std::fabs(q.sy - p.sy);
        }
        default: return 0;
    }
}

LayerAnimation LayerAnimation::basic(std::string keyPath, AnimationValue from, AnimationValue to, double duration) {
    LayerAnimation a;
    a.keyPath = std::move(keyPath);
    a.fromValue = from;
    a.toValue = to;
    a.duration = duration;
    return a;
}

LayerAnimation LayerAnimation::keyframe(std::string keyPath, std::vector<AnimationValue> values, double duration) {
    LayerAnimation a;
    a.kind = LayerAnimationKind::Keyframe;
    a.keyPath = std::move(keyPath);
    a.values = std::move(values);
    a.duration = duration;
    return a;
}

LayerAnimation LayerAnimation::group(std::vector<LayerAnimation> members, double duration) {
    LayerAnimation a;
    a.kind = LayerAnimationKind::Group;
    a.animations = std::move(members);
    a.duration = duration;
    return a;
}

LayerAnimation LayerAnimation::transition(std::string type, std::string subtype, double duration) {
    LayerAnimation a;
    a.kind = LayerAnimationKind::Transition;
    a.type = std::move(type);
    a.subtype = std::move(subtype);
    a.duration = duration;
    return a;
}

void LayerAnimation::setTimingFunction(TimingFunctionName name) {
    switch (name) {
        case TimingFunctionName::Linear: setTimingControlPoints(0, 0, 1, 1); break;
        case TimingFunctionName::EaseIn: setTimingControlPoints(0.42, 0, 1, 1); break;
        case TimingFunctionName::EaseOut: setTimingControlPoints(0, 0, 0.58, 1); break;
        case TimingFunctionName::EaseInEaseOut: setTimingControlPoints(0.42, 0, 0.58, 1); break;
        case TimingFunctionName::Default: setTimingControlPoints(0.25, 0.1, 0.25, 1); break;
    }
}

// Only the x controls are clamped, which keeps x(s) rising and so gives one s for each x. The y
// controls may leave 0..1 to make a curve overshoot.
void LayerAnimation::setTimingControlPoints(double x1, double y1, double x2, double y2) {
    timing[0] = std::clamp(x1, 0.0, 1.0);
    timing[1] = y1;
    timing[2] = std::clamp(x2, 0.0, 1.0);
    timing[3] = y2;
}

// Solves the curve's x(s) for s, then returns y at that s. With the ease-in points (0.42, 0, 1,
// 1), s = 0.5 lies at x = 0.6575 and y = 0.5, so an input of 0.6575 gives 0.5. The x controls are
// clamped again because the timing array can be written directly.
double LayerAnimation::timingAt(double x) const {
    x = std::clamp(x, 0.0, 1.0);
    double x1 = std::clamp(timing[0], 0.0, 1.0), y1 = timing[1], x2 = std::clamp(timing[2], 0.0, 1.0), y2 = timing[3];
    // Control points on the diagonal make y equal x, so the search can be skipped.
    if (x1 == y1 && x2 == y2) return x;
    auto bez = [](double p1, double p2, double s) {
        double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    // x(s) grows with s for control x in 0..1: bisect.
    double lo = 0, hi = 1, s = x;
    for (int i = 0; i < 60; ++i) {
        s = (lo + hi) / 2;
        if (bez(x1, x2, s) < x) lo = s;
        else hi = s;
    }
    return bez(y1, y2, s);
}

double LayerAnimation::activeDuration() const {
    double d = duration > 0 ? duration : 0.25;
    // Taken as it stands: neither the repeat count nor autoreversing changes it.
    if (repeatDuration > 0) return repeatDuration;
    double repeats = repeatCount > 0 ? repeatCount : 1;
    // The largest float is the usual way of asking for ever.
    if (std::isinf(repeats) || repeats >= FLT_MAX) return HUGE_VAL;
    return d * repeats * (autoreverses ? 2 : 1);
}

// Speed and offset are applied first, so the comparison with activeDuration is in the animation's
// own time. An unknown fill mode acts like "removed".
std::optional<double> LayerAnimation::progressAt(double elapsed) const {
    if (!std::isfinite(elapsed)) return std::nullopt;
    double d = duration > 0 ? duration : 0.25;
    double t = elapsed * speed + timeOffset;
    double active = activeDuration();
    bool backwards = fillMode == "backwards" || fillMode == "both";
    bool forwards = fillMode == "forwards" || fillMode == "both";
    bool atEnd = false;
    if (t < 0) {
        if (!backwards) return std::nullopt;
        t = 0;
    } else if (t >= active) {
        if (!forwards) return std::nullopt;
        t = active;
        atEnd = true;
    }
    double cycle = autoreverses ? 2 * d : d;
    double c = std::fmod(t, cycle);
    // At the exact end fmod wraps to 0, which would show the start of a new cycle. Duration 2
    // repeated 3 times ends at t = 6, where c becomes 2 and f is 1; with autoreversing, f is 2 and
    // folds to 0 below.
    if (atEnd && c == 0 && t > 0) c = cycle;
    double f = c / d;
    // Past 1 the cycle is on its way back: duration 1 at c = 1.5 gives f = 0.5, so the return
    // retraces the same curve.
    if (f > 1) f = 2 - f;
    return timingAt(f);
}

}  // namespace qv
