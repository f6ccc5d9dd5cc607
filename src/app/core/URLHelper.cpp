/*
 * Builds request addresses by appending encoded pairs to a base; the pairs come out in key order,
 * since the parameters are a sorted map.
 */
#include "app/core/URLHelper.h"

#include "app/core/StringAddition.h"

namespace qv {

std::string URLHelper::getURL(std::string_view base, const Parameters& queryParameters) {
    return _queryStringWithBase(base, queryParameters, true);
}

std::string URLHelper::_queryStringWithBase(std::string_view base, const Parameters& parameters, bool prefixed) {
    std::string out(base);
    bool first = true;
    for (const auto& [key, value] : parameters) {
        if (first) {
            if (prefixed) out.push_back('?');
            first = false;
        } else {
            out.push_back('&');
        }
        out.append(key);
        out.push_back('=');
        // Encoding the value keeps a "&" or "=" inside it from being read as a separator: {a:
        // "x&y", b: "1"} gives "a=x%26y&b=1".
        out.append(_encodeString(value));
    }
    return out;
}

std::string URLHelper::_encodeString(std::string_view value) { return URLEncodedString(value); }

}  // namespace qv
