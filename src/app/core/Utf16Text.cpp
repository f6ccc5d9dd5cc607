/*
 * Converts texts between UTF-8 and UTF-16 with ICU's macros and cleans texts on top of that.
 * Repair is a round trip through UTF-16, which turns each bad sequence into U+FFFD; trimming
 * repairs first, and the one-line form trims before it replaces breaks. Lengths and indexes are
 * 32-bit, as the macros expect, so a text must fit that range.
 */
#include "app/core/Utf16Text.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace qv {

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any text: up to three bytes give one unit, and four bytes give two.
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT_OR_FFFD(s, i, length, c);
        if (U_IS_BMP(c)) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            // U+1F600, for example, becomes the pair D83D DE00.
            out.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    // Three bytes per unit is the most needed; a surrogate pair takes four bytes for its two
    // units.
    out.reserve(utf16.size() * 3);
    const auto* s = reinterpret_cast<const UChar*>(utf16.data());
    const int32_t length = static_cast<int32_t>(utf16.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U16_NEXT_OR_FFFD(s, i, length, c);
        uint8_t bytes[U8_MAX_LENGTH];
        int32_t n = 0;
        // The unchecked append suffices because the macro above has already replaced lone
        // surrogates, so c is a valid code point of at most four bytes.
        U8_APPEND_UNSAFE(bytes, n, c);
        out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const int32_t length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT gives a negative value for an ill-formed sequence, a character cut off at the
        // end included. An empty text never gets here and counts as valid.
        if (c < 0) return false;
    }
    return true;
}

std::string sanitizedUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    return utf16ToUtf8(utf8ToUtf16(bytes));
}

}  // namespace qv

#include <unicode/uchar.h>

namespace qv {
namespace {

bool isWhitespaceOrNewline(UChar32 c) {
    // These are control characters, which the category test below would not recognise as
    // separators.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    const int8_t type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

std::string trimWhitespaceAndNewlines(std::string_view utf8) {
    const std::string text = sanitizedUtf8(utf8);
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT_OR_FFFD(s, next, length, c);
        if (!isWhitespaceOrNewline(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t prev = end;
        UChar32 c;
        // The scan back stops at `start`, so it cannot run into what the first loop removed. For a
        // text of white space alone, start already equals length and the result is empty.
        U8_PREV_OR_FFFD(s, start, prev, c);
        if (!isWhitespaceOrNewline(c)) break;
        end = prev;
    }
    return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    // An empty pattern is found at every position and would never move `pos` on, so the loop would
    // not end.
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (true) {
        const size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        // Goes on behind the match, and inserted text is not searched again: "aaa" with "aa"
        // replaced by "b" gives "ba".
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace qv

namespace qv {

std::string trimmedOneLine(std::string_view utf8) {
    // Trimming first keeps breaks at the ends from turning into spaces. A "\r\n" inside the text
    // becomes two spaces.
    return replaceAll(replaceAll(trimWhitespaceAndNewlines(utf8), "\r", " "), "\n", " ");
}

}  // namespace qv
