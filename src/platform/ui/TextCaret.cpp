/*
 * Moves a thin bar over its host view and keeps a position and an anchor, while static functions
 * find the places a move may lead to. These ask Pango for the attributes of a text, turn code
 * points into UTF-16 offsets and search for the nearest offset of the wanted kind; target() and
 * selectForDeletion() build on them. The text itself is not kept, so callers pass the one
 * position_ refers to and set the position again when that text changes.
 */
#include "platform/ui/TextCaret.h"

#include <pango/pango.h>

#include <algorithm>
#include <vector>

#include "platform/base/Timer.h"
#include "platform/ui/View.h"

namespace qv {

TextCaret::TextCaret(View& host) : bar_(View::make(Rect{})) {
    bar_->setUserInteractionEnabled(false);
    bar_->setHidden(true);
    host.addSubview(bar_);
}

TextCaret::~TextCaret() {
    if (timer_) timer_->invalidate();
}

void TextCaret::show(const Rect& insertionPoint, const Color& color) {
    // The timer is part of the test because hide() leaves at_ and color_ as they were; without it,
    // showing the bar again at the same place would do nothing.
    if (timer_ && insertionPoint == at_ && color == color_) return;
    at_ = insertionPoint;
    color_ = color;
    bar_->setFrame({insertionPoint.x() - kWidth / 2, insertionPoint.y(), kWidth, insertionPoint.height()});
    bar_->setBackgroundColor(color);
    bar_->setHidden(false);
    if (timer_) timer_->invalidate();
    // The timer holds the bar weakly, so it does not keep the view alive, and a tick after the
    // view is gone does nothing.
    std::weak_ptr<View> weak = bar_;
    timer_ = Timer::scheduled(kBlinkInterval, true, [weak](Timer&) {
        if (auto bar = weak.lock()) bar->setHidden(!bar->isHidden());
    });
}

void TextCaret::hide() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    bar_->setHidden(true);
}

TextRange TextCaret::selectedRange() const {
    const size_t from = std::min(position_, anchor_);
    // Position 2 with anchor 5 gives {2, 3}, and so does position 5 with anchor 2.
    return {from, std::max(position_, anchor_) - from};
}

void TextCaret::setPosition(size_t at, bool extend) {
    position_ = at;
    if (!extend) anchor_ = at;
}

void TextCaret::select(TextRange range) {
    anchor_ = range.location;
    position_ = range.end();
}

bool TextCaret::selectForDeletion(std::string_view text, bool forward) {
    if (hasSelection()) return true;
    if (forward ? position_ >= utf16UnitCount(text) : position_ == 0) return false;
    // The anchor equals the old position here, so moving position_ alone selects the character
    // between them.
    position_ = forward ? characterStopAfter(text, position_) : characterStopBefore(text, position_);
    return true;
}

namespace {

// Each code point's start in UTF-16 units (and the end's), with what Pango
// says of the place before it: a cursor may stand there, a word starts or
// ends there.
struct Stops {
    std::vector<size_t> at;
    std::vector<PangoLogAttr> attrs;
};

// "a😀b" gives at = {0, 1, 3, 4}: the emoji is one code point but two UTF-16 units. Both vectors
// have one entry more than there are code points, for the text's end.
Stops stopsOf(std::string_view text) {
    Stops s;
    const char* end = nullptr;
    // The GLib walk below needs valid UTF-8, so the stops end at the first invalid byte.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end))
        text = text.substr(0, static_cast<size_t>(end - text.data()));  // a valid text's caret never goes past
    const auto chars = static_cast<size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
    s.attrs.resize(chars + 1);
    pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_language_get_default(), s.attrs.data(),
                        static_cast<int>(chars + 1));
    s.at.reserve(chars + 1);
    size_t units = 0;
    for (const char* p = text.data(); s.at.size() < chars; p = g_utf8_next_char(p)) {
        s.at.push_back(units);
        units += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
    }
    s.at.push_back(units);
    return s;
}

// Searches down from the end, so the first hit is the nearest stop strictly before `at`; without a
// hit the result is 0.
template <typename Take>
size_t lastBefore(const Stops& s, size_t at, Take take) {
    for (size_t i = s.at.size(); i-- > 0;)
        if (s.at[i] < at && take(s.attrs[i])) return s.at[i];
    return 0;
}

template <typename Take>
size_t firstAfter(const Stops& s, size_t at, Take take) {
    for (size_t i = 0; i < s.at.size(); ++i)
        if (s.at[i] > at && take(s.attrs[i])) return s.at[i];
    return s.at.back();
}

}  // namespace

size_t TextCaret::characterStopBefore(std::string_view text, size_t at) {
    return lastBefore(stopsOf(text), at, [](const PangoLogAttr& a) { return a.is_cursor_position; });
}

size_t TextCaret::characterStopAfter(std::string_view text, size_t at) {
    const Stops s = stopsOf(text);
    return firstAfter(s, at, [](const PangoLogAttr& a) { return a.is_cursor_position; });
}

size_t TextCaret::wordStopBefore(std::string_view text, size_t at) {
    return lastBefore(stopsOf(text), at, [](const PangoLogAttr& a) { return a.is_word_start; });
}

size_t TextCaret::wordStopAfter(std::string_view text, size_t at) {
    return firstAfter(stopsOf(text), at, [](const PangoLogAttr& a) { return a.is_word_end; });
}

size_t TextCaret::characterStopAt(std::string_view text, size_t at) {
    const Stops s = stopsOf(text);
    if (at >= s.at.back()) return s.at.back();
    // lastBefore() leaves out its limit, so at + 1 lets `at` itself qualify: in "a😀b", 2 goes back
    // to 1 but 3 stays 3.
    return lastBefore(s, at + 1, [](const PangoLogAttr& a) { return a.is_cursor_position; });
}

// Changes nothing itself: the caller hands the result to setPosition() with the same `extend`.
size_t TextCaret::target(std::string_view text, CaretMove move, bool extend) const {
    const TextRange selected = selectedRange();
    switch (move) {
        case CaretMove::Left:
            if (!extend && selected.length > 0) return selected.location;
            return characterStopBefore(text, position_);
        case CaretMove::Right:
            if (!extend && selected.length > 0) return selected.end();
            return characterStopAfter(text, position_);
        case CaretMove::WordLeft: return wordStopBefore(text, position_);
        case CaretMove::WordRight: return wordStopAfter(text, position_);
        case CaretMove::LineStart:
        case CaretMove::TextStart:
        case CaretMove::Up: return 0;
        case CaretMove::LineEnd:
        case CaretMove::TextEnd:
        case CaretMove::Down: return utf16UnitCount(text);
    }
    return position_;
}

}  // namespace qv
