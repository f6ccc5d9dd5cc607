#pragma once
// Forward declaration of the JSON value for headers; sources that build or
// read JSON include platform/base/Json.h.
#include <nlohmann/json_fwd.hpp>

namespace qv {
using Json = nlohmann::json;
}  // namespace qv
