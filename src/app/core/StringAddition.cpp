/*
 * Stateless text helpers: percent decoding and Latin-1 repair, MD5 text, byte and weighted
 * lengths, weighted cuts and measured heights. The digest and the byte count both stop at the
 * first NUL. Weights and cuts convert the UTF-8 text to UTF-16 first and go unit by unit, a
 * half-width unit weighing half a full-width one. The height functions all end in the overload
 * that takes a line break mode.
 */
#include "app/core/StringAddition.h"

#include "app/core/StringMD5Addition.h"
#include "app/core/Utf16Text.h"

#include "platform/net/UrlEncoding.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace qv {
namespace {

bool isBlank(char16_t u) { return u == 0x20 || u == 0x09; }
bool isHalfWidth(char16_t u) { return u < 0x80 || isBlank(u); }

// The result is a view into the caller's buffer and must not outlive it.
std::string_view upToNul(std::string_view text) {
    const size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

}  // namespace

bool isValidString(std::string_view text) { return !text.empty(); }

bool isEmptyOrNil(const std::optional<std::string>& text) { return !text || text->empty(); }

std::string URLEncodedString(std::string_view text) { return percentEncode(text); }

std::optional<std::string> URLDecodedString(std::string_view text) {
    auto out = percentDecodeStrict(text);
    // Well-formed escapes can still give bytes that are no text: "%FF" is refused here.
    if (!out || !isValidUtf8(*out)) return std::nullopt;
    return out;
}

std::optional<std::string> encodeStringWithUTF8(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    // Each UTF-16 unit becomes one byte: U+00C3 U+00A9 gives C3 A9, which reads as U+00E9.
    // Surrogates lie above 0xFF, so characters written as pairs are refused too.
    for (char32_t c : utf8ToUtf16(text)) {
        if (c > 0xFF) return std::nullopt;
        bytes.push_back(static_cast<char>(c));
    }
    if (!isValidUtf8(bytes)) return std::nullopt;
    return bytes;
}

std::string getMD5ForStr(std::string_view text) { return md5Hex(upToNul(text)); }

std::string md5Value(std::string_view text) { return getMD5ForStr(text); }

size_t byteLengthWithEncoding(std::string_view text, std::string_view encoding) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string name(encoding);
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(name.c_str(), &status), ucnv_close);
    if (U_FAILURE(status) || !converter) return 0;
    // By default ICU writes a substitute for a character the set lacks; stopping instead makes the
    // conversion fail, so the answer is 0 and not a misleading count.
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return 0;
    const std::u16string units = utf8ToUtf16(text);
    const int32_t capacity = static_cast<int32_t>(units.size() * 4 + 16);
    std::string out(static_cast<size_t>(capacity), '\0');
    const int32_t length =
        ucnv_fromUChars(converter.get(), out.data(), capacity, reinterpret_cast<const UChar*>(units.data()),
                        static_cast<int32_t>(units.size()), &status);
    if (U_FAILURE(status) || length < 0) return 0;
    out.resize(static_cast<size_t>(length));
    return upToNul(out).size();
}

// A line break is no blank here, so "\n" alone gives 1 while " " gives 0. "a b" followed by one
// CJK unit gives 1 + (2 + 1 + 1) / 2 = 3.
int64_t wordsCount(std::string_view text) {
    int64_t blanks = 0, ascii = 0, wide = 0;
    for (char16_t u : utf8ToUtf16(text)) {
        if (isBlank(u)) {
            ++blanks;
        } else if (u < 0x80) {
            ++ascii;
        } else {
            ++wide;
        }
    }
    if (ascii == 0 && wide == 0) return 0;
    return wide + (ascii + blanks + 1) / 2;
}

int64_t countWeiboTextNum(std::string_view text) {
    int64_t full = 0, half = 0;
    for (char16_t u : utf8ToUtf16(text)) {
        if (isHalfWidth(u)) {
            ++half;
        } else {
            ++full;
        }
    }
    // Adding 1 before halving rounds up: one full-width and three half-width units give 1 + 4 / 2
    // = 3.
    return full + (half + 1) / 2;
}

std::string getWeiBoTextWithLength(std::string_view text, int64_t limit) {
    const std::u16string units = utf8ToUtf16(text);
    // Weights in halves keep the comparison exact.
    constexpr int64_t kLongest = INT64_MAX / 4;
    // Clamping comes before doubling, which could overflow otherwise. A negative limit becomes -2,
    // so nothing fits and the result is empty.
    const int64_t limitHalves = (limit < 0 ? -1 : limit > kLongest ? kLongest : limit) * 2;
    int64_t weight = 0;
    size_t i = 0;
    while (i < units.size()) {
        const bool pair = U16_IS_LEAD(units[i]) && i + 1 < units.size() && U16_IS_TRAIL(units[i + 1]);
        const size_t step = pair ? 2 : 1;
        int64_t next = weight;
        // A surrogate pair weighs 4 halves. With limit 2, "a" and two CJK units reach 1, 3 and
        // then 5, which passes 4, so the last unit is dropped.
        for (size_t k = 0; k < step; ++k) next += isHalfWidth(units[i + k]) ? 1 : 2;
        if (next > limitHalves) break;
        i += step;
        weight = next;
        if (next == limitHalves) break;
    }
    return utf16ToUtf8(std::u16string_view(units).substr(0, i));
}

double heightWithFont(std::string_view text, const Font& font, double constrainedWidth, LineBreakMode mode) {
    // Widths too large to matter are no bound at all (one line per paragraph).
    const double width =
        std::isfinite(constrainedWidth) && constrainedWidth > 0 && constrainedWidth < 1e6 ? constrainedWidth : 0;
    return TextLayout::sizeOf(std::string(text), font, Size{width, 10000}, mode).height;
}

double heightWithFont(std::string_view text, const Font& font, double constrainedWidth) {
    return heightWithFont(text, font, constrainedWidth, LineBreakMode::TruncateTail);
}

// The line count is a cap, so 0 lines gives height 0 and not an unlimited one.
double heightWithFont(std::string_view text, const Font& font, double constrainedWidth, int numberOfLines) {
    return std::min(numberOfLines * font.lineHeight(), heightWithFont(text, font, constrainedWidth));
}

}  // namespace qv
