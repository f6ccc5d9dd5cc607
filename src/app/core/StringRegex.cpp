#include "app/core/StringRegex.h"

#include "app/core/HTMLEntities.h"
#include "app/core/RegexMatch.h"
#include "app/core/Utf16Text.h"

#include "platform/base/Json.h"

#include <functional>

namespace qv {
namespace {

// A link element up to its closing tag, capturing the address and the link
// text. The bracket expressions are kept as the service's texts have always
// been read.
constexpr std::string_view kLinkPattern = R"(<a.*?href=['|"]([^'"$'"]*)['|"].*?>(.*?)</a>([^<.]*))";

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Position of `needle` (ASCII) at or after `from`, ignoring ASCII case.
size_t findIgnoringCase(std::string_view text, std::string_view needle, size_t from) {
    if (needle.size() > text.size()) return std::string_view::npos;
    for (size_t i = from; i + needle.size() <= text.size(); ++i) {
        bool same = true;
        for (size_t k = 0; k < needle.size() && same; ++k) same = lowerAscii(text[i + k]) == lowerAscii(needle[k]);
        if (same) return i;
    }
    return std::string_view::npos;
}

// The plain piece between link elements loses the "a>" left over from a
// closing tag: at its start, or else at its end.
std::string_view withoutClosingRest(std::string_view piece) {
    if (piece.starts_with("a>")) return piece.substr(2);
    if (piece.ends_with("a>")) return piece.substr(0, piece.size() - 2);
    return piece;
}

// Walks the text's link markup: `plain` receives the text between link
// elements, `link` the link texts of each element.
void scanLinks(std::string_view text, const std::function<void(std::string_view)>& plain,
               const std::function<void(const std::string&)>& link) {
    size_t a = 0;
    while (true) {
        const size_t c = findIgnoringCase(text, "<a", a);
        if (c == std::string_view::npos) {
            plain(withoutClosingRest(text.substr(a)));
            return;
        }
        if (c > a) plain(withoutClosingRest(text.substr(a, c - a)));
        const size_t e = findIgnoringCase(text, "a>", c);
        if (e == std::string_view::npos) {
            plain(text.substr(c));
            return;
        }
        for (const std::string& linkText : regexCaptures(kLinkPattern, text.substr(c, e + 2 - c), 2)) link(linkText);
        a = e;
        if (a >= text.size()) return;
    }
}

}  // namespace

std::string regexString(std::string_view text) {
    const std::string input = sanitizedUtf8(text);
    std::string joined;
    joined.reserve(input.size());
    scanLinks(
        input, [&](std::string_view piece) { joined.append(piece); },
        [&](const std::string& linkText) { joined.append(linkText); });
    std::string cleaned = trimWhitespaceAndNewlines(decodeHTMLEntities(joined));
    cleaned = replaceAll(cleaned, "\r\n", " ");
    cleaned = replaceAll(cleaned, "\t", " ");
    return replaceAll(cleaned, "\n", " ");
}

template <class J>
requires std::same_as<J, Json> std::string regexString(const J& value) {
    if (!value.is_string()) return {};
    return regexString(std::string_view(value.template get_ref<const std::string&>()));
}
template std::string regexString<Json>(const Json&);

std::string noNull(std::string_view text) { return text == "(null)" ? std::string() : std::string(text); }

std::string clearString(std::string_view text) { return trimWhitespaceAndNewlines(replaceAll(text, "\r\n", "\n")); }

Json converterString(const Json& value) {
    if (value.is_null()) return "";
    return value;
}

std::vector<std::string> urlStrArray(std::string_view text) {
    std::vector<std::string> links;
    const std::string input = sanitizedUtf8(text);
    scanLinks(
        input, [](std::string_view) {}, [&](const std::string& linkText) { links.push_back(linkText); });
    return links;
}

std::string stringByDecodingXMLEntities(std::string_view text) {
    return decodeCharacterReferences(text, EntityDialect::Xml);
}

std::string clearDuplicateStr(std::string_view text, std::string_view substring) {
    if (substring.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::string_view rest = text;
    while (true) {
        const size_t hit = rest.find(substring);
        if (hit == std::string_view::npos) {
            out.append(rest);
            return out;
        }
        out.append(rest.substr(0, hit + substring.size()));
        rest.remove_prefix(hit + substring.size());
        while (rest.starts_with(substring)) rest.remove_prefix(substring.size());
    }
}

}  // namespace qv
