#include "platform/ui/TextField.h"

#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace qv {

namespace {

constexpr double kClearButtonSide = 19;

// The byte offset where the last code point of the text begins.
size_t lastCodePointStart(const std::string& s) {
    size_t i = s.size();
    while (i > 0) {
        --i;
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) break;
    }
    return i;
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
        auto keep = shared_from_this();
        if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return;
        if (text_.empty()) return;
        text_.clear();
        textChangedByUser();
    });
    addSubview(clearButton_);
    caret_ = std::make_unique<TextCaret>(*this);
}

TextField::~TextField() {
    if (editing_) Keyboard::inputEnded(*this);
}

void TextField::setText(std::string text) {
    text_ = std::move(text);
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
    placeCaret();
}

void TextField::setTextAlignment(TextAlignment a) {
    alignment_ = a;
    setNeedsDisplay();
    placeCaret();
}

void TextField::setBorderStyle(TextBorderStyle s) {
    border_ = s;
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
    placeCaret();
}

bool TextField::canBecomeFirstResponder() const { return isEnabled() && window() != nullptr; }

bool TextField::becomeFirstResponder() {
    if (editing_) return true;
    editWhenInWindow_ = !window();
    if (!canBecomeFirstResponder()) return false;
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (!Keyboard::takeOver(*this)) return false;
    editing_ = true;
    if (clearsOnBegin_) text_.clear();
    refreshClearButton();
    Keyboard::inputBegan(*this, *this);
    placeCaret();
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    NotificationCenter::defaultCenter().post(kTextFieldTextDidBeginEditingNotification, keep);
    setNeedsDisplay();
    return true;
}

void TextField::didMoveToWindow() {
    placeCaret();
    if (!editWhenInWindow_ || !window()) return;
    editWhenInWindow_ = false;
    becomeFirstResponder();
}

bool TextField::resignFirstResponder() {
    editWhenInWindow_ = false;
    if (!editing_) return true;
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
    editing_ = false;
    // A composition not committed goes with the keyboard.
    marked_.clear();
    refreshClearButton();
    placeCaret();
    Keyboard::inputEnded(*this);
    if (auto d = delegate()) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    NotificationCenter::defaultCenter().post(kTextFieldTextDidEndEditingNotification, keep);
    setNeedsDisplay();
    return true;
}

void TextField::replace(TextRange range, const std::string& replacement) {
    if (auto d = delegate(); d && !d->shouldChangeCharactersInRange(*this, range, replacement)) return;
    size_t from = utf8OffsetOfUtf16Index(text_, range.location);
    size_t to = utf8OffsetOfUtf16Index(text_, range.end());
    text_ = text_.substr(0, from) + replacement + text_.substr(to);
    textChangedByUser();
}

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
        marked_.clear();
        setNeedsDisplay();
        placeCaret();
    }
    replace({utf16UnitCount(text_), 0}, text);
}

void TextField::setMarkedText(const std::string& text) {
    if (!editing_ || text == marked_) return;
    marked_ = text;
    setNeedsDisplay();
    placeCaret();
}

void TextField::deleteBackward() {
    if (!editing_ || text_.empty()) return;
    auto keep = shared_from_this();
    size_t start = lastCodePointStart(text_);
    size_t units = utf16UnitCount(std::string_view(text_).substr(start));
    replace({utf16UnitCount(text_) - units, units}, "");
}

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
    clearButton_->setHidden(!(shown && !text_.empty()));
    setNeedsLayout();
}

Rect TextField::clearButtonRectForBounds(const Rect& b) const {
    return {b.maxX() - kClearButtonSide - 6, b.y() + (b.height() - kClearButtonSide) / 2, kClearButtonSide,
            kClearButtonSide};
}

Rect TextField::textRectForBounds(const Rect& b) const {
    double left = border_ == TextBorderStyle::None ? 0 : 7;
    double right = clearButton_->isHidden() ? left : kClearButtonSide + 12;
    return {b.x() + left, b.y(), std::max(0.0, b.width() - left - right), b.height()};
}

void TextField::layoutSubviews() {
    clearButton_->setFrame(clearButtonRectForBounds(bounds()));
    placeCaret();
}

std::string TextField::shownText() const {
    if (!secure_ || text_.empty()) return text_;
    std::string dots;
    for (size_t i = 0; i < utf16UnitCount(text_); ++i) dots += "•";
    return dots;
}

TextLayout TextField::shownLayout(const Rect& r) const {
    TextLayoutOptions o;
    o.font = font_;
    o.color = textColor_;
    o.alignment = alignment_;
    o.maxWidth = r.width();
    o.numberOfLines = 1;
    o.lineBreakMode = editing_ ? LineBreakMode::TruncateHead : LineBreakMode::TruncateTail;
    const std::string shown = shownText();
    AttributedString text(shown + marked_);
    if (!marked_.empty()) text.setUnderline({utf16UnitCount(shown), utf16UnitCount(marked_)}, true);
    return TextLayout(text, o);
}

void TextField::placeCaret() {
    if (!editing_ || !window()) {
        if (caret_->isActive()) caret_->hide();
        return;
    }
    // The insertion point is at the end of the text and its composition.
    const Rect r = textRectForBounds(bounds());
    const double w = text_.empty() && marked_.empty() ? 0 : std::min(shownLayout(r).size().width, r.width());
    double x = r.x() + w;
    if (alignment_ == TextAlignment::Center) x = r.midX() + w / 2;
    else if (alignment_ == TextAlignment::Right) x = r.maxX();
    x = std::clamp(x, r.x() + TextCaret::kWidth / 2, std::max(r.x(), r.maxX() - TextCaret::kWidth / 2));
    const double h = font_.lineHeight();
    caret_->show({x, r.y() + (r.height() - h) / 2, 0, h}, textColor_);
}

Rect TextField::caretRectInWindow() const {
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
        ctx.addRoundedRect(b.insetBy(0.5, 0.5), border_ == TextBorderStyle::RoundedRect ? 5 : 0);
        ctx.strokePath();
    }
    const bool empty = text_.empty() && marked_.empty();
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
    double h = layout->size().height;
    ctx.saveState();
    ctx.clipToRect(r);
    ctx.drawText(*layout, {r.x(), r.y() + (r.height() - h) / 2, r.width(), h});
    ctx.restoreState();
}

std::optional<std::string> TextField::displayedText() const {
    if (!marked_.empty()) return (secure_ ? std::string() : text_) + marked_;
    if (!text_.empty()) return secure_ ? std::nullopt : std::optional<std::string>(text_);
    if (!placeholder_.empty()) return placeholder_;
    return std::nullopt;
}

void TextField::touchesEnded(const TouchSet& touches, const Event& event) {
    bool inside = !touches.empty() && bounds().contains(touches.front()->locationInView(this));
    Control::touchesEnded(touches, event);
    if (inside && isEnabled()) becomeFirstResponder();
}

}  // namespace qv
