#include "platform/ui/TextField.h"

#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Window.h"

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
}

TextField::~TextField() {
    if (editing_) Keyboard::inputEnded(*this);
}

void TextField::setText(std::string text) {
    text_ = std::move(text);
    refreshClearButton();
    setNeedsDisplay();
}

void TextField::setPlaceholder(std::string p) {
    placeholder_ = std::move(p);
    setNeedsDisplay();
}

void TextField::setFont(const Font& f) {
    font_ = f;
    setNeedsDisplay();
}

void TextField::setTextColor(const Color& c) {
    textColor_ = c;
    setNeedsDisplay();
}

void TextField::setTextAlignment(TextAlignment a) {
    alignment_ = a;
    setNeedsDisplay();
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
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    NotificationCenter::defaultCenter().post(kTextFieldTextDidBeginEditingNotification, keep);
    setNeedsDisplay();
    return true;
}

void TextField::didMoveToWindow() {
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
    refreshClearButton();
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
    sendActionsForControlEvents(ControlEventEditingChanged);
    NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, keep);
}

void TextField::insertText(const std::string& text) {
    if (!editing_ || text.empty()) return;
    auto keep = shared_from_this();
    replace({utf16UnitCount(text_), 0}, text);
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

void TextField::layoutSubviews() { clearButton_->setFrame(clearButtonRectForBounds(bounds())); }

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
    bool empty = text_.empty();
    if (empty && placeholder_.empty()) return;
    std::string shown = text_;
    if (secure_ && !empty) {
        shown.clear();
        for (size_t i = 0; i < utf16UnitCount(text_); ++i) shown += "•";
    }
    TextLayoutOptions o;
    o.font = font_;
    // Without a colour of its own the placeholder is a grey that reads at
    // 3:1 on the light grounds fields sit on.
    o.color = empty ? placeholderColor_.value_or(Color::withWhite(0.44)) : textColor_;
    o.alignment = alignment_;
    Rect r = textRectForBounds(b);
    o.maxWidth = r.width();
    o.numberOfLines = 1;
    o.lineBreakMode = editing_ ? LineBreakMode::TruncateHead : LineBreakMode::TruncateTail;
    TextLayout layout(empty ? placeholder_ : shown, o);
    double h = layout.size().height;
    ctx.saveState();
    ctx.clipToRect(r);
    ctx.drawText(layout, {r.x(), r.y() + (r.height() - h) / 2, r.width(), h});
    ctx.restoreState();
}

std::optional<std::string> TextField::displayedText() const {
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
