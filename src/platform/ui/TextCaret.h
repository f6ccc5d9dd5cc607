#pragma once
// The caret of a text input: a thin bar at the insertion point that
// blinks while the input has the keyboard. The bar is a small view of its
// own inside the input, so that a blink redraws only the bar's rectangle,
// never the input or the window around it. A change of place (typing)
// shows it steadily again for a whole interval, as desktop toolkits do.
//
// It also keeps where the insertion point stands in the input's text and
// where a selection began (its anchor), in UTF-16 units, and knows where a
// move over a text leads: never into a character as drawn (a surrogate
// pair, a letter and its marks, an emoji sequence).
#include <memory>
#include <string_view>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Utf16.h"

namespace qv {

class Timer;
class View;

class TextCaret {
public:
    static constexpr double kWidth = 2;
    // Shown, then hidden, for this long each.
    static constexpr double kBlinkInterval = 0.5;

    // The bar goes into `host` (in its bounds' coordinates), hidden.
    explicit TextCaret(View& host);
    ~TextCaret();
    TextCaret(const TextCaret&) = delete;
    TextCaret& operator=(const TextCaret&) = delete;

    // Shows the bar at the insertion point (a rectangle of no width and the
    // line's height) and starts the blink afresh; a call with the same
    // place and colour leaves the blink as it goes.
    void show(const Rect& insertionPoint, const Color& color);
    // Hides the bar and stops the blink.
    void hide();
    // Whether it blinks (shown by show(), not hidden since).
    bool isActive() const { return timer_ != nullptr; }
    // The bar (hidden in the off half of a blink).
    const std::shared_ptr<View>& bar() const { return bar_; }
    // Where the insertion point is (host coordinates), while active.
    Rect insertionPoint() const { return at_; }

    // The insertion point and the selection's anchor (the same without a
    // selection); the selection is the range between them.
    size_t position() const { return position_; }
    size_t anchor() const { return anchor_; }
    bool hasSelection() const { return position_ != anchor_; }
    TextRange selectedRange() const;
    // Moves the insertion point; extending keeps the anchor.
    void setPosition(size_t at, bool extend = false);
    // Anchor at the range's start, insertion point at its end.
    void select(TextRange range);
    // What a Backspace (or Delete) takes from the text: the selection, else
    // the character as drawn before (after) the caret, which becomes the
    // selection. False when there is nothing to take.
    bool selectForDeletion(std::string_view text, bool forward);

    // The stops of a move over a text from `at` (UTF-16 units): the
    // nearest boundary of a character as drawn before or after it, the
    // start of the word before it, the end of the word after it. At the
    // text's ends, the end.
    static size_t characterStopBefore(std::string_view text, size_t at);
    static size_t characterStopAfter(std::string_view text, size_t at);
    static size_t wordStopBefore(std::string_view text, size_t at);
    static size_t wordStopAfter(std::string_view text, size_t at);
    // `at` moved back to the boundary of the character it stands in.
    static size_t characterStopAt(std::string_view text, size_t at);
    // Where a move leads in a text of one line (up and down lead to its
    // start and end). Left and right without extending end a selection at
    // its start or end.
    size_t target(std::string_view text, CaretMove move, bool extend) const;

private:
    std::shared_ptr<View> bar_;
    std::shared_ptr<Timer> timer_;
    Rect at_;
    Color color_;
    size_t position_ = 0;
    size_t anchor_ = 0;
};

}  // namespace qv
