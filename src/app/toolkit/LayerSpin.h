#pragma once
// Turns a layer into an endless spinner: one turn a second about its centre
// until its animations are removed.
namespace qv {

class Layer;

constexpr const char* kSpinAnimationKey = "rotationAnimation";

// Shows the layer and adds the spin under "rotationAnimation".
void spinArrowImage(Layer& layer);

}  // namespace qv
