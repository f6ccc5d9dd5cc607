#pragma once
// A finger on the screen and the event that carries it.
#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"

namespace qv {

class View;
class Window;
class GestureRecognizer;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
public:
    TouchPhase phase() const { return phase_; }
    // Taps in quick succession at about the same place count up (1, 2, ...).
    int tapCount() const { return tapCount_; }
    double timestamp() const { return timestamp_; }
    // The view the touch began in (found by hit testing) and its window.
    std::shared_ptr<View> view() const { return view_.lock(); }
    std::shared_ptr<Window> window() const;
    // The location in the view's coordinates (window coordinates for none).
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;

    // Set by the host that delivers the touch.
    void setPhase(TouchPhase p) { phase_ = p; }
    void setTapCount(int n) { tapCount_ = n; }
    void setTimestamp(double t) { timestamp_ = t; }
    void setView(const std::shared_ptr<View>& v) { view_ = v; }
    void setWindow(const std::shared_ptr<Window>& w);
    void moveTo(Point windowLocation) {
        previous_ = location_;
        location_ = windowLocation;
    }
    void setLocation(Point windowLocation) { previous_ = location_ = windowLocation; }
    Point windowLocation() const { return location_; }

    // The recognizers that see this touch (fixed when it begins).
    std::vector<std::weak_ptr<GestureRecognizer>> recognizers;
    // Set when a recognizer took the touch from its view: the view got
    // touchesCancelled and sees nothing more of it.
    bool deliveryCancelled = false;
    // Set once the view received the touch's end (or cancel).
    bool endDelivered = false;

private:
    TouchPhase phase_ = TouchPhase::Began;
    int tapCount_ = 1;
    double timestamp_ = 0;
    std::weak_ptr<View> view_;
    std::weak_ptr<Window> window_;
    Point location_;
    Point previous_;
};

using TouchSet = std::vector<std::shared_ptr<Touch>>;

struct Event {
    double timestamp = 0;
    // Every touch on the screen, including those that did not change.
    TouchSet allTouches;
};

}  // namespace qv
