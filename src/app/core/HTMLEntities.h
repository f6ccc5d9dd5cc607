#pragma once
// Decoding of HTML character references in texts from the service.
#include <string>
#include <string_view>

namespace qv {

// Replaces the named entities of HTML 4 (with "&apos;"), decimal references
// ("&#233;") and hexadecimal references ("&#xE9;", "&#XE9;") by their
// characters. A reference needs its closing ";"; a reference that is
// unknown, unterminated, or names no Unicode scalar value (0, a surrogate,
// above U+10FFFF) stays as it is written.
std::string decodeHTMLEntities(std::string_view text);

}  // namespace qv
