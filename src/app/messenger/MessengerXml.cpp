/*
 * Reads and writes the XML exchanged with the user module, with libxml2 doing the parsing, the
 * XPath lookups and the dumping. Reading goes from text to a document, to the elements one path
 * selects, to one string map per element. Writing copies an Element tree into a new document and
 * returns its dump. Both directions run the library's start-up first, and smart pointers free the
 * document and the XPath objects whichever return is taken.
 */
#include "app/messenger/MessengerXml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <memory>

namespace qv::messenger_xml {

namespace {

void initialiseOnce() {
    // A function-local static is initialised once even when threads race to it, so xmlInitParser
    // runs a single time.
    static const bool done = [] {
        xmlInitParser();
        return true;
    }();
    (void)done;
}

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ContextFree {
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct ObjectFree {
    void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};

// libxml2 hands back an allocated copy of the text of the node and its descendants, which must be
// released with xmlFree once the bytes are copied out. A null result becomes an empty string.
std::string stringValue(xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    if (!content) return {};
    std::string value(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return value;
}

void addElement(xmlNode* parent, const Element& element) {
    xmlNode* node = nullptr;
    // Children or attributes win over text: an element with either is made without content and its
    // own text is dropped. A leaf with empty text still yields an element.
    if (!element.children.empty() || !element.attributes.empty()) {
        node = xmlNewChild(parent, nullptr, BAD_CAST element.name.c_str(), nullptr);
    } else {
        // Escapes the text.
        node = xmlNewTextChild(parent, nullptr, BAD_CAST element.name.c_str(), BAD_CAST element.text.c_str());
    }
    if (!node) return;
    for (const auto& [name, value] : element.attributes) {
        xmlNewProp(node, BAD_CAST name.c_str(), BAD_CAST value.c_str());
    }
    for (const auto& child : element.children) addElement(node, child);
}

}  // namespace

std::vector<Record> selectRecords(std::string_view text, const char* path, std::initializer_list<const char*> fields) {
    std::vector<Record> records;
    // The cap of 8388608 bytes also keeps the cast to int below in range.
    if (text.empty() || text.size() > kMaxXmlReplyLength) return records;
    initialiseOnce();
    // No network, no entity substitution, no huge-document relaxations;
    // whitespace-only text dropped, CDATA read as text.
    const int options =
        XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", options));
    if (!doc || doc->intSubset || doc->extSubset) return records;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root) return records;
    std::unique_ptr<xmlXPathContext, ContextFree> context(xmlXPathNewContext(doc.get()));
    if (!context) return records;
    context->node = root;
    std::unique_ptr<xmlXPathObject, ObjectFree> selected(xmlXPathEvalExpression(BAD_CAST path, context.get()));
    if (!selected || !selected->nodesetval) return records;
    xmlNodeSet* nodes = selected->nodesetval;
    for (int i = 0; i < nodes->nodeNr; ++i) {
        xmlNode* element = nodes->nodeTab[i];
        Record record;
        for (const char* field : fields) {
            std::unique_ptr<xmlXPathObject, ObjectFree> found(xmlXPathNodeEval(element, BAD_CAST field, context.get()));
            // A field that matches no node leaves its key out of the record, so callers can tell
            // an absent field from an empty one.
            if (!found || !found->nodesetval || found->nodesetval->nodeNr < 1) continue;
            record[field] = stringValue(found->nodesetval->nodeTab[0]);
        }
        // An element with none of the fields still adds an empty record, so records and selected
        // elements match one to one.
        records.push_back(std::move(record));
    }
    return records;
}

std::string requestBody(const Element& root) {
    initialiseOnce();
    std::unique_ptr<xmlDoc, DocFree> doc(xmlNewDoc(BAD_CAST "1.0"));
    if (!doc) return {};
    xmlNode* rootNode = xmlNewDocNode(doc.get(), nullptr, BAD_CAST root.name.c_str(), nullptr);
    if (!rootNode) return {};
    xmlDocSetRootElement(doc.get(), rootNode);
    for (const auto& [name, value] : root.attributes) {
        xmlNewProp(rootNode, BAD_CAST name.c_str(), BAD_CAST value.c_str());
    }
    if (root.children.empty() && root.attributes.empty() && !root.text.empty()) {
        xmlChar* escaped = xmlEncodeSpecialChars(doc.get(), BAD_CAST root.text.c_str());
        xmlNodeAddContent(rootNode, escaped);
        xmlFree(escaped);
    }
    for (const auto& child : root.children) addElement(rootNode, child);
    xmlChar* dumped = nullptr;
    int length = 0;
    xmlDocDumpMemory(doc.get(), &dumped, &length);
    if (!dumped) return {};
    std::string text(reinterpret_cast<const char*>(dumped), static_cast<size_t>(length));
    xmlFree(dumped);
    // The declaration line, without the line feed that follows it.
    static constexpr std::string_view kDeclaration = "<?xml version=\"1.0\"?>";
    // Only an exact match at the start is cut; a dump that began otherwise would be returned
    // whole.
    if (text.compare(0, kDeclaration.size(), kDeclaration) == 0) text.erase(0, kDeclaration.size());
    return text;
}

}  // namespace qv::messenger_xml
