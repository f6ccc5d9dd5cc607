#pragma once
// Text lengths and indexes in UTF-16 code units over UTF-8 strings.
#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

struct TextRange {
    size_t location = 0;
    size_t length = 0;
    bool operator==(const TextRange&) const = default;
    size_t end() const { return location + length; }
};

// Number of UTF-16 units the text needs (a character beyond the basic plane
// counts 2). Invalid bytes count one unit each.
size_t utf16UnitCount(std::string_view utf8);
// Byte offset of the UTF-16 index (clamped to the text); an index inside a
// surrogate pair moves to the start of its character.
size_t utf8OffsetOfUtf16Index(std::string_view utf8, size_t utf16Index);
size_t utf16IndexOfUtf8Offset(std::string_view utf8, size_t byteOffset);
// The part of the text in the UTF-16 range (clamped).
std::string utf16Substring(std::string_view utf8, TextRange range);
// The first occurrence of `needle` in UTF-16 units, or location npos.
TextRange utf16Find(std::string_view haystack, std::string_view needle);

}  // namespace qv
