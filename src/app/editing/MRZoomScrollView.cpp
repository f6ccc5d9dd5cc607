/*
 * Shows one photo on a full-screen page that can be zoomed. loadThumbImage centres the tile's
 * thumbnail at its own size, and loadImage puts a larger picture in its place through
 * setZoomImage, which fits it to the page width and adds the tap recognizers once. The page is its
 * own scroll delegate, so zooming and scrolling come back to it and changeImageSize centres the
 * photo again. zoomImage_ records the picture on show and must be cleared with it, or the same
 * picture would later be skipped as already shown.
 */
#include "app/editing/MRZoomScrollView.h"

#include <cstdlib>

#include "app/editing/PersonalChPhCellView.h"
#include "app/toolkit/UIImageEffects.h"
#include "platform/base/DeviceProfile.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Image.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace qv {

// The frame argument is ignored; the constructor takes its size from the screen. The page becomes
// its own delegate here because no shared_ptr to it exists inside the constructor, and the weak
// pointer keeps it from owning itself.
std::shared_ptr<MRZoomScrollView> MRZoomScrollView::initWithFrame(const Rect&) {
    auto page = std::make_shared<MRZoomScrollView>();
    page->setDelegate(std::weak_ptr<ScrollViewDelegate>(page));
    return page;
}

MRZoomScrollView::MRZoomScrollView() {
    const Rect app = Screen::mainScreen().applicationFrame();
    // Starts 20 points above the application frame and is 20 higher: an application height of 548
    // gives a page of 568. The vertical sums below add the same 20.
    setFrame(Rect{0, -20, app.width(), app.height() + 20});
    setBackgroundColor(Color::blackColor());
    imageView_ = std::make_shared<ImageView>();
    imageView_->setUserInteractionEnabled(true);
    addSubview(imageView_);
    unavailableLabel_ = std::make_shared<Label>(Rect{0, (frame().height() - 30) / 2, frame().width(), 30});
    unavailableLabel_->setText(PersonalChPhCellView::kUnavailableText);
    unavailableLabel_->setFont(Font::systemFont(16));
    unavailableLabel_->setTextColor(Color::whiteColor());
    unavailableLabel_->setTextAlignment(TextAlignment::Center);
    unavailableLabel_->setBackgroundColor(Color::clearColor());
    unavailableLabel_->setUserInteractionEnabled(false);
    unavailableLabel_->setHidden(true);
    addSubview(unavailableLabel_);
}

// Passing false just hides the label and leaves the photo and zoom alone.
void MRZoomScrollView::showUnavailable(bool unavailable) {
    unavailableLabel_->setHidden(!unavailable);
    if (!unavailable) return;
    // Nothing of a photo shown before stays on the page.
    setMinimumZoomScale(1);
    setZoomScale(1);
    imageView_->setImage(nullptr);
    zoomImage_.reset();
    // A scroll view's bounds move with its content offset, so the label is placed from their
    // origin to appear in the middle of what is visible now.
    const Rect b = bounds();
    unavailableLabel_->setFrame(Rect{b.x(), b.y() + (b.height() - 30) / 2, b.width(), 30});
}

double MRZoomScrollView::fitMargin() {
    // The margin came with system version 8.
    return std::atof(DeviceProfile::current().systemVersion.c_str()) >= 8.0 ? 1.0 : 0.0;
}

void MRZoomScrollView::loadImage() {
    auto tile = tempView();
    if (!tile) return;
    // A cropped picture takes precedence over the asset's full-screen one.
    std::shared_ptr<const Image> image = tile->cropedImage();
    if (!image && tile->asset()) {
        std::shared_ptr<const Image> full = tile->asset()->defaultRepresentation().fullScreenImage();
        const double screenWidth = Screen::mainScreen().bounds().width();
        // A picture no wider than the screen is enlarged first. At 160 wide on a 320-point screen
        // the value passed is 320 / 160 + 1 = 3.
        if (full && full->size().width < screenWidth + 1)
            full = UIImageEffects::scaledImage(*full, screenWidth / full->size().width + 1);
        image = std::move(full);
    }
    showUnavailable(!image);
    if (!image) return;
    setZoomImage(std::move(image));
}

void MRZoomScrollView::loadThumbImage() {
    auto tile = tempView();
    if (!tile) return;
    auto thumb = tile->thumbnail();
    // A page that showed a zoomed photo before shows the thumbnail at its own size.
    setMinimumZoomScale(1);
    setZoomScale(1);
    imageView_->setImage(thumb);
    zoomImage_ = thumb;
    // This comes after the thumbnail is set, so for an unavailable tile it also removes that
    // thumbnail again.
    showUnavailable(tile->isUnavailable());
    if (!thumb) return;
    const Rect screen = Screen::mainScreen().bounds();
    const Size s = thumb->size();
    // A 150 by 150 thumbnail on a 320 by 568 screen lands at 85, 209.
    imageView_->setFrame(Rect{(screen.width() - s.width) / 2, (screen.height() - s.height) / 2, s.width, s.height});
}

void MRZoomScrollView::setZoomImage(std::shared_ptr<const Image> image) {
    // The same image object is skipped, which keeps the user's zoom when a picture is set again.
    if (!image || image == zoomImage_) return;
    const bool hadImage = zoomImage_ != nullptr;
    zoomImage_ = image;
    // The old zoom is undone before the new frame is set, as the frame below is meant in the
    // photo's unscaled size.
    if (hadImage) {
        setMinimumZoomScale(1);
        setZoomScale(1);
    }
    // The image view outlives a change of picture, so the recognizers are added once; adding them
    // per picture would report a tap several times.
    if (!singleTap_) {
        std::weak_ptr<View> weak = weak_from_this();
        auto single = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& r) {
            if (r.state() != GestureRecognizerStateRecognized) return;
            if (auto self = std::static_pointer_cast<MRZoomScrollView>(weak.lock())) self->oneTap();
        });
        auto twice = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& r) {
            if (r.state() != GestureRecognizerStateRecognized) return;
            if (auto self = std::static_pointer_cast<MRZoomScrollView>(weak.lock())) self->handleDoubleTap(r);
        });
        twice->numberOfTapsRequired = 2;
        // The single tap waits until a double tap is ruled out; otherwise a double tap would also
        // call callBackTap.
        single->requireGestureRecognizerToFail(twice);
        imageView_->addGestureRecognizer(single);
        imageView_->addGestureRecognizer(twice);
        singleTap_ = single;
        doubleTap_ = twice;
    }
    const Size size = image->size();
    imageView_->setFrame(Rect{0, 0, size.width, size.height});
    srcSize_ = size;
    imageView_->setImage(image);

    const double d = fitMargin();
    const double pageWidth = frame().width();
    // The two scales are reciprocals. For a page 320 wide, a photo 640 wide and no margin, the
    // fitting scale is 0.5 and the double-tap scale is 2.
    minimumScale_ = (pageWidth - d) / imageView_->frame().width();
    compress_ = imageView_->frame().width() / (pageWidth - d);
    currentCompress_ = minimumScale_;
    const double appHeight = Screen::mainScreen().applicationFrame().height();
    imageView_->setFrame(Rect{0, ((appHeight + 20) - size.height * minimumScale_) / 2, size.width, size.height});
    setMinimumZoomScale(minimumScale_);
    setZoomScale(minimumScale_);
    changeImageSize();
}

// The part of the photo that fills the page at this scale: at scale 2 a 320 by 568 page shows 160
// by 284 points around the centre.
Rect MRZoomScrollView::zoomRectForScale(float scale, Point center) const {
    const double w = frame().width() / scale;
    const double h = frame().height() / scale;
    return Rect{center.x - w / 2, center.y - h / 2, w, h};
}

void MRZoomScrollView::changeImageSize() {
    const double appHeight = Screen::mainScreen().applicationFrame().height();
    const Rect f = imageView_->frame();
    // With an application height of 548 and a photo 480 high on the page, y is (568 - 480 - 20) /
    // 2 = 34. A photo higher than the space gives a negative value, and 0 then keeps its top
    // reachable by scrolling.
    float y = static_cast<float>(((appHeight + 20) - f.height() - 20) / 2);
    if (y < 0) y = 0;
    imageView_->setFrame(Rect{f.x(), y, f.width(), f.height()});
}

void MRZoomScrollView::oneTap() {
    if (auto d = tapDelegate()) d->callBackTap();
}

void MRZoomScrollView::handleDoubleTap(GestureRecognizer& recognizer) {
    // Exact comparison works because currentCompress_ is assigned from these same two values. A
    // pinch doesn't update it, so the next double tap alternates from the last scale set here or
    // in setZoomImage.
    const double target = currentCompress_ == compress_ ? minimumScale_ : compress_;
    currentCompress_ = target;
    // The tap in the photo's own coordinates (the image view is scaled).
    const Point at = recognizer.locationInView(imageView_.get());
    zoomToRect(zoomRectForScale(static_cast<float>(target), at), true);
}

std::shared_ptr<View> MRZoomScrollView::viewForZoomingInScrollView(ScrollView&) { return imageView_; }

// Zooming changes the photo's height on the page, so its vertical position is worked out again
// during the gesture and not just at its end.
void MRZoomScrollView::scrollViewDidZoom(ScrollView&) { changeImageSize(); }

void MRZoomScrollView::scrollViewDidEndZooming(ScrollView&, View*, double scale) {
    changeImageSize();
    setZoomScale(scale, false);
}

void MRZoomScrollView::scrollViewDidEndScrollingAnimation(ScrollView&) { changeImageSize(); }

void MRZoomScrollView::scrollViewDidEndDecelerating(ScrollView&) { changeImageSize(); }

}  // namespace qv
