/*
 * Maps a value to a thumb position on a track and back, draws both, and lets a finger drag the
 * thumb. Drawing, hit testing and dragging share trackRectForBounds and thumbSize, so the thumb is
 * grabbed where it is drawn. A drag runs from beginTracking through continueTracking to
 * endTracking or cancelTracking, with dragging_, grabOffset_ and valueAtGrab_ carrying its state.
 * The range setters keep the minimum at or below the maximum, which clamp depends on.
 */
#include "platform/ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Touch.h"

namespace qv {

namespace {

const Color kMaximumTrack = Color::rgb255(183, 183, 183);
// How far around the thumb a finger still takes it.
constexpr double kThumbSlop = 10;

}  // namespace

Slider::Slider(const Rect& frame) : Control(frame) { setBackgroundColor(Color::clearColor()); }

float Slider::clamp(float v) const {
    // NaN or infinity yields the present value, so setValue with one changes nothing.
    if (!std::isfinite(v)) return value_;
    return std::clamp(v, min_, max_);
}

void Slider::setValue(float value, bool) {
    value_ = clamp(value);
    setNeedsDisplay();
}

void Slider::setMinimumValue(float value) {
    if (!std::isfinite(value)) return;
    min_ = value;
    // The maximum moves before the value is clamped, because std::clamp needs ordered bounds. With
    // range 0 to 1 and value 0.5, a minimum of 2 makes all three 2.
    max_ = std::max(max_, min_);
    value_ = clamp(value_);
    setNeedsDisplay();
}

void Slider::setMaximumValue(float value) {
    if (!std::isfinite(value)) return;
    max_ = value;
    // The mirror case: with range 0 to 1, a maximum of -1 pulls the minimum and the value down to
    // -1.
    min_ = std::min(min_, max_);
    value_ = clamp(value_);
    setNeedsDisplay();
}

void Slider::setMinimumTrackTintColor(std::optional<Color> c) {
    minTint_ = std::move(c);
    setNeedsDisplay();
}

void Slider::setMaximumTrackTintColor(std::optional<Color> c) {
    maxTint_ = std::move(c);
    setNeedsDisplay();
}

void Slider::setThumbImage(std::shared_ptr<const Image> image, unsigned state) {
    // A null image may be stored; lookup then treats the state as having none of its own.
    thumbImages_[state] = std::move(image);
    setNeedsDisplay();
}

void Slider::setMinimumTrackImage(std::shared_ptr<const Image> image, unsigned state) {
    minTrackImages_[state] = std::move(image);
    setNeedsDisplay();
}

void Slider::setMaximumTrackImage(std::shared_ptr<const Image> image, unsigned state) {
    maxTrackImages_[state] = std::move(image);
    setNeedsDisplay();
}

// Tries the state's image, then the normal one. A null result makes the caller fall back to the
// built-in look.
std::shared_ptr<const Image> Slider::lookup(const Images& images, unsigned state) {
    auto it = images.find(state);
    if (it == images.end() || !it->second) it = images.find(ControlStateNormal);
    return it == images.end() ? nullptr : it->second;
}

// Reports just what was set for this exact state, without the fallback that currentThumbImage
// applies.
std::shared_ptr<const Image> Slider::thumbImageForState(unsigned state) const {
    auto it = thumbImages_.find(state);
    return it == thumbImages_.end() ? nullptr : it->second;
}

std::shared_ptr<const Image> Slider::minimumTrackImageForState(unsigned state) const {
    auto it = minTrackImages_.find(state);
    return it == minTrackImages_.end() ? nullptr : it->second;
}

std::shared_ptr<const Image> Slider::maximumTrackImageForState(unsigned state) const {
    auto it = maxTrackImages_.find(state);
    return it == maxTrackImages_.end() ? nullptr : it->second;
}

std::shared_ptr<const Image> Slider::currentThumbImage() const { return lookup(thumbImages_, state()); }

Size Slider::thumbSize() const {
    if (auto img = currentThumbImage()) return img->size();
    return {kThumbDiameter, kThumbDiameter};
}

Rect Slider::trackRectForBounds(const Rect& b) const {
    double h = kTrackHeight;
    // A taller minimum track image raises the height; a shorter one leaves it at kTrackHeight.
    if (auto img = lookup(minTrackImages_, state())) h = std::max(h, img->size().height);
    return {b.x(), b.midY() - h / 2, b.width(), h};
}

Rect Slider::thumbRectForBounds(const Rect& b, const Rect& track, float value) const {
    Size t = thumbSize();
    double span = max_ - min_;
    // When minimum and maximum are equal the thumb rests at the left end, which also avoids
    // dividing by zero.
    double f = span > 0 ? (value - min_) / span : 0;
    f = std::clamp(f, 0.0, 1.0);
    // The thumb stays wholly on the track, so it travels the track's width less its own. On a
    // track 228 wide from x 0, a 28 wide thumb travels 200; at 0.25 of the range its left edge is
    // at 50 and its centre at 64.
    double travel = std::max(0.0, track.width() - t.width);
    return {track.x() + travel * f, b.midY() - t.height / 2, t.width, t.height};
}

float Slider::valueForThumbCentre(double x) const {
    Rect track = trackRectForBounds(bounds());
    double w = thumbSize().width;
    double travel = track.width() - w;
    // With no room to travel, every position means the minimum.
    if (travel <= 0) return min_;
    // The inverse of thumbRectForBounds: in the same example a centre at 64 gives (64 - 14) / 200
    // = 0.25.
    double f = std::clamp((x - track.x() - w / 2) / travel, 0.0, 1.0);
    return clamp(static_cast<float>(min_ + f * (max_ - min_)));
}

Size Slider::sizeThatFits(Size size) const {
    Size t = thumbSize();
    // The proposed height is not used; the taller of thumb and track decides.
    return {std::max(size.width, t.width), std::max(t.height, trackRectForBounds(bounds()).height())};
}

bool Slider::beginTracking(const Touch& touch, const Event&) {
    Rect b = bounds();
    Rect thumb = thumbRectForBounds(b, trackRectForBounds(b), value_);
    Point p = touch.locationInView(this);
    // The slop widens the target on each side, so a 28 point thumb is taken within a 48 point
    // square. A touch elsewhere on the track starts no drag.
    dragging_ = thumb.insetBy(-kThumbSlop, -kThumbSlop).contains(p);
    // Remembered so the thumb does not jump under the finger: a touch at 70 on a thumb centred at
    // 64 gives 6, which each move subtracts again.
    grabOffset_ = p.x - thumb.midX();
    valueAtGrab_ = value_;
    return dragging_;
}

bool Slider::continueTracking(const Touch& touch, const Event&) {
    if (!dragging_) return false;
    // Keeps the slider alive while action handlers run. Unlike shared_from_this, the lock gives
    // null instead of throwing when no shared_ptr owns the slider.
    auto keep = weak_from_this().lock();
    float v = valueForThumbCentre(touch.locationInView(this).x - grabOffset_);
    if (v != value_) {
        // Stored before the action is sent, so handlers read the new value.
        value_ = v;
        setNeedsDisplay();
        if (continuous_) sendActionsForControlEvents(ControlEventValueChanged);
    }
    return true;
}

void Slider::endTracking(const Touch* touch, const Event& event) {
    if (!dragging_) return;
    // Takes in the position of the lift. This must precede clearing dragging_, or continueTracking
    // would return at once.
    if (touch) continueTracking(*touch, event);
    dragging_ = false;
    // Compares with the value at the grab, so dragging away and back to the same value sends
    // nothing.
    if (!continuous_ && value_ != valueAtGrab_) sendActionsForControlEvents(ControlEventValueChanged);
}

void Slider::cancelTracking(const Event&) {
    // The value reached so far stays; a slider that reports only at the end
    // still reports it.
    if (!dragging_) return;
    dragging_ = false;
    if (!continuous_ && value_ != valueAtGrab_) sendActionsForControlEvents(ControlEventValueChanged);
}

void Slider::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    Rect track = trackRectForBounds(b);
    Rect thumb = thumbRectForBounds(b, track, value_);
    double split = thumb.midX();
    ctx.saveState();
    // The outer saveState and restoreState confine this alpha to the slider's own drawing.
    if (!isEnabled()) ctx.setAlpha(0.5);
    Rect left{track.x(), track.y(), std::max(0.0, split - track.x()), track.height()};
    Rect right{split, track.y(), std::max(0.0, track.maxX() - split), track.height()};
    if (auto img = lookup(minTrackImages_, state())) {
        ctx.saveState();
        // The image is laid over the whole track and clipped to its side, so moving the thumb
        // uncovers more of it rather than stretching it.
        ctx.clipToRect(left);
        ctx.drawImage(*img, track);
        ctx.restoreState();
    } else {
        ctx.setFillColor(minTint_.value_or(tintColor()));
        ctx.fillRect(left);
    }
    if (auto img = lookup(maxTrackImages_, state())) {
        ctx.saveState();
        ctx.clipToRect(right);
        ctx.drawImage(*img, track);
        ctx.restoreState();
    } else {
        ctx.setFillColor(maxTint_.value_or(kMaximumTrack));
        ctx.fillRect(right);
    }
    if (auto img = currentThumbImage()) {
        ctx.drawImage(*img, thumb);
    } else {
        ctx.setFillColor(Color::withWhite(0, 0.12));
        // A faint shadow one point lower, drawn first so that the white thumb covers all but its
        // edge.
        ctx.fillEllipse(thumb.offsetBy(0, 1));
        ctx.setFillColor(Color::whiteColor());
        ctx.fillEllipse(thumb.insetBy(0.5, 0.5));
        ctx.setStrokeColor(Color::withWhite(0, 0.1));
        ctx.setLineWidth(0.5);
        ctx.strokeEllipse(thumb.insetBy(0.5, 0.5));
    }
    ctx.restoreState();
}

}  // namespace qv
