#pragma once
// The caret of a text input: a thin bar at the insertion point that
// blinks while the input has the keyboard. The bar is a small view of its
// own inside the input, so that a blink redraws only the bar's rectangle,
// never the input or the window around it. A change of place (typing)
// shows it steadily again for a whole interval, as desktop toolkits do.
#include <memory>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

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

private:
    std::shared_ptr<View> bar_;
    std::shared_ptr<Timer> timer_;
    Rect at_;
    Color color_;
};

}  // namespace qv
