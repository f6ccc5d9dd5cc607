/*
 * Draws the focus mark and turns taps into focus requests. A finished tap is converted by the
 * recorder into a camera point, the mark moves to the tap, and the recorder is asked to focus.
 * Showing and hiding the mark are separate calls, which start and stop layer animations on the
 * target view. The target view keeps no state flag of its own: the animation keys present on its
 * two image layers tell whether it is pulsing or has shrunk away.
 */
#include "app/capture/TKRecorderFocusView.h"

#include <cmath>

#include "app/capture/TKRecorder.h"
#include "app/data/QVStatistics.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayerAnimation.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace qv {

TKRecorderFocusTargetView::TKRecorderFocusTargetView(const Rect& frame) : View(frame) { setup(); }

// Both images start as centred squares based on the width, the inner one 25 smaller. These frames
// last until the first layout pass, which sizes the inner image by ratio_ instead. The outer image
// is added first so that the inner one lies on top.
void TKRecorderFocusTargetView::setup() {
    ratio_ = 0.5f;
    const Rect b = bounds();
    inside_ = std::make_shared<ImageView>(Rect{b.x(), b.y(), b.width() - 25, b.width() - 25});
    outside_ = std::make_shared<ImageView>(Rect{b.x(), b.y(), b.width(), b.width()});
    inside_->setCenter({b.width() / 2, b.height() / 2});
    outside_->setCenter({b.width() / 2, b.height() / 2});
    addSubview(outside_);
    addSubview(inside_);
}

void TKRecorderFocusTargetView::layoutSubviews() {
    View::layoutSubviews();
    const Rect b = bounds();
    outside_->setFrame(b);
    // With bounds of 60 by 60 and a ratio of 0.5 the inner image is 30 by 30 at (15, 15). A new
    // ratio shows at the next layout pass.
    const float w = static_cast<float>(b.width()) * ratio_, h = static_cast<float>(b.height()) * ratio_;
    inside_->setFrame({(b.width() - w) / 2, (b.height() - h) / 2, w, h});
}

std::shared_ptr<const Image> TKRecorderFocusTargetView::outsideFocusTargetImage() const { return outside_->image(); }
void TKRecorderFocusTargetView::setOutsideFocusTargetImage(std::shared_ptr<const Image> image) {
    outside_->setImage(std::move(image));
}
std::shared_ptr<const Image> TKRecorderFocusTargetView::insideFocusTargetImage() const { return inside_->image(); }
void TKRecorderFocusTargetView::setInsideFocusTargetImage(std::shared_ptr<const Image> image) {
    inside_->setImage(std::move(image));
}

void TKRecorderFocusTargetView::startTargeting() {
    auto in = inside_->layer(), out = outside_->layer();
    if (in->animation(kInsideKey) && out->animation(kOutsideKey)) return;
    // A finished shrink stays attached and holds the mark at zero scale and opacity, so it must be
    // removed or the new pulse would be invisible.
    if (in->animation(kRemoveKey) && out->animation(kRemoveKey)) {
        in->removeAnimation(kRemoveKey);
        out->removeAnimation(kRemoveKey);
    }
    const double now = RunLoop::main().now();

    auto pulse = LayerAnimation::basic("opacity", 1.0f, 0.5f, 0.5);
    pulse.beginTime = now + 0.1;
    // Repeats without end; stopTargeting is what takes it off.
    pulse.repeatCount = HUGE_VAL;
    pulse.autoreverses = true;
    pulse.setTimingFunction(TimingFunctionName::Linear);
    in->addAnimation(pulse, kInsideKey);

    // The ring shrinks to 0.85 and returns in 0.5 s, while the inner image's fade and return take
    // 1 s, so the ring beats twice for each fade.
    auto ring = LayerAnimation::basic("transform.scale", 1.0, 0.85, 0.25);  // the platform's default duration
    ring.beginTime = now + 0.1;
    ring.repeatCount = HUGE_VAL;
    ring.autoreverses = true;
    ring.setTimingFunction(TimingFunctionName::Linear);
    out->addAnimation(ring, kOutsideKey);
}

void TKRecorderFocusTargetView::stopTargeting() {
    auto in = inside_->layer(), out = outside_->layer();
    // Only a pulsing mark is ended, so a second call does not restart the shrink.
    if (!in->animation(kInsideKey) || !out->animation(kOutsideKey)) return;
    in->removeAnimation(kInsideKey);
    out->removeAnimation(kOutsideKey);

    auto group = LayerAnimation::group(
        {LayerAnimation::basic("transform.scale", 1.0f, 0.0f, 0.3), LayerAnimation::basic("opacity", 1.0, 0.0, 0.3)},
        0.3);
    group.beginTime = RunLoop::main().now() + 0.3;
    group.repeatCount = 1;
    group.setTimingFunction(TimingFunctionName::EaseInEaseOut);
    // The layers' own scale and opacity are never changed. Holding the last frame and keeping the
    // animation attached stops the mark from springing back to full size once the shrink is over.
    group.fillMode = "forwards";
    group.removedOnCompletion = false;
    in->addAnimation(group, kRemoveKey);
    out->addAnimation(group, kRemoveKey);
}

TKRecorderFocusView::TKRecorderFocusView(const Rect& frame) : View(frame) { commonInit(); }

// target_ must exist before setFocusTargetSize, which reads its frame and centres it. It stays
// hidden until showFocusAnimation.
void TKRecorderFocusView::commonInit() {
    focusPoint_ = {0.5, 0.5};
    target_ = std::make_shared<TKRecorderFocusTargetView>();
    target_->setHidden(true);
    addSubview(target_);
    setFocusTargetSize({60, 60});
    // The recognizer lives in this view, so it never outlives `this`.
    auto tap = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& g) {
        if (g.state() == GestureRecognizerState::Ended) tapToAutoFocus(g);
    });
    tap->numberOfTapsRequired = 1;
    addGestureRecognizer(tap);
    setAccessibilityLabel("点按对焦");
}

void TKRecorderFocusView::setFocusTargetSize(Size size) {
    const Rect f = target_->frame();
    // Just the size matters here; the old origin is replaced when adjustFocusView sets the centre.
    target_->setFrame({f.origin, size});
    adjustFocusView();
}

Size TKRecorderFocusView::focusTargetSize() const { return target_->frame().size; }

void TKRecorderFocusView::layoutSubviews() {
    View::layoutSubviews();
    adjustFocusView();
}

void TKRecorderFocusView::adjustFocusView() {
    const Size s = frame().size;
    target_->setCenter({s.width * focusPoint_.x, s.height * focusPoint_.y});
}

void TKRecorderFocusView::tapToAutoFocus(GestureRecognizer& tap) {
    if (auto rec = recorder(); rec && rec->focusSupported()) {
        const Point at = tap.locationInView(this);
        // The conversion measures against the recorder's preview view, while the tap is in this
        // view's coordinates, so the two views need to coincide for the point to be right.
        const Point interest = rec->convertToPointOfInterestFromViewCoordinates(at);
        // The mark moves before the focus request, so it is already in place when the focus
        // callbacks arrive.
        target_->setCenter(at);
        rec->autoFocusAtPoint(interest);
        focusPoint_ = interest;
    }
    QVStatistics::defaultStatistics().setStatisticsClick("5001", "500100017");
}

// Where the tap fell plays no part: continuous focus is requested for the middle of the picture,
// and focusPoint_ keeps its value.
void TKRecorderFocusView::tapToContinouslyAutoFocus(GestureRecognizer&) {
    if (auto rec = recorder(); rec && rec->focusSupported()) {
        target_->setCenter(center());
        rec->continuousFocusAtPoint({0.5, 0.5});
    }
}

void TKRecorderFocusView::showFocusAnimation() {
    // The target is not hidden again afterwards; from then on the held end of the shrink animation
    // is what keeps it out of sight.
    target_->setHidden(false);
    target_->startTargeting();
}

void TKRecorderFocusView::hideFocusAnimation() { target_->stopTargeting(); }

std::shared_ptr<const Image> TKRecorderFocusView::outsideFocusTargetImage() const {
    return target_->outsideFocusTargetImage();
}
void TKRecorderFocusView::setOutsideFocusTargetImage(std::shared_ptr<const Image> image) {
    target_->setOutsideFocusTargetImage(std::move(image));
}
std::shared_ptr<const Image> TKRecorderFocusView::insideFocusTargetImage() const {
    return target_->insideFocusTargetImage();
}
void TKRecorderFocusView::setInsideFocusTargetImage(std::shared_ptr<const Image> image) {
    target_->setInsideFocusTargetImage(std::move(image));
}

}  // namespace qv
