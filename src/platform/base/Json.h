#pragma once
// The JSON value used throughout the application (replies of the video
// service, archived records, conversions of containers), and the one way
// JSON from outside the process is read.
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/JsonFwd.h"

namespace qv {

// Deepest nesting of lists and objects accepted in JSON that comes from
// outside the process (replies, pasteboard records, files). Real documents
// stay far below it; a deeper one is refused as malformed before it is
// parsed, so no reader, copy or destructor ever recurses past it.
inline constexpr int kJsonMaxDepth = 256;

// Whether the text opens more than maxDepth lists or objects inside one
// another (brackets inside strings do not count). Reads the text once and
// stops as soon as the bound is passed.
bool jsonNestsDeeperThan(std::string_view text, int maxDepth = kJsonMaxDepth);

// Parses JSON read from outside the process. Text that is not JSON, or that
// nests deeper than kJsonMaxDepth, gives a discarded value (is_discarded()),
// never an exception.
Json parseJson(std::string_view text);

}  // namespace qv
