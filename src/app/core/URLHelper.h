#pragma once
// Joins a base address and query parameters.
#include <map>
#include <string>
#include <string_view>

namespace qv {

class URLHelper {
public:
    using Parameters = std::map<std::string, std::string>;

    // The base followed by "?key=value&key=value" with every value
    // percent-encoded; the base alone when there are no parameters.
    static std::string getURL(std::string_view base, const Parameters& queryParameters);
    // The base (may be empty) followed by the pairs; "?" before the first pair
    // only when prefixed, "&" before every later pair. Keys are written as
    // they are; values go through _encodeString.
    static std::string _queryStringWithBase(std::string_view base, const Parameters& parameters, bool prefixed);
    // Percent-encodes the UTF-8 bytes of everything but ASCII letters, digits
    // and "-", "_", ".", "~".
    static std::string _encodeString(std::string_view value);
};

}  // namespace qv
