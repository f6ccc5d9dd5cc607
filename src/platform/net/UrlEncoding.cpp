/*
 * Turns text into its percent-encoded form and back, and puts query strings together from it. Both
 * public decoders share one loop and differ only in what a malformed escape does. urlWithQuery()
 * relies on queryString(), which encodes each name and value on its own, so the "&" and "=" left
 * bare in its output are separators.
 */
#include "platform/net/UrlEncoding.h"

namespace qv {

namespace {
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}
}  // namespace

std::string percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // The unsigned value keeps both table indexes within 0 to 15; a negative char would shift
        // to a negative index. A space, 0x20, picks "2" and "0" and becomes "%20".
        auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Every well-formed "%XX" becomes its byte; a malformed escape stays as it is
// written, or fails the whole text when `strict`.
std::optional<std::string> decodeEscapes(std::string_view text, bool strict) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // `lo` is read only when `hi` was valid, and `hi` only when two more characters exist, so
        // a text ending in "%" or "%4" is never read past its end.
        const int hi = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int lo = hi >= 0 ? hexValue(text[i + 2]) : -1;
        if (lo < 0) {
            if (strict) return std::nullopt;
            // Only the "%" is passed through and the scan goes on at the next character, so "%%41"
            // decodes to "%A".
            out.push_back('%');
            continue;
        }
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

}  // namespace

// Dereferencing is sound because the decoder gives nullopt only when `strict` is set.
std::string percentDecode(std::string_view text) { return *decodeEscapes(text, false); }

std::optional<std::string> percentDecodeStrict(std::string_view text) { return decodeEscapes(text, true); }

std::string queryString(const HttpParams& params) {
    std::string out;
    for (const auto& [name, value] : params) {
        if (!out.empty()) out.push_back('&');
        out += percentEncode(name);
        out.push_back('=');
        out += percentEncode(value);
    }
    return out;
}

std::string urlWithQuery(std::string_view url, const HttpParams& params) {
    std::string out(url);
    if (params.empty()) return out;
    // A fragment stays at the end, after the query.
    std::string fragment;
    // Cut off before the search for "?", so that a "?" inside the fragment is not taken for the
    // start of a query.
    if (auto hash = out.find('#'); hash != std::string::npos) {
        fragment = out.substr(hash);
        out.erase(hash);
    }
    auto question = out.find('?');
    if (question == std::string::npos) {
        out.push_back('?');
    } else if (question + 1 != out.size() && out.back() != '&') {
        out.push_back('&');
    }
    return out + queryString(params) + fragment;
}

}  // namespace qv
