#pragma once
// Text with per-range attributes (font, colour, underline). Ranges count
// UTF-16 units; characters without a range attribute use the base ones.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Utf16.h"

namespace qv {

struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> color;
    std::optional<bool> underline;
};

class AttributedString {
public:
    struct Run {
        TextRange range;
        TextAttributes attributes;
    };

    AttributedString() = default;
    explicit AttributedString(std::string text, TextAttributes base = {})
        : text_(std::move(text)), base_(std::move(base)) {}

    const std::string& string() const { return text_; }
    size_t length() const { return utf16UnitCount(text_); }
    const TextAttributes& baseAttributes() const { return base_; }
    void setBaseAttributes(TextAttributes base) { base_ = std::move(base); }

    // Later settings win where ranges overlap; ranges are clamped to the text.
    void setFont(TextRange range, const Font& font);
    void setColor(TextRange range, const Color& color);
    void setUnderline(TextRange range, bool underline);
    void addAttributes(TextRange range, const TextAttributes& attributes);

    // The attributes in effect at a UTF-16 index.
    Font fontAt(size_t index, const Font& fallback = Font::systemFont(17)) const;
    Color colorAt(size_t index, const Color& fallback = Color::blackColor()) const;
    bool underlineAt(size_t index) const;

    const std::vector<Run>& runs() const { return runs_; }

private:
    std::string text_;
    TextAttributes base_;
    std::vector<Run> runs_;
};

}  // namespace qv
