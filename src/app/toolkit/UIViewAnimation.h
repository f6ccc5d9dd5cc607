#pragma once
// Canned one-call effects on a view: layer transitions of a type and a
// direction, and a few scale, rotation and bounce animations.
#include <string>

#include "platform/ui/Geometry.h"
#include "platform/ui/LayerAnimation.h"

namespace qv {

class BezierPath;
class Layer;
class View;

// A keyframe animation of "position" along the path: ease-in timing, no
// autoreverse, kept after it ends (fill mode forwards, not removed on
// completion), with the duration and repeat count given. The caller adds it
// to a layer.
LayerAnimation keyframeAniamtion(const BezierPath& path, float durTimes, float Rep);

// Transition types and directions by their platform names.
namespace transition {
inline constexpr const char* kFade = "fade";
inline constexpr const char* kMoveIn = "moveIn";
inline constexpr const char* kPush = "push";
inline constexpr const char* kReveal = "reveal";
inline constexpr const char* kFromLeft = "fromLeft";
inline constexpr const char* kFromRight = "fromRight";
inline constexpr const char* kFromTop = "fromTop";
inline constexpr const char* kFromBottom = "fromBottom";
}  // namespace transition

// What a transition method added to the view's layer (also recorded on the
// layer as a transition animation of that type and subtype).
struct ViewTransition {
    std::string type;
    std::string subtype;  // empty: none
    double duration = 0;
    std::string timing;  // "easeIn", "easeOut", "easeInEaseOut"
    std::string fillMode = "forwards";
};

class UIViewAnimation {
public:
    UIViewAnimation() = delete;

    static ViewTransition animationReveal(View& view, const std::string& direction);
    static ViewTransition animationFade(View& view);
    static ViewTransition animationFlip(View& view, const std::string& direction);
    static ViewTransition animationPush(View& view, const std::string& direction);
    static ViewTransition animationCurl(View& view, const std::string& direction);
    static ViewTransition animationUnCurl(View& view, const std::string& direction);
    static ViewTransition animationMove(View& view, const std::string& direction);
    static ViewTransition animationCube(View& view, const std::string& direction);
    static ViewTransition animationRippleEffect(View& view);
    static ViewTransition animationSuckEffect(View& view);
    // The type string goes to the transition unchanged, with no direction.
    static ViewTransition animationCameraEffect(View& view, const std::string& type);

    // Spins to 4 pi while shrinking to nothing and back (0.75 s each way),
    // under the key "animationGroup".
    static void animationRotateAndScaleDownUp(View& view);
    // Shrinks to 0.001 with a 3-D turn over 0.75 s, then grows back to 1.
    static void animationRotateAndScaleEffects(View& view);
    // Alpha 0.8 and a tenth of the size, at once.
    static void animationBounceIn(View& view);
    // Alpha 1 and the full size over 0.73 s.
    static void animationBounceOut(View& view);
    // Grows the view out of (160, 240) back to its bounds and centre in 0.75 s.
    static void animationBounce(View& view);

private:
    static ViewTransition addTransition(View& view, std::string type, std::string subtype, double duration,
                                        std::string timing);
};

}  // namespace qv
