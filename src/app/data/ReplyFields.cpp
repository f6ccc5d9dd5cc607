/*
 * Reads fields of a JSON reply leniently: the number accessors take a number, a boolean or a
 * numeric text, and give zero for a missing key or any other type. They fetch the field through
 * value, which answers a shared null when there is none, and convert it with integerOf or realOf;
 * texts go on to parseInteger or parseReal. Integers beyond the range are clamped to the nearest
 * limit. idText and text use decimalText to turn numbers into strings.
 */
#include "app/data/ReplyFields.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "app/core/StringRegex.h"
#include "platform/base/Json.h"

namespace qv {

namespace {

// One static null lets value return a reference even when the key is missing.
const Json& nullJson() {
    static const Json kNull;
    return kNull;
}

// NaN is tested first because it fails both comparisons and would reach the cast. The largest
// int64_t rounds up to 2^63 as a double, so >= is needed: with > that very value would be cast,
// which is undefined.
template <typename T>
T clampTo(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    return static_cast<T>(v);
}

template <typename T>
T clampTo(int64_t v) {
    if (v > static_cast<int64_t>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    return static_cast<T>(v);
}

// The value as a 64-bit integer, from a number, a boolean or a numeric text.
int64_t integerOf(const Json& v) {
    if (v.is_number_integer()) {
        if (v.is_number_unsigned()) {
            uint64_t u = v.get<uint64_t>();
            // An unsigned number above the signed maximum is clamped; a plain cast could turn it
            // negative.
            return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                                  : static_cast<int64_t>(u);
        }
        return v.get<int64_t>();
    }
    if (v.is_number_float()) return clampTo<int64_t>(v.get<double>());
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string()) return ReplyFields::parseInteger(v.get_ref<const std::string&>());
    return 0;
}

double realOf(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_string()) return ReplyFields::parseReal(v.get_ref<const std::string&>());
    return 0.0;
}

// Gives an empty string for anything but a number, booleans and null included.
std::string decimalText(const Json& v) {
    if (v.is_number_integer()) {
        return v.is_number_unsigned() ? std::to_string(v.get<uint64_t>()) : std::to_string(v.get<int64_t>());
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        // Ids sent as floating-point numbers that hold a whole value.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) {
            // An id sent as 12345.0 becomes "12345". The bound of 9.2e18 lies just under 2^63,
            // which keeps the cast defined.
            return std::to_string(static_cast<int64_t>(d));
        }
        return v.dump();
    }
    return {};
}

}  // namespace

bool ReplyFields::has(const Json& dict, std::string_view key) {
    return dict.is_object() && dict.find(key) != dict.end();
}

// The reference points into dict or to the shared null, so it must not outlive dict.
const Json& ReplyFields::value(const Json& dict, std::string_view key) {
    if (!dict.is_object()) return nullJson();
    auto it = dict.find(key);
    return it == dict.end() ? nullJson() : *it;
}

std::string ReplyFields::idText(const Json& dict, std::string_view key) {
    const Json& v = value(dict, key);
    if (v.is_string()) return v.get<std::string>();
    return decimalText(v);
}

int32_t ReplyFields::intValue(const Json& dict, std::string_view key) {
    const Json& v = value(dict, key);
    if (v.is_number_float()) return clampTo<int32_t>(v.get<double>());
    // Clamped in two stages: the text "5000000000" is read as a 64-bit number and then becomes
    // 2147483647.
    return clampTo<int32_t>(integerOf(v));
}

int64_t ReplyFields::int64Value(const Json& dict, std::string_view key) { return integerOf(value(dict, key)); }

double ReplyFields::floatValue(const Json& dict, std::string_view key) {
    // The detour through float rounds to single precision, so 0.1 comes back as about 0.100000001;
    // doubleValue keeps the full precision.
    return static_cast<double>(static_cast<float>(realOf(value(dict, key))));
}

double ReplyFields::doubleValue(const Json& dict, std::string_view key) { return realOf(value(dict, key)); }

bool ReplyFields::boolValue(const Json& dict, std::string_view key) {
    const Json& v = value(dict, key);
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        // Only these three spellings count as true. Other texts are judged as numbers: "1" and
        // "0.5" are true, while "True" parses as 0 and is false.
        if (s == "true" || s == "YES" || s == "yes") return true;
        return parseReal(s) != 0.0;
    }
    return realOf(v) != 0.0;
}

std::string ReplyFields::text(const Json& dict, std::string_view key) {
    const Json& v = value(dict, key);
    if (v.is_string()) return v.get<std::string>();
    return decimalText(v);
}

// Unlike text, this does not convert numbers: a field holding 5 gives an empty string.
std::string ReplyFields::stringValue(const Json& dict, std::string_view key) {
    const Json& v = value(dict, key);
    return v.is_string() ? v.get<std::string>() : std::string();
}

std::string ReplyFields::cleanText(const Json& dict, std::string_view key) { return regexString(value(dict, key)); }

// Reads leading digits and ignores what follows, so "42abc" gives 42 and a text without leading
// digits gives 0.
int64_t ReplyFields::parseInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate as a negative number so that the smallest value fits.
    int64_t acc = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        // Tests for overflow before it happens. With acc at -922337203685477580, a digit 8 still
        // fits and gives exactly the minimum; a digit 9 makes the limit -922337203685477579, so
        // acc lies below it and the loop stops.
        if (acc < (std::numeric_limits<int64_t>::min() + digit) / 10) {
            overflow = true;
            break;
        }
        acc = acc * 10 - digit;
    }
    if (overflow) return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    if (negative) return acc;
    // The text "9223372036854775808" without a minus sign ends at the minimum, which has no
    // positive counterpart, so the maximum is returned.
    return acc == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -acc;
}

double ReplyFields::parseReal(std::string_view text) {
    // The copy supplies the terminating zero that strtod needs and a string_view may lack.
    std::string s(text);
    const char* begin = s.c_str();
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(begin, &end);
    // Text with no number gives 0, and so does one that overflows: "1e999" is not clamped as
    // integers are.
    if (end == begin || !std::isfinite(d)) return 0.0;
    return d;
}

}  // namespace qv
