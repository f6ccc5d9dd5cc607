/*
 * Turns the touches a view receives into control events and runs the actions bound to them. A
 * touch passes through touchesBegan, touchesMoved and then touchesEnded or touchesCancelled; these
 * update the tracking and highlight flags, call the matching tracking hook and send the resulting
 * events as one bit mask. The sending comes last, so actions already see the new flags. While the
 * control is disabled, touches go to View's handlers instead.
 */
#include "platform/ui/Control.h"

#include <algorithm>

#include "platform/ui/TapGestureRecognizer.h"

namespace qv {

Control::Control(const Rect& frame) : View(frame) { setOpaque(false); }

void Control::setEnabled(bool enabled) {
    enabled_ = enabled;
    // Written directly, so an override of setHighlighted is not called when the control is
    // disabled.
    if (!enabled) highlighted_ = false;
    setNeedsDisplay();
    setNeedsLayout();
}

void Control::setSelected(bool selected) {
    selected_ = selected;
    setNeedsDisplay();
    setNeedsLayout();
}

void Control::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    setNeedsDisplay();
    setNeedsLayout();
}

// The flags combine: highlighted and selected together give 1 | 4 = 5.
unsigned Control::state() const {
    unsigned s = ControlStateNormal;
    if (highlighted_) s |= ControlStateHighlighted;
    if (!enabled_) s |= ControlStateDisabled;
    if (selected_) s |= ControlStateSelected;
    return s;
}

int Control::addAction(unsigned events, Action action) {
    // Ids count up from 1 and are not reused after a removal, so a stale id given to removeAction
    // matches nothing.
    int id = nextId_++;
    bindings_.push_back({id, events, std::move(action)});
    return id;
}

void Control::removeAction(int id) {
    bindings_.erase(std::remove_if(bindings_.begin(), bindings_.end(), [id](const auto& b) { return b.id == id; }),
                    bindings_.end());
}

void Control::removeActions(unsigned events) {
    // A binding survives while it has other events: one bound to 65 (touch down and up inside)
    // keeps 64 after removeActions(1).
    for (auto& b : bindings_) b.events &= ~events;
    bindings_.erase(std::remove_if(bindings_.begin(), bindings_.end(), [](const auto& b) { return b.events == 0; }),
                    bindings_.end());
}

bool Control::hasActions(unsigned events) const {
    return std::any_of(bindings_.begin(), bindings_.end(), [events](const auto& b) { return b.events & events; });
}

void Control::sendActionsForControlEvents(unsigned events) {
    // An action may release the control's last owner; this reference keeps it alive until the loop
    // is done.
    auto keep = weak_from_this().lock();
    // Actions may add or remove bindings, which would invalidate the iteration. Such changes count
    // from the next send on.
    auto copy = bindings_;
    for (auto& b : copy)
        if ((b.events & events) && b.action) b.action(*this);
}

bool Control::insideWithSlop(const Touch& touch) const {
    Point p = touch.locationInView(this);
    // A negative inset enlarges: bounds of 100 x 40 at the origin accept x from -70 up to 170 and
    // y from -70 up to 110.
    return bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(p);
}

bool Control::beginTracking(const Touch&, const Event&) { return true; }
bool Control::continueTracking(const Touch&, const Event&) { return true; }
void Control::endTracking(const Touch*, const Event&) {}
void Control::cancelTracking(const Event&) {}

void Control::touchesBegan(const TouchSet& touches, const Event& event) {
    if (!enabled_) {
        View::touchesBegan(touches, event);
        return;
    }
    const Touch& t = *touches.front();
    inside_ = true;
    tracking_ = beginTracking(t, event);
    setHighlighted(true);
    unsigned events = ControlEventTouchDown;
    if (t.tapCount() > 1) events |= ControlEventTouchDownRepeat;
    sendActionsForControlEvents(events);
}

void Control::touchesMoved(const TouchSet& touches, const Event& event) {
    if (!enabled_ || !tracking_) {
        // An enabled control that stopped tracking swallows the move; only a disabled one passes
        // it on.
        if (!enabled_) View::touchesMoved(touches, event);
        return;
    }
    const Touch& t = *touches.front();
    bool was = inside_;
    inside_ = insideWithSlop(t);
    setHighlighted(inside_);
    // When the hook returns false, this move's events are still sent, but later moves and the
    // final up event are not.
    tracking_ = continueTracking(t, event);
    unsigned events = inside_ ? ControlEventTouchDragInside : ControlEventTouchDragOutside;
    if (inside_ && !was) events |= ControlEventTouchDragEnter;
    if (!inside_ && was) events |= ControlEventTouchDragExit;
    sendActionsForControlEvents(events);
}

void Control::touchesEnded(const TouchSet& touches, const Event& event) {
    if (!enabled_) {
        View::touchesEnded(touches, event);
        return;
    }
    const Touch& t = *touches.front();
    inside_ = insideWithSlop(t);
    // Remembered before the flag is cleared: endTracking runs either way, the up event only if
    // tracking lasted until now.
    bool wasTracking = tracking_;
    tracking_ = false;
    setHighlighted(false);
    endTracking(&t, event);
    if (!wasTracking) return;
    sendActionsForControlEvents(inside_ ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
}

void Control::touchesCancelled(const TouchSet& touches, const Event& event) {
    if (!enabled_) {
        View::touchesCancelled(touches, event);
        return;
    }
    tracking_ = false;
    setHighlighted(false);
    cancelTracking(event);
    sendActionsForControlEvents(ControlEventTouchCancel);
}

bool Control::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
    // GestureRecognizer::setState asks this of the views under its touches, and false makes the
    // recognizer fail. Double taps, taps with several fingers and recognizers attached to the
    // control itself are let through.
    if (auto* tap = dynamic_cast<TapGestureRecognizer*>(&recognizer))
        return !(tap->numberOfTapsRequired == 1 && tap->numberOfTouchesRequired == 1 && tap->viewPointer() != this);
    return true;
}

}  // namespace qv
