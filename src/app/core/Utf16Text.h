#pragma once
// Conversions between the UTF-8 texts that the code keeps and the UTF-16 code
// units in which the helpers count lengths and take indexes (lengths and
// ranges themselves: platform/ui/Utf16.h).
#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// Invalid UTF-8 sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);
bool isValidUtf8(std::string_view bytes);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string sanitizedUtf8(std::string_view bytes);

}  // namespace qv

namespace qv {

// The text without white space and line breaks (Unicode space separators,
// line and paragraph separators, U+0009 to U+000D and U+0085) at both ends.
std::string trimWhitespaceAndNewlines(std::string_view utf8);
// Every occurrence of `from` replaced by `to`, scanning left to right.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);
// A typed text made one line: trimmed as above, then each "\r" and each
// "\n" replaced by one space (names and short texts as they are sent).
std::string trimmedOneLine(std::string_view utf8);

}  // namespace qv
