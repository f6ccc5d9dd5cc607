#pragma once
// Layer effects of views: endless rotation, and freezing and resuming a
// layer's time (its running animations stop where they are and go on
// from there).
namespace qv {

class View;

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
