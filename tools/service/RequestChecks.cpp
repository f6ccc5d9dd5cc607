/*
 * Reads and checks request input with plain functions that keep no state and report bad input
 * through their return value. Bodies go through parseRequestJson, which applies its size and depth
 * limits before parsing; readPlayCounts builds on it and reads each field with countOf. Counts are
 * forgiving and end up between 0 and the largest 64-bit integer, while parseDecimal and pageOffset
 * give nothing for a value that does not fit.
 */
#include "RequestChecks.h"

#include "platform/base/Json.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace qv::service {

namespace {

constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();

}  // namespace

// Decodes one code point per round: the lead byte sets the length, and the bytes after it must all
// be present and be continuation bytes.
bool isCleanText(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0) {
            return false;
        }
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t min = 0;
        uint32_t cp = 0;
        if ((c & 0xe0) == 0xc0) {
            length = 2, min = 0x80, cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            length = 3, min = 0x800, cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            length = 4, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + length > n) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xc0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3f);
        }
        // min rejects overlong forms: C0 AF decodes to 0x2F, which is below 0x80 and has to be
        // written as one byte. Surrogates are not valid in UTF-8 either.
        if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
            return false;
        }
        i += length;
    }
    return true;
}

nlohmann::json parseRequestJson(std::string_view text) {
    if (text.size() > kMaxRequestBodyBytes || qv::jsonNestsDeeperThan(text, kMaxRequestJsonDepth)) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

std::optional<int64_t> parseDecimal(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars accepts a minus sign but no plus, so a plus is stepped over here.
    if (*first == '+') {
        ++first;
    }
    int64_t value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || first == last) {
        return std::nullopt;
    }
    return value;
}

std::optional<int64_t> pageOffset(int64_t page, int64_t size) {
    int64_t offset = 0;
    if (page < 0 || size <= 0 || __builtin_mul_overflow(page, size, &offset)) {
        return std::nullopt;
    }
    return offset;
}

int64_t countOf(const nlohmann::json& value) {
    // Unsigned comes first because is_number_integer is also true for unsigned values, and reading
    // one above the signed maximum as int64_t would turn it negative.
    if (value.is_number_unsigned()) {
        const uint64_t n = value.get<uint64_t>();
        return n > static_cast<uint64_t>(kLargest) ? kLargest : static_cast<int64_t>(n);
    }
    if (value.is_number_integer()) {
        return std::max<int64_t>(0, value.get<int64_t>());
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!(d > 0)) {
            return 0;  // also NaN
        }
        // The bound lies just under 2^63, since casting a double of that size or more to int64_t
        // is undefined.
        return d >= 9.2e18 ? kLargest : static_cast<int64_t>(d);
    }
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (auto n = parseDecimal(text)) {
            return std::max<int64_t>(0, *n);
        }
        // Digits beyond 64 bits.
        if (!text.empty() && text.find_first_not_of("0123456789", text[0] == '+' ? 1 : 0) == std::string::npos &&
            text.size() > 1) {
            // A text such as "99999999999999999999" ends here, while a lone plus sign fails the
            // size test and counts as 0.
            return kLargest;
        }
    }
    return 0;
}

int64_t addCounts(int64_t a, int64_t b) {
    int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? kLargest : sum;
}

std::optional<std::vector<PlayCount>> readPlayCounts(std::string_view body) {
    const nlohmann::json parsed = parseRequestJson(body);
    if (!parsed.is_object()) {
        return std::nullopt;
    }
    const auto data = parsed.find("data");
    if (data == parsed.end()) {
        // A missing list is an empty upload, not a malformed one, so the caller gets an empty
        // vector rather than nothing.
        return std::vector<PlayCount>{};
    }
    if (!data->is_array()) {
        return std::nullopt;
    }
    std::vector<PlayCount> counts;
    for (const auto& entry : *data) {
        if (!entry.is_object()) {
            continue;
        }
        const auto id = entry.find("videoid");
        const auto plays = entry.find("playcounter");
        PlayCount count;
        count.videoID = id == entry.end() ? 0 : countOf(*id);
        count.plays = plays == entry.end() ? 0 : countOf(*plays);
        if (count.videoID > 0 && count.plays > 0) {
            counts.push_back(count);
        }
    }
    return counts;
}

}  // namespace qv::service
