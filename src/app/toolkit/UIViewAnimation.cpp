/*
 * Builds animations and hands them to a view's layer or to View::animate. The named transitions
 * differ only in type, direction, duration and timing, and all pass through addTransition, which
 * adds the animation and returns a record of it. The rotate, scale and bounce effects change the
 * view's transform, alpha or geometry, or add layer animations of their own. keyframeAniamtion
 * stands apart: it only returns an animation and touches no view.
 */
#include "app/toolkit/UIViewAnimation.h"

#include <cmath>
#include <numbers>

#include "platform/ui/BezierPath.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

namespace qv {

namespace {

// Any other name, an unknown or empty one included, gives ease-in-ease-out, so a misspelt timing
// passes silently.
void setTiming(LayerAnimation& a, const std::string& timing) {
    if (timing == "easeIn") a.setTimingFunction(TimingFunctionName::EaseIn);
    else if (timing == "easeOut") a.setTimingFunction(TimingFunctionName::EaseOut);
    else a.setTimingFunction(TimingFunctionName::EaseInEaseOut);
}
}  // namespace

LayerAnimation keyframeAniamtion(const BezierPath& path, float durTimes, float Rep) {
    LayerAnimation a;
    a.kind = LayerAnimationKind::Keyframe;
    a.keyPath = "position";
    // The animation holds its own copy, so the caller's path may change or go away afterwards.
    a.path = std::make_shared<const BezierPath>(path);
    a.removedOnCompletion = false;
    a.fillMode = "forwards";
    a.setTimingFunction(TimingFunctionName::EaseIn);
    a.autoreverses = false;
    a.duration = durTimes;
    a.repeatCount = Rep;
    return a;
}

ViewTransition UIViewAnimation::addTransition(View& view, std::string type, std::string subtype, double duration,
                                              std::string timing) {
    // The strings are moved into t, so from here on type, subtype and timing must be read from t
    // and not from the parameters.
    ViewTransition t{std::move(type), std::move(subtype), duration, std::move(timing)};
    LayerAnimation a = LayerAnimation::transition(t.type, t.subtype, duration);
    a.fillMode = t.fillMode;
    setTiming(a, t.timing);
    view.layer()->addAnimation(std::move(a), "");
    return t;
}

ViewTransition UIViewAnimation::animationReveal(View& v, const std::string& d) {
    return addTransition(v, transition::kReveal, d, 0.55, "easeIn");
}
// The empty direction means no subtype.
ViewTransition UIViewAnimation::animationFade(View& v) {
    return addTransition(v, transition::kFade, "", 0.55, "easeInEaseOut");
}
// The one transition here that takes 0.85 s; the others take 0.55 s.
ViewTransition UIViewAnimation::animationFlip(View& v, const std::string& d) {
    return addTransition(v, "oglFlip", d, 0.85, "easeOut");
}
ViewTransition UIViewAnimation::animationPush(View& v, const std::string& d) {
    return addTransition(v, transition::kPush, d, 0.55, "easeOut");
}
ViewTransition UIViewAnimation::animationCurl(View& v, const std::string& d) {
    return addTransition(v, "pageCurl", d, 0.55, "easeOut");
}
ViewTransition UIViewAnimation::animationUnCurl(View& v, const std::string& d) {
    return addTransition(v, "pageUnCurl", d, 0.55, "easeOut");
}
ViewTransition UIViewAnimation::animationMove(View& v, const std::string& d) {
    return addTransition(v, transition::kMoveIn, d, 0.55, "easeOut");
}
ViewTransition UIViewAnimation::animationCube(View& v, const std::string& d) {
    return addTransition(v, "cube", d, 0.55, "easeOut");
}
// The direction is fixed, unlike in the methods that take one from the caller.
ViewTransition UIViewAnimation::animationRippleEffect(View& v) {
    return addTransition(v, "rippleEffect", transition::kFromRight, 0.55, "easeOut");
}
ViewTransition UIViewAnimation::animationSuckEffect(View& v) {
    return addTransition(v, "suckEffect", transition::kFromRight, 0.55, "easeOut");
}
ViewTransition UIViewAnimation::animationCameraEffect(View& v, const std::string& type) {
    return addTransition(v, type, "", 0.55, "easeOut");
}

void UIViewAnimation::animationRotateAndScaleDownUp(View& view) {
    // The turn to 4 pi while the scale goes to 0, there and back.
    LayerAnimation rotation;
    rotation.keyPath = "transform.rotation.z";
    // 4 pi is two full turns, so the view is upright again when the scale reaches 0. The value is
    // rounded to float precision, about 12.566371.
    rotation.toValue = static_cast<double>(static_cast<float>(4 * std::numbers::pi));
    rotation.duration = 0.75;
    setTiming(rotation, "easeInEaseOut");
    LayerAnimation scale;
    scale.keyPath = "transform.scale";
    scale.toValue = 0.0;
    scale.duration = 0.75;
    setTiming(scale, "easeInEaseOut");
    // Both parts last as long as the group, and the reversal is set on the group alone, so they
    // turn back together: 0.75 s out and 0.75 s back, 1.5 s in all.
    LayerAnimation group = LayerAnimation::group({std::move(rotation), std::move(scale)}, 0.75);
    group.autoreverses = true;
    group.repeatCount = 1;
    view.layer()->addAnimation(std::move(group), "animationGroup");
}

void UIViewAnimation::animationRotateAndScaleEffects(View& view) {
    // The completion runs later, when the view may be gone. The view must be owned by a
    // shared_ptr: otherwise this pointer is empty and the view is not scaled back up.
    std::weak_ptr<View> weak = view.weak_from_this();
    View::animate(
        0.75,
        [&view] {
            // A scale just above 0 keeps the matrix invertible.
            view.setTransform(AffineTransform::makeScale(0.001, 0.001));
            LayerAnimation turn;
            turn.keyPath = "transform";
            turn.toValue = std::numbers::pi;
            // Set to last 0.3 s less than the 0.75 s shrink around it.
            turn.duration = 0.45;
            turn.repeatCount = 1;
            view.layer()->addAnimation(std::move(turn), "");
        },
        [weak](bool) {
            auto v = weak.lock();
            if (!v) return;
            // Holds the view strongly, so it lives as long as this block. The completion's flag is
            // ignored, so the growth starts however the shrink ended.
            View::animate(0.75, [v] { v->setTransform(AffineTransform::makeScale(1, 1)); });
        });
}

// Sets the small, faint state from which animationBounceOut grows the view.
void UIViewAnimation::animationBounceIn(View& view) {
    View::animate(0.0001, [&view] {
        view.setAlpha(0.8);
        view.setTransform(AffineTransform::makeScale(0.1, 0.1));
    });
}

void UIViewAnimation::animationBounceOut(View& view) {
    View::animate(0.73, [&view] {
        view.setAlpha(1);
        // Replaces the whole transform, so a rotation or translation set earlier is lost too.
        view.setTransform(AffineTransform::makeScale(1, 1));
    });
}

void UIViewAnimation::animationBounce(View& view) {
    // Read before the calls below overwrite them, and captured by value because these locals end
    // when the method returns.
    const Rect bounds = view.bounds();
    const Point center = view.center();
    view.setCenter({160, 240});
    view.setFrame({});
    View::animate(0.75, [&view, bounds, center] {
        // A view that was translucent before the call ends fully opaque; its earlier alpha is not
        // saved.
        view.setAlpha(1);
        view.setBounds(bounds);
        view.setCenter(center);
    });
}

}  // namespace qv
