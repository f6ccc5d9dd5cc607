/*
 * Lets one finger place an image and then renders the result. setImage() puts the image and its
 * handle at the start position. Both drags then add the gesture's whole translation to centres
 * saved when the drag began, with lastTrans_ serving either drag for the handle. A handle drag
 * passes the saved and the current handle centre through scaledAndTurned() to get the image's new
 * transform.
 */
#include "app/editing/ImageCropView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace qv {

namespace {

constexpr double kImageSide = 150;
constexpr double kHandleSide = 30;
constexpr double kTwoPi = 2 * std::numbers::pi;

// |a - b| in single precision, truncated (not rounded) to two decimals.
float truncatedDistance(Point a, Point b) {
    // Truncating gives slightly less than the real length: offsets of 90 and 90 make 127.279,
    // returned as 127.27. The cosine in scaledAndTurned() has to allow for that.
    float dx = static_cast<float>(a.x - b.x);
    float dy = static_cast<float>(a.y - b.y);
    float d = std::sqrt(dx * dx + dy * dy);
    return std::floor(d * 100.0f) / 100.0f;
}

// An angle brought into 0 to 2 pi.
double normalizedAngle(double a) {
    // fmod keeps the sign of its argument, so -pi/2 stays negative here and the added turn makes
    // it 3 pi/2.
    a = std::fmod(a, kTwoPi);
    if (a < 0) a += kTwoPi;
    return a;
}

// The length of the transformed x axis, which is the scale as long as both axes are scaled alike.
double scaleOf(const AffineTransform& t) { return std::hypot(t.a, t.b); }
double rotationOf(const AffineTransform& t) { return normalizedAngle(std::atan2(t.b, t.a)); }

}  // namespace

std::shared_ptr<ImageCropView> ImageCropView::initWithFrame(const Rect& frame) {
    auto view = std::make_shared<ImageCropView>(frame);
    // build() calls shared_from_this(), which needs a shared_ptr that already owns the view, so
    // this work can't move into the constructor.
    view->build();
    return view;
}

ImageCropView::ImageCropView(const Rect& frame) : View(frame) {}

void ImageCropView::build() {
    setClipsToBounds(true);
    setBackgroundColor(Color::clearColor());
    setOpaque(false);

    imageView_ = std::make_shared<ImageView>(Rect(0, 0, kImageSide, kImageSide));
    imageView_->setUserInteractionEnabled(true);
    imageView_->setContentMode(ContentMode::ScaleToFill);
    addSubview(imageView_);

    scaleARotate_ = std::make_shared<ImageView>(Rect(0, 0, 33, 33));
    scaleARotate_->setImage(Image::named("video_beautify_cartoon_drag_normal.png"));
    scaleARotate_->setUserInteractionEnabled(true);
    // The gesture closures end up owned by this view, so a strong pointer in them would form a
    // cycle and keep the view alive.
    std::weak_ptr<ImageCropView> weak = std::static_pointer_cast<ImageCropView>(shared_from_this());
    auto handleDrag = std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& r) {
        if (auto self = weak.lock()) self->scaleAndRotateImage(static_cast<PanGestureRecognizer&>(r));
    });
    handleDrag->minimumNumberOfTouches = 1;
    handleDrag->maximumNumberOfTouches = 1;
    scaleARotate_->addGestureRecognizer(handleDrag);
    addSubview(scaleARotate_);
    scaleARotate_->setHidden(true);

    auto doubleTap = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& r) {
        if (r.state() != GestureRecognizerStateRecognized) return;
        if (auto self = weak.lock()) self->tapResetImage(r);
    });
    doubleTap->numberOfTapsRequired = 2;
    addGestureRecognizer(doubleTap);

    auto move = std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& r) {
        if (auto self = weak.lock()) self->moveImage(static_cast<PanGestureRecognizer&>(r));
    });
    move->minimumNumberOfTouches = 1;
    move->maximumNumberOfTouches = 1;
    imageView_->addGestureRecognizer(move);
}

void ImageCropView::resetToStart() {
    // The transforms go back to identity before the frames are set, because a frame doesn't
    // describe a turned or scaled view. In a view 320 high the image lands at (50, 120) and the
    // handle at (200, 270), on the image's lower right corner.
    imageView_->setTransform(AffineTransform::identity());
    scaleARotate_->setTransform(AffineTransform::identity());
    imageView_->setFrame(Rect(50, bounds().height() - 200, kImageSide, kImageSide));
    scaleARotate_->setFrame(Rect(200, imageView_->frame().y() + kImageSide, kHandleSide, kHandleSide));
}

void ImageCropView::setImage(std::shared_ptr<const Image> image) {
    image_ = std::move(image);
    imageView_->setImage(image_);
    resetToStart();
    scaleARotate_->setHidden(false);
}

void ImageCropView::tapResetImage(GestureRecognizer&) { resetToStart(); }

double ImageCropView::currentScale() const { return scaleOf(imageView_->transform()); }
double ImageCropView::currentRotation() const { return rotationOf(imageView_->transform()); }

void ImageCropView::moveImage(PanGestureRecognizer& recognizer) {
    auto state = recognizer.state();
    if (state == GestureRecognizerState::Began) {
        lastTrans_ = scaleARotate_->center();
        lastImageTrans_ = imageView_->center();
    }
    if (state == GestureRecognizerState::Began || state == GestureRecognizerState::Changed ||
        state == GestureRecognizerState::Ended) {
        // The translation counts from the start of the drag, so it is added to the saved centres;
        // adding it to the current ones would count earlier movement again.
        Point t = recognizer.translationInView(this);
        scaleARotate_->setCenter({lastTrans_.x + t.x, lastTrans_.y + t.y});
        imageView_->setCenter({lastImageTrans_.x + t.x, lastImageTrans_.y + t.y});
    }
}

AffineTransform ImageCropView::scaledAndTurned(Point c, Point s, Point h, const AffineTransform& current) {
    float d0 = truncatedDistance(s, c);
    float d1 = truncatedDistance(h, c);

    // A handle 260 from the centre gives scale 2, and below 39 the minimum of 0.3 holds. Dividing
    // by the current scale makes the result's scale exactly the new one, so repeated drag events
    // don't compound.
    double newScale = std::max(static_cast<double>(d1) / kUnitHandleDistance, kMinimumScale);
    double scaleNow = scaleOf(current);
    AffineTransform t = current;
    if (scaleNow > 0) t = t.scaled(newScale / scaleNow, newScale / scaleNow);

    float sx = static_cast<float>(s.x - c.x), sy = static_cast<float>(s.y - c.y);
    float hx = static_cast<float>(h.x - c.x), hy = static_cast<float>(h.y - c.y);
    // The cosine of the angle between the two handle directions. Truncated lengths can push it
    // above 1: with both offsets at (90, 90) it is 16200 / 16197.65, and acos returns NaN. A zero
    // length ends in NaN too.
    float quotient = (sx * hx + sy * hy) / (d0 * d1);
    double rotationNow = rotationOf(current);
    double a = std::acos(quotient);
    if (std::isnan(a)) {
        // Without a usable angle, the turn becomes 0 or pi, whichever is nearer the current one.
        a = (rotationNow < std::numbers::pi / 2 || rotationNow > 3 * std::numbers::pi / 2) ? 0 : std::numbers::pi;
    } else if (sx * hy < sy * hx) {
        // acos only covers 0 to pi. A negative cross product means an anticlockwise turn on the
        // screen: from (1, 0) to (0, -1), pi/2 becomes 3 pi/2.
        a = kTwoPi - a;
    }
    return t.rotated(a - rotationNow);
}

void ImageCropView::scaleAndRotateImage(PanGestureRecognizer& recognizer) {
    auto state = recognizer.state();
    if (state == GestureRecognizerState::Began) lastTrans_ = scaleARotate_->center();
    if (state == GestureRecognizerState::Began || state == GestureRecognizerState::Changed ||
        state == GestureRecognizerState::Ended) {
        Point t = recognizer.translationInView(this);
        Point h{lastTrans_.x + t.x, lastTrans_.y + t.y};
        scaleARotate_->setCenter(h);
        imageView_->setTransform(scaledAndTurned(imageView_->center(), lastTrans_, h, imageView_->transform()));
    }
}

std::shared_ptr<Image> ImageCropView::finishCropping() {
    // Hidden first, or the handle would be drawn into the result. It stays hidden until setImage()
    // shows it again.
    scaleARotate_->setHidden(true);
    // Drawn at scale 1: one pixel per point of the view, on a clear ground.
    return Renderer::render(*this, 1.0);
}

}  // namespace qv
