#pragma once
// The emoji test with which every free-text input refuses a text.
#include <string_view>

namespace qv {

// YES when a composed character sequence of the text is an emoji: a
// surrogate pair from U+1D000 to U+1F77F, a keycap (second unit U+20E3), or
// one of the single-unit symbols (U+00A9, U+00AE, U+2100 to U+27FF, ...).
bool containsEmoji(std::string_view text);

}  // namespace qv
