/*
 * Turns drags on two handles and on the bar between them into a start and an end time in seconds.
 * A pan step goes through handlePan to moveBy, which checks it and stores the new handle positions
 * in points; layoutSubviews then places the views from those points, and the delegate is told the
 * range that secondsAt works out. The two positions and the duration are the shared state, so the
 * duration has to be set before the seconds mean anything. The label texts and the progress are
 * set by the owner, not by a drag.
 */
#include "app/editing/AudioRangeSlider.h"

#include <cmath>

#include "platform/base/GccFalsePositive.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Screen.h"

namespace qv {

namespace {

constexpr double kSliderScale = 23.0 / 30.0;
constexpr double kRowHeight = 35 * kSliderScale;   // 26.8333: the time row
constexpr double kLabelInset = 25 * kSliderScale;  // 19.1667
constexpr double kBarHeight = 11.5;
constexpr double kGap = 4;  // between a handle and the range

}  // namespace

std::shared_ptr<AudioRangeSlider> AudioRangeSlider::initWithFrame(const Rect& frame, const std::string& videoUrl) {
    // The views are built after construction because build needs shared_from_this, which does not
    // work inside a constructor. A slider made with the plain constructor has no views, hence the
    // null checks in the setters and in layoutSubviews.
    auto slider = std::make_shared<AudioRangeSlider>(frame);
    slider->build(videoUrl);
    return slider;
}

AudioRangeSlider::AudioRangeSlider(const Rect& frame) : View(frame) {}

std::string AudioRangeSlider::timeToStr(double seconds) {
    // Rounded before the split, so 59.6 s becomes 60 and reads 01:00, not 00:60. Minutes do not
    // wrap into hours: 6000 s reads 100:00.
    const long long value = std::llround(seconds);
    const long long minutes = value / 60;
    const long long rest = value % 60;
    QV_GCC_FALSE_POSITIVE("-Wrestrict")  // std::string's inlined copy, GCC bug 105329
    std::string mm = (value < 600 ? "0" : "") + std::to_string(minutes);
    std::string ss = (rest < 10 ? "0" : "") + std::to_string(rest);
    QV_GCC_FALSE_POSITIVE_END
    return mm + ":" + ss;
}

void AudioRangeSlider::build(const std::string& videoUrl) {
    const double W = bounds().width();
    // The end label and the track are laid out against the screen's width, the handles against the
    // slider's own, so the parts line up when the slider spans the screen.
    const double SW = Screen::mainScreen().bounds().width();
    selectTimeView_ = std::make_shared<View>(Rect(0, 0, W, kRowHeight));
    selectTimeView_->setBackgroundColor(Color::clearColor());
    addSubview(selectTimeView_);
    auto label = [&](const Rect& r, TextAlignment alignment) {
        auto l = std::make_shared<Label>(r);
        l->setFont(Font::systemFont(12));
        l->setTextColor(Color::whiteColor());
        l->setBackgroundColor(Color::clearColor());
        l->setText("00:00");
        l->setTextAlignment(alignment);
        selectTimeView_->addSubview(l);
        return l;
    };
    startTimeLb_ = label({kLabelInset, 10 * kSliderScale, 100, 20}, TextAlignment::Left);
    endTimeLb_ = label({SW - 100 - kLabelInset, 10 * kSliderScale, 100, 20}, TextAlignment::Right);
    setBackgroundColor(Color::rgb255(23, 23, 23));
    // The points that stand for the whole song: the width less both insets, both handles and the 4
    // point gap. A width of 320 leaves 249.13. Taken once here, so a later change of the frame
    // does not alter the scale.
    sliderWidth_ = W - 22 * kSliderScale - 50 - 4;
    videoUrl_ = videoUrl;

    track_ = std::make_shared<View>(Rect(kLabelInset, 0, SW - 2 * kLabelInset, kBarHeight));
    track_->setBackgroundColor(Color::rgb255(70, 70, 70));
    addSubview(track_);

    auto handle = [&](double x, const char* image, Part part) {
        auto thumb = std::make_shared<ImageView>(Rect(x, kRowHeight, kThumbWidth, kThumbHeight));
        thumb->setImage(Image::named(image));
        thumb->setUserInteractionEnabled(true);
        thumb->setClipsToBounds(true);
        thumb->setBackgroundColor(Color::clearColor());
        // Weak, because the slider owns the handle, the handle its recognizer and the recognizer
        // this closure; a strong pointer would close the ring and keep the slider alive.
        std::weak_ptr<AudioRangeSlider> weak = std::static_pointer_cast<AudioRangeSlider>(shared_from_this());
        auto pan = std::make_shared<PanGestureRecognizer>([weak, part](GestureRecognizer& g) {
            if (auto self = weak.lock()) self->handlePan(part, static_cast<PanGestureRecognizer&>(g));
        });
        thumb->addGestureRecognizer(pan);
        addSubview(thumb);
        return thumb;
    };
    leftThumb_ = handle(kInset, "btn_begin_normal.png", Part::Left);
    Point c = track_->center();
    // The track is added before the handles so that they lie above it, but its vertical place
    // comes from a handle's centre, 26.83 + 15 = 41.83, so it is moved once the first handle
    // exists.
    track_->setCenter({c.x, leftThumb_->center().y});
    rightThumb_ = handle(W - kInset - kThumbWidth, "btn_end_normal.png", Part::Right);
    rightPoints_ = W - kInset - kThumbWidth;
    leftPoints_ = kInset;

    // From the start handle's right edge to the end handle's left edge.
    centerView_ =
        std::make_shared<View>(Rect(kInset + kThumbWidth, kRowHeight, W - 2 * (kInset + kThumbWidth), kBarHeight));
    centerView_->setBackgroundColor(Color::rgb255(255, 78, 170));
    centerView_->setCenter({centerView_->center().x, leftThumb_->center().y});
    std::weak_ptr<AudioRangeSlider> weak = std::static_pointer_cast<AudioRangeSlider>(shared_from_this());
    centerView_->addGestureRecognizer(std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& g) {
        if (auto self = weak.lock()) self->handlePan(Part::Range, static_cast<PanGestureRecognizer&>(g));
    }));
    addSubview(centerView_);

    // Line and fill are children of the range bar: their x counts from the start of the range, and
    // they travel with the bar when it is dragged.
    progressLine_ = std::make_shared<View>(Rect(0, 0, 4, kBarHeight));
    progressLine_->setBackgroundColor(Color::rgb255(255, 167, 213));
    centerView_->addSubview(progressLine_);
    progressBg_ = std::make_shared<View>(Rect(0, 0, 0, kBarHeight));
    progressBg_->setBackgroundColor(Color::rgb255(255, 134, 197));
    centerView_->addSubview(progressBg_);
}

// Changes the stored time and the label, not the handle. A drag does not call this, so the owner
// passes on the times it gets from the delegate.
void AudioRangeSlider::setStartTime(double seconds) {
    startTime_ = seconds;
    if (startTimeLb_) startTimeLb_->setText(timeToStr(seconds));
}

void AudioRangeSlider::setEndTime(double seconds) {
    endTime_ = seconds;
    if (endTimeLb_) endTimeLb_->setText(timeToStr(seconds));
}

void AudioRangeSlider::resetPositions() {
    leftPoints_ = kInset;
    // The same place build gives the end handle, written so that secondsAt yields the full
    // duration. For a width of 320: 249.13 + 8.43 + 25 + 4 = 286.57, which is also 320 - 8.43 -
    // 25.
    rightPoints_ = sliderWidth_ + kInset + kThumbWidth + kGap;
    setNeedsLayout();
}

void AudioRangeSlider::setMinGap(float seconds) {
    minGap_ = seconds;
    resetPositions();
}

void AudioRangeSlider::setMaxGap(float seconds) {
    maxGap_ = seconds;
    resetPositions();
}

// Both ends share one scale, but the end handle is measured from 29 points further right, a handle
// and the gap. Handles 29 points apart therefore give a range of 0 s. With 249.13 points for 200
// s, a start handle at 133 reads (133 - 8.43) * 200 / 249.13 = 100 s.
double AudioRangeSlider::secondsAt(double left, double right, bool end) const {
    if (sliderWidth_ <= 0) return 0;
    return end ? (right - kInset - kThumbWidth - kGap) * durationSeconds_ / sliderWidth_
               : (left - kInset) * durationSeconds_ / sliderWidth_;
}

double AudioRangeSlider::leftPosition() const { return secondsAt(leftPoints_, rightPoints_, false); }
double AudioRangeSlider::rightPosition() const { return secondsAt(leftPoints_, rightPoints_, true); }

// A gap of 0 means no limit. While the duration is 0 both times are 0, so a set minimum gap
// refuses each move of a single handle.
bool AudioRangeSlider::gapRefused(double start, double end) const {
    return (maxGap_ > 0 && end - start >= maxGap_) || (minGap_ > 0 && end - start <= minGap_);
}

// Checks the candidate position first and stores it last, so a refused step leaves both positions
// as they were. The frames change at the next layout pass.
bool AudioRangeSlider::moveBy(Part part, double t) {
    const double W = bounds().width();
    switch (part) {
        case Part::Left: {
            // Pulled past the song's start, the handle stops at the inset instead of refusing the
            // step.
            double l = std::max(leftPoints_ + t, kInset);
            if (rightPoints_ - l <= kThumbWidth + kGap) return false;
            if (gapRefused(secondsAt(l, rightPoints_, false), secondsAt(l, rightPoints_, true))) return false;
            leftPoints_ = l;
            break;
        }
        case Part::Right: {
            double r = std::max(rightPoints_ + t, 0.0);
            r = std::min(r, W - kThumbWidth - kInset);
            if (r - leftPoints_ <= 0) return false;
            if (gapRefused(secondsAt(leftPoints_, r, false), secondsAt(leftPoints_, r, true))) return false;
            rightPoints_ = r;
            break;
        }
        case Part::Range: {
            // Both ends move by the same amount, so the length stays and the gap limits need no
            // check. A step that would cross an edge is refused whole, not shortened: from a start
            // of 10, a step of -5 leaves the bar at 10 rather than at 8.43.
            const double l = leftPoints_ + t, r = rightPoints_ + t;
            if (r > W - kInset - kThumbWidth || l < kInset) return false;
            leftPoints_ = l;
            rightPoints_ = r;
            break;
        }
    }
    setNeedsLayout();
    return true;
}

void AudioRangeSlider::handlePan(Part part, PanGestureRecognizer& pan) {
    const auto state = pan.state();
    if (state == GestureRecognizerState::Began || state == GestureRecognizerState::Changed) {
        const double t = pan.translationInView(this).x;
        moveBy(part, t);
        // Zeroed after each step so that the next translation is only the new travel. The travel
        // of a refused step is dropped too and does not pile up.
        pan.setTranslation({0, 0}, this);
        // Brings the frames up to date before the delegate runs. The delegate hears of refused
        // steps as well, with the unchanged range.
        layoutIfNeeded();
        if (auto d = delegate_.lock()) d->videoRangeDidChange(*this, leftPosition(), rightPosition());
    } else if (state == GestureRecognizerState::Ended) {
        if (auto d = delegate_.lock()) d->videoRangeDidGestureStateEnded(*this, leftPosition(), rightPosition());
    }
}

void AudioRangeSlider::layoutSubviews() {
    if (!leftThumb_) return;
    // Half a handle's width turns the stored left edge into a centre. The end handle has the same
    // width, so it uses the same half.
    leftThumb_->setCenter({leftThumb_->frame().width() / 2 + leftPoints_, leftThumb_->center().y});
    rightThumb_->setCenter({leftThumb_->frame().width() / 2 + rightPoints_, rightThumb_->center().y});
    Rect bar = centerView_->frame();
    const double from = leftThumb_->frame().maxX();
    // The bar fills the space between the handles; the lower bound keeps its width from going
    // negative when they overlap.
    centerView_->setFrame({from, bar.minY(), std::max(0.0, rightThumb_->frame().minX() - from), bar.height()});
}

void AudioRangeSlider::setProgress(double value) {
    progress_ = value;
    if (!progressLine_ || durationSeconds_ <= 0) return;
    // One step: 0.1 s of song.
    Rect line = progressLine_->frame();
    // The step does not depend on the value passed in, so the line keeps pace with the song when
    // this is called once per 0.1 s. With 249.13 points for 200 s one call moves it by 0.125
    // points.
    const double x = line.minX() + sliderWidth_ / durationSeconds_ / 10;
    progressLine_->setFrame({x, line.minY(), line.width(), line.height()});
    Rect filled = progressBg_->frame();
    progressBg_->setFrame({filled.minX(), filled.minY(), x, filled.height()});
}

// Puts line and fill back at the start of the range, as needed before playing it again, since
// setProgress only moves forward. The stored progress value is kept.
void AudioRangeSlider::defaultInitProgressView() {
    if (!progressLine_) return;
    Rect line = progressLine_->frame();
    progressLine_->setFrame({0, line.minY(), line.width(), line.height()});
    Rect filled = progressBg_->frame();
    progressBg_->setFrame({filled.minX(), filled.minY(), 0, filled.height()});
}

}  // namespace qv
