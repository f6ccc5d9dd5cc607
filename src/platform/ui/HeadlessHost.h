#pragma once
// Drives the interface without a screen: touches go through hit testing
// and gesture recognizers as a finger's would, and queries read what is on
// screen from the view tree. Time moves on the main run loop (tests install
// a manual clock, so a long press or a drag takes no real time).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/WeakHandle.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Touch.h"

namespace qv {

class View;
class ViewController;
class Window;

class HeadlessHost {
public:
    // Works on the given window, or on the key window of the moment.
    explicit HeadlessHost(std::shared_ptr<Window> window = nullptr);

    std::shared_ptr<Window> window() const;

    // Touches at window coordinates. Each gesture ends with the posted work
    // drained; recognizers that wait (a single tap waiting for a double tap)
    // resolve when the loop advances past their time.
    void tap(Point point);
    // At the view's centre; false when the view is not on this window.
    bool tap(const View& view);
    void doubleTap(Point point);
    void longPress(Point point, double seconds = 1.0);
    void drag(Point from, Point to, double seconds = 0.3, int steps = 10);
    void pinch(Point center, double fromDistance, double toDistance, double seconds = 0.3, int steps = 10);
    // The mouse's pinch. Two fingers stand for the pointer: they come down
    // kMousePinchSpan apart about `center`, on the view under the pointer
    // (its recognizers see them as a pinch there), and spread to `scale`
    // times that span, about the centre. False, and no touch, when no pinch
    // recognizer under the pointer could begin. A touch that comes down
    // lifts them first.
    static constexpr double kMousePinchSpan = 200;
    bool mousePinchBegin(Point center);
    void mousePinchTo(double scale);
    void mousePinchEnd();
    bool isMousePinching() const { return !pinchFingers_.empty(); }
    // The mouse wheel at a point, in notches (y > 0: turned away from the
    // person; x > 0: to the right). Over a pinch recognizer that could begin
    // it zooms about the pointer, kWheelZoomStep per notch (in when turned
    // away), as one pinch that lifts after kWheelPinchPause without a turn.
    // Elsewhere it scrolls the innermost scroll view there that can move that
    // way (a plain turn moves one that only goes sideways, towards the
    // person to the right), kWheelScrollStep points per notch; where none
    // can, the innermost one at its end onwards is pulled past it as a
    // drag pulls it (ScrollView::pullByWheel). False when nothing took it.
    static constexpr double kWheelZoomStep = 1.1;
    static constexpr double kWheelScrollStep = 40;
    static constexpr double kWheelPinchPause = 0.3;
    bool wheel(Point at, Point notches);

    // Raw phases for a custom sequence (one finger).
    void touchDown(Point point);
    void touchMove(Point point);
    void touchUp(Point point);
    void touchCancel();

    // Scrolling. Drags one finger from `from` by `distance` (finger movement:
    // moving down pulls the content down) in frames of 1/60 s and lifts it
    // while it moves at `releaseVelocity` (points per second, the finger's
    // direction): the last frame covers releaseVelocity / 60 of the distance.
    // Zero velocity: the finger stops before it lifts (no glide).
    void dragBy(Point from, Point distance, Point releaseVelocity = {});
    // Advances the loop frame by frame until no scroll view on the window is
    // dragged, gliding or animating and no layer in a window runs an
    // animation that ends; false when still moving after maxSeconds.
    bool runUntilAtRest(double maxSeconds = 10);
    // A tap on the status bar: the one scroll view on the window that
    // scrolls to the top does so; false when there is not exactly one.
    bool tapStatusBar();

    // Typing into the first responder, one character at a time as its
    // keyboard allows ("\n" is the return key). False when nothing has the
    // keyboard.
    bool typeText(const std::string& text);
    // An input method composing: the text being composed shows in the
    // first responder (empty ends it); typeText commits. Inputs whose
    // keyboard has only digits take no composition. False when nothing has
    // the keyboard.
    bool composeText(const std::string& text);
    bool pressReturn();
    bool deleteBackward(int times = 1);
    // A desktop keyboard's editing of the first responder: the caret's
    // moves (extending the selection with Shift), select all, Delete. False
    // when nothing has the keyboard.
    bool moveCaret(CaretMove move, bool extendSelection = false);
    bool selectAll();
    bool deleteForward();
    // Copy and cut: the selected text (a cut deletes it); none when nothing
    // has the keyboard, nothing is selected or the text is secret.
    std::optional<std::string> copySelection();
    std::optional<std::string> cutSelection();
    // Pastes text into the first responder as one change: what its
    // keyboard has no key for is dropped (a number pad takes digits only),
    // a one-line input's line breaks become spaces. False when nothing has
    // the keyboard or nothing is left to paste.
    bool paste(const std::string& text);
    // A middle click's paste: at the point, into the text input there,
    // which takes the keyboard. False where there is none.
    bool pasteAtPoint(Point point, const std::string& text);
    // Tab and Shift+Tab: the keyboard goes to the next (or previous) text
    // input of the front screen in reading order (top to bottom, then left
    // to right), round to the first. False when there is none other.
    bool focusNextInput(bool backwards = false);
    // The Escape key: leaves what is in front as its own back, close or
    // cancel button would. An alert or sheet in front takes it first (its
    // cancel button); else the front-most button that a touch reaches and
    // that reads as leaving ("返回", "关闭", "取消", as text or label) is
    // pressed; else the front screen and those holding it are asked (a
    // navigation stack pops its top screen). False when nothing took it.
    bool pressEscape();

    // Queries over the window's tree (hidden views and what they hold skipped).
    std::vector<std::shared_ptr<View>> findViewsByText(const std::string& text, bool exact = true) const;
    std::shared_ptr<View> findViewByTag(int tag) const;
    template <class T>
    std::vector<std::shared_ptr<T>> findViewsOfClass() const {
        std::vector<std::shared_ptr<T>> out;
        for (auto& v : visibleViews())
            if (auto t = std::dynamic_pointer_cast<T>(v)) out.push_back(t);
        return out;
    }
    std::vector<std::shared_ptr<View>> findViewsOfClassName(const std::string& className) const;
    // Every text shown, in drawing order.
    std::vector<std::string> visibleTexts() const;
    // The controller on top: the last presented one, into navigation tops
    // and selected tabs.
    std::shared_ptr<ViewController> topViewController() const;
    // The text of the toast or overlay on screen.
    std::optional<std::string> shownToast() const;
    // Draws the window to a PNG; false (and the reason) when it cannot.
    bool snapshot(const std::string& path, std::string* error = nullptr) const;

    // Moves the main loop's time on by seconds: a manual clock is advanced
    // (every timer falling due runs), any other clock is waited out while the
    // loop runs. The gestures above step time through this, so a drag on the
    // real clock takes the time it says.
    static void runFor(double seconds);
    // Runs the loop until cond() holds or seconds of loop time have passed;
    // returns cond(). A manual clock moves in frames of 1/60 s.
    static bool runUntil(const std::function<bool()>& cond, double seconds);
    // Ends the waits when the process is asked to end (a signal): a wait
    // under way returns after the loop's unit of work at hand, and from then
    // on runFor, runUntil and runUntilAtRest only drain the loop and return
    // (runUntil with cond() as it stands), so whatever plays through them (a
    // script) comes to its end at once. Main thread; holds until resumeWaits.
    static void endWaits();
    static bool waitsEnded();
    static void resumeWaits();

    // Every view on screen, back to front (hidden views and what they hold skipped).
    std::vector<std::shared_ptr<View>> visibleViews() const;

private:
    int nextTapCount(Point p);
    void sendPinchFingers(TouchPhase phase);
    std::shared_ptr<Window> window_;
    std::shared_ptr<Touch> finger_;
    double lastTapTime_ = -1e9;
    Point lastTapPoint_;
    int lastTapCount_ = 0;
    // The mouse's pinch: its two fingers, centre and scale; a wheel's pinch
    // lifts when no turn came for a while (its handle outlives no host).
    TouchSet pinchFingers_;
    Point pinchCenter_;
    double pinchScale_ = 1;
    bool wheelPinch_ = false;
    unsigned wheelTurns_ = 0;
    WeakHandleFactory<HeadlessHost> handles_{this};  // last: its handles go first
};

}  // namespace qv
