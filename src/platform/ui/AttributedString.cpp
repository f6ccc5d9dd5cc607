#include "platform/ui/AttributedString.h"

#include <algorithm>

namespace qv {

void AttributedString::addAttributes(TextRange range, const TextAttributes& attributes) {
    size_t len = length();
    if (range.location >= len) return;
    range.length = std::min(range.length, len - range.location);
    if (range.length == 0) return;
    runs_.push_back({range, attributes});
}

void AttributedString::setFont(TextRange range, const Font& font) {
    TextAttributes a;
    a.font = font;
    addAttributes(range, a);
}

void AttributedString::setColor(TextRange range, const Color& color) {
    TextAttributes a;
    a.color = color;
    addAttributes(range, a);
}

void AttributedString::setUnderline(TextRange range, bool underline) {
    TextAttributes a;
    a.underline = underline;
    addAttributes(range, a);
}

Font AttributedString::fontAt(size_t index, const Font& fallback) const {
    for (auto it = runs_.rbegin(); it != runs_.rend(); ++it)
        if (it->attributes.font && index >= it->range.location && index < it->range.end()) return *it->attributes.font;
    return base_.font.value_or(fallback);
}

Color AttributedString::colorAt(size_t index, const Color& fallback) const {
    for (auto it = runs_.rbegin(); it != runs_.rend(); ++it)
        if (it->attributes.color && index >= it->range.location && index < it->range.end())
            return *it->attributes.color;
    return base_.color.value_or(fallback);
}

bool AttributedString::underlineAt(size_t index) const {
    for (auto it = runs_.rbegin(); it != runs_.rend(); ++it)
        if (it->attributes.underline && index >= it->range.location && index < it->range.end())
            return *it->attributes.underline;
    return base_.underline.value_or(false);
}

}  // namespace qv
