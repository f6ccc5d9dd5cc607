#include "platform/ui/Label.h"

#include <cmath>

#include "platform/ui/GraphicsContext.h"

namespace qv {

Label::Label(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

void Label::setText(std::string text) {
    if (text == text_ && !attributed_) return;  // a clock's label set every second shows the same
    setNeedsDisplay();                          // where the old text's line reached
    text_ = std::move(text);
    attributed_.reset();
    textChanged();
}

void Label::setAttributedText(std::optional<AttributedString> text) {
    setNeedsDisplay();  // where the old text's lines reached
    attributed_ = std::move(text);
    text_ = attributed_ ? attributed_->string() : std::string();
    textChanged();
}

void Label::textChanged() {
    laidOut_.reset();
    laidOutFor_.reset();
    setNeedsDisplay();
}

const TextLayout& Label::laidOut() const {
    const Rect b = bounds();
    if (!laidOut_ || laidOutFor_ != b.size) {
        TextLayoutOptions o = options(b.width());
        o.maxHeight = b.height();
        laidOut_ = std::make_unique<TextLayout>(content(), o);
        laidOutFor_ = b.size;
    }
    return *laidOut_;
}

void Label::setFont(const Font& font) {
    setNeedsDisplay();  // where the old font's line reached
    font_ = font;
    textChanged();
}
void Label::setTextColor(const Color& color) {
    if (color_ == color) return;
    color_ = color;
    textChanged();
}
void Label::setTextAlignment(TextAlignment a) {
    if (alignment_ == a) return;
    alignment_ = a;
    textChanged();
}
void Label::setNumberOfLines(int lines) {
    setNeedsDisplay();  // the lines laid out before may reach further
    lines_ = lines < 0 ? 0 : lines;
    textChanged();
}
void Label::setLineBreakMode(LineBreakMode mode) {
    setNeedsDisplay();  // the lines laid out before may reach further
    mode_ = mode;
    textChanged();
}
void Label::setEnabled(bool e) {
    enabled_ = e;
    textChanged();
}
void Label::setHighlighted(bool h) {
    highlighted_ = h;
    textChanged();
}

AttributedString Label::content() const {
    if (attributed_) return *attributed_;
    return AttributedString(text_);
}

TextLayoutOptions Label::options(double width) const {
    TextLayoutOptions o;
    o.font = font_;
    Color c = highlighted_ && highlightedColor_ ? *highlightedColor_ : color_;
    if (!enabled_) c = c.withAlpha(c.alpha * 0.44);
    o.color = c;
    o.alignment = alignment_;
    o.numberOfLines = lines_;
    o.lineBreakMode = mode_;
    o.maxWidth = width;
    // A single line never wraps: it is cut or truncated at the width.
    if (lines_ == 1 && mode_ != LineBreakMode::WordWrap && mode_ != LineBreakMode::CharWrap) o.numberOfLines = 1;
    return o;
}

Size Label::sizeThatFits(Size size) const {
    if (text_.empty()) return {0, 0};
    TextLayoutOptions o = options(size.width > 0 ? size.width : 0);
    o.maxHeight = size.height > 0 && lines_ != 1 ? size.height : 0;
    Size s = TextLayout::measure(content(), o);
    return {std::ceil(s.width), std::ceil(s.height)};
}

Rect Label::textRectForBounds(const Rect& b) const {
    TextLayoutOptions o = options(b.width());
    o.maxHeight = b.height();
    Size s = TextLayout(content(), o).size();
    double h = std::min(s.height, b.height());
    return {b.x(), b.y() + (b.height() - h) / 2, b.width(), h};
}

std::optional<size_t> Label::characterIndexAtPoint(Point point) const {
    if (text_.empty()) return std::nullopt;
    Rect b = bounds();
    TextLayoutOptions o = options(b.width());
    o.maxHeight = b.height();
    TextLayout layout(content(), o);
    const double h = layout.size().height;
    const Point origin{b.x(), b.y() + (b.height() - h) / 2};
    return layout.characterIndexAtPoint({point.x - origin.x, point.y - origin.y}, b.width());
}

Rect Label::drawingExtent() const {
    // A line taller than the label is drawn centred on it: its glyphs reach
    // past the label's top and bottom. A label narrower than one glyph (or
    // its ellipsis) shows that much past its side.
    const Rect b = bounds();
    if (text_.empty()) return b;
    const Size laid = laidOut().size();
    double h = font_.lineHeight();
    if (attributed_) h = laid.height;
    const double over = std::max(0.0, std::ceil((h - b.height()) / 2));
    const double wide = std::max(0.0, std::ceil(laid.width - b.width()));
    return over > 0 || wide > 0 ? b.insetBy(-wide, -over) : b;
}

void Label::drawRect(GraphicsContext& context, const Rect&) {
    if (text_.empty()) return;
    Rect b = bounds();
    const TextLayout& layout = laidOut();
    double h = layout.size().height;
    context.drawText(layout, {b.x(), b.y() + (b.height() - h) / 2, b.width(), h});
}

std::optional<std::string> Label::displayedText() const {
    if (text_.empty()) return std::nullopt;
    return text_;
}

}  // namespace qv
