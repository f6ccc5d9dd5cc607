/*
 * Drives a window from code: taps, drags, pinches, wheel turns, keys and pasted text become
 * touches or calls on the focused input, and the view tree can be searched for what it shows.
 * Touches are stamped with the main run loop's time, and the run loop is drained after them so
 * that work they queued has run before the caller goes on. Gestures that take time pass it through
 * runFor, which advances a ManualClock or waits on the real one. One plain finger (finger_) and
 * one two-finger mouse pinch (pinchFingers_) are kept between calls; a new touchDown ends the
 * pinch first. The flag that ends waits belongs to the whole process, not to one host.
 */
#include "platform/ui/HeadlessHost.h"

#include <algorithm>
#include <cmath>

#include "platform/base/ManualClock.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Control.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScriptViews.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace qv {

namespace {
// Set when the waits are ended (see endWaits).
bool waitsAreEnded = false;
}  // namespace

HeadlessHost::HeadlessHost(std::shared_ptr<Window> window) : window_(std::move(window)) {}

// A host made without a window looks up the key window anew at each call, so the answer can change
// between calls and can be null; callers check it.
std::shared_ptr<Window> HeadlessHost::window() const { return window_ ? window_ : Window::keyWindow(); }

// Counts a touch as part of a series when it starts at most 0.35 s after the last touchUp and less
// than 20 points from it; otherwise the count goes back to 1. Three quick taps on one spot give 1,
// 2, 3. A drag's touchUp sets the time and point too.
int HeadlessHost::nextTapCount(Point p) {
    double now = RunLoop::main().now();
    bool near = std::hypot(p.x - lastTapPoint_.x, p.y - lastTapPoint_.y) < 20;
    lastTapCount_ = (now - lastTapTime_ <= 0.35 && near) ? lastTapCount_ + 1 : 1;
    return lastTapCount_;
}

void HeadlessHost::touchDown(Point p) {
    auto w = window();
    if (!w) return;
    // The pinch's two fingers must be lifted before the new finger lands, or the window would see
    // three down at once.
    mousePinchEnd();
    // A screen is laid out before anyone can touch what it shows.
    w->layoutIfNeeded();
    finger_ = std::make_shared<Touch>();
    finger_->setLocation(p);
    finger_->setTapCount(nextTapCount(p));
    w->sendTouches(TouchPhase::Began, {finger_}, RunLoop::main().now());
    RunLoop::main().drain();
}

void HeadlessHost::touchMove(Point p) {
    auto w = window();
    if (!w || !finger_) return;
    finger_->moveTo(p);
    w->sendTouches(TouchPhase::Moved, {finger_}, RunLoop::main().now());
    RunLoop::main().drain();
}

// Ends the touch at p, first moving the finger there if it is elsewhere. Without a finger down it
// does nothing, so a stray touchUp leaves the tap series as it was.
void HeadlessHost::touchUp(Point p) {
    auto w = window();
    if (!w || !finger_) return;
    if (p != finger_->windowLocation()) finger_->moveTo(p);
    auto touch = finger_;
    // Cleared before sending, so a handler that starts a new touch does not have its finger wiped
    // afterwards.
    finger_.reset();
    w->sendTouches(TouchPhase::Ended, {touch}, RunLoop::main().now());
    lastTapTime_ = RunLoop::main().now();
    lastTapPoint_ = p;
    RunLoop::main().drain();
}

// Unlike touchUp, this leaves the last tap's time and point alone: a cancelled touch does not
// become the start of a double tap.
void HeadlessHost::touchCancel() {
    auto w = window();
    if (!w || !finger_) return;
    auto touch = finger_;
    finger_.reset();
    w->sendTouches(TouchPhase::Cancelled, {touch}, RunLoop::main().now());
    RunLoop::main().drain();
}

void HeadlessHost::tap(Point p) {
    touchDown(p);
    touchUp(p);
}

// Taps the middle of the view's bounds. True means the touch was sent, not that this view received
// it: whatever lies over the point may take it instead.
bool HeadlessHost::tap(const View& view) {
    auto w = window();
    if (!w || view.window() != w) return false;
    // The view is found where the laid-out screen shows it.
    w->layoutIfNeeded();
    Rect b = view.bounds();
    tap(view.toWindow({b.midX(), b.midY()}));
    return true;
}

void HeadlessHost::doubleTap(Point p) {
    tap(p);
    // Shorter than nextTapCount's 0.35 s, so the second touch continues the series and counts one
    // higher than the first.
    runFor(0.1);
    tap(p);
}

void HeadlessHost::longPress(Point p, double seconds) {
    touchDown(p);
    runFor(seconds);
    touchUp(p);
}

void HeadlessHost::drag(Point from, Point to, double seconds, int steps) {
    // At least one step, since the time and the way are divided by it below.
    steps = std::max(1, steps);
    touchDown(from);
    for (int i = 1; i <= steps; ++i) {
        runFor(seconds / steps);
        double f = double(i) / steps;
        touchMove({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    }
    touchUp(to);
}

// Drags so that the finger leaves at the given speed: the last frame's move is exactly
// releaseVelocity * dt, and the way before it is split into steps of at most 20 points. If a frame
// were 1/60 s, a 100 point drag released at 600 points a second would keep 10 points for the end
// and cover the other 90 in ceil(4.5) = 5 steps of 18.
void HeadlessHost::dragBy(Point from, Point distance, Point releaseVelocity) {
    constexpr double dt = ScrollView::kFrameInterval;
    Point last{releaseVelocity.x * dt, releaseVelocity.y * dt};
    Point rest{distance.x - last.x, distance.y - last.y};
    int steps = std::max(2, static_cast<int>(std::ceil(std::hypot(rest.x, rest.y) / 20)));
    touchDown(from);
    for (int i = 1; i <= steps; ++i) {
        runFor(dt);
        double f = double(i) / steps;
        touchMove({from.x + rest.x * f, from.y + rest.y * f});
    }
    runFor(dt);
    Point end{from.x + distance.x, from.y + distance.y};
    touchMove(end);
    touchUp(end);
}

// Looks before each frame, so a screen already at rest returns true without any time passing.
// False means something still moved when the time was up or the waits were ended.
bool HeadlessHost::runUntilAtRest(double maxSeconds) {
    auto moving = [this] {
        for (auto& s : findViewsOfClass<ScrollView>())
            if (!s->isAtRest()) return true;
        return Layer::anyEndingAnimationRuns() || ViewController::anyPresentationUnderWay();
    };
    for (double t = 0; moving(); t += ScrollView::kFrameInterval) {
        // Ended waits must stop the loop here: runFor then passes no time, so nothing would come
        // to rest however often it ran.
        if (t > maxSeconds || waitsAreEnded) return false;
        runFor(ScrollView::kFrameInterval);
    }
    return true;
}

bool HeadlessHost::tapStatusBar() {
    std::shared_ptr<ScrollView> only;
    for (auto& s : findViewsOfClass<ScrollView>()) {
        if (!s->scrollsToTop()) continue;
        // With two candidates neither is scrolled, because it is not clear which one is meant.
        if (only) return false;
        only = s;
    }
    bool scrolled = only && only->scrollToTop();
    RunLoop::main().drain();
    return scrolled;
}

// Moves two fingers of its own, level with each other around c, from d0 to d1 points apart in
// equal steps. From 100 to 200 in 2 steps they are 150 and then 200 apart. finger_ and the mouse
// pinch are not touched.
void HeadlessHost::pinch(Point c, double d0, double d1, double seconds, int steps) {
    auto w = window();
    if (!w) return;
    steps = std::max(1, steps);
    auto a = std::make_shared<Touch>(), b = std::make_shared<Touch>();
    a->setLocation({c.x - d0 / 2, c.y});
    b->setLocation({c.x + d0 / 2, c.y});
    w->sendTouches(TouchPhase::Began, {a, b}, RunLoop::main().now());
    for (int i = 1; i <= steps; ++i) {
        runFor(seconds / steps);
        double d = d0 + (d1 - d0) * i / steps;
        a->moveTo({c.x - d / 2, c.y});
        b->moveTo({c.x + d / 2, c.y});
        w->sendTouches(TouchPhase::Moved, {a, b}, RunLoop::main().now());
    }
    w->sendTouches(TouchPhase::Ended, {a, b}, RunLoop::main().now());
    RunLoop::main().drain();
}

// Places both fingers from pinchCenter_ and pinchScale_, half the scaled span to each side, and
// sends them in the given phase. Set those two fields before calling.
void HeadlessHost::sendPinchFingers(TouchPhase phase) {
    auto w = window();
    if (!w || pinchFingers_.size() != 2) return;
    const double half = kMousePinchSpan * pinchScale_ / 2;
    Point a{pinchCenter_.x - half, pinchCenter_.y}, b{pinchCenter_.x + half, pinchCenter_.y};
    // A finger that has just landed is given its place; later phases move it from where it was.
    if (phase == TouchPhase::Began) {
        pinchFingers_[0]->setLocation(a);
        pinchFingers_[1]->setLocation(b);
    } else {
        pinchFingers_[0]->moveTo(a);
        pinchFingers_[1]->moveTo(b);
    }
    w->sendTouches(phase, pinchFingers_, RunLoop::main().now());
}

// Starts a pinch only if the view under the centre, or one of those holding it, has a pinch
// recognizer ready to begin. On false no fingers are down, and wheel goes on to scrolling.
bool HeadlessHost::mousePinchBegin(Point center) {
    mousePinchEnd();
    auto w = window();
    if (!w) return false;
    w->layoutIfNeeded();
    auto hit = w->hitTest(center, nullptr);
    bool pinchable = false;
    for (auto v = hit; v && !pinchable; v = v->superview())
        for (const auto& r : v->gestureRecognizers())
            if (auto pinch = std::dynamic_pointer_cast<PinchGestureRecognizer>(r); pinch && pinch->canBeginPinch())
                pinchable = true;
    if (!pinchable) return false;
    pinchCenter_ = center;
    pinchScale_ = 1;
    pinchFingers_ = {std::make_shared<Touch>(), std::make_shared<Touch>()};
    // Both fingers get the view under the centre, since half a span to either side, where they
    // land, another view may lie.
    for (auto& f : pinchFingers_) f->setView(hit);
    sendPinchFingers(TouchPhase::Began);
    RunLoop::main().drain();
    return true;
}

// The scale counts from the pinch's start, not from the previous call: 2 and then 2 again leaves
// the fingers where they are.
void HeadlessHost::mousePinchTo(double scale) {
    // Written as !(scale > 0) so that NaN is turned away along with zero and negative values.
    if (!isMousePinching() || !(scale > 0) || !std::isfinite(scale)) return;
    pinchScale_ = scale;
    sendPinchFingers(TouchPhase::Moved);
    RunLoop::main().drain();
}

void HeadlessHost::mousePinchEnd() {
    if (!isMousePinching()) return;
    // Sent while the two fingers are still held: sendPinchFingers does nothing once the list is
    // empty.
    sendPinchFingers(TouchPhase::Ended);
    pinchFingers_.clear();
    wheelPinch_ = false;
    RunLoop::main().drain();
}

// An upright turn zooms where a pinch can begin; otherwise, or for a purely sideways turn, the
// scroll views under the pointer are tried from the innermost outwards. True means that something
// took the turn.
bool HeadlessHost::wheel(Point at, Point notches) {
    auto w = window();
    if (!w || !std::isfinite(notches.x) || !std::isfinite(notches.y) || (notches.x == 0 && notches.y == 0))
        return false;
    // A turn somewhere else, or while a finger or a drag's pinch is down,
    // starts afresh.
    if (isMousePinching() && (!wheelPinch_ || std::hypot(at.x - pinchCenter_.x, at.y - pinchCenter_.y) > 20))
        mousePinchEnd();
    if (notches.y != 0 && !finger_ && (isMousePinching() || mousePinchBegin(at))) {
        wheelPinch_ = true;
        // Turns multiply: with a step of 1.1, two notches make 1 into 1.21, and two notches back
        // return it to 1.
        mousePinchTo(pinchScale_ * std::pow(kWheelZoomStep, notches.y));
        // A wheel has no release, so each turn schedules the pinch's end, and only the latest one
        // may carry it out. After turns 1, 2 and 3 the first two callbacks find the counter at 3
        // and leave the pinch alone. The handle tells the callback when the host is gone.
        const unsigned turn = ++wheelTurns_;
        dispatchAfter(kWheelPinchPause, [self = handles_.handle(), turn] {
            HeadlessHost* host = self.get();
            if (host && host->wheelPinch_ && turn == host->wheelTurns_) host->mousePinchEnd();
        });
        return true;
    }
    w->layoutIfNeeded();
    // The vertical direction flips and the horizontal does not: {0, 2} becomes {0, -2 *
    // kWheelScrollStep}.
    Point delta{notches.x * kWheelScrollStep, -notches.y * kWheelScrollStep};
    const auto under = w->hitTest(at, nullptr);
    // The first scroll view that moves takes the whole turn; no remainder is passed on to the
    // outer ones.
    for (auto v = under; v; v = v->superview())
        if (auto scroll = std::dynamic_pointer_cast<ScrollView>(v); scroll && scroll->scrollByWheel(delta)) {
            RunLoop::main().drain();
            return true;
        }
    // Nothing could move: the innermost one at its end is pulled past it,
    // as a finger would pull it.
    for (auto v = under; v; v = v->superview())
        if (auto scroll = std::dynamic_pointer_cast<ScrollView>(v); scroll && scroll->pullByWheel(delta)) {
            RunLoop::main().drain();
            return true;
        }
    return false;
}

// Types one UTF-8 character at a time, as single key presses. Characters the keyboard has no key
// for are skipped and the result is still true; if the focus is lost midway it is false, with the
// earlier characters already typed.
bool HeadlessHost::typeText(const std::string& text) {
    if (!Keyboard::currentInput()) return false;
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits give the length: 110 two bytes, 1110 three, 11110 four. "返"
        // starts with 0xE8, and 0xE8 >> 4 is 14, so three bytes are taken. A byte that can start
        // no character goes alone.
        size_t n = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
        // A character cut off at the end of the text must not reach past it.
        n = std::min(n, text.size() - i);
        std::string ch = text.substr(i, n);
        char32_t cp = n == 1 ? lead : 0x80;  // only the digit pads look at the value
        i += n;
        // Asked for again at each character, because the one before, above all a return, may have
        // moved or dropped the focus.
        auto* input = Keyboard::currentInput();
        if (!input) return false;
        if (ch == "\n") input->returnKeyPressed();
        else if (Keyboard::hasKey(input->keyboardType(), cp)) input->insertText(ch);
        RunLoop::main().drain();
    }
    return true;
}

bool HeadlessHost::composeText(const std::string& text) {
    auto* input = Keyboard::currentInput();
    if (!input) return false;
    // 0x80 stands for any character beyond ASCII, as in typeText. A keyboard without such keys
    // takes no marked text, yet the call still returns true.
    if (Keyboard::hasKey(input->keyboardType(), 0x80)) input->setMarkedText(text);
    RunLoop::main().drain();
    return true;
}

bool HeadlessHost::pressReturn() {
    auto* input = Keyboard::currentInput();
    if (!input) return false;
    input->returnKeyPressed();
    RunLoop::main().drain();
    return true;
}

namespace {

// The words of the buttons that leave a screen in the device's language
// (back, close, cancel).
constexpr const char* kLeavingWords[] = {"返回", "关闭", "取消"};

bool readsAsLeaving(const View& v) {
    for (const char* word : kLeavingWords)
        if (scriptviews::showsText(v, word)) return true;
    return false;
}

// The screen in front: the last one presented, and within containers the
// one they show.
std::shared_ptr<ViewController> frontScreen(const Window& window) {
    auto screen = window.rootViewController();
    if (!screen) return nullptr;
    while (auto presented = screen->presentedViewController()) screen = presented;
    while (true) {
        std::shared_ptr<ViewController> inner;
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(screen)) inner = nav->topViewController();
        else if (auto tabs = std::dynamic_pointer_cast<TabBarController>(screen))
            inner = tabs->selectedViewController();
        // Reached for a plain screen and also for a container that shows nothing, which is then
        // itself the front screen.
        if (!inner) return screen;
        screen = inner;
    }
}

}  // namespace

// Tries three ways out in turn and stops at the first that works: overlays on the window from the
// front, a visible leaving button, then the front screen and its responder chain.
bool HeadlessHost::pressEscape() {
    auto w = window();
    if (!w) return false;
    w->layoutIfNeeded();
    auto done = [] {
        RunLoop::main().drain();
        return true;
    };
    // An alert or sheet laid over the screens. One that cannot be left
    // (no cancel button) and takes every touch keeps the screens behind
    // it from being left too.
    bool modalInFront = false;
    const auto& top = w->subviews();
    for (auto it = top.rbegin(); it != top.rend(); ++it) {
        View& overlay = **it;
        if (overlay.isHidden() || overlay.alpha() <= 0) continue;
        if (dynamic_cast<ViewController*>(overlay.nextResponder())) break;  // a screen's own view
        // Returns at once on success, since the escape may have removed the overlay from the list
        // being walked.
        if (overlay.accessibilityPerformEscape()) return done();
        const Rect covered = overlay.frame().intersection(w->bounds());
        // Only an overlay over the whole window blocks. A 200 x 100 notice on a 400 x 800 window
        // does not, because its covered part differs in size from the window.
        if (overlay.isUserInteractionEnabled() && covered.size == w->bounds().size) modalInFront = true;
    }
    // The front-most leaving button that a touch at its centre reaches:
    // nothing lies over it.
    const auto views = visibleViews();
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        auto control = std::dynamic_pointer_cast<Control>(*it);
        if (!control || !readsAsLeaving(*control) || !scriptviews::controlTakesTouches(*w, control)) continue;
        // The action is sent directly, without a touch, so the tap series is not affected.
        control->sendActionsForControlEvents(ControlEventTouchUpInside);
        return done();
    }
    // Asked only after the buttons, so that a leaving button on the blocking overlay itself still
    // works.
    if (modalInFront) return false;
    // The front screen, then what holds it.
    auto screen = frontScreen(*w);
    for (Responder* r = screen.get(); r; r = r->nextResponder())
        if (r->accessibilityPerformEscape()) return done();
    return false;
}

bool HeadlessHost::deleteBackward(int times) {
    for (int i = 0; i < times; ++i) {
        // Fetched for each deletion, since the one before may have changed the focus. With times
        // at zero or below no input is needed and the result is true.
        auto* input = Keyboard::currentInput();
        if (!input) return false;
        input->deleteBackward();
    }
    RunLoop::main().drain();
    return true;
}

bool HeadlessHost::moveCaret(CaretMove move, bool extendSelection) {
    auto* input = Keyboard::currentInput();
    if (!input) return false;
    input->moveCaret(move, extendSelection);
    RunLoop::main().drain();
    return true;
}

bool HeadlessHost::selectAll() {
    auto* input = Keyboard::currentInput();
    if (!input) return false;
    input->selectAll();
    RunLoop::main().drain();
    return true;
}

bool HeadlessHost::deleteForward() {
    auto* input = Keyboard::currentInput();
    if (!input) return false;
    input->deleteForward();
    RunLoop::main().drain();
    return true;
}

// Returns the text to the caller; nullopt stands both for no input and for an empty selection.
std::optional<std::string> HeadlessHost::copySelection() {
    auto* input = Keyboard::currentInput();
    if (!input) return std::nullopt;
    std::string selected = input->selectedText();
    if (selected.empty()) return std::nullopt;
    return selected;
}

std::optional<std::string> HeadlessHost::cutSelection() {
    auto selected = copySelection();
    if (!selected) return std::nullopt;
    // copySelection has just found an input with selected text, so the pointer is not null and
    // there is a selection for the deletion to act on.
    Keyboard::currentInput()->deleteForward();
    RunLoop::main().drain();
    return selected;
}

namespace {

// What of a pasted text an input takes: the characters its keyboard has
// keys for, line breaks as spaces in a one-line input; bytes that are no
// UTF-8 character are dropped.
std::string pastable(const std::string& text, const KeyInput& input) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // As in typeText, except that a byte that can start no character gives 0 and is dropped
        // rather than passed on.
        const size_t n = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        bool whole = n > 0 && i + n <= text.size();
        // Every byte after the first must have the form 10xxxxxx. In E8 BF 'a' the third does not,
        // so E8 is dropped, then BF, which can start nothing, and 'a' is kept.
        for (size_t k = 1; whole && k < n; ++k) whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (!whole) {
            ++i;
            continue;
        }
        std::string ch = text.substr(i, n);
        i += n;
        // "\r\n" and "\r" are line breaks as "\n" is.
        if (ch == "\r") {
            // The '\r' of a pair is skipped and the '\n' is handled on the next pass, so "a\r\nb"
            // gets one line break, not two.
            if (i < text.size() && text[i] == '\n') continue;
            ch = "\n";
        }
        // Comes before the key check, so in a one-line input the break is judged as the space it
        // turns into.
        if (ch == "\n" && input.isSingleLine()) ch = " ";
        if (ch.size() == 1 && static_cast<unsigned char>(ch[0]) < 0x20 && ch != "\n" && ch != "\t") continue;
        if (!Keyboard::hasKey(input.keyboardType(), n == 1 ? static_cast<unsigned char>(ch[0]) : 0x80)) continue;
        out += ch;
    }
    return out;
}

}  // namespace

// Hands over the filtered text in one call, not key by key. False if there is no input or nothing
// of the text is left after filtering.
bool HeadlessHost::paste(const std::string& text) {
    auto* input = Keyboard::currentInput();
    if (!input) return false;
    const std::string taken = pastable(text, *input);
    if (taken.empty()) return false;
    input->paste(taken);
    RunLoop::main().drain();
    return true;
}

// Pastes into the innermost input at the point, giving it the focus if needed. If that input
// refuses the focus, the outer ones are not tried.
bool HeadlessHost::pasteAtPoint(Point point, const std::string& text) {
    auto w = window();
    if (!w) return false;
    w->layoutIfNeeded();
    for (auto v = w->hitTest(point, nullptr); v; v = v->superview()) {
        if (!dynamic_cast<KeyInput*>(v.get())) continue;
        if (!v->isFirstResponder() && !v->becomeFirstResponder()) return false;
        auto* input = Keyboard::currentInput();
        // Taking the focus may have passed it on to another input; the text must not land there.
        if (!input || input != dynamic_cast<KeyInput*>(v.get())) return false;
        // Before the paste, so that the text goes in where the pointer is and not at the old
        // caret.
        input->placeCaretAtPoint(point, false);
        return paste(text);
    }
    return false;
}

bool HeadlessHost::focusNextInput(bool backwards) {
    auto w = window();
    if (!w) return false;
    w->layoutIfNeeded();
    // The inputs a touch at their middle reaches: those of the front screen.
    struct Place {
        std::shared_ptr<View> view;
        Rect frame;
    };
    std::vector<Place> inputs;
    for (auto& v : visibleViews()) {
        if (!dynamic_cast<KeyInput*>(v.get()) || !v->canBecomeFirstResponder()) continue;
        const Rect f = v->convertRectTo(v->bounds(), nullptr);
        const Point middle{f.midX(), f.midY()};
        auto hit = w->hitTest(middle, nullptr);
        bool reached = false;
        // The touch may land on a part inside the input, so the hit view's ancestors count as
        // well.
        for (auto h = hit; h && !reached; h = h->superview()) reached = h == v;
        if (reached) inputs.push_back({v, f});
    }
    if (inputs.empty()) return false;
    // Reading order: a row is the inputs whose tops lie within half a line.
    std::stable_sort(inputs.begin(), inputs.end(), [](const Place& a, const Place& b) {
        if (std::fabs(a.frame.minY() - b.frame.minY()) > 8) return a.frame.minY() < b.frame.minY();
        return a.frame.minX() < b.frame.minX();
    });
    auto current = Keyboard::firstResponder();
    // The list's size means that the focused view is not among the inputs, or that nothing has the
    // focus.
    size_t at = inputs.size();
    for (size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i].view == current) at = i;
    // Without a current input it starts at the first, or backwards at the last; otherwise it wraps
    // round. Of three inputs, going back from index 0 gives (0 + 3 - 1) % 3 = 2; the size is added
    // first because size_t cannot go below zero.
    size_t next = 0;
    if (at == inputs.size()) next = backwards ? inputs.size() - 1 : 0;
    else next = backwards ? (at + inputs.size() - 1) % inputs.size() : (at + 1) % inputs.size();
    // The only input already has the focus, so there is nowhere to go.
    if (at != inputs.size() && next == at) return false;
    const bool took = inputs[next].view->becomeFirstResponder();
    RunLoop::main().drain();
    return took;
}

// Lists the window and its views, each parent before its children and siblings in subview order,
// which is why pressEscape reads it from the end to get the front-most first. Views that are
// covered or scrolled out of sight are listed too.
std::vector<std::shared_ptr<View>> HeadlessHost::visibleViews() const {
    std::vector<std::shared_ptr<View>> out;
    auto w = window();
    if (!w) return out;
    w->layoutIfNeeded();
    std::function<void(const std::shared_ptr<View>&)> walk = [&](const std::shared_ptr<View>& v) {
        // Returning here leaves out the whole branch: nothing inside a hidden or fully transparent
        // view shows.
        if (v->isHidden() || v->alpha() <= 0) return;
        out.push_back(v);
        for (auto& s : v->subviews()) walk(s);
    };
    walk(w);
    return out;
}

std::vector<std::shared_ptr<View>> HeadlessHost::findViewsByText(const std::string& text, bool exact) const {
    std::vector<std::shared_ptr<View>> out;
    for (auto& v : visibleViews()) {
        auto t = v->displayedText();
        // Without `exact`, an empty text matches each view that has a displayed text.
        if (t && (exact ? *t == text : t->find(text) != std::string::npos)) out.push_back(v);
    }
    return out;
}

std::shared_ptr<View> HeadlessHost::findViewByTag(int tag) const {
    for (auto& v : visibleViews())
        if (v->tag() == tag) return v;
    return nullptr;
}

std::vector<std::shared_ptr<View>> HeadlessHost::findViewsOfClassName(const std::string& name) const {
    std::vector<std::shared_ptr<View>> out;
    for (auto& v : visibleViews())
        if (v->className() == name) out.push_back(v);
    return out;
}

std::vector<std::string> HeadlessHost::visibleTexts() const {
    std::vector<std::string> out;
    for (auto& v : visibleViews())
        if (auto t = v->displayedText()) {
            // A button's title shows through its label: count it once.
            if (v->superview() && v->superview()->displayedText() == t) continue;
            out.push_back(*t);
        }
    return out;
}

std::shared_ptr<ViewController> HeadlessHost::topViewController() const {
    auto w = window();
    return w ? w->topViewController() : nullptr;
}

std::optional<std::string> HeadlessHost::shownToast() const {
    auto hud = ProgressHUD::current();
    if (!hud) return std::nullopt;
    // A HUD without text gives an empty string, so that it can be told from no HUD at all, which
    // is nullopt.
    return hud->displayedText().value_or("");
}

bool HeadlessHost::snapshot(const std::string& path, std::string* error) const {
    auto w = window();
    if (!w) {
        if (error) *error = "no window";
        return false;
    }
    return Renderer::writePng(*w, path, error);
}

// Holds for all hosts until resumeWaits. A wait on the real clock that is under way stops through
// its condition, and later ones return without passing time.
void HeadlessHost::endWaits() { waitsAreEnded = true; }

bool HeadlessHost::waitsEnded() { return waitsAreEnded; }

void HeadlessHost::resumeWaits() { waitsAreEnded = false; }

void HeadlessHost::runFor(double seconds) {
    // Zero, negative and NaN times, like ended waits, still run the work that is already due.
    if (!(seconds > 0) || waitsAreEnded) {
        RunLoop::main().drain();
        return;
    }
    // A manual clock is simply moved forward, so the time passes without real waiting.
    if (std::dynamic_pointer_cast<ManualClock>(RunLoop::main().clock())) {
        RunLoop::main().advance(seconds);
        return;
    }
    RunLoop::main().runUntil([] { return waitsAreEnded; }, seconds);
    RunLoop::main().drain();
}

bool HeadlessHost::runUntil(const std::function<bool()>& cond, double seconds) {
    RunLoop::main().drain();
    // Looked at before the time and the flag, so a condition that already holds succeeds even with
    // zero seconds or ended waits.
    if (cond()) return true;
    if (!(seconds > 0) || waitsAreEnded) return false;
    if (!std::dynamic_pointer_cast<ManualClock>(RunLoop::main().clock())) {
        RunLoop::main().runUntil([&] { return waitsAreEnded || cond(); }, seconds);
        // The wait may have stopped because of the flag or the time, so the condition itself
        // decides the result.
        return cond();
    }
    constexpr double frame = 1.0 / 60;
    for (double passed = 0; passed < seconds && !waitsAreEnded;) {
        // The condition is looked at once a frame, and the last step is cut to fit: 0.04 s goes as
        // 1/60, 1/60 and about 0.0067.
        double step = std::min(frame, seconds - passed);
        RunLoop::main().advance(step);
        passed += step;
        if (cond()) return true;
    }
    return false;
}

}  // namespace qv
