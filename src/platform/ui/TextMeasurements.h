#pragma once
// Private to this folder: the sizes TextLayout::measure keeps, as a text's
// layout asks for them.
#include <optional>

#include "platform/ui/Geometry.h"

namespace qv {

class AttributedString;
struct TextLayoutOptions;

// The size kept for the text measured whole at the options' width (with no
// limit on lines or height), when one is: the size of the text laid out
// with these options too where its lines all fit.
std::optional<Size> keptWholeSize(const AttributedString& text, const TextLayoutOptions& options);

}  // namespace qv
