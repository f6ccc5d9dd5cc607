#pragma once
// The on-screen keyboard stand-in. It shows while a text input is the first
// responder: 216 points high at the bottom of the screen, sliding in and out
// in 0.25 s with animation curve 7. Where a hardware keyboard is attached (a
// window on a desktop: the person types on their own keyboard) it reports
// no height, as a phone with one does: its frame lies on the screen's bottom
// edge, so a screen that lifts its input above the keyboard leaves it there. It posts the notifications below on the
// default centre, each with the begin and end frames (Rect), the duration
// (double) and the curve (int) in the user info: will-change-frame and
// will-show (or will-hide) at once, did-show (or did-hide) and
// did-change-frame when the slide is over.
#include <memory>
#include <string>

#include "platform/ui/Geometry.h"

namespace qv {

class View;

inline constexpr const char* kKeyboardWillShowNotification = "KeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "KeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "KeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "KeyboardDidHideNotification";
inline constexpr const char* kKeyboardWillChangeFrameNotification = "KeyboardWillChangeFrameNotification";
inline constexpr const char* kKeyboardDidChangeFrameNotification = "KeyboardDidChangeFrameNotification";
inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "KeyboardFrameBeginUserInfoKey";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "KeyboardFrameEndUserInfoKey";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey = "KeyboardAnimationDurationUserInfoKey";
inline constexpr const char* kKeyboardAnimationCurveUserInfoKey = "KeyboardAnimationCurveUserInfoKey";

enum class KeyboardType {
    Default,
    ASCIICapable,
    NumbersAndPunctuation,
    URL,
    NumberPad,
    PhonePad,
    NamePhonePad,
    EmailAddress,
    DecimalPad,
    Twitter,
    WebSearch,
};

enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };

// A move of the caret by the arrow, Home and End keys: by a character as
// drawn, by a word (Ctrl), to the start or end of the line, or of the text
// (Ctrl+Home, Ctrl+End); up and down a line.
enum class CaretMove { Left, Right, WordLeft, WordRight, LineStart, LineEnd, TextStart, TextEnd, Up, Down };

// What the keyboard types into: text fields, text views.
class KeyInput {
public:
    virtual ~KeyInput() = default;
    virtual bool hasText() const = 0;
    virtual void insertText(const std::string& text) = 0;
    virtual void deleteBackward() = 0;
    // The return key (a text view inserts a line break instead).
    virtual void returnKeyPressed() { insertText("\n"); }
    virtual KeyboardType keyboardType() const { return KeyboardType::Default; }
    // An input method's composition: the text being composed, shown at the
    // insertion point (underlined) but not yet part of the text; empty ends
    // it. The committed text comes through insertText, which ends it too.
    virtual void setMarkedText(const std::string& /*text*/) {}
    virtual std::string markedText() const { return {}; }
    // The insertion point in window coordinates (a rectangle of no width and
    // the line's height), where an input method's candidates go; empty where
    // the input shows none.
    virtual Rect caretRectInWindow() const { return {}; }

    // A desktop keyboard's editing, for inputs with a caret that moves
    // (positions and ranges in UTF-16 units). Typing, deleting and pasting
    // replace the selection where there is one.
    // Moves the caret; extending keeps where the selection began.
    virtual void moveCaret(CaretMove /*move*/, bool /*extendSelection*/) {}
    virtual void selectAll() {}
    // The character as drawn after the caret, or the selection.
    virtual void deleteForward() {}
    // What a copy takes: the selected text; none where there is no
    // selection or the text is secret.
    virtual std::string selectedText() const { return {}; }
    // Pasted text, as one change through the same checks as typed text
    // (the host has dropped what the input's keyboard has no key for).
    virtual void paste(const std::string& text) { insertText(text); }
    // Puts the caret at a point of the window (a click), or, extending,
    // moves the selection's end there (a drag, Shift and a click).
    virtual void placeCaretAtPoint(Point /*windowPoint*/, bool /*extendSelection*/) {}
    // Whether the input holds one line: its return key does the input's
    // action and pasted line breaks become spaces.
    virtual bool isSingleLine() const { return false; }
};

class Keyboard {
public:
    static constexpr double kHeight = 216;
    static constexpr double kAnimationDuration = 0.25;
    static constexpr int kAnimationCurve = 7;

    static bool isVisible();
    // The keyboard's frame on the screen (below the screen while hidden).
    static Rect frame();
    // The height it takes while shown: kHeight, or none with a hardware
    // keyboard.
    static double height();
    static void setHardwareKeyboardAttached(bool attached);
    static bool isHardwareKeyboardAttached();
    // The view that has the keyboard now, if any.
    static std::shared_ptr<View> firstResponder();
    static KeyInput* currentInput();
    // Whether the keyboard of the type has a key for the character (number
    // pads have digits only; the decimal pad adds ".", the phone pad "+*#").
    static bool hasKey(KeyboardType type, char32_t character);

    // Used by the text inputs. takeOver asks the current first responder
    // (other than `view`) to resign, keeping the keyboard up; false when it
    // refuses. inputBegan: `view` took the keyboard; inputEnded: it let go.
    static bool takeOver(View& view);
    static void inputBegan(View& view, KeyInput& input);
    static void inputEnded(View& view);
    // Forgets every state (tests).
    static void reset();

private:
    static void post(const char* name, const Rect& begin, const Rect& end);
};

}  // namespace qv
