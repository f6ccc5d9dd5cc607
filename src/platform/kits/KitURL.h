#pragma once
// The scheme of a URL as the share kits compare it: the text before "://",
// exact (the identifiers inside schemes are case-sensitive here).
#include <string>

namespace qv::kits {

// The text before the first "://"; empty when the URL has none.
std::string schemeOf(const std::string& url);

}  // namespace qv::kits
