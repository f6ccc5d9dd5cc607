#pragma once
// A control: enabled, selected and highlighted states, touch tracking and
// actions bound to control events.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace qv {

enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1,
    ControlStateDisabled = 2,
    ControlStateSelected = 4,
};

enum ControlEvents : unsigned {
    ControlEventTouchDown = 1 << 0,
    ControlEventTouchDownRepeat = 1 << 1,
    ControlEventTouchDragInside = 1 << 2,
    ControlEventTouchDragOutside = 1 << 3,
    ControlEventTouchDragEnter = 1 << 4,
    ControlEventTouchDragExit = 1 << 5,
    ControlEventTouchUpInside = 1 << 6,
    ControlEventTouchUpOutside = 1 << 7,
    ControlEventTouchCancel = 1 << 8,
    ControlEventValueChanged = 1 << 12,
    ControlEventEditingDidBegin = 1 << 16,
    ControlEventEditingChanged = 1 << 17,
    ControlEventEditingDidEnd = 1 << 18,
    ControlEventEditingDidEndOnExit = 1 << 19,
    ControlEventAllTouchEvents = 0x0FFF,
    ControlEventAllEvents = 0xFFFFFFFF,
};

class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;
    // How far outside the bounds a finger still counts as inside.
    static constexpr double kTouchSlop = 70;

    explicit Control(const Rect& frame = {});
    std::string className() const override { return "Control"; }

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    unsigned state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return inside_; }

    // Returns an id for removeAction.
    int addAction(unsigned events, Action action);
    // Binds a member of a target held weakly: a target that is gone is skipped.
    template <class T>
    int addTarget(const std::shared_ptr<T>& target, void (T::*method)(Control&), unsigned events) {
        std::weak_ptr<T> weak = target;
        return addAction(events, [weak, method](Control& c) {
            if (auto t = weak.lock()) ((*t).*method)(c);
        });
    }
    void removeAction(int id);
    void removeActions(unsigned events);
    bool hasActions(unsigned events) const;
    // Runs the actions bound to any of the events.
    void sendActionsForControlEvents(unsigned events);

    // Tracking hooks.
    virtual bool beginTracking(const Touch& touch, const Event& event);
    virtual bool continueTracking(const Touch& touch, const Event& event);
    virtual void endTracking(const Touch* touch, const Event& event);
    virtual void cancelTracking(const Event& event);

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    // A single tap recognizer of an enclosing view does not take a control's tap.
    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;

private:
    bool insideWithSlop(const Touch& touch) const;
    struct Binding {
        int id;
        unsigned events;
        Action action;
    };
    std::vector<Binding> bindings_;
    int nextId_ = 1;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool inside_ = false;
};

}  // namespace qv
