#pragma once
// JSON conversions of containers: effect choices kept as text, request bodies.
#include "platform/base/JsonFwd.h"

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Compact JSON (no white space between tokens) of a dictionary or a list;
// nothing for any other value. Text that is not UTF-8 is written with
// U+FFFD in place of the bad bytes.
std::optional<std::string> convertToJsonData(const Json& container);
// The same text; JSON bytes are UTF-8 text.
std::optional<std::string> convertToJsonString(const Json& container);
// Parses the text as JSON whose top level is an object or a list; nothing for
// malformed JSON, a top-level scalar, or nesting deeper than kJsonMaxDepth.
std::optional<Json> parseJSONStringToNSDictionary(std::string_view text);

// YES for a JSON object with at least one entry.
bool isValidDictionary(const Json& value);

}  // namespace qv
