// Styled texts, text sizes and image composition of CommonToolsMethods.
#include "app/core/CommonToolsMethods.h"

#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Utf16.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace qv {
namespace {

// Widths beyond this many points are no bound at all (one line per paragraph).
constexpr double kUnboundedWidth = 1e6;

// A result of 0 stands for no bound, so zero, negative, infinite, NaN and very large widths all
// end up the same; 320 stays 320.
double widthBound(double width) { return std::isfinite(width) && width > 0 && width < kUnboundedWidth ? width : 0; }

}  // namespace

AttributedString CommonToolsMethods::getAttStrWithTotalStr(const std::string& total, std::string_view special,
                                                           const Font& normalFont, const Font& specialFont,
                                                           const Color& specialColor, const Color& normalColor) {
    AttributedString styled(total);
    const TextRange whole{0, styled.length()};
    // Ranges are in UTF-16 units, not bytes: "12" in "共12条" is found at 1 with length 2.
    const TextRange found = utf16Find(total, special);
    // The whole range is styled before the found one, for colour and font alike; in the reverse
    // order the normal style would cover the special one.
    styled.setColor(whole, normalColor);
    if (found.location != std::string::npos) styled.setColor(found, specialColor);
    styled.setFont(whole, normalFont);
    if (found.location != std::string::npos) styled.setFont(found, specialFont);
    return styled;
}

AttributedString CommonToolsMethods::getAttStrWithTotalStr(const std::string& total, std::string_view special,
                                                           float normalSize, float specialSize,
                                                           const Color& specialColor, const Color& normalColor) {
    return getAttStrWithTotalStr(total, special, Font::systemFont(normalSize), Font::systemFont(specialSize),
                                 specialColor, normalColor);
}

AttributedString CommonToolsMethods::getAttStrWithTotalStr(const std::string& total, std::string_view special,
                                                           float normalSize, float specialSize) {
    // Both colours are white, so only the font size sets the special text apart.
    return getAttStrWithTotalStr(total, special, normalSize, specialSize, Color::whiteColor(), Color::whiteColor());
}

Size CommonToolsMethods::sizeOfLabelWithString(const std::string& text, const Font& font, double width) {
    // A line count of 0 means no limit.
    return sizeOfLabelWithString(text, font, width, 0);
}

Size CommonToolsMethods::sizeOfLabelWithString(const std::string& text, const Font& font, double width,
                                               int numberOfLines) {
    // The height of 0 leaves it unbounded, and a negative line count is treated as no limit.
    return TextLayout::sizeOf(text, font, Size{widthBound(width), 0}, LineBreakMode::WordWrap,
                              std::max(0, numberOfLines));
}

Size CommonToolsMethods::sizeOfLabelOneLine(const Label& label) {
    // FLT_MAX is past the unbounded limit and becomes 0 in widthBound, so the text is not wrapped,
    // though its own line breaks still start new lines.
    return sizeOfLabelWithString(label.text(), label.font(), FLT_MAX);
}

Size CommonToolsMethods::sizeOfLabel(const Label& label) {
    // The label needs its frame before this call; with a width of 0 the text is measured
    // unwrapped.
    return sizeOfLabelWithString(label.text(), label.font(), label.frame().width());
}

Size CommonToolsMethods::sizeForString(const std::string& text, double width, const Font& font, LineBreakMode mode) {
    return TextLayout::sizeOf(text, font, Size{widthBound(width), 10000}, mode);
}

std::shared_ptr<Image> CommonToolsMethods::addSecondImageToFrst(const std::shared_ptr<const Image>& first,
                                                                const std::shared_ptr<const Image>& second, int x,
                                                                int y) {
    if (!first || !second) return nullptr;
    // Each side is capped by itself, so a 400 x 200 image gets a 250 x 200 canvas and is squeezed
    // to fill it.
    const Size canvas{std::min(first->size().width, 250.0), std::min(first->size().height, 250.0)};
    GraphicsContext context(canvas, false, 1);
    context.drawImage(*first, Rect(Point{0, 0}, canvas));
    // The canvas has scale 1, so a size in points must be multiplied by the image's scale to keep
    // its pixels: 40 points at scale 2 cover 80.
    const Size secondSize{second->size().width * second->scale(), second->size().height * second->scale()};
    // Drawn after the first image so that it lies on top.
    context.drawImage(*second, Rect(Point{static_cast<double>(x), static_cast<double>(y)}, secondSize));
    return context.makeImage();
}

}  // namespace qv
