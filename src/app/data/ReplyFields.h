#pragma once
// Reading the fields of a video-service reply dictionary into model fields.
// Every reader takes the dictionary and a key; a missing key, a JSON null or a
// value of an unexpected kind reads as the empty value (no text, 0, false),
// so a malformed reply never stops the program.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/JsonFwd.h"

namespace qv {

class ReplyFields {
public:
    // An id: a JSON number kept as its decimal text (12345 -> "12345"), a
    // JSON text kept as it is.
    static std::string idText(const Json& dict, std::string_view key);
    // A number or numeric text as a signed 32-bit integer (clamped).
    static int32_t intValue(const Json& dict, std::string_view key);
    // A number or numeric text as a signed 64-bit integer (clamped).
    static int64_t int64Value(const Json& dict, std::string_view key);
    // A number or numeric text read with single precision.
    static double floatValue(const Json& dict, std::string_view key);
    // A number or numeric text read as a double.
    static double doubleValue(const Json& dict, std::string_view key);
    // A boolean, or a number / numeric text that is non-zero.
    static bool boolValue(const Json& dict, std::string_view key);
    // A text as it is; a number gives its decimal text.
    static std::string text(const Json& dict, std::string_view key);
    // A text as it is; any other kind, a number too, reads as "". For values
    // that are only ever texts (tokens, names, error names), so that a reply
    // of the wrong shape reads as missing rather than as a made-up text.
    static std::string stringValue(const Json& dict, std::string_view key);
    // A text passed through the server-text cleaner; null gives "".
    static std::string cleanText(const Json& dict, std::string_view key);
    // Whether the dictionary holds the key (with any value, null included).
    static bool has(const Json& dict, std::string_view key);
    // The value under the key, or a null value when absent.
    static const Json& value(const Json& dict, std::string_view key);

    // The integer of a numeric text read like the platform's text-to-number
    // conversion: leading blanks, an optional sign, digits; anything else
    // stops the reading (so "12abc" is 12 and "abc" is 0).
    static int64_t parseInteger(std::string_view text);
    static double parseReal(std::string_view text);
};

}  // namespace qv
