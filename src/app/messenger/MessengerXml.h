#pragma once
// The XML of the open platform's user module, read and written with libxml2
// (kept out of this header). Replies are read defensively: text that is not
// well-formed UTF-8 XML, a document type declaration, nesting past libxml2's
// depth bound or a reply larger than kMaxXmlReplyLength gives no records.
#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::messenger_xml {

inline constexpr size_t kMaxXmlReplyLength = size_t{8} << 20;

// The fields found in one selected element: field name to the string value
// of the first matching child (its whole text content).
using Record = std::map<std::string, std::string>;

// The elements that the absolute path selects, in document order, each with
// those of the named fields it has.
std::vector<Record> selectRecords(std::string_view text, const char* path, std::initializer_list<const char*> fields);

// An element of a request document: its text, or its attributes, or its children.
struct Element {
    std::string name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Element> children;

    static Element leaf(std::string name, std::string text) {
        return Element{std::move(name), std::move(text), {}, {}};
    }
    static Element node(std::string name, std::vector<Element> children) {
        return Element{std::move(name), {}, {}, std::move(children)};
    }
};

// The request body: libxml2's dump of a version 1.0 document holding the
// root, without its declaration line, so it is a line feed, the root element
// on one line and a line feed.
std::string requestBody(const Element& root);

}  // namespace qv::messenger_xml
