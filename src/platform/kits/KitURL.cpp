/*
 * Splits a URL into its scheme and its percent-decoded fields, and appends fields to a base as a
 * query string.
 */
#include "platform/kits/KitURL.h"

#include "platform/net/UrlEncoding.h"

namespace qv::kits {

std::string schemeOf(const std::string& url) {
    const auto end = url.find("://");
    if (end == std::string::npos) return {};
    return url.substr(0, end);
}

URLFields fieldsOf(const std::string& url) {
    URLFields fields;
    auto start = url.find('?');
    if (start == std::string::npos) {
        start = url.find("://");
        if (start == std::string::npos) return fields;
        start += 2;
    }
    std::string rest = url.substr(start + 1);
    if (auto hash = rest.find('#'); hash != std::string::npos) rest.erase(hash);
    std::size_t pos = 0;
    while (pos <= rest.size()) {
        auto amp = rest.find('&', pos);
        std::string pair = rest.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        if (!pair.empty()) {
            auto eq = pair.find('=');
            // Decoding comes after the splitting, so an encoded & or = stays part of its name or
            // value.
            std::string name = percentDecode(pair.substr(0, eq));
            std::string value = eq == std::string::npos ? std::string() : percentDecode(pair.substr(eq + 1));
            // The first occurrence of a name counts.
            fields.emplace(std::move(name), std::move(value));
        }
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    return fields;
}

std::string withFields(const std::string& base, const URLFields& fields) {
    return base + queryString(HttpParams(fields.begin(), fields.end()));
}

}  // namespace qv::kits
