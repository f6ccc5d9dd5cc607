#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/RunLoop.h"
#include "platform/base/Timer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"

namespace qv {

namespace {

// Close enough to a spring's rest point to stop there.
constexpr double kSpringRestDistance = 0.5;

double easeInOut(double t) { return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2; }

}  // namespace

// The scroll view's pan: a touch that comes down stops a glide, a drag along
// an axis that cannot scroll fails (so an enclosing scroll view may take it),
// and the end of a touch sequence that never dragged is reported too.
class ScrollViewPan : public PanGestureRecognizer {
public:
    ScrollViewPan() : PanGestureRecognizer(nullptr) {}
    std::string className() const override { return "ScrollViewPanGestureRecognizer"; }

    ScrollView* scrollView() const { return static_cast<ScrollView*>(viewPointer()); }

    void touchesBegan(const TouchSet& touches, const Event& event) override {
        bool first = numberOfTouches() == touches.size();
        PanGestureRecognizer::touchesBegan(touches, event);
        if (first)
            if (auto* s = scrollView()) s->touchDown();
    }
    void touchesMoved(const TouchSet& touches, const Event& event) override {
        if (state() == GestureRecognizerState::Possible) {
            auto* s = scrollView();
            Point t = translationInView(nullptr);
            if (s && std::hypot(t.x, t.y) >= kHysteresis) {
                bool horizontal = std::fabs(t.x) > std::fabs(t.y);
                if (horizontal ? !s->canScrollHorizontally() : !s->canScrollVertically()) {
                    setState(GestureRecognizerState::Failed);
                    return;
                }
            }
        }
        PanGestureRecognizer::touchesMoved(touches, event);
    }
    void reset() override {
        PanGestureRecognizer::reset();
        if (auto* s = scrollView(); s && s->tracking_ && !s->dragging_) s->touchUp(false);
    }
};

// The scroll view's pinch, which only a zooming scroll view can begin.
class ScrollViewPinch : public PinchGestureRecognizer {
public:
    bool canBeginPinch() const override {
        auto* s = static_cast<ScrollView*>(viewPointer());
        return PinchGestureRecognizer::canBeginPinch() && s && s->canZoom();
    }
};

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    setClipsToBounds(true);
    auto pan = std::make_shared<ScrollViewPan>();
    pan->addAction([](GestureRecognizer& r) {
        auto* s = static_cast<ScrollViewPan&>(r).scrollView();
        if (!s) return;
        switch (r.state()) {
            case GestureRecognizerState::Began:
                s->dragging_ = true;
                s->draggedByWheel_ = false;
                s->draggingWillBegin();
                if (auto d = s->delegate()) d->scrollViewWillBeginDragging(*s);
                s->panChanged();
                break;
            case GestureRecognizerState::Changed: s->panChanged(); break;
            case GestureRecognizerState::Ended:
            case GestureRecognizerState::Cancelled: s->touchUp(true); break;
            default: break;
        }
    });
    pan_ = pan;
    addGestureRecognizer(pan_);

    pinch_ = std::make_shared<ScrollViewPinch>();
    pinch_->addAction([](GestureRecognizer& r) {
        auto* s = static_cast<ScrollView*>(r.viewPointer());
        auto d = s ? s->delegate() : nullptr;
        auto zv = d ? d->viewForZoomingInScrollView(*s) : nullptr;
        if (!zv) return;
        auto& pinch = static_cast<PinchGestureRecognizer&>(r);
        switch (r.state()) {
            case GestureRecognizerState::Began:
                s->zooming_ = true;
                s->pinchStartScale_ = s->zoomScale_;
                d->scrollViewWillBeginZooming(*s, zv.get());
                [[fallthrough]];
            case GestureRecognizerState::Changed:
                s->applyZoom(std::clamp(s->pinchStartScale_ * pinch.scale, s->minZoom_, s->maxZoom_));
                break;
            case GestureRecognizerState::Ended:
            case GestureRecognizerState::Cancelled:
                s->zooming_ = false;
                d->scrollViewDidEndZooming(*s, zv.get(), s->zoomScale_);
                break;
            default: break;
        }
    });
    addGestureRecognizer(pinch_);
}

ScrollView::~ScrollView() {
    stopTimer();
    if (wheelRest_) wheelRest_->invalidate();
}

void ScrollView::setFrame(const Rect& frame) {
    Size old = bounds().size;
    View::setFrame(frame);
    if (bounds().size != old) visibleRectChanged();
}

void ScrollView::setBounds(const Rect& b) {
    Rect old = bounds();
    View::setBounds(b);
    if (bounds() == old) return;
    visibleRectChanged();
    if (bounds().origin != old.origin)
        if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::notifyScrolled() {
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset) {
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
    Rect b = bounds();
    b.origin = offset;
    setBounds(b);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
    stopScrolling();
    if (!animated || offset == contentOffset()) {
        setContentOffset(offset);
        return;
    }
    animation_ = OffsetAnimation{contentOffset(), offset, RunLoop::main().now(), false};
    startTimer();
}

void ScrollView::setContentSize(Size size) {
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) return;
    if (size == contentSize_) return;
    contentSize_ = size;
    visibleRectChanged();
}

Point ScrollView::minimumContentOffset() const { return {-inset_.left, -inset_.top}; }

Point ScrollView::maximumContentOffset() const {
    Size b = bounds().size;
    Point lo = minimumContentOffset();
    return {std::max(lo.x, contentSize_.width + inset_.right - b.width),
            std::max(lo.y, contentSize_.height + inset_.bottom - b.height)};
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
    if (inset == inset_) return;
    inset_ = inset;
    if (decelerating_) {
        // A glide or bounce under way comes to rest inside the new range:
        // a spring heads for the new edge, a still axis left outside springs
        // back (the next frame steps them).
        Point lo = minimumContentOffset(), hi = maximumContentOffset(), o = contentOffset();
        auto retarget = [](Axis& axis, double x, double l, double h) {
            if (axis.mode == AxisMode::Spring) axis.target = std::clamp(axis.target, l, h);
            else if (axis.mode == AxisMode::Idle && (x < l || x > h))
                axis = {AxisMode::Spring, 0, std::clamp(x, l, h), kBounceSpringRate};
        };
        retarget(axisX_, o.x, lo.x, hi.x);
        retarget(axisY_, o.y, lo.y, hi.y);
        startTimer();
        return;
    }
    if (dragging_ || animation_) return;
    Point lo = minimumContentOffset(), hi = maximumContentOffset(), o = contentOffset();
    Point clamped{std::clamp(o.x, lo.x, hi.x), std::clamp(o.y, lo.y, hi.y)};
    if (clamped != o) setContentOffset(clamped);
}

void ScrollView::setScrollEnabled(bool enabled) {
    scrollEnabled_ = enabled;
    pan_->setEnabled(enabled);
}

void ScrollView::setDecelerationRate(double rate) {
    if (rate > 0 && rate < 1) decelerationRate_ = rate;
}

bool ScrollView::isAtRest() const { return !tracking_ && !dragging_ && !decelerating_ && !animation_ && !zooming_; }

bool ScrollView::canScrollHorizontally() const {
    if (!scrollEnabled_) return false;
    return alwaysBounceHorizontal_ || maximumContentOffset().x > minimumContentOffset().x;
}

bool ScrollView::canScrollVertically() const {
    if (!scrollEnabled_) return false;
    return alwaysBounceVertical_ || maximumContentOffset().y > minimumContentOffset().y;
}

void ScrollView::touchDown() {
    // A finger on the content ends the wheel's drag first.
    if (wheelRest_) endWheelDrag();
    tracking_ = true;
    // A touch catches a glide or a scrolling animation where it is.
    caughtMotion_ = decelerating_ || animation_;
    if (caughtMotion_) stopScrolling();
    dragStartOffset_ = contentOffset();
}

double ScrollView::rubberBand(double raw, double lo, double hi, bool bounce) const {
    if (raw < lo) return bounce ? lo - (lo - raw) / 2 : lo;
    if (raw > hi) return bounce ? hi + (raw - hi) / 2 : hi;
    return raw;
}

void ScrollView::panChanged() {
    Point t = pan_->translationInView(nullptr);
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // Where the finger would have put the content with no rubber band: the
    // start offset, itself maybe past an edge, read back through the band.
    auto unband = [](double v, double l, double h) { return v < l ? l - (l - v) * 2 : v > h ? h + (v - h) * 2 : v; };
    Point o = contentOffset();
    if (canScrollHorizontally()) {
        double start = unband(dragStartOffset_.x, lo.x, hi.x);
        o.x = rubberBand(start - t.x, lo.x, hi.x, bounces_);
    }
    if (canScrollVertically()) {
        double start = unband(dragStartOffset_.y, lo.y, hi.y);
        o.y = rubberBand(start - t.y, lo.y, hi.y, bounces_);
    }
    setContentOffset(o);
}

void ScrollView::touchUp(bool dragged) {
    auto keep = shared_from_this();
    tracking_ = false;
    Point lo = minimumContentOffset(), hi = maximumContentOffset(), o = contentOffset();
    bool outside = o.x < lo.x || o.x > hi.x || o.y < lo.y || o.y > hi.y;
    if (!dragged) {
        // A touch that stopped a bouncing glide lets it settle. Content
        // held past an edge by someone else (a pull animated by the page)
        // stays where it is.
        if (outside && caughtMotion_ && !decelerating_) {
            decelerating_ = true;
            if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
            startGlide({}, {}, false);
        }
        return;
    }
    dragging_ = false;
    Point pv = pan_->velocityInView(nullptr);
    if (pan_->state() == GestureRecognizerState::Cancelled) pv = {};
    Point v{canScrollHorizontally() ? -pv.x : 0, canScrollVertically() ? -pv.y : 0};
    // Where a glide would come to rest.
    double travel = 1 / (-1000 * std::log(decelerationRate_));
    Point projected{std::clamp(o.x + v.x * travel, lo.x, hi.x), std::clamp(o.y + v.y * travel, lo.y, hi.y)};
    bool toTarget = false;
    if (paging_) {
        auto page = [&](double off, double vel, double size, double l, double h) {
            if (size <= 0) return std::clamp(off, l, h);
            double p = off / size;
            double n = std::fabs(vel) < kMinimumVelocity ? std::round(p) : vel > 0 ? std::ceil(p) : std::floor(p);
            return std::clamp(n * size, l, h);
        };
        projected = {page(o.x, v.x, bounds().width(), lo.x, hi.x), page(o.y, v.y, bounds().height(), lo.y, hi.y)};
        toTarget = true;
    }
    Point target = projected;
    if (auto d = delegate()) d->scrollViewWillEndDragging(*this, v, &target);
    if (!std::isfinite(target.x) || !std::isfinite(target.y)) target = projected;
    if (target != projected) toTarget = true;
    bool moving = std::hypot(v.x, v.y) >= kMinimumVelocity;
    bool willDecelerate = outside || (toTarget ? target != o : moving);
    // Already decelerating while the delegate hears of the release, so an
    // inset it changes there does not snap the content.
    decelerating_ = willDecelerate;
    if (auto d = delegate()) d->scrollViewDidEndDragging(*this, willDecelerate);
    if (!willDecelerate || !decelerating_) return;
    if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
    startGlide(v, target, toTarget);
}

void ScrollView::startGlide(Point v, Point target, bool toTarget) {
    axisX_ = {AxisMode::Glide, v.x, target.x};
    axisY_ = {AxisMode::Glide, v.y, target.y};
    if (toTarget) {
        axisX_.mode = axisY_.mode = AxisMode::Spring;
        axisX_.springRate = axisY_.springRate = kSettleSpringRate;
    }
    startTimer();
    lastStep_ = RunLoop::main().now();
    // An axis already at rest inside its range needs no frame.
    if (weak_from_this().expired()) {
        // Not held by a shared pointer: no timer can reach it; settle now.
        Point lo = minimumContentOffset(), hi = maximumContentOffset();
        Point o = toTarget ? target : contentOffset();
        setContentOffset({std::clamp(o.x, lo.x, hi.x), std::clamp(o.y, lo.y, hi.y)});
        finishGlide();
    }
}

void ScrollView::startTimer() {
    if (timer_ && timer_->isValid()) return;
    std::weak_ptr<View> weak = weak_from_this();
    if (weak.expired()) return;
    lastStep_ = RunLoop::main().now();
    timer_ = Timer::scheduled(kFrameInterval, true, [weak](Timer&) {
        if (auto self = std::static_pointer_cast<ScrollView>(weak.lock())) self->tick();
    });
}

void ScrollView::stopTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

bool ScrollView::stepAxis(Axis& axis, double& x, double lo, double hi, double dt, std::optional<double>* farthest) {
    if (!(dt > 0)) return false;
    switch (axis.mode) {
        case AxisMode::Idle: return false;
        case AxisMode::Glide: {
            if (x < lo || x > hi) {
                axis = {AxisMode::Spring, axis.velocity, x < lo ? lo : hi, kBounceSpringRate};
                return stepAxis(axis, x, lo, hi, dt, farthest);
            }
            // v(t) = v0 e^(-kt), x(t) = x0 + v0 (1 - e^(-kt)) / k.
            const double k = -1000 * std::log(decelerationRate_);
            const double v0 = axis.velocity;
            const double speed = std::fabs(v0);
            // The glide ends when it is slower than the minimum.
            const double untilStop = speed > kMinimumVelocity ? std::log(speed / kMinimumVelocity) / k : 0;
            const double t = std::min(dt, untilStop);
            const double reach = v0 * (1 - std::exp(-k * t)) / k;
            const double edge = v0 > 0 ? hi : lo;
            const double room = edge - x;
            if (v0 != 0 && std::fabs(reach) > std::fabs(room)) {
                // Reaches the edge within this step: from there it either
                // stops or bounces for the rest of the step.
                const double crossing = -std::log(1 - k * room / v0) / k;
                x = edge;
                const double v = v0 * std::exp(-k * crossing);
                if (!bounces_) {
                    axis = {};
                    return true;
                }
                axis = {AxisMode::Spring, v, edge, kBounceSpringRate};
                stepAxis(axis, x, lo, hi, dt - crossing, farthest);
                return true;
            }
            x += reach;
            axis.velocity = v0 * std::exp(-k * t);
            if (dt >= untilStop) axis = {};
            return true;
        }
        case AxisMode::Spring: {
            // Critically damped: d(t) = (d0 + (v0 + w d0) t) e^(-wt).
            const double w = axis.springRate;
            double d0 = x - axis.target, v0 = axis.velocity;
            double e = std::exp(-w * dt);
            double c = v0 + w * d0;
            double d1 = (d0 + c * dt) * e;
            double v1 = (v0 - w * c * dt) * e;
            // v(t) = (v0 - w c t) e^(-wt) is zero once, at v0 / (w c): a
            // bounce that turns back within the step went farther than
            // where the step ends.
            if (farthest && c != 0) {
                const double turn = v0 / (w * c);
                const double peak = axis.target + (d0 + c * turn) * std::exp(-w * turn);
                if (turn > 0 && turn < dt && (peak < lo || peak > hi)) *farthest = peak;
            }
            x = axis.target + d1;
            axis.velocity = v1;
            if (std::fabs(d1) < kSpringRestDistance && std::fabs(v1) < kMinimumVelocity) {
                x = axis.target;
                axis = {};
            }
            return true;
        }
    }
    return false;
}

void ScrollView::tick() {
    auto keep = shared_from_this();
    if (animation_) {
        double f = std::clamp((RunLoop::main().now() - animation_->start) / kScrollAnimationDuration, 0.0, 1.0);
        double e = easeInOut(f);
        auto a = *animation_;
        setContentOffset({a.from.x + (a.to.x - a.from.x) * e, a.from.y + (a.to.y - a.from.y) * e});
        if (f >= 1 && animation_) {
            animation_.reset();
            if (!decelerating_) stopTimer();
            if (auto d = delegate()) {
                if (a.toTop) d->scrollViewDidScrollToTop(*this);
                else d->scrollViewDidEndScrollingAnimation(*this);
            }
        }
        return;
    }
    if (!decelerating_) {
        stopTimer();
        return;
    }
    // The motion over the time since the last step, however long the frame.
    const double now = RunLoop::main().now();
    const double dt = now - lastStep_;
    lastStep_ = now;
    Point lo = minimumContentOffset(), hi = maximumContentOffset(), o = contentOffset();
    std::optional<double> farthestX, farthestY;
    bool moved = stepAxis(axisX_, o.x, lo.x, hi.x, dt, &farthestX);
    moved = stepAxis(axisY_, o.y, lo.y, hi.y, dt, &farthestY) || moved;
    // A long frame (a busy machine) can hold a whole bounce; the delegate
    // still sees how far it went, as it would have between shorter frames:
    // a list asks for its next page when the bounce passes its end.
    if (farthestX || farthestY) setContentOffset({farthestX.value_or(o.x), farthestY.value_or(o.y)});
    if (moved) setContentOffset(o);
    if (decelerating_ && axisX_.mode == AxisMode::Idle && axisY_.mode == AxisMode::Idle) finishGlide();
}

void ScrollView::finishGlide() {
    stopTimer();
    if (!decelerating_) return;
    decelerating_ = false;
    if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
}

void ScrollView::stopScrolling() {
    decelerating_ = false;
    axisX_ = axisY_ = {};
    animation_.reset();
    stopTimer();
}

bool ScrollView::canZoom() const {
    if (maxZoom_ <= minZoom_) return false;
    auto d = delegate();
    return d && d->viewForZoomingInScrollView(const_cast<ScrollView&>(*this));
}

bool ScrollView::scrollByWheel(Point delta) {
    if (tracking_ || zooming_ || !std::isfinite(delta.x) || !std::isfinite(delta.y)) return false;
    // A plain wheel turns a list that only goes sideways: towards the
    // person is onwards, as it is down a list that goes down.
    if (delta.x == 0 && !canScrollVertically() && canScrollHorizontally()) delta = {delta.y, 0};
    Point lo = minimumContentOffset(), hi = maximumContentOffset(), o = contentOffset();
    // Where a page along an axis ends, seen from the offset, that way.
    auto nextPage = [](double off, double d, double size, double l, double h) {
        if (size <= 0) return std::clamp(off + d, l, h);
        const double p = off / size;
        const double n = d > 0 ? std::floor(p + 1e-9) + 1 : std::ceil(p - 1e-9) - 1;
        return std::clamp(n * size, l, h);
    };
    // At an end, or past it (pulled there by the wheel), nothing moves that way.
    auto step = [](double off, double d, double l, double h) {
        if ((d > 0 && off >= h) || (d < 0 && off <= l)) return off;
        return std::clamp(off + d, l, h);
    };
    Point to = {std::clamp(o.x, lo.x, hi.x), std::clamp(o.y, lo.y, hi.y)};
    if (delta.x != 0 && canScrollHorizontally())
        to.x = paging_ ? nextPage(o.x, delta.x, bounds().width(), lo.x, hi.x) : step(o.x, delta.x, lo.x, hi.x);
    if (delta.y != 0 && canScrollVertically())
        to.y = paging_ ? nextPage(o.y, delta.y, bounds().height(), lo.y, hi.y) : step(o.y, delta.y, lo.y, hi.y);
    if (to == o) return false;
    auto keep = shared_from_this();
    beginWheelDrag();
    if (paging_) {
        // A page is reached by a glide, as a flick would.
        if (wheelRest_) wheelRest_->invalidate();
        wheelRest_.reset();
        dragging_ = false;
        Point target = to;
        if (auto d = delegate()) d->scrollViewWillEndDragging(*this, {}, &target);
        if (!std::isfinite(target.x) || !std::isfinite(target.y)) target = to;
        const bool willDecelerate = target != contentOffset();
        decelerating_ = willDecelerate;
        if (auto d = delegate()) d->scrollViewDidEndDragging(*this, willDecelerate);
        if (!willDecelerate || !decelerating_) return true;
        if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
        startGlide({}, target, true);
        return true;
    }
    setContentOffset(to);
    holdWheelDrag();
    return true;
}

bool ScrollView::pullByWheel(Point delta) {
    if (tracking_ || zooming_ || paging_ || !bounces_ || !std::isfinite(delta.x) || !std::isfinite(delta.y))
        return false;
    if (delta.x == 0 && !canScrollVertically() && canScrollHorizontally()) delta = {delta.y, 0};
    const Point lo = minimumContentOffset(), hi = maximumContentOffset(), o = contentOffset();
    // Past the end as a finger would pull it there (the rubber band of a
    // drag, read back to the finger's place and moved on), a quarter of the
    // view at most.
    auto pull = [&](double off, double d, double l, double h, double size) {
        if (!(d > 0) || off < h) return off;
        const double finger = h + (off - h) * 2 + d;
        return std::min(rubberBand(finger, l, h, true), h + size / 4);
    };
    Point to = o;
    if (canScrollHorizontally()) to.x = pull(o.x, delta.x, lo.x, hi.x, bounds().width());
    if (canScrollVertically()) to.y = pull(o.y, delta.y, lo.y, hi.y, bounds().height());
    auto keep = shared_from_this();
    if (to == o) {
        // Pulled as far as it goes: the wheel still holds it there.
        const bool held = wheelRest_ && dragging_ && (o.x > hi.x || o.y > hi.y);
        if (held) holdWheelDrag();
        return held;
    }
    beginWheelDrag();
    setContentOffset(to);
    holdWheelDrag();
    return true;
}

void ScrollView::beginWheelDrag() {
    if (wheelRest_ && dragging_) return;
    stopScrolling();
    dragging_ = true;
    draggedByWheel_ = true;
    dragStartOffset_ = contentOffset();
    draggingWillBegin();
    if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
}

void ScrollView::holdWheelDrag() {
    // The drag lasts while the notches keep coming.
    if (!wheelRest_) {
        std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(shared_from_this());
        wheelRest_ = Timer::scheduled(kWheelRestInterval, false, [weak](Timer&) {
            if (auto self = weak.lock()) self->endWheelDrag();
        });
    } else {
        wheelRest_->setFireDate(RunLoop::main().now() + kWheelRestInterval);
    }
}

void ScrollView::endWheelDrag() {
    if (wheelRest_) wheelRest_->invalidate();
    wheelRest_.reset();
    if (!dragging_ || !draggedByWheel_) return;
    auto keep = shared_from_this();
    dragging_ = false;
    // Content the wheel pulled past its end goes back, as after a drag.
    const Point lo = minimumContentOffset(), hi = maximumContentOffset(), at = contentOffset();
    const Point inside{std::clamp(at.x, lo.x, hi.x), std::clamp(at.y, lo.y, hi.y)};
    Point target = inside;
    if (auto d = delegate()) d->scrollViewWillEndDragging(*this, {}, &target);
    if (!std::isfinite(target.x) || !std::isfinite(target.y)) target = inside;
    const bool willDecelerate = target != contentOffset();
    decelerating_ = willDecelerate;
    if (auto d = delegate()) d->scrollViewDidEndDragging(*this, willDecelerate);
    if (!willDecelerate || !decelerating_) return;
    if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
    startGlide({}, target, true);
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    Rect b = bounds();
    Point o = contentOffset();
    if (rect.minX() < o.x) o.x = rect.minX();
    else if (rect.maxX() > o.x + b.width()) o.x = std::min(rect.minX(), rect.maxX() - b.width());
    if (rect.minY() < o.y) o.y = rect.minY();
    else if (rect.maxY() > o.y + b.height()) o.y = std::min(rect.minY(), rect.maxY() - b.height());
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    o = {std::clamp(o.x, lo.x, hi.x), std::clamp(o.y, lo.y, hi.y)};
    setContentOffset(o, animated);
}

bool ScrollView::scrollToTop() {
    if (!scrollsToTop_ || !scrollEnabled_) return false;
    if (auto d = delegate(); d && !d->scrollViewShouldScrollToTop(*this)) return false;
    Point top{contentOffset().x, minimumContentOffset().y};
    stopScrolling();
    if (top == contentOffset() || weak_from_this().expired()) {
        setContentOffset(top);
        if (auto d = delegate()) d->scrollViewDidScrollToTop(*this);
        return true;
    }
    animation_ = OffsetAnimation{contentOffset(), top, RunLoop::main().now(), true};
    startTimer();
    return true;
}

void ScrollView::applyZoom(double scale) {
    auto d = delegate();
    auto zv = d ? d->viewForZoomingInScrollView(*this) : nullptr;
    if (!zv || !(scale > 0) || !std::isfinite(scale)) return;
    zoomScale_ = scale;
    Size s = zv->bounds().size;
    zv->setTransform(AffineTransform::makeScale(scale, scale));
    zv->setCenter({s.width * scale / 2, s.height * scale / 2});
    setContentSize({s.width * scale, s.height * scale});
    d->scrollViewDidZoom(*this);
}

void ScrollView::setZoomScale(double scale, bool animated) {
    if (!std::isfinite(scale)) return;
    auto d = delegate();
    auto zv = d ? d->viewForZoomingInScrollView(*this) : nullptr;
    if (!zv) return;
    applyZoom(std::clamp(scale, minZoom_, maxZoom_));
    if (!animated) return;
    zooming_ = true;
    std::weak_ptr<View> weak = weak_from_this();
    std::weak_ptr<View> weakZoom = zv;
    dispatchAfter(kScrollAnimationDuration, [weak, weakZoom] {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!self || !self->zooming_) return;
        self->zooming_ = false;
        auto zoomed = weakZoom.lock();
        if (auto d = self->delegate()) d->scrollViewDidEndZooming(*self, zoomed.get(), self->zoomScale_);
    });
}

void ScrollView::zoomToRect(const Rect& rect, bool animated) {
    Rect r = rect.standardized();
    if (r.width() <= 0 || r.height() <= 0) return;
    Size b = bounds().size;
    double scale = std::clamp(std::min(b.width / r.width(), b.height / r.height()), minZoom_, maxZoom_);
    setZoomScale(scale, animated);
    Point o{r.midX() * zoomScale_ - b.width / 2, r.midY() * zoomScale_ - b.height / 2};
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    setContentOffset({std::clamp(o.x, lo.x, hi.x), std::clamp(o.y, lo.y, hi.y)});
}

}  // namespace qv
