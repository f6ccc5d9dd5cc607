#pragma once
// Layer effects of views: endless rotation, and freezing and resuming a
// layer's time (its running animations stop where they are and go on
// from there); and a mirror image beneath a picture.
#include <memory>

#include "platform/ui/Geometry.h"

namespace qv {

class Image;
class View;

// Adds two layers to the view's layer: one showing the image in the frame,
// and below it (the frame moved down by its height) its mirror image, turned
// over about its x axis, at the opacity, fading out through a gradient mask
// from clear at 0.6 to white at 1.0 of its height (in its own, turned-over
// coordinates: opaque next to the picture). Returns the view.
View& reflectImage(const std::shared_ptr<const Image>& image, const Rect& frame, double opacity, View& view);

// An endless half turn per `duration` seconds, cumulative, rasterised at the
// screen's scale; a paused layer is resumed first.
void startRotationAnimatingWithDuration(View& view, double duration);
// Removes every animation of the view's layer.
void stopRotationAnimating(View& view);
// Freezes the layer's time at the present moment.
void pauseAnimating(View& view);
// Lets the layer's time run again from where it was frozen.
void resumeAnimating(View& view);

}  // namespace qv
