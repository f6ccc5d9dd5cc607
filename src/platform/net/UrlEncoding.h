#pragma once
// Percent-encoding of query and form values. Every byte but the unreserved
// characters of RFC 3986 (letters, digits, "-", ".", "_", "~") is written as
// %XX, so a value arrives exactly as it was given: "100%" stays "100%",
// "a&b=c" stays one value.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Request parameters by name; the query and form texts list them sorted by name.
using HttpParams = std::map<std::string, std::string>;

std::string percentEncode(std::string_view text);
// The reverse: every "%XX" becomes its byte; "+" and a malformed escape stay
// as they are.
std::string percentDecode(std::string_view text);
// The same, but nothing at all when an escape is malformed ("%" not followed
// by two hexadecimal digits).
std::optional<std::string> percentDecodeStrict(std::string_view text);
// "a=1&b=x%20y" from the parameters, sorted by name.
std::string queryString(const HttpParams& params);
// The URL with the query added after "?" (or after "&" when it has one).
std::string urlWithQuery(std::string_view url, const HttpParams& params);

}  // namespace qv
