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

TextView::~TextView() {
    if (editing_) Keyboard::inputEnded(*this);
}

void TextView::setDelegate(std::weak_ptr<TextViewDelegate> delegate) {
    ScrollView::setDelegate(delegate);
    delegate_ = std::move(delegate);
}

void TextView::setText(std::string text) {
    text_ = std::move(text);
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
    editWhenInWindow_ = !window();
    if (!canBecomeFirstResponder()) return false;
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
    if (!Keyboard::takeOver(*this)) return false;
    editing_ = true;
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
    editing_ = false;
    // A composition not committed goes with the keyboard.
    const bool composed = !marked_.empty();
    if (composed) {
        marked_.clear();
        updateContentSize();
        setNeedsDisplay();
    }
    placeCaret();
    if (auto d = delegate(); d && composed) d->textViewDidChange(*this);
    Keyboard::inputEnded(*this);
    if (auto d = delegate()) d->textViewDidEndEditing(*this);
    NotificationCenter::defaultCenter().post(kTextViewTextDidEndEditingNotification, keep);
    return true;
}

void TextView::replace(TextRange range, const std::string& replacement) {
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->shouldChangeTextInRange(*this, range, replacement)) return;
    size_t from = utf8OffsetOfUtf16Index(text_, range.location);
    size_t to = utf8OffsetOfUtf16Index(text_, range.end());
    text_ = text_.substr(0, from) + replacement + text_.substr(to);
    updateContentSize();
    // Keep the caret (the end) in view.
    Point hi = maximumContentOffset();
    if (contentOffset().y < hi.y) setContentOffset({contentOffset().x, hi.y});
    setNeedsDisplay();
    placeCaret();
    if (auto d = delegate()) d->textViewDidChange(*this);
    NotificationCenter::defaultCenter().post(kTextViewTextDidChangeNotification, keep);
}

void TextView::insertText(const std::string& text) {
    if (!editing_ || text.empty()) return;
    auto keep = shared_from_this();
    // The committed text takes the composition's place.
    if (!marked_.empty()) {
        marked_.clear();
        updateContentSize();
        setNeedsDisplay();
        placeCaret();
    }
    replace({utf16UnitCount(text_), 0}, text);
}

void TextView::setMarkedText(const std::string& text) {
    if (!editing_ || text == marked_) return;
    marked_ = text;
    updateContentSize();
    // Keep the composition in view.
    Point hi = maximumContentOffset();
    if (contentOffset().y < hi.y) setContentOffset({contentOffset().x, hi.y});
    setNeedsDisplay();
    placeCaret();
    // A composition is text being typed: whoever shows a placeholder over
    // the view hears of it, as of typed text.
    if (auto d = delegate()) d->textViewDidChange(*this);
}

AttributedString TextView::shownText() const {
    AttributedString shown(text_ + marked_);
    if (!marked_.empty()) shown.setUnderline({utf16UnitCount(text_), utf16UnitCount(marked_)}, true);
    return shown;
}

void TextView::placeCaret() {
    if (!editing_ || !window()) {
        if (caret_->isActive()) caret_->hide();
        return;
    }
    const double width = bounds().width() - inset_.left - inset_.right;
    const AttributedString shown = shownText();
    Rect at;
    if (!shown.string().empty()) {
        at = TextLayout(shown, layoutOptions()).caretRectAt(shown.length(), width);
    } else {
        const double x = alignment_ == TextAlignment::Center  ? width / 2
                         : alignment_ == TextAlignment::Right ? width
                                                              : 0;
        at = {x, 0, 0, font_.lineHeight()};
    }
    at.origin.x = std::clamp(at.x() + inset_.left, TextCaret::kWidth / 2,
                             std::max(TextCaret::kWidth / 2, bounds().width() - TextCaret::kWidth / 2));
    at.origin.y += inset_.top;
    caret_->show(at, textColor_);
}

Rect TextView::caretRectInWindow() const {
    if (!caret_->isActive()) return {};
    return convertRectTo(caret_->insertionPoint(), nullptr);
}

void TextView::deleteBackward() {
    if (!editing_ || text_.empty()) return;
    size_t i = text_.size();
    while (i > 0 && (static_cast<unsigned char>(text_[--i]) & 0xC0) == 0x80) {
    }
    size_t units = utf16UnitCount(std::string_view(text_).substr(i));
    replace({utf16UnitCount(text_) - units, units}, "");
}

TextLayoutOptions TextView::layoutOptions() const {
    TextLayoutOptions o;
    o.font = font_;
    o.color = textColor_;
    o.alignment = alignment_;
    o.maxWidth = std::max(1.0, bounds().width() - inset_.left - inset_.right);
    o.lineBreakMode = LineBreakMode::WordWrap;
    return o;
}

void TextView::updateContentSize() {
    double h =
        text_.empty() && marked_.empty() ? font_.lineHeight() : TextLayout(shownText(), layoutOptions()).size().height;
    setContentSize({bounds().width(), h + inset_.top + inset_.bottom});
}

void TextView::setTextContainerInset(const EdgeInsets& inset) {
    inset_ = inset;
    updateContentSize();
    setNeedsDisplay();
    placeCaret();
}

void TextView::layoutSubviews() {
    updateContentSize();
    placeCaret();
}

void TextView::drawRect(GraphicsContext& ctx, const Rect&) {
    if (text_.empty() && marked_.empty()) return;
    TextLayout layout(shownText(), layoutOptions());
    Size s = layout.size();
    ctx.drawText(layout, {inset_.left, inset_.top, bounds().width() - inset_.left - inset_.right, s.height});
}

std::optional<std::string> TextView::displayedText() const {
    if (text_.empty() && marked_.empty()) return std::nullopt;
    return text_ + marked_;
}

void TextView::touchesEnded(const TouchSet& touches, const Event& event) {
    ScrollView::touchesEnded(touches, event);
    if (!touches.empty() && bounds().contains(touches.front()->locationInView(this))) becomeFirstResponder();
}

}  // namespace qv
