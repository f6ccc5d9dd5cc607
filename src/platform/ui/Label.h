#pragma once
// A label: text (plain or attributed) in a font and colour, on one or more
// lines, vertically centred in its bounds.
#include <memory>
#include <optional>

#include "platform/ui/AttributedString.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"

namespace qv {

enum class BaselineAdjustment { AlignBaselines, AlignCenters, None };

class Label : public View {
public:
    explicit Label(const Rect& frame = {});
    std::string className() const override { return "Label"; }

    const std::string& text() const { return text_; }
    void setText(std::string text);
    // Setting attributed text replaces the plain text with its string.
    const std::optional<AttributedString>& attributedText() const { return attributed_; }
    void setAttributedText(std::optional<AttributedString> text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return color_; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);
    // 0: as many lines as needed.
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return mode_; }
    void setLineBreakMode(LineBreakMode mode);
    BaselineAdjustment baselineAdjustment() const { return baseline_; }
    void setBaselineAdjustment(BaselineAdjustment b) {
        baseline_ = b;
        textChanged();
    }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);
    const std::optional<Color>& highlightedTextColor() const { return highlightedColor_; }
    void setHighlightedTextColor(std::optional<Color> c) {
        highlightedColor_ = std::move(c);
        textChanged();
    }

    // The text's size within `size` (0: unlimited), rounded up to whole points.
    Size sizeThatFits(Size size) const override;
    // Where the text is drawn within the bounds.
    Rect textRectForBounds(const Rect& bounds) const;
    // The UTF-16 index of the shown character under the point (bounds
    // coordinates), or none.
    std::optional<size_t> characterIndexAtPoint(Point point) const;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    Rect drawingExtent() const override;
    std::optional<std::string> displayedText() const override;

private:
    TextLayoutOptions options(double width) const;
    AttributedString content() const;

    std::string text_;
    std::optional<AttributedString> attributed_;
    Font font_ = Font::systemFont(17);
    Color color_ = Color::blackColor();
    TextAlignment alignment_ = TextAlignment::Left;
    int lines_ = 1;
    LineBreakMode mode_ = LineBreakMode::TruncateTail;
    BaselineAdjustment baseline_ = BaselineAdjustment::AlignBaselines;
    bool enabled_ = true;
    bool highlighted_ = false;
    std::optional<Color> highlightedColor_;
    // The text laid out for the bounds' size, kept from one drawing to the
    // next (and for the extent a window asks for each frame it redraws
    // nearby); the setters of what it shows forget it.
    const TextLayout& laidOut() const;
    void textChanged();
    mutable std::optional<Size> laidOutFor_;
    mutable std::unique_ptr<TextLayout> laidOut_;
};

}  // namespace qv
