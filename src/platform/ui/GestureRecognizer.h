#pragma once
// Gesture recognizers: attached to a view, they see the touches that begin
// in that view or its subviews and turn them into gestures. A recognizer
// that recognizes takes the touches from the view (touchesCancelled) unless
// told otherwise, and stops the other recognizers of those touches.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Touch.h"

namespace qv {

class View;
class GestureRecognizer;

enum class GestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };
constexpr GestureRecognizerState GestureRecognizerStateRecognized = GestureRecognizerState::Ended;

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) { return false; }
    virtual bool shouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = nullptr);
    virtual ~GestureRecognizer();

    // Actions run on every change to Began, Changed, Ended or Cancelled.
    void addAction(Action action);
    void removeAllActions() { actions_.clear(); }

    GestureRecognizerState state() const { return state_; }
    // Subclasses (and custom recognizers) move the state; the recognizer
    // system checks the rules (delegate, failure requirements, exclusivity).
    void setState(GestureRecognizerState state);

    std::shared_ptr<View> view() const;
    View* viewPointer() const { return view_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool cancelsTouchesInView() const { return cancelsTouches_; }
    void setCancelsTouchesInView(bool on) { cancelsTouches_ = on; }
    bool delaysTouchesBegan() const { return delaysBegan_; }
    void setDelaysTouchesBegan(bool on) { delaysBegan_ = on; }
    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }

    // This recognizer recognizes only after `other` failed.
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

    // The centroid of the touches being tracked (the last ones when none).
    Point locationInView(const View* view) const;
    size_t numberOfTouches() const { return touches_.size(); }
    const TouchSet& trackedTouches() const { return touches_; }

    virtual std::string className() const { return "GestureRecognizer"; }

    // Touch handling; subclasses override and call setState.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
    // Back to Possible for the next gesture.
    virtual void reset();

    // Used by the view and the window.
    void attach(View* view) { view_ = view; }
    void deliver(TouchPhase phase, const TouchSet& touches, const Event& event);
    void resetIfDone();
    bool isWaitingForFailure() const { return deferred_; }

protected:
    // Runs `work` after `seconds` on the main run loop unless the recognizer
    // was reset or destroyed first.
    void after(double seconds, std::function<void()> work);

private:
    void apply(GestureRecognizerState state);
    void othersResolved();
    bool blockedByFailureRequirement() const;
    void fireActions();
    void stopCompetitors();

    std::vector<Action> actions_;
    GestureRecognizerState state_ = GestureRecognizerState::Possible;
    GestureRecognizerState deferredState_ = GestureRecognizerState::Possible;
    bool deferred_ = false;
    View* view_ = nullptr;  // the view owns its recognizers and clears this
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    std::vector<std::weak_ptr<GestureRecognizer>> mustFail_;
    std::vector<std::weak_ptr<GestureRecognizer>> waitingOnMe_;
    TouchSet touches_;
    TouchSet seen_;
    Point lastLocation_;
    bool engaged_ = false;
    unsigned generation_ = 0;
    bool enabled_ = true;
    bool cancelsTouches_ = true;
    bool delaysBegan_ = false;
    bool touchesCancelledInView_ = false;
};

}  // namespace qv
