/*
 * Reduces a Content-Type header to its bare MIME type, so that it can be compared with plain
 * lower-case strings.
 */
#include "platform/net/HttpResponse.h"

#include <algorithm>
#include <cctype>

namespace qv {

std::string HttpResponse::mimeType() const {
    auto value = headers.get("Content-Type");
    if (!value) return {};
    // Without a semicolon find gives npos and the whole value is kept; " Text/HTML ;
    // charset=utf-8" ends as "text/html".
    std::string type = value->substr(0, value->find(';'));
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    type.erase(type.begin(), std::find_if(type.begin(), type.end(), notSpace));
    type.erase(std::find_if(type.rbegin(), type.rend(), notSpace).base(), type.end());
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return type;
}

}  // namespace qv
