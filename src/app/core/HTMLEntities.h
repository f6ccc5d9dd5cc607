#pragma once
// Decoding of character references (HTML's and XML's) in texts from the
// service: one scanner, two sets of rules.
#include <string>
#include <string_view>

namespace qv {

// Replaces the named entities of HTML 4 (with "&apos;"), decimal references
// ("&#233;") and hexadecimal references ("&#xE9;", "&#XE9;") by their
// characters. A reference needs its closing ";"; a reference that is
// unknown, unterminated, or names no Unicode scalar value (0, a surrogate,
// above U+10FFFF) stays as it is written.
std::string decodeHTMLEntities(std::string_view text);

enum class EntityDialect {
    // As decodeHTMLEntities.
    Html,
    // The five entities of XML, and decimal and hexadecimal references whose
    // ";" is optional. "&#" with no number is copied with the text up to the
    // next blank, tab, line break or ";", undecoded.
    Xml,
};
// Decodes the references of the dialect; a reference that is unknown or
// names no Unicode scalar value stays as it is written.
std::string decodeCharacterReferences(std::string_view text, EntityDialect dialect);

}  // namespace qv
