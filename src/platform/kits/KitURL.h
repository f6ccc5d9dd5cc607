#pragma once
// The URLs that pass between our application and the stand-ins of the other
// makers' applications: the scheme as the kits compare it, and the fields
// after it ("a=1&b=x%20y", after the first "?", or after "://" when there is
// no "?"), percent-encoded both ways.
#include <map>
#include <string>

namespace qv::kits {

using URLFields = std::map<std::string, std::string>;

// The text before the first "://", exact (the identifiers inside schemes
// are case-sensitive here); empty when the URL has none.
std::string schemeOf(const std::string& url);
// The fields of the URL, decoded; a name without "=" has an empty value.
URLFields fieldsOf(const std::string& url);
// base followed by the fields, encoded ("base" + "a=1&b=2"; the caller
// writes the "?" or "&" that goes before them).
std::string withFields(const std::string& base, const URLFields& fields);

}  // namespace qv::kits
