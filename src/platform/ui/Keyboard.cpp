/*
 * Tracks which view has the keyboard and announces its slides, all in one process-wide state. An
 * input calls takeOver first, which makes the previous holder resign, then inputBegan; inputEnded
 * gives the keyboard up. Both post the "will" notifications at once and queue the "did" ones for
 * the end of the slide.
 */
#include "platform/ui/Keyboard.h"

#include <any>
#include <map>

#include "platform/base/NotificationCenter.h"
#include "platform/base/MainQueue.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace qv {

namespace {

// The responder is held weakly and the input as a plain pointer, so the input is meaningful only
// while the responder is alive. Each show or hide raises generation, which tells a queued
// notification whether it is still current.
struct State {
    std::weak_ptr<View> responder;
    KeyInput* input = nullptr;
    bool visible = false;
    bool handingOver = false;
    unsigned long generation = 0;
};

// Outlives Keyboard::reset: the device's keyboard is not the tests' state.
bool hardwareKeyboard = false;

State& state() {
    static auto* s = new State();  // never destroyed: lives until the process ends
    return *s;
}

// On a screen 480 points high the keyboard's top is at 264 when shown and at 480 when hidden. With
// a hardware keyboard the height is 0 and both frames coincide at the bottom edge.
Rect shownFrame() {
    Rect s = Screen::mainScreen().bounds();
    const double h = Keyboard::height();
    return {0, s.height() - h, s.width(), h};
}

Rect hiddenFrame() {
    Rect s = Screen::mainScreen().bounds();
    return {0, s.height(), s.width(), Keyboard::height()};
}

}  // namespace

bool Keyboard::isVisible() { return state().visible; }
double Keyboard::height() { return hardwareKeyboard ? 0 : kHeight; }
void Keyboard::setHardwareKeyboardAttached(bool attached) { hardwareKeyboard = attached; }
bool Keyboard::isHardwareKeyboardAttached() { return hardwareKeyboard; }
Rect Keyboard::frame() { return state().visible ? shownFrame() : hiddenFrame(); }

std::shared_ptr<View> Keyboard::firstResponder() { return state().responder.lock(); }

// Checks the view first, since the stored pointer may outlive it.
KeyInput* Keyboard::currentInput() { return firstResponder() ? state().input : nullptr; }

bool Keyboard::hasKey(KeyboardType type, char32_t c) {
    bool digit = c >= '0' && c <= '9';
    switch (type) {
        case KeyboardType::NumberPad: return digit;
        case KeyboardType::DecimalPad: return digit || c == '.';
        case KeyboardType::PhonePad: return digit || c == '+' || c == '*' || c == '#';
        default: return true;
    }
}

void Keyboard::post(const char* name, const Rect& begin, const Rect& end) {
    NotificationCenter::defaultCenter().post(name, {},
                                             {{kKeyboardFrameBeginUserInfoKey, begin},
                                              {kKeyboardFrameEndUserInfoKey, end},
                                              {kKeyboardAnimationDurationUserInfoKey, kAnimationDuration},
                                              {kKeyboardAnimationCurveUserInfoKey, kAnimationCurve}});
}

void Keyboard::inputBegan(View& view, KeyInput& input) {
    auto& s = state();
    bool wasVisible = s.visible;
    s.responder = view.weak_from_this();
    s.input = &input;
    s.visible = true;
    // State is updated before posting, so observers already see the new responder and frame.
    unsigned long gen = ++s.generation;
    Rect begin = wasVisible ? shownFrame() : hiddenFrame(), end = shownFrame();
    // A new input while the keyboard shows announces the same frame again.
    post(kKeyboardWillChangeFrameNotification, begin, end);
    post(kKeyboardWillShowNotification, begin, end);
    dispatchAfter(kAnimationDuration, [gen, begin, end] {
        // A later show or hide within the 0.25 s has raised the generation, and its own
        // notifications replace these.
        if (state().generation != gen) return;
        post(kKeyboardDidShowNotification, begin, end);
        post(kKeyboardDidChangeFrameNotification, begin, end);
    });
}

bool Keyboard::takeOver(View& view) {
    auto& s = state();
    auto current = s.responder.lock();
    if (!current || current.get() == &view) return true;
    // While this is set, an inputEnded caused by the resignation clears the responder but leaves
    // the keyboard visible, so the next inputBegan starts from the shown frame.
    s.handingOver = true;
    bool resigned = current->resignFirstResponder();
    s.handingOver = false;
    return resigned;
}

void Keyboard::inputEnded(View& view) {
    auto& s = state();
    auto current = s.responder.lock();
    // Another live responder keeps the keyboard. An expired one does not stop the call, so the
    // keyboard can still hide after its view has gone.
    if (current.get() != &view && current) return;
    s.responder.reset();
    s.input = nullptr;
    if (!s.visible || s.handingOver) return;
    s.visible = false;
    unsigned long gen = ++s.generation;
    Rect begin = shownFrame(), end = hiddenFrame();
    post(kKeyboardWillChangeFrameNotification, begin, end);
    post(kKeyboardWillHideNotification, begin, end);
    dispatchAfter(kAnimationDuration, [gen, begin, end] {
        if (state().generation != gen) return;
        post(kKeyboardDidHideNotification, begin, end);
        post(kKeyboardDidChangeFrameNotification, begin, end);
    });
}

void Keyboard::reset() { state() = State{}; }

}  // namespace qv
