#pragma once
// A scroll view: a window onto content larger than itself. The content
// offset is the bounds' origin; it goes below -contentInset.top when the
// content is pulled down past its top edge.
//
// Dragging follows the finger exactly while the content fills the view and
// at half speed beyond an edge (rubber band). On release the content glides:
// its speed decays by `decelerationRate` per millisecond until it is below
// kMinimumVelocity; past an edge a critically damped spring brings it back.
// Every step runs on a 60 Hz timer of the main run loop, so a manual clock
// drives a glide exactly.
//
// Delegate callbacks, in the order a finger causes them:
//   drag:    willBeginDragging, didScroll..., willEndDragging,
//            didEndDragging(willDecelerate)
//   glide:   willBeginDecelerating, didScroll..., didEndDecelerating
//   a touch that catches a glide stops it where it is, without
//   didEndDecelerating; the new drag then reports as above.
//   setContentOffset(offset, true): didScroll per frame, then
//   didEndScrollingAnimation (not sent when a touch interrupts it).
#include <memory>
#include <optional>

#include "platform/ui/View.h"

namespace qv {

class ScrollView;
class PanGestureRecognizer;
class PinchGestureRecognizer;
class Timer;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    // velocity in points per second; the target may be changed.
    virtual void scrollViewWillEndDragging(ScrollView&, Point /*velocity*/, Point* /*targetContentOffset*/) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    virtual bool scrollViewShouldScrollToTop(ScrollView&) { return true; }
    virtual void scrollViewDidScrollToTop(ScrollView&) {}
    // Zooming: the view that zooms (none: the scroll view does not zoom).
    virtual std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) { return nullptr; }
    virtual void scrollViewWillBeginZooming(ScrollView&, View* /*view*/) {}
    virtual void scrollViewDidZoom(ScrollView&) {}
    virtual void scrollViewDidEndZooming(ScrollView&, View* /*view*/, double /*scale*/) {}
};

class ScrollView : public View {
public:
    // Slower than this (points per second) a release does not glide and a
    // glide stops.
    static constexpr double kMinimumVelocity = 10;
    static constexpr double kDecelerationRateNormal = 0.998;
    static constexpr double kDecelerationRateFast = 0.99;
    static constexpr double kFrameInterval = 1.0 / 60;
    // Critically damped springs (per second): the bounce back from past an
    // edge, and the settle on a page or a chosen target.
    static constexpr double kBounceSpringRate = 15;
    static constexpr double kSettleSpringRate = 28;
    // Duration of setContentOffset(..., true) and of scrolling to the top.
    static constexpr double kScrollAnimationDuration = 0.3;

    explicit ScrollView(const Rect& frame = {});
    ~ScrollView() override;
    std::string className() const override { return "ScrollView"; }

    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }

    Point contentOffset() const { return bounds().origin; }
    // Moves the content at once (didScroll when it changed). A running glide
    // or scrolling animation goes on from the new place.
    void setContentOffset(Point offset);
    // Animated: moves over kScrollAnimationDuration; not animated: stops any
    // glide or scrolling animation first (without their end callbacks).
    void setContentOffset(Point offset, bool animated);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    EdgeInsets contentInset() const { return inset_; }
    // At rest (not dragged, not gliding) the offset is brought back into the
    // new range at once (inside View::animate: recorded as animated).
    void setContentInset(const EdgeInsets& inset);
    EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(const EdgeInsets& insets) { indicatorInsets_ = insets; }
    // The smallest and largest offsets at rest.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    bool bounces() const { return bounces_; }
    void setBounces(bool on) { bounces_ = on; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool on) { alwaysBounceVertical_ = on; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool on) { alwaysBounceHorizontal_ = on; }
    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool on) { paging_ = on; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool on) { scrollsToTop_ = on; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool on) { showsVertical_ = on; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool on) { showsHorizontal_ = on; }
    double decelerationRate() const { return decelerationRate_; }
    void setDecelerationRate(double rate);

    // A finger is on the content (from touch down to lift).
    bool isTracking() const { return tracking_; }
    // The finger moves the content (from the pan's start to its end).
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    // Neither dragged, gliding nor running a scrolling or zooming animation.
    bool isAtRest() const;

    // Scrolls the least distance that shows the rectangle (content coordinates).
    void scrollRectToVisible(const Rect& rect, bool animated);
    // What a tap on the status bar does: when scrollsToTop and the delegate
    // agrees, animates to the top and then sends didScrollToTop. False when
    // it does not scroll.
    bool scrollToTop();

    // Zooming (needs the delegate's viewForZoomingInScrollView).
    double minimumZoomScale() const { return minZoom_; }
    void setMinimumZoomScale(double s) { minZoom_ = s > 0 ? s : minZoom_; }
    double maximumZoomScale() const { return maxZoom_; }
    void setMaximumZoomScale(double s) { maxZoom_ = s > 0 ? s : maxZoom_; }
    double zoomScale() const { return zoomScale_; }
    // Clamped to [minimum, maximum]; the content size follows the zoomed view.
    void setZoomScale(double scale, bool animated = false);
    // Zooms so that the rectangle (zoomed view coordinates) fills the bounds.
    void zoomToRect(const Rect& rect, bool animated);
    bool isZooming() const { return zooming_; }

    // What a notch of the mouse wheel does over the content: moves it by
    // `delta` (offset change) within the range, or to the next page that way
    // when paging. A vertical delta moves a view that can only move sideways
    // along x. False when it cannot move that way, so that a scroll view
    // around it may. The delegate hears the wheel as a drag: the notches
    // that follow each other within kWheelRestInterval are one drag, which
    // ends once the wheel rested (or a touch comes down), so that what a
    // page does at the end of a drag (a snap to a resting point) comes once
    // and not after each notch. Paging ends each notch's drag at once and
    // glides to the page.
    static constexpr double kWheelRestInterval = 0.3;
    bool scrollByWheel(Point delta);
    // A notch onwards at the end of the content, where no scroll view could
    // move for it (scrollByWheel was false all the way out): a view that
    // bounces is pulled past its end as a finger's drag pulls it (half the
    // way, a quarter of the view at most), and goes back once the wheel
    // rests, so that what a drag past the end does (a list asking for its
    // next page) the wheel does too. False where it does not bounce, pages,
    // or is not at its end that way.
    bool pullByWheel(Point delta);
    // Whether the drag under way, or the last one, was the wheel's (its
    // delegate may let a wheel's motion stand where a finger's would snap).
    bool isDraggedByWheel() const { return draggedByWheel_; }
    // A delegate gives a view to zoom and the scale has room to change.
    bool canZoom() const;

    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    const std::shared_ptr<PinchGestureRecognizer>& pinchGestureRecognizer() const { return pinch_; }

    void setFrame(const Rect& frame) override;
    void setBounds(const Rect& bounds) override;

protected:
    // Runs when the visible rectangle moved or changed size, before the
    // delegate hears of it (a table view lays out its rows here).
    virtual void visibleRectChanged() {}
    // Runs when a drag begins, before the delegate's willBeginDragging.
    virtual void draggingWillBegin() {}

private:
    friend class ScrollViewPan;
    enum class AxisMode { Idle, Glide, Spring };
    struct Axis {
        AxisMode mode = AxisMode::Idle;
        double velocity = 0;
        double target = 0;  // spring rest point
        double springRate = kBounceSpringRate;
    };
    struct OffsetAnimation {
        Point from, to;
        double start = 0;
        bool toTop = false;
    };

    void notifyScrolled();
    void touchDown();
    void touchUp(bool dragged);
    void panChanged();
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    double rubberBand(double raw, double lo, double hi, bool bounce) const;
    void startGlide(Point velocity, Point target, bool toTarget);
    void startTimer();
    void stopTimer();
    void tick();
    // Moves the offset on by dt along the axis's motion. When a bounce
    // turns back within the step, `farthest` gets the offset where it
    // turned, which a frame drawn at that moment would have shown.
    bool stepAxis(Axis& axis, double& offset, double lo, double hi, double dt,
                  std::optional<double>* farthest = nullptr);
    void finishGlide();
    void stopScrolling();
    // Ends the wheel's drag: the delegate hears it end where the wheel left
    // the content, and may send it on (its target) by a glide.
    void endWheelDrag();
    // The wheel's drag begins with a notch, unless one is under way, and
    // lasts until no notch came for kWheelRestInterval.
    void beginWheelDrag();
    void holdWheelDrag();
    void applyZoom(double scale);

    std::weak_ptr<ScrollViewDelegate> delegate_;
    Size contentSize_;
    EdgeInsets inset_, indicatorInsets_;
    bool scrollEnabled_ = true;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool paging_ = false;
    bool scrollsToTop_ = true;
    bool showsVertical_ = true;
    bool showsHorizontal_ = true;
    double decelerationRate_ = kDecelerationRateNormal;

    bool tracking_ = false;
    bool dragging_ = false;
    bool decelerating_ = false;
    bool zooming_ = false;
    bool caughtMotion_ = false;  // the touch down stopped a glide or a scrolling animation
    Point dragStartOffset_;
    Axis axisX_, axisY_;
    std::optional<OffsetAnimation> animation_;
    std::shared_ptr<Timer> timer_;
    // The wheel's drag: ended by this timer once no notch came for a while.
    std::shared_ptr<Timer> wheelRest_;
    bool draggedByWheel_ = false;
    double lastStep_ = 0;  // the clock's time of the last glide step

    double minZoom_ = 1, maxZoom_ = 1, zoomScale_ = 1;
    double pinchStartScale_ = 1;

    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<PinchGestureRecognizer> pinch_;
};

}  // namespace qv
