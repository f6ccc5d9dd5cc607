/*
 * Converts PlistValue trees to XML property lists and back. For reading, libxml2 parses the text
 * into a tree and Reader walks it recursively; for writing, Writer appends the text itself,
 * without libxml2. Both keep the first error and give up the whole conversion on it, so callers
 * never get a partial value. The file functions wrap these two, and readOwnDictionary also moves a
 * damaged file out of the way.
 */
#include "platform/base/PropertyList.h"

#include "platform/base/FileManager.h"
#include "platform/base/Log.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>

namespace qv {
namespace {

// Bounds the recursion of both Reader and Writer. The outermost value is at depth 0, so depth 256
// still passes and 257 fails; sharing the limit keeps Writer from producing a nesting that Reader
// refuses.
constexpr int kMaxDepth = 256;

// These deleters let unique_ptr release libxml2's objects on every early return.
struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct CtxtFree {
    void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

const char* name(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

bool isElement(const xmlNode* node, const char* tag) {
    return node->type == XML_ELEMENT_NODE && std::string_view(name(node)) == tag;
}

// Joins the direct text and CDATA children, since a comment or CDATA section splits the text into
// several nodes: ab<!-- x -->cd gives "abcd".
std::string textOf(const xmlNode* node) {
    std::string text;
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            if (child->content) text += reinterpret_cast<const char*>(child->content);
        }
    }
    return text;
}

// Tells which nodes may stand between values: comments, processing instructions and the whitespace
// of indentation. A CDATA section is not blank, even when it holds only spaces.
bool isBlank(const xmlNode* node) {
    if (node->type == XML_COMMENT_NODE || node->type == XML_PI_NODE) return true;
    if (node->type != XML_TEXT_NODE) return false;
    for (const xmlChar* c = node->content; c && *c; ++c) {
        if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') return false;
    }
    return true;
}

std::string trim(std::string_view text) {
    const char* ws = " \t\r\n";
    auto first = text.find_first_not_of(ws);
    // Text of whitespace only must end here, as the length below would be computed from npos.
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(ws);
    return std::string(text.substr(first, last - first + 1));
}

int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Collects six bits per digit and emits a byte once eight are there. For "TWE=", T (19) and W (22)
// make 1238 with 12 bits; shifted right by 4 that is 77, and 4 bits stay. E (4) brings them to 10,
// which gives 97 and leaves 2 bits that are dropped. Whitespace is skipped, and a digit after '='
// fails.
std::optional<PlistValue::Data> decodeBase64(std::string_view text) {
    PlistValue::Data out;
    std::uint32_t buffer = 0;
    int bits = 0;
    bool padding = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        const int digit = base64Digit(c);
        if (digit < 0 || padding) return std::nullopt;
        // Old bits run off the top of the 32-bit buffer harmlessly: fewer than 14 low bits are
        // ever still needed.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

std::string encodeBase64(const PlistValue::Data& data) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for data shorter than two bytes.
    for (; i + 2 < data.size(); i += 3) {
        const std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += digits[(n >> 6) & 63];
        out += digits[n & 63];
    }
    // One byte left over makes two digits and "==": 77 gives 19 and 16, so "TQ==". Two bytes left
    // over make three digits and a single '='.
    if (i + 1 == data.size()) {
        const std::uint32_t n = data[i] << 16;
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == data.size()) {
        const std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8);
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += digits[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

// Turns an element of the parsed tree into a PlistValue, recursing through arrays and
// dictionaries. An empty result means failure, with the reason in error; a Reader serves one
// conversion, as error is not reset.
class Reader {
public:
    std::optional<PlistValue> value(const xmlNode* node, int depth) {
        if (depth > kMaxDepth) return fail(node, "nesting deeper than " + std::to_string(kMaxDepth));
        const std::string_view tag = name(node);
        if (tag == "dict") return dictionary(node, depth);
        if (tag == "array") {
            PlistValue::Array items;
            for (const xmlNode* child = node->children; child; child = child->next) {
                if (isBlank(child)) continue;
                if (child->type != XML_ELEMENT_NODE) return fail(child, "text inside <array>");
                auto item = value(child, depth + 1);
                if (!item) return std::nullopt;
                items.push_back(std::move(*item));
            }
            return PlistValue(std::move(items));
        }
        // Text is kept as it stands, spaces included; numbers and dates are trimmed first.
        if (tag == "string") return PlistValue(textOf(node));
        if (tag == "integer") {
            const std::string text = trim(textOf(node));
            // strtoll sets errno only on failure, so a stale ERANGE from an earlier call would
            // refuse a good number.
            errno = 0;
            char* end = nullptr;
            const long long n = std::strtoll(text.c_str(), &end, 10);
            // Each test catches another case: empty text would convert to 0, "12x" stops at the x,
            // and ERANGE marks a number beyond 64 bits.
            if (text.empty() || *end != '\0' || errno == ERANGE) return fail(node, "bad <integer> '" + text + "'");
            return PlistValue(static_cast<std::int64_t>(n));
        }
        if (tag == "real") {
            const std::string text = trim(textOf(node));
            char* end = nullptr;
            const double d = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0') return fail(node, "bad <real> '" + text + "'");
            return PlistValue(d);
        }
        if (tag == "true") return PlistValue(true);
        if (tag == "false") return PlistValue(false);
        if (tag == "date") {
            const std::string text = trim(textOf(node));
            auto seconds = PropertyList::parseDate(text);
            if (!seconds) return fail(node, "bad <date> '" + text + "'");
            return PlistValue::date(*seconds);
        }
        if (tag == "data") {
            auto bytes = decodeBase64(textOf(node));
            if (!bytes) return fail(node, "bad base64 in <data>");
            return PlistValue(std::move(*bytes));
        }
        return fail(node, "unknown element <" + std::string(tag) + ">");
    }

    std::string error;

private:
    // Expects strict pairs of <key> and value, with blank nodes allowed before each. The value
    // goes back through value() one level deeper, so nested dictionaries count towards the depth
    // limit.
    std::optional<PlistValue> dictionary(const xmlNode* node, int depth) {
        PlistValue::Dictionary dict;
        const xmlNode* child = node->children;
        while (true) {
            while (child && isBlank(child)) child = child->next;
            if (!child) break;
            if (!isElement(child, "key")) return fail(child, "<dict> entry without <key>");
            std::string key = textOf(child);
            // Kept for the message: when the value is missing, child may be null and has no line
            // to report.
            const xmlNode* keyNode = child;
            child = child->next;
            while (child && isBlank(child)) child = child->next;
            if (!child || child->type != XML_ELEMENT_NODE)
                return fail(keyNode, "<key>" + key + "</key> without a value");
            auto item = value(child, depth + 1);
            if (!item) return std::nullopt;
            // A key that occurs twice keeps its last value.
            dict[std::move(key)] = std::move(*item);
            child = child->next;
        }
        return std::optional<PlistValue>(std::in_place, std::move(dict));
    }

    // Only the first message is kept. The failure starts at the innermost node and passes up
    // through the callers, so the line reported is that of the real cause. The nullopt_t result
    // converts to the optional the caller returns.
    std::nullopt_t fail(const xmlNode* node, const std::string& what) {
        if (error.empty()) error = "line " + std::to_string(xmlGetLineNo(node)) + ": " + what;
        return std::nullopt;
    }
};

// Accepts only well-formed UTF-8 whose characters XML 1.0 allows. Writer asks this before
// escapeInto, which copies bytes unchecked; otherwise it could write a document that no parser
// takes back.
bool validXmlText(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0
            // permits, even in escaped form.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
            ++i;
            continue;
        }
        int length = 0;
        std::uint32_t code = 0;
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else return false;
        // Must come before the loop below, which would read past the end on a sequence cut short.
        if (i + length > text.size()) return false;
        for (int k = 1; k < length; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 41 = 233.
            code = (code << 6) | (cc & 0x3F);
        }
        // The smallest code for each length, indexed by that length, refuses overlong forms: C0 AF
        // decodes to 0x2F, below the 0x80 a two-byte sequence must reach. Surrogates, FFFE and
        // FFFF are not XML characters either.
        const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < minimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
            code == 0xFFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

void escapeInto(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            // A parser turns a bare carriage return into a line feed, so only the character
            // reference brings it back unchanged.
            case '\r': out += "&#13;"; break;
            default: out += c;
        }
    }
}

// Appends the XML of a value to out, one tab per level. After a failure out holds a partial
// document and must be dropped, as toXml does.
class Writer {
public:
    bool write(const PlistValue& value, int indent) {
        // indent is the nesting depth as well as the number of tabs.
        if (indent > kMaxDepth) return fail("nesting deeper than " + std::to_string(kMaxDepth));
        const std::string pad(static_cast<std::size_t>(indent), '\t');
        switch (value.type()) {
            // A missing value anywhere in the tree fails the whole document, not just its own
            // entry.
            case PlistValue::Type::None: return fail("a missing value cannot be written");
            case PlistValue::Type::Dictionary: {
                const auto& dict = *value.dictionary();
                if (dict.empty()) {
                    out += pad + "<dict/>\n";
                    return true;
                }
                out += pad + "<dict>\n";
                for (const auto& [key, item] : dict) {
                    if (!validXmlText(key)) return fail("key is not valid XML text");
                    out += pad + "\t<key>";
                    escapeInto(out, key);
                    out += "</key>\n";
                    if (!write(item, indent + 1)) return false;
                }
                out += pad + "</dict>\n";
                return true;
            }
            case PlistValue::Type::Array: {
                const auto& items = *value.array();
                if (items.empty()) {
                    out += pad + "<array/>\n";
                    return true;
                }
                out += pad + "<array>\n";
                for (const auto& item : items) {
                    if (!write(item, indent + 1)) return false;
                }
                out += pad + "</array>\n";
                return true;
            }
            case PlistValue::Type::String: {
                const std::string& text = *value.string();
                if (!validXmlText(text)) return fail("string is not valid XML text (bad UTF-8 or control character)");
                out += pad + "<string>";
                escapeInto(out, text);
                out += "</string>\n";
                return true;
            }
            case PlistValue::Type::Integer:
                out += pad + "<integer>" + std::to_string(*value.integer()) + "</integer>\n";
                return true;
            case PlistValue::Type::Real: {
                const double d = *value.real();
                if (!std::isfinite(d)) return fail("a real must be finite");
                char buffer[40];
                // Seventeen significant digits bring any double back exactly. A whole number loses
                // its point (2.0 becomes "2"), but the <real> tag still makes it read as a real.
                std::snprintf(buffer, sizeof buffer, "%.17g", d);
                out += pad + "<real>" + buffer + "</real>\n";
                return true;
            }
            case PlistValue::Type::Boolean: out += pad + (*value.boolean() ? "<true/>\n" : "<false/>\n"); return true;
            case PlistValue::Type::Date:
                // Dates are written in whole seconds, so a fraction is lost on the way through a
                // file.
                out += pad + "<date>" + PropertyList::formatDate(*value.dateValue()) + "</date>\n";
                return true;
            case PlistValue::Type::Data: out += pad + "<data>" + encodeBase64(*value.data()) + "</data>\n"; return true;
        }
        return fail("unknown value type");
    }

    std::string out;
    std::string error;

private:
    bool fail(const std::string& what) {
        if (error.empty()) error = what;
        return false;
    }
};

}  // namespace

// Accepts a <plist> document and also a bare value element as the root. On failure *error, if
// given, gets the message; on success it is left untouched.
std::optional<PlistValue> PropertyList::fromXml(std::string_view xml, std::string* error) {
    auto report = [&](const std::string& what) -> std::optional<PlistValue> {
        if (error) *error = "property list: " + what;
        return std::nullopt;
    };
    // libxml2 takes the length as an int, so a larger size must not reach the cast below.
    if (xml.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return report("input too large");
    xmlInitParser();
    std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
    if (!ctxt) return report("out of memory");
    // No network, no external entities, no entity expansion; errors are
    // collected, not printed.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlCtxtReadMemory(ctxt.get(), xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, options));
    if (!doc) {
        const xmlError* e = xmlCtxtGetLastError(ctxt.get());
        std::string what = "not well-formed XML";
        if (e && e->message) {
            what = "line " + std::to_string(e->line) + ": " + trim(e->message);
        }
        return report(what);
    }
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root) return report("empty document");
    const xmlNode* valueNode = root;
    if (isElement(root, "plist")) {
        // Cleared so that the loop can tell no value (still null) from a second one (already set).
        valueNode = nullptr;
        for (const xmlNode* child = root->children; child; child = child->next) {
            if (isBlank(child)) continue;
            if (child->type != XML_ELEMENT_NODE || valueNode) return report("<plist> must hold exactly one value");
            valueNode = child;
        }
        if (!valueNode) return report("<plist> holds no value");
    }
    Reader reader;
    auto value = reader.value(valueNode, 0);
    if (!value) return report(reader.error);
    return value;
}

std::optional<std::string> PropertyList::toXml(const PlistValue& value, std::string* error) {
    Writer writer;
    writer.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    if (!writer.write(value, 0)) {
        if (error) *error = "property list: " + writer.error;
        return std::nullopt;
    }
    writer.out += "</plist>\n";
    // out is a member, not a local variable, so without the move the whole text would be copied.
    return std::move(writer.out);
}

std::optional<PlistValue> PropertyList::readFile(const std::string& path, std::string* error) {
    auto bytes = FileManager::readFile(path);
    if (!bytes) {
        if (error) *error = "property list: cannot read " + path;
        return std::nullopt;
    }
    std::string parseError;
    // Parsed with a local error text so that the path can be added to the message.
    auto value = fromXml(*bytes, &parseError);
    if (!value && error) *error = parseError + " (" + path + ")";
    return value;
}

// Gives no value both for a missing file and for a damaged one; only the damaged one is logged and
// fills *problem, which is how a caller tells them apart. Damaged means too large, unreadable, not
// a property list, or a list whose root is not a dictionary.
std::optional<PlistValue::Dictionary> PropertyList::readOwnDictionary(const std::string& path, std::uint64_t maxBytes,
                                                                      std::string_view what, std::string* problem) {
    if (!FileManager::fileExists(path)) return std::nullopt;
    std::string error;
    const auto size = FileManager::fileSize(path);
    // The size is checked before reading, so an oversized file is never loaded into memory. If the
    // size cannot be found out, the read goes ahead.
    if (size && *size > maxBytes) {
        error = "it holds " + std::to_string(*size) + " bytes, more than the " + std::to_string(maxBytes) +
                " bytes the application writes there, and is not read";
    } else if (auto value = readFile(path, &error)) {
        if (auto* dictionary = value->dictionary()) return std::move(*dictionary);
        error = "it holds no dictionary";
    }
    std::string text = std::string(what) + " " + path + " is damaged: " + error;
    std::string moveError;
    if (auto aside = FileManager::setAside(path, &moveError)) {
        text += "; set aside as " + *aside;
    } else {
        text += "; it cannot be set aside (" + moveError + ")";
    }
    logMessage(LogLevel::Error, text);
    // Moved from only after it has been logged.
    if (problem) *problem = std::move(text);
    return std::nullopt;
}

bool PropertyList::writeFile(const std::string& path, const PlistValue& value, std::string* error) {
    // The whole text is made before the file is touched, so a value that cannot be written leaves
    // an existing file as it was.
    auto xml = toXml(value, error);
    if (!xml) return false;
    if (!FileManager::writeFileAtomically(path, *xml)) {
        if (error) *error = "property list: cannot write " + path;
        return false;
    }
    return true;
}

std::string PropertyList::formatDate(double secondsSince1970) {
    // Rounds down, not towards zero: -0.5 becomes -1, which is 1969-12-31T23:59:59Z.
    double whole = std::floor(secondsSince1970);
    // Infinity and NaN become 1970, and the clamp keeps the year within the four digits parseDate
    // reads; both also keep the cast to time_t in range.
    if (!std::isfinite(whole)) whole = 0.0;
    whole = std::clamp(whole, -62135596800.0, 253402300799.0);  // years 1 to 9999
    const std::time_t t = static_cast<std::time_t>(whole);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[80];  // room for any int in every field
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

std::optional<double> PropertyList::parseDate(std::string_view text) {
    int year, month, day, hour, minute, second;
    char tail = 0;
    const std::string copy(text);
    // The last %c matches only if something follows the date, which makes the count 7 and fails
    // the test for 6.
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%c", &year, &month, &day, &hour, &minute, &second, &tail) !=
        6) {
        return std::nullopt;
    }
    // The length of 20 forces two digits in every field, since %2d would also take one:
    // "2024-1-2T3:4:5Z" has only 15 characters. It also takes a sign, hence the tests for
    // negatives. Second 60 is allowed for leap seconds, and timegm carries it into the next
    // minute.
    if (copy.size() != 20 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60 || year < 1 || hour < 0 || minute < 0 || second < 0) {
        return std::nullopt;
    }
    std::tm tm{};
    // tm counts years from 1900 and months from 0.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC; mktime would apply the local time zone.
    return static_cast<double>(timegm(&tm));
}

}  // namespace qv
