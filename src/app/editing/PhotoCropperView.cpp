/*
 * Lets a photo be moved and scaled under a fixed crop frame and renders the part inside the frame
 * as a square image. The gestures set up by initWithFrame end in moveBy and scaleBy, which propose
 * a new frame for the photo; place passes it through constrained before the image view takes it.
 * That image view's frame is the sole record of position and zoom, and getCroppedImage works back
 * from it to the photo's pixels.
 */
#include "app/editing/PhotoCropperView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"

namespace qv {

namespace {

// Dims everything but the crop frame and rings the frame.
class CropOverlay : public View {
public:
    // Takes no touches, so they reach the cropper view below, which carries the gesture
    // recognizers.
    CropOverlay(const Rect& frame, const Rect& hole) : View(frame), hole_(hole) {
        setUserInteractionEnabled(false);
        setBackgroundColor(Color::clearColor());
    }
    std::string className() const override { return "CropOverlay"; }
    bool drawsContent() const override { return true; }
    // Dims with four bands that do not overlap, as the half-clear black would look darker where
    // two met. In a view of 320 by 480 with a hole at (0, 80, 320, 320), the top and bottom bands
    // are 80 high and the side bands have no width.
    void drawRect(GraphicsContext& g, const Rect&) override {
        const Rect b = bounds();
        g.setFillColor(Color::rgba(0, 0, 0, 0.6));
        g.fillRect(Rect{0, 0, b.width(), hole_.y()});
        g.fillRect(Rect{0, hole_.maxY(), b.width(), b.height() - hole_.maxY()});
        g.fillRect(Rect{0, hole_.y(), hole_.x(), hole_.height()});
        g.fillRect(Rect{hole_.maxX(), hole_.y(), b.width() - hole_.maxX(), hole_.height()});
        g.setStrokeColor(Color::whiteColor());
        g.setLineWidth(1);
        g.strokeRect(hole_);
    }

private:
    Rect hole_;
};

}  // namespace

// The recognizers need a weak pointer to the finished view, which its constructor cannot supply. A
// view constructed directly therefore has no gestures.
std::shared_ptr<PhotoCropperView> PhotoCropperView::initWithFrame(const Rect& frame, std::shared_ptr<const Image> image,
                                                                  const Rect& cropFrame, double limitRatio) {
    auto view = std::make_shared<PhotoCropperView>(frame, std::move(image), cropFrame, limitRatio);
    std::weak_ptr<PhotoCropperView> weak = view;
    auto pan = std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& r) {
        auto self = weak.lock();
        if (!self) return;
        auto& p = static_cast<PanGestureRecognizer&>(r);
        self->moveBy(p.translationInView(self.get()));
        // Zeroing the translation makes each callback report just the distance since the last one;
        // otherwise earlier movement would be added again.
        p.setTranslation({0, 0}, self.get());
    });
    auto pinch = std::make_shared<PinchGestureRecognizer>([weak](GestureRecognizer& r) {
        auto self = weak.lock();
        if (!self) return;
        auto& p = static_cast<PinchGestureRecognizer&>(r);
        if (r.state() == GestureRecognizerState::Began) self->lastPinchScale_ = 1;
        // The recognizer's scale counts from the start of the pinch, so dividing by the previous
        // value gives the step: going from 1.2 to 1.5 scales by 1.25.
        if (p.scale > 0) self->scaleBy(p.scale / self->lastPinchScale_, r.locationInView(self.get()));
        self->lastPinchScale_ = p.scale;
    });
    pan->setDelegate(std::weak_ptr<GestureRecognizerDelegate>(view));
    pinch->setDelegate(std::weak_ptr<GestureRecognizerDelegate>(view));
    view->addGestureRecognizer(pan);
    view->addGestureRecognizer(pinch);
    return view;
}

// A limit of 1 or less, or NaN, becomes 1, which keeps the bounds of the clamp in constrained in
// order.
PhotoCropperView::PhotoCropperView(const Rect& frame, std::shared_ptr<const Image> image, const Rect& cropFrame,
                                   double limitRatio)
    : View(frame), image_(std::move(image)), cropFrame_(cropFrame), limitRatio_(limitRatio > 1 ? limitRatio : 1) {
    setBackgroundColor(Color::blackColor());
    setClipsToBounds(true);
    setMultipleTouchEnabled(true);
    showImgView_ = std::make_shared<ImageView>();
    showImgView_->setImage(image_);
    addSubview(showImgView_);
    if (image_ && image_->size().width > 0 && image_->size().height > 0) {
        const Size s = image_->size();
        const double w = cropFrame_.width();
        // The height follows the photo's proportions. For a crop frame at (0, 80, 320, 320), a 600
        // by 900 photo becomes 320 by 480 at y = 0, and an 800 by 400 one becomes 320 by 160 at y
        // = 160.
        const double h = s.height * (w / s.width);
        oldFrame_ =
            Rect{cropFrame_.x() + (cropFrame_.width() - w) / 2, cropFrame_.y() + (cropFrame_.height() - h) / 2, w, h};
        largeFrame_ = Rect{0, 0, limitRatio_ * oldFrame_.width(), limitRatio_ * oldFrame_.height()};
        place(oldFrame_);
    }
    // Added after the image view so that it is drawn above it, and placed at the origin so that
    // cropFrame_ needs no conversion.
    overlay_ = std::make_shared<CropOverlay>(Rect{0, 0, frame.width(), frame.height()}, cropFrame_);
    addSubview(overlay_);
}

Rect PhotoCropperView::imageFrame() const { return showImgView_->frame(); }

void PhotoCropperView::place(Rect frame) { showImgView_->setFrame(constrained(frame)); }

// Corrects the size first and the position second, because the allowed positions depend on the
// final size. Without a usable photo the frame is returned unchanged.
Rect PhotoCropperView::constrained(Rect f) const {
    if (!image_ || oldFrame_.width() <= 0) return f;
    // Between the first size and the limit.
    double scale = f.width() / oldFrame_.width();
    const double clamped = std::clamp(scale, 1.0, limitRatio_);
    // Rebuilds the size from oldFrame_ around the proposed centre. With a first width of 320 and a
    // limit of 3, a proposed width of 1280 is scale 4 and comes back as 960.
    if (clamped != scale) {
        const Point c{f.midX(), f.midY()};
        const double w = oldFrame_.width() * clamped, h = oldFrame_.height() * clamped;
        f = Rect{c.x - w / 2, c.y - h / 2, w, h};
    }
    // The photo covers the frame wherever it is as large as the frame; a
    // photo shorter than the frame stays centred on it across that axis.
    auto fit = [](double pos, double len, double lo, double span) {
        // This branch also keeps the bounds of the clamp below in order, since a length under the
        // span would put the lower one above the upper.
        if (len <= span) return lo + (span - len) / 2;
        // For a length of 480 over a span of 320 starting at 0, the position stays within -160 to
        // 0, so neither edge comes inside the frame.
        return std::clamp(pos, lo + span - len, lo);
    };
    f.origin.x = fit(f.x(), f.width(), cropFrame_.x(), cropFrame_.width());
    f.origin.y = fit(f.y(), f.height(), cropFrame_.y(), cropFrame_.height());
    return f;
}

// Movement beyond the limit is dropped rather than stored, so the photo follows at once when the
// finger turns back.
void PhotoCropperView::moveBy(Point d) {
    Rect f = imageFrame();
    f.origin.x += d.x;
    f.origin.y += d.y;
    place(f);
}

// Keeps the photo point under `about` in place: with x = 0, about.x = 100 and factor 2, the new x
// is -100, and the point is again at 100. The limits in place may then shift it. Factors that are
// zero, negative or not finite are ignored, which includes a division by an earlier pinch scale of
// 0.
void PhotoCropperView::scaleBy(double factor, Point about) {
    if (!(factor > 0) || !std::isfinite(factor)) return;
    const Rect f = imageFrame();
    const Rect scaled{about.x - (about.x - f.x()) * factor, about.y - (about.y - f.y()) * factor, f.width() * factor,
                      f.height() * factor};
    place(scaled);
}

std::shared_ptr<Image> PhotoCropperView::getCroppedImage() const {
    if (!image_) return nullptr;
    const Rect f = imageFrame();
    if (f.width() <= 0 || f.height() <= 0) return nullptr;
    // Points of the view to pixels of the photo.
    const double perPoint = image_->pixelWidth() / f.width();
    const Rect source{(cropFrame_.x() - f.x()) * perPoint, (cropFrame_.y() - f.y()) * perPoint,
                      cropFrame_.width() * perPoint, cropFrame_.height() * perPoint};
    // At the photo's own resolution, but never below the frame's side.
    const double side = std::max(std::round(source.width()), std::round(cropFrame_.width()));
    GraphicsContext g(Size{side, side}, true, 1);
    // Black remains wherever the photo does not reach, as above and below a wide photo whose
    // source rectangle starts at a negative y.
    g.setFillColor(Color::blackColor());
    g.fillRect(Rect{0, 0, side, side});
    // Is 1 or nearly so unless the crop is enlarged: a source 160 pixels wide under a 320 point
    // frame gives a side of 320 and k = 2. The whole photo is drawn, shifted so that the source's
    // corner falls on the origin.
    const double k = side / source.width();
    g.drawImage(*image_->withScale(1),
                Rect{-source.x() * k, -source.y() * k, image_->pixelWidth() * k, image_->pixelHeight() * k});
    return g.makeImage();
}

}  // namespace qv
