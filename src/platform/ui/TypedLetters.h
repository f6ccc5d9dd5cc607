#pragma once
// The letters a key typed while an input method may yet take that key.
//
// With an input method (IBus), a window asks it, for each key, whether it
// takes the key for a composition, and waits a bounded time for the
// answer (SDL: 300 ms). On a busy machine the answer can come later: the
// window then takes the key as not taken and types its letter, and the
// input method, which did take it, shows it in its composition a moment
// after; the letter stays in the text before the composed word ("我们x喜欢").
// So, once an input method is about, a letter typed by a key (not a
// composition's commit) is held back a moment: a composition that then
// shows that letter, or changes at all, took it, and it is dropped; anything else typed, any
// other key or the end of the hold lets it through, in the order typed.
// Where the composition comes later still, the letter the hold let
// through is taken back (a Backspace), provided nothing came between.
#include <functional>
#include <string>

namespace qv {

class TypedLetters {
public:
    // How long a letter waits for a composition to show it, and how long
    // after a composition still takes back what the hold let through.
    static constexpr double kHold = 0.5;
    static constexpr double kTakeBack = 2;

    // `deliver` types text into the focused input; `takeBack` deletes so
    // many characters before its caret.
    TypedLetters(std::function<void(const std::string&)> deliver, std::function<void(size_t)> takeBack);

    // Whether an input method is about: from the start where the
    // environment names one (XMODIFIERS, the toolkits' module variables),
    // and from the first composition on.
    bool inputMethodAbout() const { return inputMethod_; }
    void setInputMethodAbout(bool about) { inputMethod_ = about; }
    static bool inputMethodNamedByEnvironment();

    // A key went down: the letter it types without modifiers ('a' to 'z';
    // 0 for any other key). A key that types no text (Return, an arrow, a
    // shortcut) lets the held letters through first.
    void keyDown(char letter, bool typesText);
    // Text came from the keyboard or a commit: held, or typed after what
    // is held. True when something is held afterwards (the caller times
    // the hold and calls release()).
    bool typed(const std::string& text);
    // A composition shows `text` (empty: it ended). Held letters it shows,
    // or that it changed after, are dropped; an unchanged one leaves them
    // to the hold.
    void composing(const std::string& text);
    // Lets what is held through (the pointer was used, the input changed).
    void release();
    // The hold ran out: the letters go through, and may yet be taken back
    // until forgetLetGo() (kTakeBack later).
    void holdRanOut();
    void forgetLetGo() { letGo_.clear(); }
    bool holding() const { return !held_.empty(); }

private:
    std::function<void(const std::string&)> deliver_;
    std::function<void(size_t)> takeBack_;
    std::string held_;
    std::string letGo_;  // let through by the hold's end, nothing since
    std::string shown_;  // the composition shown now
    char lastKey_ = 0;
    bool inputMethod_ = false;
};

}  // namespace qv
