/*
 * Lets the user pick a time range of a clip by dragging two thumbs, or the bar between them, over
 * a scrolling strip of thumbnails. Thumb positions are kept in points and the strip's scroll as a
 * time offset; the clip's duration and the strip's content width turn them into seconds. Pan
 * handlers move the positions, then ask for layout and tell the delegate, while scroll callbacks
 * change only the offset. Creation goes through initWithFrame, because the setup needs a shared
 * owner. Thumbnails are read on a global queue and arrive one by one.
 */
#include "app/editing/VideoRangeSlider.h"

#include <algorithm>
#include <cmath>

#include "platform/base/DispatchQueue.h"
#include "platform/base/MainQueue.h"
#include "platform/media/AssetImageGenerator.h"
#include "platform/media/MediaAsset.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PanGestureRecognizer.h"

namespace qv {

namespace {

std::string pathOfURL(const std::string& url) {
    static const std::string scheme = "file://";
    return url.compare(0, scheme.size(), scheme) == 0 ? url.substr(scheme.size()) : url;
}

}  // namespace

VideoRangeSlider::VideoRangeSlider(const Rect& frame) : View(frame) {}

VideoRangeSlider::~VideoRangeSlider() { *gone_ = true; }

std::shared_ptr<VideoRangeSlider> VideoRangeSlider::initWithFrame(const Rect& frame, const std::string& videoUrl) {
    auto slider = std::make_shared<VideoRangeSlider>(frame);
    // Kept out of the constructor because build calls shared_from_this, which works only once a
    // shared pointer owns the object.
    slider->build(videoUrl);
    return slider;
}

void VideoRangeSlider::build(const std::string& videoUrl) {
    videoUrl_ = videoUrl;
    const double w = frame().width(), h = frame().height();
    setBackgroundColor(Color::rgb255(23, 23, 23));
    scrollHeight_ = h > 85 ? 70.0f : 50.0f;
    const double S = scrollHeight_;
    // Leaves 27 points at each end, a 2 point margin plus a 25 point thumb: a 320 point view gives
    // 266.
    sliderWidth_ = w - 54;
    std::weak_ptr<VideoRangeSlider> weak = std::static_pointer_cast<VideoRangeSlider>(shared_from_this());

    bgView_ = std::make_shared<ScrollView>(Rect(2, 2, w - 4, S));
    bgView_->setBackgroundColor(Color::blackColor());
    bgView_->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(weak.lock()));
    bgView_->setShowsHorizontalScrollIndicator(false);
    bgView_->setShowsVerticalScrollIndicator(false);
    // The strip starts at x 2, so this inset puts the content's start at x 27, the inner edge of
    // the left thumb at rest. The content offset is then -25, the zero point updateOffset counts
    // from.
    bgView_->setContentInset({0, 25, 0, 25});
    addSubview(bgView_);

    auto mask = [&](double x) {
        auto v = std::make_shared<View>(Rect(x, 2, 1, S));
        v->setBackgroundColor(Color::rgb255(68, 13, 41));
        v->setAlpha(0.5);
        v->setUserInteractionEnabled(false);
        return v;
    };
    auto thumb = [&](double x, const char* image, void (VideoRangeSlider::*handler)(PanGestureRecognizer&)) {
        auto v = std::make_shared<ImageView>(Rect(x, S - 3, 25, 30));
        v->setImage(Image::named(image));
        v->setUserInteractionEnabled(true);
        v->setClipsToBounds(true);
        v->setBackgroundColor(Color::clearColor());
        v->layer()->setBorderWidth(0);
        // A strong pointer here would close a cycle from view to thumb to recognizer and back, and
        // the view would never be freed.
        v->addGestureRecognizer(std::make_shared<PanGestureRecognizer>([weak, handler](GestureRecognizer& g) {
            if (auto self = weak.lock()) ((*self).*handler)(static_cast<PanGestureRecognizer&>(g));
        }));
        return v;
    };
    leftMask_ = mask(27);
    addSubview(leftMask_);
    leftThumb_ = thumb(2, "btn_begin_normal.png", &VideoRangeSlider::handleLeftPan);
    addSubview(leftThumb_);
    rightMask_ = mask(w - 27);
    addSubview(rightMask_);
    rightThumb_ = thumb(w - 26, "btn_end_normal.png", &VideoRangeSlider::handleRightPan);
    addSubview(rightThumb_);
    rightPosition_ = w - 27;
    leftPosition_ = 2;
    centerView_ = std::make_shared<View>(Rect(29, S + 2, w - 54, 8));
    centerView_->setBackgroundColor(Color::rgb255(255, 78, 170));
    centerView_->addGestureRecognizer(std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& g) {
        if (auto self = weak.lock()) self->handleCenterPan(static_cast<PanGestureRecognizer&>(g));
    }));
    addSubview(centerView_);
    // Comes last because it reads the strip's frame and sliderWidth_ and adds its cells to
    // bgView_.
    getMovieFrame();
}

void VideoRangeSlider::getMovieFrame() {
    const std::string path = pathOfURL(videoUrl_);
    imageGenerator_ = AssetImageGenerator::assetImageGeneratorWithPath(path);
    imageGenerator_->setRequestedTimeToleranceBefore(1.0 / 6);
    imageGenerator_->setRequestedTimeToleranceAfter(1.0 / 6);
    imageGenerator_->setAppliesPreferredTrackTransform(true);
    const Rect strip = bgView_->frame();
    imageGenerator_->setMaximumSize(static_cast<int>(strip.width() * 2), static_cast<int>(strip.height() * 2));
    // A negative duration becomes zero, and so does NaN, because zero is the first argument of
    // max.
    durationSeconds_ = std::max(0.0, MediaAsset::open(path)->duration().seconds());

    int n = static_cast<int>(std::ceil(sliderWidth_ / kCellWidth));
    const float f = static_cast<float>(durationSeconds_ / 10 * n);
    // Up to ten seconds the cells just cover the slider; a longer clip gets proportionally more.
    // With 8 cells per ten seconds, a 12 second clip gives f = 9.6 and n = 10.
    if (durationSeconds_ > 10) n = static_cast<int>(std::ceil(f));
    n = std::max(n, 0);
    const double S = strip.height();
    for (int i = 0; i < n; ++i) {
        auto cell = std::make_shared<ImageView>(Rect(kCellWidth * i, 0, kCellWidth, S));
        cell->setContentMode(ContentMode::ScaleAspectFill);
        cell->setClipsToBounds(true);
        bgView_->addSubview(cell);
        cells_.push_back(cell);
    }
    // The content ends at the fractional count, so the last cell is cut to the remainder: for f =
    // 9.6 and n = 10 it keeps 0.6 of its width.
    if (n > 0 && static_cast<float>(n) > f && durationSeconds_ > 10) {
        bgView_->setContentSize({f * kCellWidth, S});
        Rect last = cells_.back()->frame();
        last.size.width = (f + 1 - n) * kCellWidth;
        cells_.back()->setFrame(last);
    } else {
        bgView_->setContentSize({n * kCellWidth + 1, S});
    }

    // Thumbnails on a global queue, each handed to the main queue; a
    // destroyed control stops the work and is never touched.
    std::weak_ptr<VideoRangeSlider> weak = std::static_pointer_cast<VideoRangeSlider>(shared_from_this());
    // The worker tests a flag instead of locking the weak pointer, which could make it the last
    // owner and run the view's destructor off the main queue.
    auto gone = gone_;
    auto generator = imageGenerator_;
    const double duration = durationSeconds_;
    DispatchQueue::global()->async([weak, gone, generator, duration, n] {
        for (int i = 0; i < n && !*gone; ++i) {
            // Samples the start of n equal slices: 10 cells over 12 seconds read 0, 1.2, 2.4 and
            // so on up to 10.8. With n at zero the loop never runs, so nothing is divided by it.
            std::shared_ptr<Image> image = generator->copyImageAtTime(i * duration / n);
            if (!image) continue;  // an empty cell
            dispatchMainAsync([weak, i, image] {
                auto self = weak.lock();
                if (!self || i >= static_cast<int>(self->cells_.size())) return;
                self->cells_[static_cast<size_t>(i)]->setImage(image);
                ++self->loaded_;
            });
        }
    });
}

// Converts points to seconds. The margin is the position at which a thumb's inner edge meets the
// content's start: 2 for the left thumb, 27 for the right, whose inner edge is its own left side.
// With 400 points of content for 10 seconds, a right position of 227 is 5 seconds plus the scroll
// offset.
double VideoRangeSlider::timeAt(double position, double margin) const {
    const double cw = bgView_->contentSize().width;
    if (cw <= 0) return offsetTime_;
    return (position - margin) * durationSeconds_ / cw + offsetTime_;
}

// These accessors return seconds of the clip, while the fields of the same name hold points in the
// view.
double VideoRangeSlider::leftPosition() const { return timeAt(leftPosition_, 2); }
double VideoRangeSlider::rightPosition() const { return timeAt(rightPosition_, 27); }

// Also resets the selection to the full slider width, so calling it after setMaxGap undoes the
// right thumb position set there.
void VideoRangeSlider::setMinGap(float seconds) {
    leftPosition_ = 2;
    rightPosition_ = sliderWidth_ + 27;
    minGap_ = seconds;
}

void VideoRangeSlider::setMaxGap(float seconds) {
    leftPosition_ = 2;
    maxGap_ = seconds;
    if (durationSeconds_ > 0)
        rightPosition_ = sliderWidth_ * std::min<double>(seconds, durationSeconds_) / durationSeconds_ + 27;
}

// A limit of zero or less is not applied. The scroll offset cancels out in the span, so scrolling
// cannot make an accepted selection invalid.
bool VideoRangeSlider::gapRejected(double left, double right) const {
    if (right - left <= 50) return true;
    const double span = timeAt(right, 27) - timeAt(left, 2);
    if (maxGap_ > 0 && span > maxGap_) return true;
    if (minGap_ > 0 && span < minGap_) return true;
    return false;
}

void VideoRangeSlider::delegateNotification() {
    if (auto d = delegate_.lock()) d->videoRangeDidChange(*this, leftPosition(), rightPosition());
}

void VideoRangeSlider::notifyEnded() {
    if (auto d = delegate_.lock()) d->videoRangeDidGestureStateEnded(*this, leftPosition(), rightPosition());
}

void VideoRangeSlider::handleLeftPan(PanGestureRecognizer& gesture) {
    const auto state = gesture.state();
    if (state == GestureRecognizerState::Began || state == GestureRecognizerState::Changed) {
        const double dx = gesture.translationInView(this).x;
        const double candidate = std::max(leftPosition_ + dx, 2.0);
        if (!gapRejected(candidate, rightPosition_)) leftPosition_ = candidate;
        // Zeroing the translation makes the next one a step from here; otherwise movement already
        // added to the position would be added again.
        gesture.setTranslation({0, 0}, this);
        setNeedsLayout();
        delegateNotification();
    } else if (state == GestureRecognizerState::Ended) {
        notifyEnded();
    }
}

void VideoRangeSlider::handleRightPan(PanGestureRecognizer& gesture) {
    const auto state = gesture.state();
    if (state == GestureRecognizerState::Began || state == GestureRecognizerState::Changed) {
        const double dx = gesture.translationInView(this).x;
        const double candidate = std::min(std::max(rightPosition_ + dx, 0.0), frame().width() - 27);
        if (!gapRejected(leftPosition_, candidate)) rightPosition_ = candidate;
        gesture.setTranslation({0, 0}, this);
        setNeedsLayout();
        delegateNotification();
    } else if (state == GestureRecognizerState::Ended) {
        notifyEnded();
    }
}

void VideoRangeSlider::handleCenterPan(PanGestureRecognizer& gesture) {
    const auto state = gesture.state();
    if (state == GestureRecognizerState::Began || state == GestureRecognizerState::Changed) {
        const double dx = gesture.translationInView(this).x;
        const double left = leftPosition_ + dx, right = rightPosition_ + dx;
        // A step that would pass either end is refused whole. Clamping one side alone would change
        // the selected length, which this drag must keep, and which is why no gap check is needed.
        if (!(right > frame().width() - 27 || left < 2)) {
            leftPosition_ = left;
            rightPosition_ = right;
        }
        gesture.setTranslation({0, 0}, this);
        setNeedsLayout();
        delegateNotification();
    } else if (state == GestureRecognizerState::Ended) {
        notifyEnded();
    }
}

// Clamps the offset so that bouncing past an end adds no time. At the far right x + 25 equals the
// content width minus sliderWidth_, so a right thumb at its limit gives exactly the clip's
// duration.
void VideoRangeSlider::updateOffset(ScrollView& scrollView) {
    const double cw = bgView_->contentSize().width;
    double x = scrollView.contentOffset().x;
    if (x > cw - sliderWidth_ - 25) x = cw - sliderWidth_ - 25;
    else x = std::max(x, -25.0);
    offsetTime_ = cw > 0 ? (x + 25) * durationSeconds_ / cw : 0;
}

// Acts only while the strip glides after a release; at rest, or before build has made the strip,
// it does nothing and sends no end.
void VideoRangeSlider::stopGlide() {
    if (!bgView_ || !bgView_->isDecelerating()) return;
    // Stopped without the scroll view's end callbacks: the end is told here.
    bgView_->setContentOffset(bgView_->contentOffset(), false);
    updateOffset(*bgView_);
    notifyEnded();
}

void VideoRangeSlider::scrollViewDidScroll(ScrollView& scrollView) {
    updateOffset(scrollView);
    delegateNotification();
}

// Reports an end even when a glide follows, so one flick can give the delegate two ends; the later
// one carries the final times.
void VideoRangeSlider::scrollViewDidEndDragging(ScrollView& scrollView, bool) {
    updateOffset(scrollView);
    notifyEnded();
}

void VideoRangeSlider::scrollViewDidEndDecelerating(ScrollView& scrollView) {
    updateOffset(scrollView);
    notifyEnded();
}

// Frames are derived from the two positions, so handlers change only those and ask for layout. In
// a 320 point view with positions 2 and 293, the bar runs from 27 to 293.
void VideoRangeSlider::layoutSubviews() {
    const double w = frame().width(), S = scrollHeight_;
    Rect l = leftThumb_->frame();
    l.origin.x = leftPosition_;
    leftThumb_->setFrame(l);
    Rect r = rightThumb_->frame();
    r.origin.x = rightPosition_;
    rightThumb_->setFrame(r);
    leftMask_->setFrame({2, leftMask_->frame().origin.y, l.origin.x + 25, S});
    rightMask_->setFrame({r.origin.x, rightMask_->frame().origin.y, w - 2 - r.origin.x, S});
    const double leftEdge = l.origin.x + l.width();
    centerView_->setFrame(
        {leftEdge, centerView_->frame().origin.y, r.origin.x - leftEdge, centerView_->frame().height()});
}

}  // namespace qv
