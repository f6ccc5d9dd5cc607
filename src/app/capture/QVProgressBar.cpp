/*
 * Draws the recorded part of a clip as fractions of the bar's width, from 0 to 1, and moves a
 * blinking cursor along it. progress_ is the current end, while records_ holds the ends of the
 * finished segments in order, so a segment reaches from the record before it to its own. Deleting
 * takes two calls of deleteProgress() with isPreDelete_ between them, and recover() backs out
 * after the first. Changes of state ask for a redraw, and drawRect() paints everything except the
 * cursor, which is a subview.
 */
#include "app/capture/QVProgressBar.h"

#include <cfloat>
#include <cmath>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayerAnimation.h"

namespace qv {

namespace {

const Color kBackground = Color::rgb255(51, 39, 45);
const Color kDeletion = Color::rgb255(248, 178, 214);
constexpr double kCursorWidth = 8;
constexpr double kMinimumMark = 0.4;
constexpr double kMarkLineHeight = 11;

}  // namespace

CursorSlashView::CursorSlashView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clearColor());
    // From -1 and 7 high, so in a bar 5 high the image sticks out by 1 above and below.
    image_ = std::make_shared<ImageView>(Rect{0, -1, kCursorWidth, 7});
    image_->setImage(Image::named("camera_progress_bg.png"));
    addSubview(image_);
}

void CursorSlashView::start() {
    stop();
    animate();
}

void CursorSlashView::stop() { image_->layer()->removeAllAnimations(); }

void CursorSlashView::animate() {
    image_->layer()->removeAllAnimations();
    image_->setFrame({0, -1, kCursorWidth, 7});
    // The layer's own opacity is 0 and the animation covers it while it runs; this is why the
    // image disappears once stop() removes the animation.
    image_->setAlpha(0);
    auto blink = LayerAnimation::basic("opacity", 1.0f, 0.0f, 0.7);
    blink.byValue = 0.0f;
    // 0.7 s out and 0.7 s back make one blink.
    blink.autoreverses = true;
    blink.repeatCount = FLT_MAX;
    blink.removedOnCompletion = false;
    blink.fillMode = "forwards";
    image_->layer()->addAnimation(blink, kBlinkKey);
}

void CursorSlashView::setSlashCorlor(const Color& color) { image_->setBackgroundColor(color); }

QVProgressBar::QVProgressBar(const Rect& frame) : View(frame) {
    // Made before resetProgress(), which places it.
    cursor_ = std::make_shared<CursorSlashView>(Rect{1, 0, kCursorWidth, frame.height()});
    addSubview(cursor_);
    cursor_->start();
    resetProgress();
}

void QVProgressBar::placeCursor(double x) { cursor_->setFrame({x, 0, kCursorWidth, bounds().height()}); }

void QVProgressBar::resetProgress() {
    progress_ = 0;
    placeCursor(0);
    records_.clear();
    setNeedsDisplay();
}

void QVProgressBar::setProgress(float progress) {
    if (progress == 0) {
        resetProgress();
        return;
    }
    progress_ = progress;
    // At 320 wide, a progress of 0.25 puts the cursor at 80.
    placeCursor(bounds().width() * progress_);
    setNeedsDisplay();
}

void QVProgressBar::addProgressFloat(double value) {
    const float last = records_.empty() ? 0.0f : records_.back();
    // The test looks at progress_, not at `value`: with a last record of 0.3 and progress_ still
    // 0.3, nothing is added. An empty bar at 0 gains no mark either.
    if (progress_ != last) records_.push_back(static_cast<float>(value));
    setNeedsDisplay();
}

void QVProgressBar::deleteProgress() {
    if (!isPreDelete_) {
        isPreDelete_ = true;
        cursor_->stop();
        setNeedsDisplay();
        return;
    }
    // Removed first, so that back() is the end of the segment before. {0.2, 0.5} becomes {0.2} and
    // the bar returns to 0.2; {0.2} becomes empty, and setProgress(0) resets the bar.
    if (!records_.empty()) records_.pop_back();
    setProgress(records_.empty() ? 0.0f : records_.back());
    isPreDelete_ = false;
    cursor_->start();
    setNeedsDisplay();
}

void QVProgressBar::recover() {
    isPreDelete_ = false;
    setNeedsDisplay();
    cursor_->start();
}

void QVProgressBar::drawRect(GraphicsContext& context, const Rect& rect) {
    const double w = bounds().width(), h = bounds().height();
    context.clearRect(rect);
    context.setFillColor(kBackground);
    context.fillRect(rect);
    if (auto hover = Image::named("btn_progress_hover")) context.drawImage(*hover, {kMinimumMark * w, 0, 1, h});

    const size_t n = records_.size();
    const double last = n ? records_.back() : 0.0;
    const double previous = n >= 2 ? records_[n - 2] : 0.0;
    auto recorded = Image::named("btn_progress_normal");
    // With {0.2, 0.5} on a width of 320, 0 to 64 is drawn as recorded and 64 to 160 in the
    // deletion colour. A lone segment has previous = 0 and is coloured from the left edge.
    if (isPreDelete_) {
        if (recorded && previous > 0) context.drawImage(*recorded, {0, 0, previous * w, h});
        context.setFillColor(kDeletion);
        context.fillRect({previous * w, 0, (last - previous) * w, h});
    } else if (recorded && progress_ > 0) {
        context.drawImage(*recorded, {0, 0, progress_ * w, h});
    }

    context.setLineWidth(1);
    for (size_t i = 0; i < n; ++i) {
        // At rest the newest mark is drawn clear, as the cursor normally stands at that end; while
        // recording it shows like the others.
        const bool hidden = i + 1 == n && !isVideoRecording_;
        context.setStrokeColor(hidden ? Color::clearColor() : Color::blackColor());
        const double x = records_[i] * w;
        context.beginPath();
        context.moveTo({x, 0});
        context.lineTo({x, kMarkLineHeight});
        context.strokePath();
    }
}

}  // namespace qv
