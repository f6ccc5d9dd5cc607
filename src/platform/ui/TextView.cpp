/*
 * Edits and draws a scrolling text that is stored as UTF-8 while the caret and selections count
 * UTF-16 units, so edits convert between the two. Typing and deleting end in replace, which asks
 * the delegate, splices the text and then renews content size, scroll offset and caret. A
 * composition stays in marked_, apart from text_, and is merged in only for layout and display
 * until insertText commits other text in its place. Layouts are built anew when asked for, from
 * one set of options, so that measuring, hit testing and drawing agree. The caret shows only while
 * the view is editing inside a window.
 */
#include "platform/ui/TextView.h"

#include "platform/base/NotificationCenter.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace qv {

TextView::TextView(const Rect& frame) : ScrollView(frame) {
    setBackgroundColor(Color::whiteColor());
    setAlwaysBounceVertical(false);
    caret_ = std::make_unique<TextCaret>(*this);
}

// Only the keyboard is told here. resignFirstResponder would not do: it calls shared_from_this,
// which throws once the last owner is gone.
TextView::~TextView() {
    if (editing_) Keyboard::inputEnded(*this);
}

void TextView::setDelegate(std::weak_ptr<TextViewDelegate> delegate) {
    ScrollView::setDelegate(delegate);
    delegate_ = std::move(delegate);
}

// Replaces the text without asking the delegate or posting a notification, unlike replace. The
// caret goes to the end, counted in UTF-16 units: for "é" that is 1, though the string holds two
// bytes.
void TextView::setText(std::string text) {
    text_ = std::move(text);
    caret_->setPosition(utf16UnitCount(text_));
    updateContentSize();
    setNeedsDisplay();
    placeCaret();
}

void TextView::setFont(const Font& f) {
    font_ = f;
    updateContentSize();
    setNeedsDisplay();
    placeCaret();
}

void TextView::setTextColor(const Color& c) {
    textColor_ = c;
    setNeedsDisplay();
    placeCaret();
}

// Alignment moves lines sideways but leaves their heights alone, so the content size needs no
// update.
void TextView::setTextAlignment(TextAlignment a) {
    alignment_ = a;
    setNeedsDisplay();
    placeCaret();
}

void TextView::setEditable(bool on) {
    editable_ = on;
    if (!on && editing_) resignFirstResponder();
}

bool TextView::canBecomeFirstResponder() const { return editable_ && window() != nullptr; }

bool TextView::becomeFirstResponder() {
    if (editing_) return true;
    // A request made outside a window is remembered, and didMoveToWindow tries it again. Whether
    // the view is editable is checked anew at that time.
    editWhenInWindow_ = !window();
    if (!canBecomeFirstResponder()) return false;
    // Holds the view through the delegate and keyboard calls, any of which may release its last
    // other owner. The view must therefore be owned by a shared_ptr.
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
    if (!Keyboard::takeOver(*this)) return false;
    editing_ = true;
    caret_->setPosition(utf16UnitCount(text_));
    Keyboard::inputBegan(*this, *this);
    placeCaret();
    if (auto d = delegate()) d->textViewDidBeginEditing(*this);
    NotificationCenter::defaultCenter().post(kTextViewTextDidBeginEditingNotification, keep);
    return true;
}

void TextView::didMoveToWindow() {
    placeCaret();
    if (!editWhenInWindow_ || !window()) return;
    editWhenInWindow_ = false;
    becomeFirstResponder();
}

bool TextView::resignFirstResponder() {
    editWhenInWindow_ = false;
    if (!editing_) return true;
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->textViewShouldEndEditing(*this)) return false;
    // Cleared before the calls below, so that placeCaret hides the caret and a nested
    // resignFirstResponder returns at once instead of ending the editing twice.
    editing_ = false;
    // A composition not committed goes with the keyboard.
    const bool composed = !marked_.empty();
    caret_->setPosition(caret_->position());
    setNeedsDisplay();
    if (composed) {
        marked_.clear();
        updateContentSize();
        setNeedsDisplay();
    }
    placeCaret();
    // text_ has not changed, but the text on show has lost its composition, so the delegate hears
    // of a change.
    if (auto d = delegate(); d && composed) d->textViewDidChange(*this);
    Keyboard::inputEnded(*this);
    if (auto d = delegate()) d->textViewDidEndEditing(*this);
    NotificationCenter::defaultCenter().post(kTextViewTextDidEndEditingNotification, keep);
    return true;
}

// A refusal by the delegate leaves text, caret and scroll offset as they were. The range counts
// UTF-16 units of text_, without any composition.
void TextView::replace(TextRange range, const std::string& replacement) {
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->shouldChangeTextInRange(*this, range, replacement)) return;
    // In "aé😀b" the range {2, 2} covers the emoji: from is byte 3 and to is byte 7. Replacing it
    // with "x" gives "aéxb", and the caret lands at byte 4, which is UTF-16 index 3.
    size_t from = utf8OffsetOfUtf16Index(text_, range.location);
    size_t to = utf8OffsetOfUtf16Index(text_, range.end());
    text_ = text_.substr(0, from) + replacement + text_.substr(to);
    caret_->setPosition(utf16IndexOfUtf8Offset(text_, from + replacement.size()));
    // The content size comes first because scrollToCaret limits itself by maximumContentOffset,
    // which has to reflect the new text.
    updateContentSize();
    scrollToCaret();
    setNeedsDisplay();
    placeCaret();
    if (auto d = delegate()) d->textViewDidChange(*this);
    NotificationCenter::defaultCenter().post(kTextViewTextDidChangeNotification, keep);
}

void TextView::replaceSelection(const std::string& replacement) { replace(caret_->selectedRange(), replacement); }

void TextView::insertText(const std::string& text) {
    if (!editing_ || text.empty()) return;
    auto keep = shared_from_this();
    // The committed text takes the composition's place.
    if (!marked_.empty()) {
        // The composition goes before replace asks the delegate, so that layouts made during the
        // replacement no longer contain it. If the delegate refuses, text_ stays as it was and the
        // composition is still gone.
        marked_.clear();
        updateContentSize();
        setNeedsDisplay();
        placeCaret();
    }
    replaceSelection(text);
}

// Each call gives the whole composition, not an addition to it; an empty string ends it. text_ and
// the caret's position stay untouched, so the next call starts from the same place.
void TextView::setMarkedText(const std::string& text) {
    if (!editing_ || text == marked_) return;
    marked_ = text;
    updateContentSize();
    // Keep the composition in view.
    scrollToCaret();
    setNeedsDisplay();
    placeCaret();
    // A composition is text being typed: whoever shows a placeholder over
    // the view hears of it, as of typed text.
    if (auto d = delegate()) d->textViewDidChange(*this);
}

// With text_ "ab", the caret at 1 and "ni" being composed, this gives "anib" with the range {1, 2}
// underlined.
AttributedString TextView::shownText() const {
    if (marked_.empty()) return AttributedString(text_);
    // The composition stands at the caret.
    const size_t at = std::min(caret_->position(), utf16UnitCount(text_));
    const size_t byte = utf8OffsetOfUtf16Index(text_, at);
    AttributedString shown(text_.substr(0, byte) + marked_ + text_.substr(byte));
    shown.setUnderline({at, utf16UnitCount(marked_)}, true);
    return shown;
}

// The result includes the insets and is in the coordinates the text is drawn in. During a
// composition the caret stands after it: position 1 with "ni" marked asks for index 3 of the shown
// text.
Rect TextView::caretRect() const {
    const double width = bounds().width() - inset_.left - inset_.right;
    const AttributedString shown = shownText();
    Rect at;
    if (!shown.string().empty()) {
        at = TextLayout(shown, layoutOptions()).caretRectAt(caret_->position() + utf16UnitCount(marked_), width);
    } else {
        // An empty layout has no caret rectangle, so one is made a line high, at the place where
        // the alignment would put the first character.
        const double x = alignment_ == TextAlignment::Center  ? width / 2
                         : alignment_ == TextAlignment::Right ? width
                                                              : 0;
        at = {x, 0, 0, font_.lineHeight()};
    }
    at.origin.x += inset_.left;
    at.origin.y += inset_.top;
    return at;
}

void TextView::placeCaret() {
    if (!editing_ || !window()) {
        if (caret_->isActive()) caret_->hide();
        return;
    }
    Rect at = caretRect();
    // Keeps half the caret's width clear of both edges. The inner max stops the upper bound
    // falling below the lower one in a very narrow view, which std::clamp does not allow.
    at.origin.x = std::clamp(at.x(), TextCaret::kWidth / 2,
                             std::max(TextCaret::kWidth / 2, bounds().width() - TextCaret::kWidth / 2));
    caret_->show(at, textColor_);
}

void TextView::scrollToCaret() {
    // A caret at the end keeps the end in view, the room below the text
    // included.
    if (caret_->position() >= utf16UnitCount(text_)) {
        Point hi = maximumContentOffset();
        if (contentOffset().y < hi.y) setContentOffset({contentOffset().x, hi.y});
        return;
    }
    const Rect at = caretRect();
    const double top = contentOffset().y, height = bounds().height();
    // Scrolls no further than needed. With a height of 100, an offset of 0 and a bottom inset of
    // 8, a caret spanning 110 to 130 gives 130 + 8 - 100 = 38. A caret already in view leaves the
    // offset alone.
    double y = top;
    if (at.y() < top) y = at.y() - inset_.top;
    else if (at.maxY() > top + height) y = at.maxY() + inset_.bottom - height;
    y = std::clamp(y, 0.0, std::max(0.0, maximumContentOffset().y));
    if (y != top) setContentOffset({contentOffset().x, y});
}

Rect TextView::caretRectInWindow() const {
    if (!caret_->isActive()) return {};
    return convertRectTo(caret_->insertionPoint(), nullptr);
}

void TextView::deleteBackward() {
    if (editing_ && caret_->selectForDeletion(text_, false)) replaceSelection("");
}

void TextView::deleteForward() {
    if (editing_ && caret_->selectForDeletion(text_, true)) replaceSelection("");
}

void TextView::moveCaret(CaretMove move, bool extendSelection) {
    if (!editing_ || !marked_.empty()) return;
    size_t to = caret_->target(text_, move, extendSelection);
    const size_t at = caret_->position();
    const size_t byte = utf8OffsetOfUtf16Index(text_, at);
    switch (move) {
        case CaretMove::LineStart: {
            // The start of the caret's paragraph.
            const size_t newline = byte == 0 ? std::string::npos : text_.rfind('\n', byte - 1);
            to = newline == std::string::npos ? 0 : utf16IndexOfUtf8Offset(text_, newline + 1);
            break;
        }
        case CaretMove::LineEnd: {
            const size_t newline = text_.find('\n', byte);
            to = newline == std::string::npos ? utf16UnitCount(text_) : utf16IndexOfUtf8Offset(text_, newline);
            break;
        }
        case CaretMove::Up:
        case CaretMove::Down: {
            // The same place on the line above or below, as laid out.
            const Rect r = caretRect();
            // Aims half a caret height into the neighbouring line: a caret from 28 to 48 probes 18
            // for up and 58 for down. On the first line up goes to the start of the text, and on
            // the last line down goes to its end.
            const double y = move == CaretMove::Up ? r.y() - r.height() / 2 : r.maxY() + r.height() / 2;
            if (move == CaretMove::Up && r.y() - inset_.top < 1) to = 0;
            else if (move == CaretMove::Down && r.maxY() - inset_.top >= textHeight() - 1) to = utf16UnitCount(text_);
            else to = caretIndexAt({r.x(), y});
            break;
        }
        default: break;
    }
    caret_->setPosition(to, extendSelection);
    scrollToCaret();
    setNeedsDisplay();
    placeCaret();
}

void TextView::selectAll() {
    if (!editing_ || !marked_.empty()) return;
    caret_->select({0, utf16UnitCount(text_)});
    setNeedsDisplay();
    placeCaret();
}

std::string TextView::selectedText() const {
    if (!caret_->hasSelection()) return {};
    return utf16Substring(text_, caret_->selectedRange());
}

// Lays out text_ alone, so the index is valid only without a composition; the callers return early
// while one is present.
size_t TextView::caretIndexAt(Point point) const {
    if (text_.empty()) return 0;
    const double width = bounds().width() - inset_.left - inset_.right;
    const size_t at = TextLayout(AttributedString(text_), layoutOptions())
                          .caretIndexAtPoint({point.x - inset_.left, point.y - inset_.top}, width);
    return std::min(at, utf16UnitCount(text_));
}

void TextView::placeCaretAtPoint(Point windowPoint, bool extendSelection) {
    if (!editing_ || !marked_.empty()) return;
    caret_->setPosition(caretIndexAt(convertPointFrom(windowPoint, nullptr)), extendSelection);
    setNeedsDisplay();
    placeCaret();
}

TextLayoutOptions TextView::layoutOptions() const {
    TextLayoutOptions o;
    o.font = font_;
    o.color = textColor_;
    o.alignment = alignment_;
    // At least 1, because a maxWidth of 0 would mean unlimited width and stop the wrapping in a
    // view narrower than its insets.
    o.maxWidth = std::max(1.0, bounds().width() - inset_.left - inset_.right);
    o.lineBreakMode = LineBreakMode::WordWrap;
    return o;
}

// Empty text measures 0 high, so one line's height stands in and leaves room for the caret.
double TextView::textHeight() const {
    return text_.empty() && marked_.empty() ? font_.lineHeight()
                                            : TextLayout(shownText(), layoutOptions()).size().height;
}

void TextView::updateContentSize() { setContentSize({bounds().width(), textHeight() + inset_.top + inset_.bottom}); }

void TextView::setTextContainerInset(const EdgeInsets& inset) {
    inset_ = inset;
    updateContentSize();
    setNeedsDisplay();
    placeCaret();
}

// A new width wraps the text differently, which changes both its height and the caret's place.
void TextView::layoutSubviews() {
    updateContentSize();
    placeCaret();
}

void TextView::drawRect(GraphicsContext& ctx, const Rect&) {
    if (text_.empty() && marked_.empty()) return;
    TextLayout layout(shownText(), layoutOptions());
    Size s = layout.size();
    const double width = bounds().width() - inset_.left - inset_.right;
    // The selection is filled before the text so that the glyphs lie on top. Its range counts in
    // text_ and would not match a layout with a composition in it.
    if (editing_ && caret_->hasSelection() && marked_.empty()) {
        ctx.setFillColor(Color::rgb255(0, 122, 255).withAlpha(0.28));
        for (const Rect& r : layout.rectsForRange(caret_->selectedRange(), width))
            ctx.fillRect({inset_.left + r.x(), inset_.top + r.y(), r.width(), r.height()});
    }
    ctx.drawText(layout, {inset_.left, inset_.top, width, s.height});
}

std::optional<std::string> TextView::displayedText() const {
    if (text_.empty() && marked_.empty()) return std::nullopt;
    return text_ + marked_;
}

void TextView::touchesEnded(const TouchSet& touches, const Event& event) {
    // Read before the base class handles the touch, so the tap that starts editing is told from
    // later ones. That first tap leaves the caret at the end of the text, where
    // becomeFirstResponder puts it; later taps place it under the finger.
    const bool wasEditing = editing_;
    ScrollView::touchesEnded(touches, event);
    if (touches.empty() || !bounds().contains(touches.front()->locationInView(this))) return;
    if (!wasEditing) {
        becomeFirstResponder();
        return;
    }
    // A tap in the view that has the keyboard moves the caret there.
    if (!marked_.empty()) return;
    caret_->setPosition(caretIndexAt(touches.front()->locationInView(this)));
    setNeedsDisplay();
    placeCaret();
}

}  // namespace qv
