/*
 * Centres the layer's anchor without moving the layer, then adds a rotation of one full turn that
 * repeats for ever.
 */
#include "app/toolkit/LayerSpin.h"

#include <cmath>

#include "platform/ui/Layer.h"

namespace qv {

void spinArrowImage(Layer& layer) {
    layer.setHidden(false);
    // Read before the anchor changes, because moving the anchor alone would shift the frame.
    const Rect frame = layer.frame();
    layer.setAnchorPoint({0.5, 0.5});
    layer.setPosition({frame.midX(), frame.midY()});
    LayerAnimation spin;
    spin.keyPath = "transform.rotation.z";
    spin.fromValue = 0;
    spin.toValue = static_cast<double>(static_cast<float>(2 * 3.14159265358979323846));
    spin.duration = 1;
    spin.repeatCount = HUGE_VAL;  // endless: only removing it stops the spin
    layer.addAnimation(std::move(spin), kSpinAnimationKey);
}

}  // namespace qv
