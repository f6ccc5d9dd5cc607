/*
 * Adds rotation and reflection to a view's layer and stops or restarts the layer's clock. Pausing
 * keeps the frozen moment in the layer's own time offset and resuming reads it back from there, so
 * the two work as a pair without other state. A layer speed of 0 is the mark of a paused layer.
 */
#include "app/core/UIViewLayer.h"

#include <cmath>

#include "platform/base/RunLoop.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/Image.h"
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
    // Each repeat builds on the last: 0 to pi, then pi to 2 pi. Without this the view would jump
    // back after every half turn.
    turn.cumulative = true;
    turn.removedOnCompletion = false;
    turn.repeatCount = HUGE_VAL;
    layer.addAnimation(std::move(turn), "");
    layer.setShouldRasterize(true);
    layer.setRasterizationScale(Screen::mainScreen().scale());
    // On a layer with its clock stopped, the new animation would stand still.
    if (layer.speed() == 0) resumeAnimating(view);
}

View& reflectImage(const std::shared_ptr<const Image>& image, const Rect& frame, double opacity, View& view) {
    auto picture = std::make_shared<Layer>();
    picture->setContents(image);
    picture->setFrame(frame);
    view.layer()->addSublayer(picture);

    auto mirror = std::make_shared<Layer>();
    mirror->setContents(picture->contents());
    // Set before the flip, while frame and bounds still agree. A picture at y = 10 with height 50
    // puts the mirror at y = 60.
    mirror->setFrame({frame.x(), frame.y() + frame.height(), frame.width(), frame.height()});
    mirror->setOpacity(static_cast<float>(opacity));
    // A half turn about the x axis, seen flat: upside down about its middle.
    mirror->setTransform(AffineTransform::makeScale(1, -1));

    auto fade = std::make_shared<GradientLayer>();
    fade->setBounds(mirror->bounds());
    // A mask lies in the coordinates of the layer it masks, hence the middle of the bounds and not
    // of the frame.
    fade->setPosition({mirror->bounds().midX(), mirror->bounds().midY()});
    fade->setColors({Color::clearColor(), Color::whiteColor()});
    fade->setStartPoint({0.5, 0.6});
    fade->setEndPoint({0.5, 1.0});
    mirror->setMask(fade);
    view.layer()->addSublayer(mirror);
    return view;
}

void stopRotationAnimating(View& view) { view.layer()->removeAllAnimations(); }

void pauseAnimating(View& view) {
    Layer& layer = *view.layer();
    // Read before the speed becomes 0, because the conversion depends on the speed.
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
    // The begin time is cleared first so that the conversion gives the undelayed time. Frozen at
    // 10 and resumed at 25, the layer begins at 15 and goes on from 25 - 15 = 10.
    layer.setBeginTime(layer.convertTime(mediaTime()) - paused);
}

}  // namespace qv
