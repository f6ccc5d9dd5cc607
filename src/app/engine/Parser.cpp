/*
 * Turns the XML text of an effect into a scene: tables of objects, shaders, programs and filters,
 * with the graphics resources they use. parse() first scans the raw text with xmlFormError, then
 * lets rapidxml build its tree, which writes into the text, and then has an EffectReader walk that
 * tree. The reader takes scene, engine and loops in that order, because each step looks things up
 * in tables the step before has filled. A broken rule throws a Rejection, which parse() turns into
 * an error text; the scene and the texture lists are handed on only when the whole read succeeded.
 * Two free functions reuse the file reading and the scan without any graphics, to check a file or
 * to collect its shader sources.
 */
#include "app/engine/Parser.h"

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <new>
#include <sstream>
#include <string_view>
#include <utility>

#include "app/engine/EffectGraphics.h"
#include "app/engine/Expression.h"
#include "app/engine/ProgressCurve.h"
#include "app/engine/Scene.h"

namespace qv {

namespace {

using Node = rapidxml::xml_node<char>;

// Limits that keep a hostile file from exhausting memory, time or the stack.
constexpr int32_t kMaxSlots = 65536;       // any table an element declares
constexpr int32_t kMaxVertices = 65536;    // 16-bit indices
constexpr int32_t kMaxTextureSide = 8192;  // rendered textures
constexpr int kMaxNesting = 256;           // element depth the XML reader recurses into
// What one file may cost to read. Loops stamp out an object per instance and
// evaluate the object's text again for each, so a small file can ask for a
// great deal; the bounds follow what the engine can draw. Measured with
// bench/engine_frame_bench (particle objects of two passes, a fifth of them
// active; software GL, sanitizer build, a busy shared machine): a frame of
// 6,000 objects takes about 30 ms of CPU (reading them 0.15 s), 16,384 about
// 95 ms (reading 0.7 s), 20,000 about 150 ms. A file may therefore stamp out
// at most 16,384 objects, and evaluate expression characters and make table
// entries for at most 16 Mi units (1 KiB of text for each of those objects,
// 2.7 KiB for each of 6,000), or 32 per byte of a larger file: a hostile
// file is refused within seconds.
constexpr int64_t kMaxObjects = 16384;
constexpr int64_t kMinWorkBudget = int64_t{1} << 24;
// The per-byte rate overtakes the fixed minimum at 512 KiB, since 524,288 * 32 is 2^24. At the
// largest file size, 64 MiB, the budget is 2^31, one more than an int32_t holds, so the sums stay
// in int64_t.
constexpr int64_t kWorkPerByte = 32;
constexpr std::streamoff kMaxFileSize = 64 << 20;

// A rule of the format broken; caught in parse().
struct Rejection {
    std::string message;
};

// Being noreturn lets functions with a result, such as keyword(), end in a call to it without a
// return statement.
[[noreturn]] void reject(std::string message) { throw Rejection{std::move(message)}; }

bool isXmlSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
// The terminating zero is no name character, so loops over names stop at the end of the text
// without a length check.
bool isNameChar(char c) { return c != '\0' && !isXmlSpace(c) && c != '/' && c != '>' && c != '?'; }
bool isAttributeNameChar(char c) { return isNameChar(c) && c != '<' && c != '=' && c != '!'; }

// Answers null when `end` does not occur. The scan in xmlFormError tests its pointer for null, so
// an unterminated comment or CDATA section simply ends the scan.
const char* skipPast(const char* p, const char* end) {
    const char* found = std::strstr(p, end);
    return found ? found + std::strlen(end) : nullptr;
}

int lineAt(const char* text, const char* at) { return 1 + static_cast<int>(std::count(text, at, '\n')); }

// The gaps between the ranges leave out the surrogates D800 to DFFF and the values FFFE and FFFF,
// so a reference such as &#xD800; is refused although it has digits and a semicolon.
bool isXmlChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The reference that starts at `p` (an '&'): one of the five named ones or a
// character reference to a character XML allows. Moves `p` past it; on
// failure leaves `p` and says what is wrong.
bool skipReference(const char*& p, std::string& problem) {
    const char* q = p + 1;
    if (*q == '#') {
        ++q;
        const bool hex = *q == 'x';
        if (hex) ++q;
        uint32_t code = 0;
        int digits = 0;
        for (;; ++q, ++digits) {
            int d;
            if (*q >= '0' && *q <= '9') d = *q - '0';
            else if (hex && *q >= 'a' && *q <= 'f') d = *q - 'a' + 10;
            else if (hex && *q >= 'A' && *q <= 'F') d = *q - 'A' + 10;
            else break;
            // Capping at 0x110000, one past the last character, keeps a long run of digits from
            // wrapping round to an allowed value. The cap times 16 plus 15 still fits 32 bits, and
            // once there the code can drop back only through a product of zero, which cannot
            // happen. For "&#65;" the code goes 6, then 65.
            code = std::min<uint32_t>(code * (hex ? 16 : 10) + static_cast<uint32_t>(d), 0x110000);
        }
        if (digits == 0 || *q != ';' || !isXmlChar(code)) {
            problem = "a character reference to no allowed character";
            return false;
        }
        p = q + 1;
        return true;
    }
    // The semicolon is part of each name compared, so "&lt" without one does not match and falls
    // through to the diagnosis below.
    for (const std::string_view name : {"lt;", "gt;", "amp;", "quot;", "apos;"}) {
        if (std::strncmp(q, name.data(), name.size()) == 0) {
            p = q + name.size();
            return true;
        }
    }
    // Looks for the end of a name only to word the message: "&nbsp;" is reported as an undefined
    // entity, while "& " and "&;" are reported as a bare '&'. The search gives up after 64
    // characters, which also bounds the length of the message.
    const char* e = q;
    while (*e && *e != ';' && *e != '<' && *e != '&' && !isXmlSpace(*e) && e - q < 64) ++e;
    if (*e == ';' && e > q) problem = "the undefined entity &" + std::string(q, e) + ";";
    else problem = "a bare '&'";
    return false;
}

// Past the rest of a document type declaration from p (after "<!DOCTYPE "),
// its internal subset in brackets included.
const char* skipDoctype(const char* p) {
    // A '>' ends the declaration only outside brackets. The inner loop eats the whole internal
    // subset, so the '>' of an <!ELEMENT ...> in there does not end the skip early. If the text
    // runs out first, p stays on the terminating zero and the caller's loop ends.
    while (*p && *p != '>') {
        if (*p == '[') {
            int brackets = 1;
            ++p;
            while (brackets > 0 && *p) {
                if (*p == '[') ++brackets;
                if (*p == ']') --brackets;
                ++p;
            }
        } else {
            ++p;
        }
    }
    if (*p) ++p;
    return p;
}

// Malformed and Problem lead to different ends: on Malformed the caller stops scanning and leaves
// the refusal to rapidxml, on Problem it reports the message itself, with the line number of p.
enum class Attributes { Read, Malformed, Problem };

// Skips the attributes of a start tag from p, leaving p past them. A tag
// that is not well formed answers Malformed; a problem inside a value
// answers Problem, with p where it lies and what it is in `problem`.
Attributes skipAttributes(const char*& p, std::string& problem) {
    // Expects p on the first character after the blanks that follow the element name. A tag
    // without attributes skips the loop and answers Read with p unmoved, on its '>' or '/'.
    while (isAttributeNameChar(*p)) {
        while (isAttributeNameChar(*p)) ++p;
        while (isXmlSpace(*p)) ++p;
        if (*p != '=') return Attributes::Malformed;
        ++p;
        while (isXmlSpace(*p)) ++p;
        const char quote = *p;
        if (quote != '"' && quote != '\'') return Attributes::Malformed;
        ++p;
        // Only the quote character that opened the value closes it, so the other kind may stand
        // inside. The '&' branch moves p past a whole reference at once.
        while (*p && *p != quote) {
            if (*p == '<') {
                problem = "a '<' inside an attribute value";
                return Attributes::Problem;
            }
            if (*p == '&') {
                if (!skipReference(p, problem)) return Attributes::Problem;
            } else {
                ++p;
            }
        }
        if (!*p) return Attributes::Malformed;
        ++p;
        while (isXmlSpace(*p)) ++p;
    }
    return Attributes::Read;
}

// What the XML reader lets through although XML forbids it: a zero byte, a
// closing tag that names another element, an '&' that starts no reference
// of the format (a bare one or an undefined entity), a '<' inside an
// attribute value, a second root element or text beside the root; and
// elements nested deeper than the reader may recurse. Answers why the text is
// refused, or nothing. Where the text breaks the reader's own grammar the scan
// stops, and the reader refuses the file at that point.
std::string xmlFormError(const std::string& text) {
    // This has to come first: everything below works on a zero-terminated string and would stop at
    // an embedded zero, leaving the text behind it unchecked.
    if (const void* zero = std::memchr(text.data(), 0, text.size()))
        return "the effect file is not well-formed XML: a zero byte at offset " +
               std::to_string(static_cast<const char*>(zero) - text.data());
    const char* const begin = text.c_str();
    const char* p = begin;
    auto notWellFormed = [&](const char* at, const std::string& what) {
        return "the effect file is not well-formed XML: " + what + " at line " + std::to_string(lineAt(begin, at));
    };
    // Skips a UTF-8 byte order mark, which would otherwise count as text outside the root element.
    // The tests run left to right and stop at the first mismatch, so a text shorter than three
    // bytes is not read past its terminator.
    if (static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
        static_cast<unsigned char>(p[2]) == 0xBF)
        p += 3;
    // The views point into `text`, which must stay unchanged while the scan runs; no names are
    // copied until a message needs them.
    std::vector<std::string_view> open;  // the elements enclosing p
    bool rootSeen = false;
    std::string problem;
    while (p && *p) {
        if (*p != '<') {
            if (open.empty()) {
                if (!isXmlSpace(*p)) return notWellFormed(p, "text outside the root element");
                ++p;
            } else if (*p == '&') {
                if (!skipReference(p, problem)) return notWellFormed(p, problem);
            } else {
                ++p;
            }
            continue;
        }
        const char* tag = p++;
        if (*p == '/') {
            if (open.empty()) break;
            ++p;
            const char* name = p;
            while (isNameChar(*p)) ++p;
            const std::string_view closing(name, static_cast<size_t>(p - name));
            while (isXmlSpace(*p)) ++p;
            if (*p != '>') break;
            // A closing tag must match the innermost open element byte for byte: for "<a><b></a>"
            // the stack top is b, and the message says that </a> does not close <b>.
            if (closing != open.back())
                return notWellFormed(
                    tag, "</" + std::string(closing) + "> does not close <" + std::string(open.back()) + ">");
            ++p;
            open.pop_back();
        } else if (*p == '?') {
            p = skipPast(p + 1, "?>");
        } else if (*p == '!') {
            // p is on the '!', so p + 3 is the first character after "<!--" and p + 8 the first
            // after "<![CDATA[". Starting there keeps the opening dashes from counting as the
            // closing ones: "<!-->" is an unfinished comment.
            if (p[1] == '-' && p[2] == '-') {
                p = skipPast(p + 3, "-->");
            } else if (std::strncmp(p + 1, "[CDATA[", 7) == 0) {
                if (open.empty()) return notWellFormed(tag, "text outside the root element");
                p = skipPast(p + 8, "]]>");
            } else if (std::strncmp(p + 1, "DOCTYPE", 7) == 0 && isXmlSpace(p[8])) {
                p = skipDoctype(p + 9);
            } else {
                p = skipPast(p + 1, ">");
            }
        } else {
            const char* name = p;
            while (isNameChar(*p)) ++p;
            if (p == name) break;
            const std::string_view element(name, static_cast<size_t>(p - name));
            // rootSeen is set for both forms of tag, so "<a/><b/>" is caught here as well as
            // "<a></a><b></b>". Without the test on `open`, ordinary child elements would be taken
            // for second roots.
            if (open.empty() && rootSeen)
                return notWellFormed(tag, "a second root element <" + std::string(element) + ">");
            while (isXmlSpace(*p)) ++p;
            const Attributes attributes = skipAttributes(p, problem);
            if (attributes == Attributes::Problem) return notWellFormed(p, problem);
            if (attributes == Attributes::Malformed) break;
            if (*p == '>') {
                ++p;
                open.push_back(element);
                // Checked after the push, so 256 open elements pass and the 257th is refused. An
                // empty-element tag is not pushed and does not count. The check has to precede the
                // rapidxml parse, which recurses once per level.
                if (open.size() > static_cast<size_t>(kMaxNesting))
                    return "the effect file nests its elements too deeply";
            } else if (p[0] == '/' && p[1] == '>') {
                p += 2;
            } else {
                break;
            }
            rootSeen = true;
        }
    }
    // Also reached when the scan broke off or when elements are still open at the end of the text;
    // an empty answer therefore means that nothing was found here, and the rapidxml parse must
    // still follow.
    return {};
}

// integer: leading blanks, an optional sign, digits up to the first other
// character; no digits reads as 0. Saturates at the 32-bit range.
int32_t readInteger(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    int64_t value = 0;
    while (*s >= '0' && *s <= '9') {
        value = value * 10 + (*s++ - '0');
        // Holding the value at 2147483648 keeps the next multiplication far inside 64 bits however
        // many digits follow. That bound is the magnitude of INT32_MIN, so "-2147483648" comes out
        // exact, while the same digits without a sign are clamped to 2147483647 below.
        if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
    }
    if (negative) value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// real: the same with a fraction and an exponent; decimal text only.
float readReal(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    const char* begin = s;
    int digits = 0;
    // Needed only when from_chars reports a number out of range, because it uses one error code
    // for too large and too small. "1e400" gives 1 + 400 = 401, so infinity; "0.001e-400" gives -2
    // - 400 = -402, so zero.
    int magnitude = 0;  // decimal exponent of the leading digit, roughly
    bool seenNonZero = false;
    while (*s >= '0' && *s <= '9') {
        if (*s != '0') seenNonZero = true;
        if (seenNonZero) ++magnitude;
        ++s;
        ++digits;
    }
    if (*s == '.') {
        ++s;
        while (*s >= '0' && *s <= '9') {
            if (!seenNonZero && *s != '0') seenNonZero = true;
            else if (!seenNonZero) --magnitude;
            ++s;
            ++digits;
        }
    }
    // Requiring a digit here also keeps words such as "inf" and "nan", which from_chars accepts,
    // from being read as numbers; they yield 0.
    if (digits == 0) return 0;
    if (*s == 'e' || *s == 'E') {
        const char* e = s + 1;
        bool negativeExponent = false;
        if (*e == '+' || *e == '-') negativeExponent = *e++ == '-';
        // The exponent is taken in only when it has digits. For "2em" s stays on the 'e' and the
        // result is 2.
        if (*e >= '0' && *e <= '9') {
            int64_t exponent = 0;
            while (*e >= '0' && *e <= '9') {
                // The cap keeps a long exponent from overflowing, and 100000 is still far outside
                // the range of a double.
                exponent = std::min<int64_t>(exponent * 10 + (*e++ - '0'), 100000);
            }
            magnitude += static_cast<int>(negativeExponent ? -exponent : exponent);
            s = e;
        }
    }
    double value = 0;
    // Parses from behind the sign, since from_chars does not accept a leading '+'; the sign is
    // applied afterwards. It sees just the span scanned above, up to s.
    const auto [end, ec] = std::from_chars(begin, s, value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        value = magnitude > 0 ? HUGE_VAL : 0.0;
    } else if (ec != std::errc()) {
        value = 0;
    }
    if (negative) value = -value;
    // Converting a double beyond the range of float is undefined in C++, so such values are turned
    // into infinities by hand: "1e39" is a valid double but gives INFINITY here.
    if (value > FLT_MAX) return INFINITY;
    if (value < -FLT_MAX) return -INFINITY;
    return static_cast<float>(value);
}

// Builds one scene from one XML tree and is then done. Each rule it finds broken leaves through
// reject(), so the members may hold a half-built scene; the caller may take scene_, lists_ and the
// three flags only after read() has returned normally.
class EffectReader {
public:
    // `graphics` is what the reader itself calls; `owner` is the shared pointer that it stores in
    // the engine, in the objects and in the filters it makes. parse() passes the same object for
    // both.
    EffectReader(EffectGraphics& graphics, std::shared_ptr<EffectGraphics> owner, std::string prefix, size_t fileSize)
        : g_(graphics),
          owner_(std::move(owner)),
          prefix_(std::move(prefix)),
          budget_(std::max(kMinWorkBudget, static_cast<int64_t>(fileSize) * kWorkPerByte)) {}

    void read(Node* root);

    std::unique_ptr<scene> scene_;
    EffectTextureLists lists_;
    bool ortho_ = false, blend_ = false, depth_ = false;

private:
    struct Rendered {
        int32_t width, height;
    };

    EffectGraphics& g_;
    std::shared_ptr<EffectGraphics> owner_;
    // The folder that the texture names are relative to; effectPath() adds the slash when it is
    // missing.
    std::string prefix_;
    int64_t budget_;
    int64_t work_ = 0;
    int64_t objects_ = 0;  // object instances stamped out, slots refilled included
    // Grows in step with lists_.textures, one entry per rendered texture, so that an output_index
    // checked against one is valid for the other.
    std::vector<Rendered> renderedSizes_;
    // Marks the program slots that a <program> element has filled. A slot can lie inside the table
    // and still be empty, which readFilter() must refuse.
    std::vector<bool> programDefined_;

    // Charges at least 1, so items that consume no text still cost something and a huge item count
    // over a short text runs into the budget instead of looping on.
    void spend(int64_t amount) {
        work_ += std::max<int64_t>(amount, 1);
        if (work_ > budget_) reject("the effect is too large to read");
    }

    static std::string where(const Node* node) { return "<" + std::string(node->name(), node->name_size()) + ">"; }

    // The pointer leads into the text of the document and is zero-terminated by rapidxml, so it
    // holds as long as the document and its text do. Use attribute() also where just the presence
    // matters, as readObject() does.
    static const char* attribute(const Node* node, const char* name) {
        const auto* a = node->first_attribute(name);
        if (!a) reject(where(node) + " lacks the attribute \"" + name + "\"");
        return a->value();
    }

    static int32_t integer(const Node* node, const char* name) { return readInteger(attribute(node, name)); }

    static float real(const Node* node, const char* name) { return readReal(attribute(node, name)); }

    // A count of table entries: 0 to kMaxSlots.
    int32_t count(const Node* node, const char* name) {
        // The range check and the charge both come before the caller sizes a table with the
        // result, so an oversized count is refused before it costs memory.
        const int32_t n = integer(node, name);
        if (n < 0 || n > kMaxSlots)
            reject(where(node) + " attribute \"" + name + "\" is out of range: " + std::to_string(n));
        spend(n);
        return n;
    }

    // A slot number inside a table of `size` entries.
    static int32_t slot(const Node* node, const char* name, int32_t size) {
        const int32_t n = integer(node, name);
        if (n < 0 || n >= size)
            reject(where(node) + " attribute \"" + name + "\" is outside its table: " + std::to_string(n) + " of " +
                   std::to_string(size));
        return n;
    }

    // The answer is the position of the value in `words`, so the order of the list at each call
    // carries the meaning; reordering it changes what the callers select. The comparison is exact,
    // case included.
    static int keyword(const Node* node, const char* name, std::initializer_list<const char*> words) {
        const char* value = attribute(node, name);
        int index = 0;
        for (const char* w : words) {
            if (std::strcmp(value, w) == 0) return index;
            ++index;
        }
        reject(where(node) + " attribute \"" + name + "\" has an unknown value \"" + value + "\"");
    }

    // One expression of `text` from `position`; on error the file is
    // rejected, naming the element, the attribute (or its text) and the item.
    float evaluate(std::string_view text, size_t& position, bool& done, const Node* node, const char* name,
                   size_t item) {
        // `position` goes in as the start of the item and comes out behind it, so repeated calls
        // walk through a list, and the characters consumed are what the item costs. `item` counts
        // from 0 and is used for the message alone.
        const size_t before = position;
        std::optional<float> value = value_expression(text, &position, &done);
        if (!value) {
            reject(where(node) + (name ? std::string(" attribute \"") + name + "\"" : std::string(" text")) +
                   ", item " + std::to_string(item) + ": bad expression (" + std::string(last_expression_error()) +
                   ")");
        }
        spend(static_cast<int64_t>(position - before));
        return *value;
    }

    // Reads the first expression of the attribute and ignores `done`, so whatever follows that
    // expression is not looked at.
    float expression(const Node* node, const char* name) {
        size_t position = 0;
        bool done = false;
        return evaluate(attribute(node, name), position, done, node, name, 0);
    }

    // `n` expressions of the element's text, from its start.
    std::vector<float> expressions(const Node* node, size_t n) {
        std::vector<float> values;
        // `n` comes from the file, so the reservation is capped: the vector grows beyond 4,096
        // values only as items have really been evaluated and charged. A large claimed count alone
        // reserves little.
        values.reserve(std::min<size_t>(n, 4096));
        const std::string_view text(node->value());
        size_t position = 0;
        bool done = false;
        for (size_t i = 0; i < n; ++i) values.push_back(evaluate(text, position, done, node, nullptr, i));
        return values;
    }

    static Node* child(Node* node, const char* name) {
        Node* c = node->first_node(name);
        if (!c) reject(where(node) + " lacks its <" + name + "> element");
        return c;
    }

    // Names are checked part by part between slashes. An empty name, a leading '/' and a part that
    // is exactly ".." are refused, so "img/../a.png" fails although it would end up inside the
    // folder, while "a..b.png" passes. With the prefix "fx", "img/a.png" becomes "fx/img/a.png".
    std::string effectPath(const Node* texture) {
        const std::string name = attribute(texture, "name");
        std::string_view rest = name;
        bool escapes = name.empty() || name.front() == '/';
        while (!escapes && !rest.empty()) {
            const size_t slash = rest.find('/');
            const std::string_view part = rest.substr(0, slash);
            if (part == "..") escapes = true;
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        }
        if (escapes) reject("<texture> name \"" + name + "\" does not name a file inside the effect's folder");
        if (prefix_.empty()) return name;
        return prefix_.back() == '/' ? prefix_ + name : prefix_ + "/" + name;
    }

    void readScene(Node* sceneNode);
    void readEngine(Node* engineNode);
    void readLoop(Node* loop);
    void readObject(Node* objectNode, int32_t instances, const std::vector<int32_t>& sequence);
    std::unique_ptr<filter> readFilter(Node* filterNode, const animated_object& object);
    std::unique_ptr<matrix_action> readMatrix(Node* matrixNode);
};

void EffectReader::read(Node* root) {
    // keyword() answers 1 for the second word of the list, so the words standing for on come
    // second.
    ortho_ = keyword(root, "ortho", {"false", "true"}) == 1;
    blend_ = keyword(root, "blend", {"disabled", "enabled"}) == 1;
    depth_ = keyword(root, "depth", {"disabled", "enabled"}) == 1;

    Node* sceneNode = root->first_node("scene");
    if (!sceneNode) reject("the effect has no <scene> element");
    // Each <scene> element makes a new scene_, so the object slots of the last one count, while
    // the textures of all of them gather in lists_. The two flags are set after the loop for that
    // reason; set earlier they would be lost with the replaced scene.
    for (; sceneNode; sceneNode = sceneNode->next_sibling("scene")) readScene(sceneNode);
    scene_->blend = blend_;
    scene_->depth = depth_;

    Node* engineNode = root->first_node("engine");
    if (!engineNode) reject("the effect has no <engine> element");
    readEngine(engineNode);

    for (Node* loop = root->first_node("loop"); loop; loop = loop->next_sibling("loop")) readLoop(loop);

    // This check waits until all loops are read, because one loop may fill slots that another
    // leaves empty. It guarantees that a scene handed out has no null object, filter or action in
    // its tables.
    for (size_t i = 0; i < scene_->slots.size(); ++i) {
        const auto& object = scene_->slots[i];
        if (!object) reject("scene slot " + std::to_string(i) + " is not filled by any <object>");
        for (size_t f = 0; f < object->filters.size(); ++f)
            if (!object->filters[f])
                reject("filter slot " + std::to_string(f) + " of the object in scene slot " + std::to_string(i) +
                       " is not filled");
        for (size_t a = 0; a < object->actions.size(); ++a)
            if (!object->actions[a])
                reject("action slot " + std::to_string(a) + " of the object in scene slot " + std::to_string(i) +
                       " is not filled");
    }
}

void EffectReader::readScene(Node* sceneNode) {
    scene_ = scene_alloc(count(sceneNode, "objects"));
    for (Node* t = sceneNode->first_node("texture"); t; t = t->next_sibling("texture")) {
        spend(1);
        // The case numbers are positions in the word list. An image is loaded at once, a video is
        // only noted by its path, and a rendered texture is created with the size given.
        switch (keyword(t, "type", {"accessory", "accessory_video", "rendered"})) {
            case 0: lists_.aimages.push_back(g_.loadImage(effectPath(t))); break;
            case 1: lists_.avideos.push_back(effectPath(t)); break;
            case 2: {
                const int32_t width = integer(t, "width");
                const int32_t height = integer(t, "height");
                if (width < 0 || height < 0 || width > kMaxTextureSide || height > kMaxTextureSide)
                    reject("<texture> of type \"rendered\" has an unusable size " + std::to_string(width) + " by " +
                           std::to_string(height));
                // These two pushes belong together: readFilter() uses one index for both the
                // texture and its size.
                lists_.textures.push_back(g_.makeTexture(width, height));
                renderedSizes_.push_back({width, height});
                break;
            }
        }
    }
}

void EffectReader::readEngine(Node* engineNode) {
    auto e = engine_alloc(count(engineNode, "shaders"), count(engineNode, "programs"));
    e->graphics = owner_;
    const auto shaderCount = static_cast<int32_t>(e->shaders.size());
    const auto programCount = static_cast<int32_t>(e->programs.size());
    programDefined_.assign(static_cast<size_t>(programCount), false);
    scene_->engine = std::move(e);
    engine& eng = *scene_->engine;

    // The source each shader slot holds last, for what the programs read.
    std::vector<const char*> sources(static_cast<size_t>(shaderCount), nullptr);
    for (Node* s = engineNode->first_node("shader"); s; s = s->next_sibling("shader")) {
        const int32_t order = slot(s, "order", shaderCount);
        const ShaderType type =
            keyword(s, "type", {"vertex", "fragment"}) == 0 ? ShaderType::Vertex : ShaderType::Fragment;
        // Charged before compiling, so a long source counts against the budget before the graphics
        // code sees it.
        spend(static_cast<int64_t>(s->value_size()));
        engine_compile_shader(eng, order, type, s->value());
        // Keeps a pointer into the document, not a copy, which is enough because the programs are
        // read before this function returns. A second shader with the same order replaces the
        // first.
        sources[static_cast<size_t>(order)] = s->value();
    }

    // Programs are read in a second pass, so a <program> may stand before its <shader> elements in
    // the file.
    for (Node* p = engineNode->first_node("program"); p; p = p->next_sibling("program")) {
        const int32_t order = slot(p, "order", programCount);
        const int32_t vertex = slot(p, "vertex", shaderCount);
        const int32_t fragment = slot(p, "fragment", shaderCount);
        const int32_t samplers = count(p, "samplers");
        const int32_t uniforms = count(p, "uniforms");
        engine_compile_program(eng, order, vertex, fragment);
        program_entry& slotEntry = eng.programs[order];
        programDefined_[order] = true;
        // Locations never looked up stay -1, which GL ignores.
        slotEntry.sampler_locations.assign(static_cast<size_t>(samplers), -1);
        slotEntry.uniform_locations.assign(static_cast<size_t>(uniforms), -1);
        slotEntry.uniform_values.assign(static_cast<size_t>(uniforms), 0.0f);
        std::vector<std::string> samplerNames(static_cast<size_t>(samplers));
        for (Node* s = p->first_node("sampler"); s; s = s->next_sibling("sampler")) {
            const int32_t k = slot(s, "order", samplers);
            slotEntry.sampler_locations[k] = g_.uniformLocation(slotEntry.program, attribute(s, "name"));
            // A sampler slot that no element names keeps an empty name here and the location -1
            // above.
            samplerNames[static_cast<size_t>(k)] = attribute(s, "name");
        }
        slotEntry.sampler_reads_at_texcoord = shader_reads_at_texcoord(
            sources[static_cast<size_t>(vertex)], sources[static_cast<size_t>(fragment)], samplerNames);
        for (Node* u = p->first_node("uniform"); u; u = u->next_sibling("uniform")) {
            const int32_t k = slot(u, "order", uniforms);
            slotEntry.uniform_locations[k] = g_.uniformLocation(slotEntry.program, attribute(u, "name"));
        }
        g_.resetProgramInputs(slotEntry);
    }
}

void EffectReader::readLoop(Node* loop) {
    const int32_t instances = integer(loop, "count");
    const std::string_view sequenceText(attribute(loop, "sequence"));
    std::vector<int32_t> sequence;
    size_t position = 0;
    bool done = false;
    // At least one item is evaluated before `done` can end the loop, so a count of 0 or less is
    // refused on the first pass; the signed 64-bit comparison makes negative counts work too. The
    // items are evaluated once per loop element, before readObject() sets the variables of an
    // instance. Fewer items than the count are allowed.
    while (!done) {
        if (static_cast<int64_t>(sequence.size()) >= instances)
            reject("<loop> \"sequence\" holds more items than its count " + std::to_string(instances) +
                   " (or does not end with the ';' of its last item)");
        sequence.push_back(
            truncate_to_int32(evaluate(sequenceText, position, done, loop, "sequence", sequence.size())));
    }
    for (Node* object = loop->first_node("object"); object; object = object->next_sibling("object"))
        readObject(object, instances, sequence);
}

void EffectReader::readObject(Node* objectNode, int32_t instances, const std::vector<int32_t>& sequence) {
    const int32_t vertices = integer(objectNode, "vertex");
    if (vertices < 1 || vertices > kMaxVertices)
        reject("<object> attribute \"vertex\" must be 1 to 65536: " + std::to_string(vertices));
    const int32_t filters = count(objectNode, "filters");
    const int32_t actions = count(objectNode, "actions");
    if (integer(objectNode, "childs") != 0) reject("<object> attribute \"childs\" must be 0");
    const float width = real(objectNode, "width");
    const float height = real(objectNode, "height");
    // These three calls test only that the attributes exist. Their values are expressions that can
    // differ per instance and are evaluated in the loop below.
    attribute(objectNode, "range_loc");
    attribute(objectNode, "range_length");
    attribute(objectNode, "order");
    Node* vertexNode = child(objectNode, "vertex");

    std::vector<uint16_t> indices(static_cast<size_t>(vertices));
    // The indices simply count up and are the same for all instances. With the largest allowed
    // count, 65536, the last index is 65535, the highest that 16 bits hold.
    for (int32_t i = 0; i < vertices; ++i) indices[i] = static_cast<uint16_t>(i);

    for (int32_t n = 0; n < instances; ++n) {
        // The counter belongs to the reader and not to this call, so the limit covers all loops of
        // the file together.
        if (++objects_ > kMaxObjects)
            reject("the effect is too large to read: it stamps out more than " + std::to_string(kMaxObjects) +
                   " objects");
        // Must precede every expression of this instance, those of its filters and matrices
        // included, since they all read the variables set here: 'l' is the instance number from 0,
        // 'q' its sequence item, or 0 when the sequence is shorter. With the sequence 4, 5 and a
        // count of 3, the instances see q as 4, 5 and 0.
        setup_variable('l', n);
        setup_variable('q', n < static_cast<int32_t>(sequence.size()) ? sequence[n] : 0);
        // The filter and action tables are allocated anew for each instance, whereas count() has
        // charged for them just once, so the cost is added here per instance.
        spend(16 + filters + actions);
        const int64_t start = truncate_to_int32(expression(objectNode, "range_loc"));
        const int64_t end = truncate_to_int32(expression(objectNode, "range_length"));
        auto object = animated_object_alloc(vertices, filters, actions, 0, start, end, width, height);
        object->graphics = owner_;
        const int32_t order = truncate_to_int32(expression(objectNode, "order"));
        if (order < 0 || static_cast<size_t>(order) >= scene_->slots.size())
            reject("<object> attribute \"order\" gives scene slot " + std::to_string(order) + " of " +
                   std::to_string(scene_->slots.size()));

        // Six values per vertex: four vertices read 24 items from the text of the <vertex>
        // element, evaluated again for each instance.
        const std::vector<float> data = expressions(vertexNode, static_cast<size_t>(vertices) * 6);
        const MeshBuffers mesh = g_.createMesh(indices, data);
        object->index_buffer = mesh.index_buffer;
        object->vertex_buffer = mesh.vertex_buffer;
        object->vertices = data;

        // The filters come after the mesh, because readFilter() ties its vertex array to the
        // vertex buffer of the object and may take its size from the object.
        for (Node* f = objectNode->first_node("filter"); f; f = f->next_sibling("filter")) {
            const int32_t k = slot(f, "order", filters);
            animated_object_add_filter(*object, k, readFilter(f, *object));
        }
        for (Node* m = objectNode->first_node("matrix"); m; m = m->next_sibling("matrix")) {
            const int32_t k = slot(m, "order", actions);
            animated_object_add_matrix_action(*object, readMatrix(m), k);
        }
        // The scene takes over the object last, when it is complete; `order` was checked against
        // the slot table above.
        scene_add_object(*scene_, order, std::move(object));
    }
}

std::unique_ptr<filter> EffectReader::readFilter(Node* filterNode, const animated_object& object) {
    const int32_t program = integer(filterNode, "program_index");
    // Checks the range first and then whether the slot was really filled, because the table has as
    // many entries as the engine declared, not as many as there are <program> elements.
    if (program < 0 || static_cast<size_t>(program) >= programDefined_.size() || !programDefined_[program])
        reject("<filter> attribute \"program_index\" names no program of the effect: " + std::to_string(program));
    const program_entry& entry = scene_->engine->programs[program];
    const int32_t drawMode =
        keyword(filterNode, "draw_mode", {"triangle_fan", "line_loop"}) == 0 ? kDrawModeTriangleFan : kDrawModeLineLoop;
    const int32_t inputs = count(filterNode, "inputs");
    const int32_t interpolates = count(filterNode, "interpolates");
    const int32_t uniforms = count(filterNode, "uniforms");
    // Keeping the filter's count within the program's table also covers the interpolations below:
    // their uniform_index must be under `uniforms`, hence it is a valid index into the program's
    // uniforms too.
    if (static_cast<size_t>(uniforms) > entry.uniform_locations.size())
        reject("<filter> sets " + std::to_string(uniforms) + " uniforms but its program has " +
               std::to_string(entry.uniform_locations.size()));
    const char* outputText = attribute(filterNode, "output_index");
    int32_t output = -1;
    // An empty output_index is allowed and leaves -1, meaning no rendered texture as the target; a
    // number must name a texture that readScene() has already made.
    if (*outputText != '\0') {
        output = readInteger(outputText);
        if (output < 0 || static_cast<size_t>(output) >= lists_.textures.size())
            reject("<filter> attribute \"output_index\" names no rendered texture: " + std::to_string(output));
    }

    auto f = filter_alloc(program, drawMode, inputs, interpolates, uniforms, output);
    f->graphics = owner_;
    // Without an output texture the filter takes the size of its object; with one it takes the
    // size of the texture and gets a framebuffer and depth buffer made for it.
    if (output == -1) {
        f->width = truncate_to_int32(object.width);
        f->height = truncate_to_int32(object.height);
    } else {
        f->width = renderedSizes_[output].width;
        f->height = renderedSizes_[output].height;
        const OffscreenTarget target = g_.createOffscreenTarget(lists_.textures[output], f->width, f->height);
        f->framebuffer = target.framebuffer;
        f->depth_renderbuffer = target.depth_renderbuffer;
    }
    f->vertex_array = g_.createVertexArray(object.vertex_buffer, entry);

    for (Node* in = filterNode->first_node("input"); in; in = in->next_sibling("input")) {
        const int32_t k = slot(in, "order", inputs);
        const int32_t index = truncate_to_int32(expression(in, "index"));
        // The position in this list is passed on as the type, from 0 for "accessory" to 7 for
        // "watermark", so the order must match what the consumer of the filter inputs expects.
        const int32_t type = keyword(in, "type",
                                     {"accessory", "accessory_luma", "accessory_chroma", "user", "user_luma",
                                      "user_chroma", "rendered", "watermark"});
        filter_add_input(*f, k, index, type);
    }
    for (Node* it = filterNode->first_node("interpolate"); it; it = it->next_sibling("interpolate")) {
        const int32_t k = slot(it, "order", interpolates);
        const int32_t uniform = slot(it, "uniform_index", uniforms);
        const int32_t curve = keyword(it, "curve", {"linear", "bezier"}) == 0 ? kCurveLinear : kCurveBezier;
        const float param = real(it, "param");
        const float from = real(it, "from");
        const float to = real(it, "to");
        const int64_t start = truncate_to_int32(expression(it, "start"));
        const int64_t end = truncate_to_int32(expression(it, "end"));
        uniform_action action;
        if (!uniform_action_init(action, uniform, curve, start, end, param, from, to))
            reject("<interpolate> attribute \"param\" is outside its curve's range");
        filter_add_uniform_action(*f, action, k);
    }
    return f;
}

std::unique_ptr<matrix_action> EffectReader::readMatrix(Node* matrixNode) {
    const int32_t type = keyword(matrixNode, "type", {"rotate", "scale", "translate"});
    const int32_t curve = keyword(matrixNode, "curve", {"linear", "bezier"}) == 0 ? kCurveLinear : kCurveBezier;
    const float param = real(matrixNode, "param");
    const int32_t vectors = integer(matrixNode, "vectors");
    if (vectors < 2) reject("<matrix> attribute \"vectors\" must be at least 2: " + std::to_string(vectors));
    const int64_t start = truncate_to_int32(expression(matrixNode, "start"));
    const int64_t end = truncate_to_int32(expression(matrixNode, "end"));
    // Translates the keyword position into the engine's constants, in the same order as the words
    // above, so that the numeric values of the constants do not matter here.
    const int32_t types[] = {kMatrixActionRotate, kMatrixActionScale, kMatrixActionTranslate};
    // The values are read before the table is made, so a count the text
    // cannot back never allocates.
    const std::vector<float> values = expressions(matrixNode, static_cast<size_t>(vectors) * 4);
    auto action = matrix_action_alloc(vectors);
    if (!matrix_action_init(*action, types[type], curve, start, end, param))
        reject("<matrix> attribute \"param\" is outside its curve's range");
    // The values lie flat, four per vector: component 2 of vector 1 is item 4 * 1 + 2 = 6 of the
    // element's text.
    for (size_t i = 0; i < action->vectors.size(); ++i)
        for (int c = 0; c < 4; ++c) action->vectors[i][c] = values[4 * i + c];
    return action;
}

}  // namespace

namespace {

// The whole file, when it reads and is no larger than a file may be.
bool readEffectText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg() answers -1 when the position cannot be told, so the sign is tested before the size
    // is used. The upper bound is tested before resize(), so an oversized file is refused without
    // allocating for it.
    if (size < 0 || size > kMaxFileSize) return false;
    in.seekg(0, std::ios::beg);
    text.resize(static_cast<size_t>(size));
    // An empty file counts as read and is refused later for having no root element. A read that
    // comes up short answers false and can leave `text` partly filled, which is why the
    // constructor clears it.
    return size == 0 || static_cast<bool>(in.read(text.data(), size));
}

}  // namespace

// Reads the file at once but reports nothing: a failure is kept in readable_ until parse() turns
// it into an error. The folder of the path becomes the prefix, so "fx/a.xml" looks for its
// textures in "fx", and a bare "a.xml" in ".".
parser<char>::parser(char const* path) : path_(path ? path : "") {
    const size_t slash = path_.rfind('/');
    prefix_ = slash == std::string::npos ? std::string(".") : path_.substr(0, slash);
    readable_ = readEffectText(path_, text_);
    if (!readable_) text_.clear();
}

// Checks the XML form and that <scene> and <engine> exist, nothing deeper; attributes, slots and
// expressions are checked only in parse(), which can still refuse a file that passes here. `why`
// may be null; on success it is set to an empty text.
bool effectFileParses(const std::string& path, std::string* why) {
    std::string text;
    std::string error;
    if (!readEffectText(path, text)) {
        error = "cannot read the effect file " + path;
    } else {
        error = xmlFormError(text);
    }
    if (error.empty()) {
        try {
            rapidxml::xml_document<char> document;
            // Runs on the local copy of the text, because rapidxml writes terminators and decoded
            // references into the buffer it parses. For the same reason xmlFormError() has to run
            // before it.
            document.parse<rapidxml::parse_validate_closing_tags>(text.data());
            const Node* root = document.first_node();
            if (!root) error = "the effect file has no root element";
            else if (!root->first_node("scene")) error = "the effect has no <scene> element";
            else if (!root->first_node("engine")) error = "the effect has no <engine> element";
        } catch (const rapidxml::parse_error& e) {
            error = std::string("the effect file is not well-formed XML: ") + e.what();
        } catch (const std::bad_alloc&) {
            error = "the effect is too large to read";
        }
    }
    if (why) *why = error;
    return error.empty();
}

// Answers an empty list for a file that cannot be read or parsed, so callers cannot tell that from
// an effect without programs. A program that lacks an attribute or names no known shader is
// skipped and does not spoil the others.
std::vector<ProgramSources> effectProgramSources(const std::string& path) {
    std::vector<ProgramSources> programs;
    std::string text;
    if (!readEffectText(path, text) || !xmlFormError(text).empty()) return programs;
    try {
        rapidxml::xml_document<char> document;
        document.parse<rapidxml::parse_validate_closing_tags>(text.data());
        const Node* root = document.first_node();
        const Node* engineNode = root ? root->first_node("engine") : nullptr;
        if (!engineNode) return programs;
        // The source each order holds last, as the reader's slots do.
        std::map<std::string, std::string, std::less<>> shaders;
        for (const Node* s = engineNode->first_node("shader"); s; s = s->next_sibling("shader"))
            if (const auto* order = s->first_attribute("order")) shaders[order->value()] = s->value();
        for (const Node* p = engineNode->first_node("program"); p; p = p->next_sibling("program")) {
            const auto* vertex = p->first_attribute("vertex");
            const auto* fragment = p->first_attribute("fragment");
            if (!vertex || !fragment) continue;
            const auto v = shaders.find(std::string_view(vertex->value()));
            const auto f = shaders.find(std::string_view(fragment->value()));
            // The sources are copied as strings, since the document and its text end with this
            // function.
            if (v != shaders.end() && f != shaders.end()) programs.push_back({v->second, f->second});
        }
    } catch (const std::exception&) {  // not well-formed, or too large
        programs.clear();
    }
    return programs;
}

// Starts from text already in memory. Marking it readable lets parse() proceed without a file, and
// `folder` takes the place of the folder of a path.
parser<char> parser<char>::fromText(std::string text, std::string folder) {
    parser p;
    p.text_ = std::move(text);
    p.readable_ = true;
    p.path_ = "(text)";
    p.prefix_ = std::move(folder);
    return p;
}

// Defaulted here, where Scene.h is included, because destroying a unique_ptr to a scene needs the
// complete type.
parser<char>::parser(parser&&) noexcept = default;
parser<char>& parser<char>::operator=(parser&&) noexcept = default;
parser<char>::~parser() = default;

void parser<char>::setGraphics(std::shared_ptr<EffectGraphics> graphics) { graphics_ = std::move(graphics); }

// The pointer is kept, not owned: the group must still exist when parse() runs. It may be null,
// and then the lists are dropped.
void parser<char>::setMediaGroup(EffectTextureLists* group) { group_ = group; }

void parser<char>::setPrefix(std::string folder) { prefix_ = std::move(folder); }

// Works once per parser, because rapidxml changes text_ in place. The flag is set before the other
// checks, so even a call without graphics uses the parser up; setGraphics(), setMediaGroup() and
// setPrefix() must come first. A second call fails and also discards a scene that was not yet
// taken, since scene_ is reset at the top.
bool parser<char>::parse() {
    scene_.reset();
    error_.clear();
    if (used_) {
        error_ = "the effect file was already read";
        return false;
    }
    used_ = true;
    if (!readable_) {
        error_ = "cannot read the effect file " + path_;
        return false;
    }
    if (!graphics_) {
        error_ = "no graphics to build the effect with";
        return false;
    }
    error_ = xmlFormError(text_);
    if (!error_.empty()) return false;
    // Declared outside the try block so that its results outlive the document, whose nodes are
    // gone once the block ends.
    EffectReader reader(*graphics_, graphics_, prefix_, text_.size());
    try {
        rapidxml::xml_document<char> document;
        document.parse<rapidxml::parse_validate_closing_tags>(text_.data());
        // With the flags used here rapidxml makes no nodes for declarations, comments or the
        // document type, so the first node is the root element.
        Node* root = document.first_node();
        if (!root) reject("the effect file has no root element");
        reader.read(root);
    } catch (const rapidxml::parse_error& e) {
        error_ = std::string("the effect file is not well-formed XML: ") + e.what();
    } catch (const Rejection& r) {
        error_ = r.message;
    } catch (const std::bad_alloc&) {
        error_ = "the effect is too large to read";
    }
    if (!error_.empty()) return false;  // the reader's scene and lists go with it

    // Reached only after a complete read, so a refused file changes neither these context settings
    // nor the media group.
    graphics_->initContext(reader.ortho_, reader.blend_, reader.depth_);
    if (group_) *group_ = std::move(reader.lists_);
    scene_ = std::move(reader.scene_);
    return true;
}

// Hands the scene to the caller; a second call answers null, as does a call before parse() or
// after it failed.
std::unique_ptr<scene> parser<char>::takeScene() { return std::move(scene_); }

}  // namespace qv
