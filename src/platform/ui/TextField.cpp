/*
 * Edits and draws one line of text with a caret, a selection and a composition, which stays apart
 * from text_ until it is committed. Typing and deletion go through replace(), which asks the
 * delegate, and then textChangedByUser(), which tells the listeners; setText() skips both.
 * Keyboard edits count only between becomeFirstResponder() and resignFirstResponder(), with
 * editing_ as the switch. Drawing, hit testing and caret placement share shownLayout() and
 * shownOriginX(), so they agree on where the text stands. placeCaret() also updates the scroll
 * offset these rely on, so it follows a change of text or caret.
 */
#include "platform/ui/TextField.h"

#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace qv {

namespace {

constexpr double kClearButtonSide = 19;

// The selection's ink, behind the text.
const Color& selectionColor() {
    static const Color color = Color::rgb255(0, 122, 255).withAlpha(0.28);
    return color;
}

// The clear button's circled cross.
class ClearButton : public Button {
public:
    ClearButton() : Button(Rect{0, 0, kClearButtonSide, kClearButtonSide}) {}
    std::string className() const override { return "TextFieldClearButton"; }
    void drawRect(GraphicsContext& ctx, const Rect&) override {
        Rect b = bounds();
        ctx.setFillColor(Color::rgb255(142, 142, 147));
        ctx.fillEllipse(b.insetBy(2, 2));
        ctx.setStrokeColor(Color::whiteColor());
        ctx.setLineWidth(1.5);
        ctx.beginPath();
        // The button is 19 points wide, so the circle's radius is 7.5; the arms of the cross end
        // about 4.95 from the centre and stay inside it.
        double c = b.midX(), m = b.midY(), r = 3.5;
        ctx.moveTo({c - r, m - r});
        ctx.lineTo({c + r, m + r});
        ctx.moveTo({c + r, m - r});
        ctx.lineTo({c - r, m + r});
        ctx.strokePath();
    }
};

}  // namespace

TextField::TextField(const Rect& frame) : Control(frame) {
    setBackgroundColor(Color::clearColor());
    clearButton_ = std::make_shared<ClearButton>();
    clearButton_->setHidden(true);
    clearButton_->addAction(ControlEventTouchUpInside, [this](Control&) {
        // The delegate and the listeners may drop the last outside reference to the field, so it
        // holds itself until the action is done.
        auto keep = shared_from_this();
        if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return;
        if (text_.empty()) return;
        text_.clear();
        caret_->setPosition(0);
        textChangedByUser();
    });
    addSubview(clearButton_);
    // The setters use caret_ without a null check, so it has to exist before the constructor ends.
    caret_ = std::make_unique<TextCaret>(*this);
}

TextField::~TextField() {
    // The keyboard was given a reference to this field in becomeFirstResponder(), so a field
    // destroyed while editing has to sign off here.
    if (editing_) Keyboard::inputEnded(*this);
}

// Replaces the text from code: the delegate is not asked and no change event is sent. The caret
// goes to the end and any selection is dropped, so no old index can point past the new text.
void TextField::setText(std::string text) {
    text_ = std::move(text);
    caret_->setPosition(utf16UnitCount(text_));
    refreshClearButton();
    setNeedsDisplay();
    placeCaret();
}

void TextField::setPlaceholder(std::string p) {
    placeholder_ = std::move(p);
    setNeedsDisplay();
}

void TextField::setFont(const Font& f) {
    font_ = f;
    setNeedsDisplay();
    placeCaret();
}

void TextField::setTextColor(const Color& c) {
    textColor_ = c;
    setNeedsDisplay();
    // The caret is drawn in the text's colour, so the bar has to be shown again with the new one.
    placeCaret();
}

void TextField::setTextAlignment(TextAlignment a) {
    alignment_ = a;
    setNeedsDisplay();
    placeCaret();
}

void TextField::setBorderStyle(TextBorderStyle s) {
    border_ = s;
    // The other styles leave the background as it is, so a field that was once RoundedRect stays
    // white after a change of style.
    if (s == TextBorderStyle::RoundedRect) setBackgroundColor(Color::whiteColor());
    setNeedsDisplay();
}

void TextField::setClearButtonMode(TextFieldViewMode mode) {
    clearMode_ = mode;
    refreshClearButton();
}

void TextField::setSecureTextEntry(bool on) {
    secure_ = on;
    setNeedsDisplay();
    // Dots and letters differ in width, so the same caret index now lies at another x.
    placeCaret();
}

bool TextField::canBecomeFirstResponder() const { return isEnabled() && window() != nullptr; }

// Starts editing, in a fixed order: the delegate may refuse, then takeOver() may fail, and only
// after both does any state change. The delegate, the control event and the notification come
// last, when text, caret and keyboard are already set up.
bool TextField::becomeFirstResponder() {
    if (editing_) return true;
    // A request made outside a window returns false but is remembered, and didMoveToWindow() makes
    // it again.
    editWhenInWindow_ = !window();
    if (!canBecomeFirstResponder()) return false;
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (!Keyboard::takeOver(*this)) return false;
    editing_ = true;
    // This clearing sends no EditingChanged event, unlike a press on the clear button.
    if (clearsOnBegin_) text_.clear();
    caret_->setPosition(utf16UnitCount(text_));
    refreshClearButton();
    Keyboard::inputBegan(*this, *this);
    placeCaret();
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    NotificationCenter::defaultCenter().post(kTextFieldTextDidBeginEditingNotification, keep);
    setNeedsDisplay();
    return true;
}

// Leaving a window hides the caret through placeCaret(); entering one carries out a request to
// edit that came too early.
void TextField::didMoveToWindow() {
    placeCaret();
    if (!editWhenInWindow_ || !window()) return;
    editWhenInWindow_ = false;
    becomeFirstResponder();
}

// Ends editing unless the delegate refuses, and returns true if the field was not editing. It also
// cancels a request still waiting for a window.
bool TextField::resignFirstResponder() {
    editWhenInWindow_ = false;
    if (!editing_) return true;
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
    // Cleared before anyone is told, so a listener that calls resignFirstResponder() again returns
    // at once instead of ending the edit twice.
    editing_ = false;
    // A composition not committed goes with the keyboard, and the
    // selection with it.
    marked_.clear();
    // Setting the position to itself without extending pulls the anchor along, which drops the
    // selection.
    caret_->setPosition(caret_->position());
    scrollX_ = 0;
    selecting_ = false;
    refreshClearButton();
    placeCaret();
    Keyboard::inputEnded(*this);
    if (auto d = delegate()) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    NotificationCenter::defaultCenter().post(kTextFieldTextDidEndEditingNotification, keep);
    setNeedsDisplay();
    return true;
}

// Replaces a range given in UTF-16 units and puts the caret after the new text. Returns false,
// with the text unchanged, when the delegate refuses.
bool TextField::replace(TextRange range, const std::string& replacement) {
    if (auto d = delegate(); d && !d->shouldChangeCharactersInRange(*this, range, replacement)) return false;
    // The string is cut in bytes, so both ends are converted first. In "a😀b" the range {1, 2}
    // becomes bytes 1 to 5; with "xy" the text is "axyb" and the caret stands at 3.
    size_t from = utf8OffsetOfUtf16Index(text_, range.location);
    size_t to = utf8OffsetOfUtf16Index(text_, range.end());
    text_ = text_.substr(0, from) + replacement + text_.substr(to);
    caret_->setPosition(utf16IndexOfUtf8Offset(text_, from + replacement.size()));
    textChangedByUser();
    return true;
}

void TextField::replaceSelection(const std::string& replacement) {
    auto keep = shared_from_this();
    replace(caret_->selectedRange(), replacement);
}

// The common end of each edit by the user. Text and caret must be final before the call, since
// listeners may read them or change the field again.
void TextField::textChangedByUser() {
    auto keep = shared_from_this();
    refreshClearButton();
    setNeedsDisplay();
    placeCaret();
    sendActionsForControlEvents(ControlEventEditingChanged);
    NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, keep);
}

void TextField::insertText(const std::string& text) {
    if (!editing_ || text.empty()) return;
    auto keep = shared_from_this();
    // The committed text takes the composition's place.
    if (!marked_.empty()) {
        // Cleared before the delegate is asked, so a refusal leaves neither the composition nor
        // the new text.
        marked_.clear();
        setNeedsDisplay();
        placeCaret();
    }
    replaceSelection(text);
}

// Swaps the whole composition for a new one; an empty string removes it. text_ stays as it is and
// no change event is sent.
void TextField::setMarkedText(const std::string& text) {
    if (!editing_ || text == marked_) return;
    marked_ = text;
    setNeedsDisplay();
    placeCaret();
}

void TextField::deleteBackward() {
    if (editing_ && caret_->selectForDeletion(text_, false)) replaceSelection("");
}

void TextField::deleteForward() {
    if (editing_ && caret_->selectForDeletion(text_, true)) replaceSelection("");
}

void TextField::moveCaret(CaretMove move, bool extendSelection) {
    // The composition is drawn at the caret's index, so the caret must not move while there is
    // one.
    if (!editing_ || !marked_.empty()) return;
    caret_->setPosition(caret_->target(text_, move, extendSelection), extendSelection);
    setNeedsDisplay();
    placeCaret();
}

void TextField::selectAll() {
    if (!editing_ || !marked_.empty()) return;
    caret_->select({0, utf16UnitCount(text_)});
    setNeedsDisplay();
    placeCaret();
}

// Limits both ends to the text and moves each back to the boundary of a drawn character. In "a😀b"
// the range {2, 1} becomes {1, 2}, so the emoji is selected whole. It also works while the field
// is not editing.
void TextField::setSelectedRange(TextRange range) {
    const size_t length = utf16UnitCount(text_);
    const size_t from = TextCaret::characterStopAt(text_, std::min(range.location, length));
    const size_t to = TextCaret::characterStopAt(text_, std::min(range.end(), length));
    caret_->select({from, to - from});
    setNeedsDisplay();
    placeCaret();
}

// A secure field gives an empty string even with a selection, so its text cannot be copied out
// this way.
std::string TextField::selectedText() const {
    if (secure_ || !caret_->hasSelection()) return {};
    return utf16Substring(text_, caret_->selectedRange());
}

// Turns a point in the field's coordinates into a caret index by undoing the offsets used in
// drawing: the scrolled or aligned x, and the centring in height.
size_t TextField::caretIndexAt(Point point) const {
    const Rect r = textRectForBounds(bounds());
    const TextLayout layout = shownLayout(r);
    const double x = shownOriginX(layout, r);
    const double h = layout.size().height;
    const size_t at = layout.caretIndexAtPoint({point.x - x, point.y - (r.y() + (r.height() - h) / 2)});
    // The layout can hold a composition as well as the text, so its index may exceed the text's
    // length and is limited to it.
    return std::min(at, utf16UnitCount(text_));
}

void TextField::placeCaretAtPoint(Point windowPoint, bool extendSelection) {
    if (!editing_ || !marked_.empty()) return;
    // A null view stands for window coordinates here, as it does in caretRectInWindow().
    caret_->setPosition(caretIndexAt(convertPointFrom(windowPoint, nullptr)), extendSelection);
    setNeedsDisplay();
    placeCaret();
}

// Return sends an event if the delegate agrees, or if there is no delegate. It does not end
// editing itself; that is up to the receiver.
void TextField::returnKeyPressed() {
    if (!editing_) return;
    auto keep = shared_from_this();
    bool ok = true;
    if (auto d = delegate()) ok = d->textFieldShouldReturn(*this);
    if (ok) sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
}

void TextField::refreshClearButton() {
    bool shown = false;
    switch (clearMode_) {
        case TextFieldViewMode::Never: break;
        case TextFieldViewMode::WhileEditing: shown = editing_; break;
        case TextFieldViewMode::UnlessEditing: shown = !editing_; break;
        case TextFieldViewMode::Always: shown = true; break;
    }
    // Whatever the mode says, an empty field shows no button.
    clearButton_->setHidden(!(shown && !text_.empty()));
    // textRectForBounds() depends on whether the button is hidden, so a layout pass follows, and
    // that places the caret anew.
    setNeedsLayout();
}

Rect TextField::clearButtonRectForBounds(const Rect& b) const {
    return {b.maxX() - kClearButtonSide - 6, b.y() + (b.height() - kClearButtonSide) / 2, kClearButtonSide,
            kClearButtonSide};
}

// With a border and the button shown, a field 200 wide gives text from 7 to 169; the button starts
// at 175, which leaves a gap of 6. With the button hidden, the right margin equals the left one.
Rect TextField::textRectForBounds(const Rect& b) const {
    double left = border_ == TextBorderStyle::None ? 0 : 7;
    double right = clearButton_->isHidden() ? left : kClearButtonSide + 12;
    return {b.x() + left, b.y(), std::max(0.0, b.width() - left - right), b.height()};
}

void TextField::layoutSubviews() {
    clearButton_->setFrame(clearButtonRectForBounds(bounds()));
    placeCaret();
}

// One dot stands for each UTF-16 unit, not for each character, so that indices into the dots and
// into text_ are the same and caret and selection need no conversion.
std::string TextField::shownText() const {
    if (!secure_ || text_.empty()) return text_;
    std::string dots;
    for (size_t i = 0; i < utf16UnitCount(text_); ++i) dots += "•";
    return dots;
}

// Builds the layout used for drawing, hit testing and the caret. While editing, the line has no
// width to align in, so shownOriginX() does the alignment.
TextLayout TextField::shownLayout(const Rect& r) const {
    TextLayoutOptions o;
    o.font = font_;
    o.color = textColor_;
    o.alignment = alignment_;
    if (editing_) {
        // One line as long as it is, scrolled to the caret.
        o.maxWidth = 0;
    } else {
        o.maxWidth = r.width();
        o.numberOfLines = 1;
        o.lineBreakMode = LineBreakMode::TruncateTail;
    }
    const std::string shown = shownText();
    if (marked_.empty()) return TextLayout(shown, o);
    // The composition stands at the caret.
    const size_t at = std::min(caret_->position(), utf16UnitCount(shown));
    const size_t byte = utf8OffsetOfUtf16Index(shown, at);
    AttributedString text(shown.substr(0, byte) + marked_ + shown.substr(byte));
    // The underline's range is in UTF-16 units, while the string above was split at a byte offset.
    text.setUnderline({at, utf16UnitCount(marked_)}, true);
    return TextLayout(text, o);
}

// Gives the x where the layout starts. Outside editing the layout has the full width and aligns
// itself; while editing, a line that fits is aligned here and a longer one is shifted left by
// scrollX_.
double TextField::shownOriginX(const TextLayout& layout, const Rect& r) const {
    if (!editing_) return r.x();
    const double w = layout.size().width;
    if (w <= r.width()) {
        if (alignment_ == TextAlignment::Center) return r.x() + (r.width() - w) / 2;
        if (alignment_ == TextAlignment::Right) return r.x() + r.width() - w;
        return r.x();
    }
    return r.x() - scrollX_;
}

// Brings the bar and scrollX_ in line with the present text, caret and bounds, or hides the bar
// when the field is not editing or has no window. Calling it again without a change leaves the
// blink alone.
void TextField::placeCaret() {
    if (!editing_ || !window()) {
        if (caret_->isActive()) caret_->hide();
        return;
    }
    const Rect r = textRectForBounds(bounds());
    const double h = font_.lineHeight();
    double x = r.x();
    // Without text there is no layout to ask, so the alignment alone sets the x.
    if (text_.empty() && marked_.empty()) {
        scrollX_ = 0;
        if (alignment_ == TextAlignment::Center) x = r.midX();
        else if (alignment_ == TextAlignment::Right) x = r.maxX();
    } else {
        // The insertion point is after the composition.
        const TextLayout layout = shownLayout(r);
        const double w = layout.size().width;
        const double at = layout.caretRectAt(caret_->position() + utf16UnitCount(marked_)).x();
        if (w <= r.width()) {
            scrollX_ = 0;
        } else {
            // Scrolled as little as shows the caret, never past the text's end.
            const double room = r.width() - TextCaret::kWidth;
            if (at - scrollX_ > room) scrollX_ = at - room;
            if (at - scrollX_ < 0) scrollX_ = at;
            scrollX_ = std::clamp(scrollX_, 0.0, w - room);
            setNeedsDisplay();
        }
        x = shownOriginX(layout, r) + at;
    }
    x = std::clamp(x, r.x() + TextCaret::kWidth / 2, std::max(r.x(), r.maxX() - TextCaret::kWidth / 2));
    caret_->show({x, r.y() + (r.height() - h) / 2, 0, h}, textColor_);
}

Rect TextField::caretRectInWindow() const {
    // While the caret is hidden, its last place may be out of date, so an empty rectangle is given
    // instead.
    if (!caret_->isActive()) return {};
    return convertRectTo(caret_->insertionPoint(), nullptr);
}

void TextField::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    if (border_ == TextBorderStyle::RoundedRect || border_ == TextBorderStyle::Bezel ||
        border_ == TextBorderStyle::Line) {
        ctx.setStrokeColor(border_ == TextBorderStyle::Line ? Color::blackColor() : Color::rgb255(204, 204, 204));
        ctx.setLineWidth(border_ == TextBorderStyle::Line ? 1 : 0.5);
        ctx.beginPath();
        // The half-point inset keeps the stroke, which lies half on each side of its path, within
        // the bounds.
        ctx.addRoundedRect(b.insetBy(0.5, 0.5), border_ == TextBorderStyle::RoundedRect ? 5 : 0);
        ctx.strokePath();
    }
    const bool empty = text_.empty() && marked_.empty();
    // The border is already drawn by now, so a field without text or placeholder still shows it.
    if (empty && placeholder_.empty()) return;
    Rect r = textRectForBounds(b);
    std::optional<TextLayout> layout;
    if (empty) {
        TextLayoutOptions o;
        o.font = font_;
        // Without a colour of its own the placeholder is a grey that reads at
        // 3:1 on the light grounds fields sit on.
        o.color = placeholderColor_.value_or(Color::withWhite(0.44));
        o.alignment = alignment_;
        o.maxWidth = r.width();
        o.numberOfLines = 1;
        o.lineBreakMode = editing_ ? LineBreakMode::TruncateHead : LineBreakMode::TruncateTail;
        layout.emplace(placeholder_, o);
    } else {
        layout.emplace(shownLayout(r));
    }
    const double h = layout->size().height;
    const double x = empty ? r.x() : shownOriginX(*layout, r);
    // An edited line was laid out without a width, so it is drawn with 0 here too; the clip below
    // cuts off what is scrolled out of view.
    const Rect at{x, r.y() + (r.height() - h) / 2, empty || !editing_ ? r.width() : 0, h};
    ctx.saveState();
    ctx.clipToRect(r);
    // The selection's indices count in text_ alone, while the layout also holds a composition if
    // there is one, so nothing is marked during a composition.
    if (editing_ && caret_->hasSelection() && marked_.empty()) {
        ctx.setFillColor(selectionColor());
        for (const Rect& s : layout->rectsForRange(caret_->selectedRange()))
            ctx.fillRect({at.x() + s.x(), at.y() + s.y(), s.width(), s.height()});
    }
    ctx.drawText(*layout, at);
    ctx.restoreState();
}

std::optional<std::string> TextField::displayedText() const {
    if (!marked_.empty()) return (secure_ ? std::string() : text_) + marked_;
    // Committed text in a secure field gives no value at all; it does not fall through to the
    // placeholder, which is not on screen then.
    if (!text_.empty()) return secure_ ? std::nullopt : std::optional<std::string>(text_);
    if (!placeholder_.empty()) return placeholder_;
    return std::nullopt;
}

void TextField::touchesBegan(const TouchSet& touches, const Event& event) {
    Control::touchesBegan(touches, event);
    // A press in the field that has the keyboard moves the caret there,
    // and a drag from it selects.
    selecting_ = editing_ && marked_.empty() && !touches.empty();
    if (!selecting_) return;
    // This sets the anchor too, so the press becomes the fixed end of the selection that
    // touchesMoved() extends.
    caret_->setPosition(caretIndexAt(touches.front()->locationInView(this)));
    setNeedsDisplay();
    placeCaret();
}

void TextField::touchesMoved(const TouchSet& touches, const Event& event) {
    Control::touchesMoved(touches, event);
    if (!selecting_ || !editing_ || touches.empty()) return;
    caret_->setPosition(caretIndexAt(touches.front()->locationInView(this)), true);
    setNeedsDisplay();
    placeCaret();
}

void TextField::touchesEnded(const TouchSet& touches, const Event& event) {
    const bool inside = !touches.empty() && bounds().contains(touches.front()->locationInView(this));
    // Read before the base class runs, as its actions may start or end editing. A field that was
    // editing already had its caret placed by touchesBegan().
    const bool wasEditing = editing_;
    selecting_ = false;
    Control::touchesEnded(touches, event);
    if (!inside || !isEnabled() || wasEditing) return;
    if (!becomeFirstResponder()) return;
    // The tap that gave the keyboard puts the caret where it fell on the
    // text (beside the text: at its end).
    const Point p = touches.front()->locationInView(this);
    // becomeFirstResponder() has put the caret at the end, and there it stays for a secure field,
    // whatever dot was tapped.
    if (text_.empty() || secure_) return;
    const Rect r = textRectForBounds(bounds());
    const TextLayout layout = shownLayout(r);
    const double h = layout.size().height;
    const Point local{p.x - shownOriginX(layout, r), p.y - (r.y() + (r.height() - h) / 2)};
    if (!layout.characterIndexAtPoint(local)) return;
    // The layout is built after editing began, so it is the untruncated line, and the index fits
    // what is now on screen.
    caret_->setPosition(std::min(layout.caretIndexAtPoint(local), utf16UnitCount(text_)));
    setNeedsDisplay();
    placeCaret();
}

}  // namespace qv
