/*
 * Walks UTF-8 text one sequence at a time, counting bytes and UTF-16 units side by side to convert
 * between the two kinds of offset. The count and both conversions step through stepAt, so they
 * agree on malformed input. Nothing is cached: each scan starts at the first byte.
 */
#include "platform/ui/Utf16.h"

namespace qv {

namespace {

// Length in bytes of the UTF-8 sequence at `i` and its UTF-16 length.
void stepAt(std::string_view s, size_t i, size_t& bytes, size_t& units) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = 1;
    if (c >= 0xF0 && c < 0xF8) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
    // A stray continuation byte, a lead of 0xF8 or more and a sequence cut off by the end become
    // one byte, so the scans still advance.
    if (c >= 0xF8 || (c >= 0x80 && c < 0xC0) || i + n > s.size()) n = 1;
    for (size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
            n = 1;
            break;
        }
    }
    bytes = n;
    units = n == 4 ? 2 : 1;
}

}  // namespace

size_t utf16UnitCount(std::string_view s) {
    size_t i = 0, total = 0, bytes = 0, units = 0;
    while (i < s.size()) {
        stepAt(s, i, bytes, units);
        i += bytes;
        total += units;
    }
    return total;
}

size_t utf8OffsetOfUtf16Index(std::string_view s, size_t index) {
    size_t i = 0, pos = 0, bytes = 0, units = 0;
    while (i < s.size()) {
        stepAt(s, i, bytes, units);
        // With an ASCII letter before a four-byte character, index 2 gives 1 + 2 > 2 and returns
        // byte 1.
        if (pos + units > index) return i;
        i += bytes;
        pos += units;
    }
    return s.size();
}

size_t utf16IndexOfUtf8Offset(std::string_view s, size_t offset) {
    size_t i = 0, pos = 0, bytes = 0, units = 0;
    while (i < s.size() && i < offset) {
        stepAt(s, i, bytes, units);
        i += bytes;
        pos += units;
    }
    return pos;
}

std::string utf16Substring(std::string_view s, TextRange r) {
    size_t b0 = utf8OffsetOfUtf16Index(s, r.location);
    size_t b1 = utf8OffsetOfUtf16Index(s, r.location + r.length);
    if (b1 < b0) b1 = b0;
    return std::string(s.substr(b0, b1 - b0));
}

TextRange utf16Find(std::string_view hay, std::string_view needle) {
    size_t at = hay.find(needle);
    // An empty needle counts as not found, although find would report 0.
    if (at == std::string_view::npos || needle.empty()) return {std::string::npos, 0};
    return {utf16IndexOfUtf8Offset(hay, at), utf16UnitCount(needle)};
}

}  // namespace qv
