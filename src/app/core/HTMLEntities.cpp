/*
 * Replaces the character references in a text with the UTF-8 bytes of their characters, by the
 * rules of either HTML or XML. The decoder copies everything up to an ampersand, asks a reader
 * what stands there, and uses the kind and length it gets back to decide what to append and where
 * to go on. Names are looked up in tables built on first use and not changed afterwards. Decoded
 * output is not scanned again, so "&amp;lt;" becomes "&lt;" and stops there.
 */
#include "app/core/HTMLEntities.h"

#include <array>
#include <cstdint>
#include <unordered_map>

namespace qv {
namespace {

// Pairs a name, written without its ampersand and semicolon, with its code point, for names whose
// codes do not follow from their position.
struct Entity {
    const char* name;
    char32_t code;
};

// The ninety-six entities of ISO 8859-1, in code order from U+00A0.
constexpr std::array<const char*, 96> kLatin1Names = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

// The order is free, since lookups go through a hash table, but case counts: "prime" is 8242 and
// "Prime" 8243.
constexpr Entity kOtherEntities[] = {
    // Markup-significant and special characters.
    {"quot", 34},
    {"amp", 38},
    {"apos", 39},
    {"lt", 60},
    {"gt", 62},
    {"OElig", 338},
    {"oelig", 339},
    {"Scaron", 352},
    {"scaron", 353},
    {"Yuml", 376},
    {"circ", 710},
    {"tilde", 732},
    {"ensp", 8194},
    {"emsp", 8195},
    {"thinsp", 8201},
    {"zwnj", 8204},
    {"zwj", 8205},
    {"lrm", 8206},
    {"rlm", 8207},
    {"ndash", 8211},
    {"mdash", 8212},
    {"lsquo", 8216},
    {"rsquo", 8217},
    {"sbquo", 8218},
    {"ldquo", 8220},
    {"rdquo", 8221},
    {"bdquo", 8222},
    {"dagger", 8224},
    {"Dagger", 8225},
    {"permil", 8240},
    {"lsaquo", 8249},
    {"rsaquo", 8250},
    {"euro", 8364},
    // Symbols, mathematical symbols and Greek letters.
    {"fnof", 402},
    {"Alpha", 913},
    {"Beta", 914},
    {"Gamma", 915},
    {"Delta", 916},
    {"Epsilon", 917},
    {"Zeta", 918},
    {"Eta", 919},
    {"Theta", 920},
    {"Iota", 921},
    {"Kappa", 922},
    {"Lambda", 923},
    {"Mu", 924},
    {"Nu", 925},
    {"Xi", 926},
    {"Omicron", 927},
    {"Pi", 928},
    {"Rho", 929},
    {"Sigma", 931},
    {"Tau", 932},
    {"Upsilon", 933},
    {"Phi", 934},
    {"Chi", 935},
    {"Psi", 936},
    {"Omega", 937},
    {"alpha", 945},
    {"beta", 946},
    {"gamma", 947},
    {"delta", 948},
    {"epsilon", 949},
    {"zeta", 950},
    {"eta", 951},
    {"theta", 952},
    {"iota", 953},
    {"kappa", 954},
    {"lambda", 955},
    {"mu", 956},
    {"nu", 957},
    {"xi", 958},
    {"omicron", 959},
    {"pi", 960},
    {"rho", 961},
    {"sigmaf", 962},
    {"sigma", 963},
    {"tau", 964},
    {"upsilon", 965},
    {"phi", 966},
    {"chi", 967},
    {"psi", 968},
    {"omega", 969},
    {"thetasym", 977},
    {"upsih", 978},
    {"piv", 982},
    {"bull", 8226},
    {"hellip", 8230},
    {"prime", 8242},
    {"Prime", 8243},
    {"oline", 8254},
    {"frasl", 8260},
    {"weierp", 8472},
    {"image", 8465},
    {"real", 8476},
    {"trade", 8482},
    {"alefsym", 8501},
    {"larr", 8592},
    {"uarr", 8593},
    {"rarr", 8594},
    {"darr", 8595},
    {"harr", 8596},
    {"crarr", 8629},
    {"lArr", 8656},
    {"uArr", 8657},
    {"rArr", 8658},
    {"dArr", 8659},
    {"hArr", 8660},
    {"forall", 8704},
    {"part", 8706},
    {"exist", 8707},
    {"empty", 8709},
    {"nabla", 8711},
    {"isin", 8712},
    {"notin", 8713},
    {"ni", 8715},
    {"prod", 8719},
    {"sum", 8721},
    {"minus", 8722},
    {"lowast", 8727},
    {"radic", 8730},
    {"prop", 8733},
    {"infin", 8734},
    {"ang", 8736},
    {"and", 8743},
    {"or", 8744},
    {"cap", 8745},
    {"cup", 8746},
    {"int", 8747},
    {"there4", 8756},
    {"sim", 8764},
    {"cong", 8773},
    {"asymp", 8776},
    {"ne", 8800},
    {"equiv", 8801},
    {"le", 8804},
    {"ge", 8805},
    {"sub", 8834},
    {"sup", 8835},
    {"nsub", 8836},
    {"sube", 8838},
    {"supe", 8839},
    {"oplus", 8853},
    {"otimes", 8855},
    {"perp", 8869},
    {"sdot", 8901},
    {"lceil", 8968},
    {"rceil", 8969},
    {"lfloor", 8970},
    {"rfloor", 8971},
    {"lang", 9001},
    {"rang", 9002},
    {"loz", 9674},
    {"spades", 9824},
    {"clubs", 9827},
    {"hearts", 9829},
    {"diams", 9830},
};

// Longest entity name ("thetasym", "alefsym") plus slack.
constexpr size_t kMaxNameLength = 10;
// Enough digits for any scalar value with leading zeros to spare: a longer
// number is no reference in HTML.
constexpr size_t kMaxHtmlDigits = 16;

using EntityTable = std::unordered_map<std::string_view, char32_t>;

// Built once under the thread-safe initialisation of a static and never freed, so it stays usable
// while other statics are destroyed at exit. The string_view keys point into string literals,
// which last as long as the process.
const EntityTable& htmlEntities() {
    static const auto* table = [] {
        auto* map = new EntityTable();
        // The position gives the code: "copy" at index 9 becomes 0xA9. A name added or dropped in
        // the middle would shift all those after it.
        for (size_t i = 0; i < kLatin1Names.size(); ++i) map->emplace(kLatin1Names[i], 0xA0 + i);
        for (const Entity& e : kOtherEntities) map->emplace(e.name, e.code);
        return map;
    }();
    return *table;
}

// XML predefines just these five, so in that dialect "&nbsp;" stays as it is written.
const EntityTable& xmlEntities() {
    static const auto* table = new EntityTable{{"amp", '&'}, {"quot", '"'}, {"apos", '\''}, {"lt", '<'}, {"gt", '>'}};
    return *table;
}

// Plain range tests, because std::isalnum depends on the C locale and is undefined for negative
// char values. Bytes of multi-byte UTF-8 characters fail the test and so end a name.
bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isXmlSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';'; }

// The -1 for anything else is what ends the digit loop in readReference.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Leaves out zero and the surrogates 0xD800 to 0xDFFF, which have no valid UTF-8 form. It takes 64
// bits so that a number too large for a character is still compared whole, before it is narrowed
// to char32_t.
bool isScalarValue(uint64_t code) { return code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF); }

// Expects a scalar value: numbers are checked by isScalarValue before they get here, and the
// tables hold nothing else. The first byte tells the length, and each further byte carries six
// bits under the mark 0x80.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // The euro sign, 0x20AC, takes this branch: 0xE0 with 2, 0x80 with 0x02 and 0x80 with 0x2C
        // give E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// What stands at an "&".
struct Reference {
    // None is the default, so returning an empty Reference tells the decoder that the ampersand is
    // ordinary text. The length counts from the ampersand and includes a closing semicolon where
    // one is taken: 4 for "&lt;".
    enum Kind { None, Character, Verbatim } kind = None;
    char32_t code = 0;  // Character: the character
    size_t length = 0;  // Character, Verbatim: how much of the text it takes
};

// Reads the reference that starts with the "&" at text[0]. None when the text
// there is no reference (the "&" stands for itself); Verbatim for XML's "&#"
// with no number, which is copied undecoded up to the next separator.
Reference readReference(std::string_view text, EntityDialect dialect) {
    const bool html = dialect == EntityDialect::Html;
    if (text.size() > 1 && text[1] == '#') {
        size_t i = 2;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        const size_t digitsStart = i;
        // The loop multiplies only while the value is at most 0x10FFFF, so it ends no higher than
        // 17825791 however many digits follow, and cannot wrap round to a valid code.
        uint64_t code = 0;
        while (i < text.size()) {
            // Both bases report a character that is not a digit as -1, so one test ends the
            // number.
            const int v = hex ? hexValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
            if (v < 0) break;
            // Past the last scalar value the number only grows too large.
            if (code <= 0x10FFFF) code = code * (hex ? 16 : 10) + static_cast<uint64_t>(v);
            ++i;
        }
        // Reached for "&#" and also for "&#x" with no hex digit after it.
        if (i == digitsStart) {
            if (html) return {};
            while (i < text.size() && !isXmlSeparator(text[i])) ++i;
            // For "&#xyz;" this covers "&#xyz", and the semicolon follows as ordinary text. An
            // ampersand inside the stretch is passed over too, so "&#&amp;" comes out unchanged.
            return {Reference::Verbatim, 0, i};
        }
        // Leading zeros count towards the limit, so seventeen digits are refused even when their
        // value is small.
        if (html && i - digitsStart > kMaxHtmlDigits) return {};
        const bool closed = i < text.size() && text[i] == ';';
        // HTML insists on the semicolon, XML does without it: "&#65 x" stays as it is in HTML and
        // becomes "A x" in XML. A refused code leaves the whole reference in the text.
        if ((html && !closed) || !isScalarValue(code)) return {};
        return {Reference::Character, static_cast<char32_t>(code), closed ? i + 1 : i};
    }
    // Here i - 1 is the number of name characters read so far. At most eleven are taken, more than
    // the longest name in either table has, so the bound turns away no known name yet spares a
    // scan through a long word.
    size_t i = 1;
    while (i < text.size() && i - 1 <= kMaxNameLength && isAsciiAlnum(text[i])) ++i;
    // Names need their semicolon in both dialects. The case i == 1 is an ampersand with no name
    // after it, as in "a & b".
    if (i == 1 || i >= text.size() || text[i] != ';') return {};
    const EntityTable& table = html ? htmlEntities() : xmlEntities();
    // For "&copy;" i is 5, so the name is the four characters from index 1, and the length
    // returned below is 6 with the semicolon. The substring is a view, so nothing is copied for
    // the lookup.
    auto it = table.find(text.substr(1, i - 1));
    if (it == table.end()) return {};
    return {Reference::Character, it->second, i + 1};
}

}  // namespace

std::string decodeCharacterReferences(std::string_view text, EntityDialect dialect) {
    std::string out;
    // Enough for the whole result, as no reference is shorter than its character in UTF-8; even
    // "&ni;" has four bytes for three.
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, amp - pos));
        // The reader gets the text from the ampersand on, so its lengths are relative to amp and
        // are added to it below.
        const Reference ref = readReference(text.substr(amp), dialect);
        switch (ref.kind) {
            case Reference::Character:
                appendUtf8(out, ref.code);
                pos = amp + ref.length;
                break;
            case Reference::Verbatim:
                out.append(text.substr(amp, ref.length));
                pos = amp + ref.length;
                break;
            case Reference::None:
                // Only the ampersand is used up, so the scan resumes right behind it and still
                // finds a reference there: "&&gt;" becomes "&>". Moving on by one also makes sure
                // that the loop ends.
                out.push_back('&');
                pos = amp + 1;
                break;
        }
    }
    return out;
}

std::string decodeHTMLEntities(std::string_view text) { return decodeCharacterReferences(text, EntityDialect::Html); }

}  // namespace qv
