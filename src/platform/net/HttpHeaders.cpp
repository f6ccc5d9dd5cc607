/*
 * Keeps header fields in a plain list and finds them by a linear, case-blind search through
 * namesEqual, which set, add, remove and get share.
 */
#include "platform/net/HttpHeaders.h"

#include <algorithm>
#include <cctype>

namespace qv {

bool HttpHeaders::namesEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower needs an unsigned value; bytes above 127 would otherwise be negative
               // where char is signed.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

void HttpHeaders::set(std::string_view name, std::string_view value) {
    // A replaced field moves to the end of the order.
    remove(name);
    fields_.emplace_back(std::string(name), std::string(value));
}

void HttpHeaders::add(std::string_view name, std::string_view value) {
    for (auto& field : fields_) {
        if (namesEqual(field.first, name)) {
            // "gzip" then "br" gives "gzip, br"; an empty old value adds no comma.
            field.second = field.second.empty() ? std::string(value) : field.second + ", " + std::string(value);
            return;
        }
    }
    fields_.emplace_back(std::string(name), std::string(value));
}

void HttpHeaders::remove(std::string_view name) {
    std::erase_if(fields_, [&](const Field& f) { return namesEqual(f.first, name); });
}

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
    for (const auto& field : fields_) {
        if (namesEqual(field.first, name)) return field.second;
    }
    return std::nullopt;
}

}  // namespace qv
