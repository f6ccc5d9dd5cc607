#pragma once
// Layer animations as records added to a layer under a key: basic
// (from/to/by), keyframe (values or a path; linear, discrete or paced),
// group and transition. Times are on the media clock (the main run loop's
// clock): an animation begins at `beginTime`, or when added when that is 0,
// and runs duration x repeat count (twice that when it autoreverses; a
// repeat count of HUGE_VAL runs for ever). The layer's presentation values
// follow its animations at the clock's time, and snapshots draw them.
// Presented key paths: "opacity", "position" (and ".x", ".y"), "transform",
// "transform.scale" (and ".x", ".y"), "transform.rotation.z" (also
// "transform.rotation"), "transform.translation.x"/".y", "cornerRadius",
// "borderWidth", and on shape layers "strokeStart", "strokeEnd",
// "lineWidth". A transition only keeps its record.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AffineTransform.h"
#include "platform/ui/Geometry.h"

namespace qv {

class BezierPath;
struct LayerAnimation;

// A value of an animated property: nothing, a number, a point or a transform.
struct AnimationValue {
    enum class Type { None, Number, Point, Transform };
    Type type = Type::None;
    double number = 0;
    Point point;
    AffineTransform transform;

    AnimationValue() = default;
    AnimationValue(double n) : type(Type::Number), number(n) {}  // NOLINT: values assign naturally
    AnimationValue(Point p) : type(Type::Point), point(p) {}     // NOLINT
    AnimationValue(const AffineTransform& t) : type(Type::Transform), transform(t) {}  // NOLINT
    bool isSet() const { return type != Type::None; }
    // Between two values of one type (a transform by scale, rotation and
    // translation); otherwise the nearer end.
    static AnimationValue interpolate(const AnimationValue& a, const AnimationValue& b, double f);
    static AnimationValue add(const AnimationValue& a, const AnimationValue& b);
    static AnimationValue subtract(const AnimationValue& a, const AnimationValue& b);
    static double distance(const AnimationValue& a, const AnimationValue& b);
};

// A transform as scales, rotation (radians) and translation (no skew).
struct TransformParts {
    double sx = 1, sy = 1, rotation = 0, tx = 0, ty = 0;
};
TransformParts decomposeTransform(const AffineTransform& t);
AffineTransform composeTransform(const TransformParts& p);

enum class LayerAnimationKind { Basic, Keyframe, Group, Transition };
enum class KeyframeCalculationMode { Linear, Discrete, Paced };
enum class TimingFunctionName { Linear, EaseIn, EaseOut, EaseInEaseOut, Default };

// Told when an animation starts and when it stops (finished is false when
// it was removed, or replaced under its key, before it ran out).
class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(const LayerAnimation&) {}
    virtual void animationDidStop(const LayerAnimation&, bool /*finished*/) {}
};

struct LayerAnimation {
    LayerAnimationKind kind = LayerAnimationKind::Basic;
    std::string keyPath;
    // Basic: unset values come from the layer's model value.
    AnimationValue fromValue;
    AnimationValue toValue;
    AnimationValue byValue;
    double duration = 0.25;
    double beginTime = 0;  // media time; 0: when added (in a group: from the group's start)
    double speed = 1;
    double timeOffset = 0;
    double repeatCount = 1;     // HUGE_VAL (or FLT_MAX): for ever
    double repeatDuration = 0;  // when above 0, instead of the repeat count
    bool autoreverses = false;
    bool removedOnCompletion = true;
    bool cumulative = false;
    bool additive = false;
    std::string fillMode = "removed";  // "removed", "forwards", "backwards", "both"
    // Cubic timing curve control points (x1, y1, x2, y2); linear by default.
    double timing[4] = {0, 0, 1, 1};

    // Keyframe.
    std::vector<AnimationValue> values;
    std::vector<double> keyTimes;            // 0..1, one per value; empty: evenly spread
    std::shared_ptr<const BezierPath> path;  // a "position" track instead of values
    KeyframeCalculationMode calculationMode = KeyframeCalculationMode::Linear;

    // Group: the members, timed within the group.
    std::vector<LayerAnimation> animations;

    // Transition ("fade", "push", "moveIn", "reveal") and its direction.
    std::string type;
    std::string subtype;

    std::weak_ptr<AnimationDelegate> delegate;
    // Called with true when the animation ran out, false when removed early.
    std::function<void(bool finished)> didStop;

    static LayerAnimation basic(std::string keyPath, AnimationValue from, AnimationValue to, double duration);
    static LayerAnimation keyframe(std::string keyPath, std::vector<AnimationValue> values, double duration);
    static LayerAnimation group(std::vector<LayerAnimation> members, double duration);
    static LayerAnimation transition(std::string type, std::string subtype, double duration);

    void setTimingFunction(TimingFunctionName name);
    void setTimingControlPoints(double x1, double y1, double x2, double y2);
    // The curve at x in 0..1.
    double timingAt(double x) const;
    // Duration x repeats (x 2 when autoreversing); HUGE_VAL for ever.
    double activeDuration() const;
    // The eased progress at `elapsed` seconds after the beginning, or none
    // when the animation has no effect then (before or after it, by its
    // fill mode).
    std::optional<double> progressAt(double elapsed) const;
};

}  // namespace qv
