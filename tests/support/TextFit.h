#pragma once
// Where a one-line text stands and how much of it shows: a label's (or a
// button's title's) frame on the window, and whether the text is whole, cut
// at its end with "…", or cut some other way.
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"

namespace qv::test {

inline Rect windowFrame(const View& view) {
    const Point a = view.toWindow({0, 0});
    const Point b = view.toWindow({view.bounds().width(), view.bounds().height()});
    return {a.x, a.y, b.x - a.x, b.y - a.y};
}

enum class Shown { Whole, EndsWithEllipsis, Cut };

inline const char* name(Shown s) {
    return s == Shown::Whole ? "whole" : s == Shown::EndsWithEllipsis ? "ends with …" : "cut";
}

// How a one-line label shows its text in its width.
inline Shown shownText(const Label& label) {
    const double needs = TextLayout::sizeOfLine(label.text(), label.font()).width;
    if (needs <= label.bounds().width() + 0.01) return Shown::Whole;
    return label.numberOfLines() == 1 && label.lineBreakMode() == LineBreakMode::TruncateTail ? Shown::EndsWithEllipsis
                                                                                              : Shown::Cut;
}

// True when the two frames share more than a hair.
inline bool overlap(const Rect& a, const Rect& b) {
    const Rect i = a.intersection(b);
    return !i.isEmpty() && i.width() > 0.01 && i.height() > 0.01;
}

// True when the frame lies across the screen's width (0 to width).
inline bool withinWidth(const Rect& frame, double width) {
    return frame.minX() >= -0.01 && frame.maxX() <= width + 0.01;
}

}  // namespace qv::test
