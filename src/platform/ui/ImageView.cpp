/*
 * Shows a still image, its highlighted replacement or a timed frame sequence. displayedImage
 * chooses the picture from the clock on every call, so no frame index is stored. Drawing, the
 * drawing extent and hasNewContent all go through it; drawRect notes the frame it drew in drawn_,
 * which hasNewContent compares by pointer.
 */
#include "platform/ui/ImageView.h"

#include <cmath>

#include "platform/base/RunLoop.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace qv {

ImageView::ImageView(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

ImageView::ImageView(std::shared_ptr<const Image> image) : ImageView(Rect{}) {
    if (image) setFrame({0, 0, image->size().width, image->size().height});
    image_ = std::move(image);
}

void ImageView::setImage(std::shared_ptr<const Image> image) {
    if (image == image_) return;
    setNeedsDisplay();  // the old image may reach past the bounds
    image_ = std::move(image);
    setNeedsDisplay();
}

double ImageView::animationDuration() const {
    return duration_ > 0 ? duration_ : static_cast<double>(frames_.size()) / 30.0;
}

void ImageView::startAnimating() {
    if (frames_.empty()) return;
    animating_ = true;
    start_ = RunLoop::main().now();
    layer()->setLive(true);
    setNeedsDisplay();
}

void ImageView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    drawn_.reset();
    layer()->setLive(false);
    setNeedsDisplay();
}

bool ImageView::hasNewContent() { return displayedImage() != drawn_; }

bool ImageView::isAnimating() const {
    if (!animating_ || frames_.empty()) return false;
    if (repeat_ <= 0) return true;
    // Four frames at the default duration last 4/30 s, so a repeat count of 3 ends the sequence
    // 0.4 s after start_. animating_ stays set after that, until stopAnimating.
    return Layer::presentationTime() - start_ < animationDuration() * repeat_;
}

std::shared_ptr<const Image> ImageView::displayedImage() const {
    if (isAnimating()) {
        double per = animationDuration() / static_cast<double>(frames_.size());
        double t = Layer::presentationTime() - start_;
        // The small addition keeps rounding from holding a frame too long: a quotient of
        // 2.9999999999 counts as 3. With three frames, 3 wraps to frame 0.
        size_t i = per > 0 ? static_cast<size_t>(std::floor(t / per + 1e-9)) % frames_.size() : 0;
        return frames_[i];
    }
    if (highlighted_ && highlightedImage_) return highlightedImage_;
    return image_;
}

Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{0, 0}; }

Rect ImageView::drawingExtent() const {
    auto image = displayedImage();
    if (!image || image->isResizable()) return bounds();
    return bounds().unionWith(contentRect(contentMode(), image->size(), bounds()));
}

void ImageView::drawRect(GraphicsContext& context, const Rect&) {
    auto image = displayedImage();
    // Recorded before the null check, so that showing nothing also counts as drawn.
    if (animating_) drawn_ = image;
    if (!image) return;
    Rect b = bounds();
    Rect r = image->isResizable() ? b : contentRect(contentMode(), image->size(), b);
    context.drawImage(*image, r);
}

}  // namespace qv
