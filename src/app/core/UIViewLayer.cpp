#include "app/core/UIViewLayer.h"

#include <cmath>

#include "platform/base/RunLoop.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace qv {

namespace {
double mediaTime() { return RunLoop::main().now(); }
}  // namespace

void startRotationAnimatingWithDuration(View& view, double duration) {
    Layer& layer = *view.layer();
    LayerAnimation turn;
    turn.keyPath = "transform";
    turn.fromValue = 0;
    turn.toValue = 3.14159265358979323846;
    turn.duration = duration;
    turn.cumulative = true;
    turn.removedOnCompletion = false;
    turn.repeatCount = HUGE_VAL;
    layer.addAnimation(std::move(turn), "");
    layer.setShouldRasterize(true);
    layer.setRasterizationScale(Screen::mainScreen().scale());
    if (layer.speed() == 0) resumeAnimating(view);
}

void stopRotationAnimating(View& view) { view.layer()->removeAllAnimations(); }

void pauseAnimating(View& view) {
    Layer& layer = *view.layer();
    const double paused = layer.convertTime(mediaTime());
    layer.setSpeed(0);
    layer.setTimeOffset(paused);
}

void resumeAnimating(View& view) {
    Layer& layer = *view.layer();
    const double paused = layer.timeOffset();
    layer.setSpeed(1);
    layer.setTimeOffset(0);
    layer.setBeginTime(0);
    layer.setBeginTime(layer.convertTime(mediaTime()) - paused);
}

}  // namespace qv
