/*
 * Animates a view by drawing each rotation of one picture in advance as its own frame, then
 * letting the image view cycle through them.
 */
#include "app/toolkit/UIImageViewLoadingView.h"

#include <memory>
#include <vector>

#include "app/toolkit/UIImageEffects.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace qv {

void UIImageViewLoadingView::startLoading(ImageView& view) {
    auto picture = Image::named("load.png");
    if (!picture) return;
    std::vector<std::shared_ptr<const Image>> frames;
    frames.reserve(kFrameCount);
    // Frames run from 7.5 degrees to 48 x 7.5 = 360, the upright picture, so the next round
    // continues at 7.5 without a doubled frame.
    for (int i = 1; i <= kFrameCount; ++i) frames.push_back(UIImageEffects::imageRotatedByDegrees(*picture, 7.5 * i));
    view.setAnimationImages(std::move(frames));
    view.setAnimationDuration(kTurnDuration);
    view.setAnimationRepeatCount(0);
    view.startAnimating();
}

void UIImageViewLoadingView::stopLoading(ImageView& view) { view.stopAnimating(); }

}  // namespace qv
