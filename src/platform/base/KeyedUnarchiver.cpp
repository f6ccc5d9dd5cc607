// Reading keyed archives: a binary property list read object by object,
// every size and reference checked, and the archive's objects decoded into
// a value graph.
#include "platform/base/KeyedArchive.h"

#include <cstring>
#include <set>

namespace qv {

namespace {

// ------------------------------------------------------------ UTF helpers

void appendCodePoint(std::string& out, char32_t cp) {
    // The range of the code point sets the number of bytes: U+20AC needs three and becomes E2 82
    // AC. No surrogate may be passed in, as nothing here checks for one; utf16String() has paired
    // or refused them before.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// ------------------------------------------------------------ bplist reader

// Reads objects of a binary property list straight from its bytes, one at a
// time, checking every size and reference against the buffer.
class BinaryReader {
public:
    // The two string kinds are kept apart because their counts differ in meaning: bytes for the
    // first, 2-byte units for the second.
    enum class Kind { Null, Bool, Int, Real, Float, Date, Data, AsciiString, Utf16String, Uid, Array, Dict };
    // The kind decides which members hold a value. For counted kinds parse() has already checked
    // that payload and count stay in front of the offset table, so the accessors below read
    // without checking again.
    struct Object {
        Kind kind = Kind::Null;
        bool b = false;
        std::int64_t i = 0;
        double r = 0;
        float f = 0;
        std::uint64_t uid = 0;
        std::size_t payload = 0;  // offset of data, string units or references
        std::uint64_t count = 0;  // bytes, units, items or entries
    };

    // Keeps a reference to the bytes, not a copy; they must outlive the reader and stay unchanged.
    explicit BinaryReader(const std::vector<std::uint8_t>& bytes) : b_(bytes) {}

    // Has to succeed before any other method is used: it sets the widths and limits on which their
    // bounds checks rest.
    bool open(std::string& error) {
        // Eight header bytes and the 32-byte trailer are the least a file can have. The size is
        // tested first, so memcmp never reads beyond a shorter buffer.
        if (b_.size() < 8 + 32 || std::memcmp(b_.data(), "bplist00", 8) != 0) {
            error = "not a binary property list";
            return false;
        }
        const std::uint8_t* t = b_.data() + b_.size() - 32;
        offsetSize_ = t[6];
        refSize_ = t[7];
        numObjects_ = big(t + 8, 8);
        top_ = big(t + 16, 8);
        tableOffset_ = big(t + 24, 8);
        const auto validSize = [](int s) { return s == 1 || s == 2 || s == 4 || s == 8; };
        if (!validSize(offsetSize_) || !validSize(refSize_)) {
            error = "bad integer sizes in the trailer";
            return false;
        }
        const std::uint64_t bodyEnd = b_.size() - 32;
        // The order matters: tableOffset_ is known to be within bodyEnd before it is subtracted.
        // Dividing the space avoids a product that could overflow. With bodyEnd 100, the table at
        // 80 and 2-byte offsets, at most 10 objects are accepted.
        if (numObjects_ == 0 || tableOffset_ < 8 || tableOffset_ > bodyEnd ||
            numObjects_ > (bodyEnd - tableOffset_) / static_cast<std::uint64_t>(offsetSize_)) {
            error = "the offset table lies outside the file";
            return false;
        }
        if (top_ >= numObjects_) {
            error = "the top object is out of range";
            return false;
        }
        return true;
    }

    std::uint64_t top() const { return top_; }
    std::uint64_t count() const { return numObjects_; }

    std::optional<Object> object(std::uint64_t index) const {
        if (index >= numObjects_) return std::nullopt;
        // Cannot read past the table, since open() made sure that numObjects_ offsets fit before
        // the trailer.
        const std::uint64_t at = big(b_.data() + tableOffset_ + index * offsetSize_, offsetSize_);
        // An object must start after the header and before the offset table; anything else would
        // have header or table bytes read as an object.
        if (at < 8 || at >= tableOffset_) return std::nullopt;
        return parse(static_cast<std::size_t>(at));
    }

    // The n-th reference of an array, or of a dictionary (keys first).
    std::uint64_t ref(const Object& container, std::uint64_t n) const {
        // The caller keeps n below the count, or below twice the count for a dictionary. The
        // number returned is unchecked input; object() tests it before use.
        return big(b_.data() + container.payload + n * refSize_, refSize_);
    }

    // Nothing when a byte lies above 127: such bytes are no text of this kind.
    std::optional<std::string> asciiString(const Object& o) const {
        std::string text(reinterpret_cast<const char*>(b_.data() + o.payload), o.count);
        for (char c : text) {
            if (static_cast<unsigned char>(c) > 0x7F) return std::nullopt;
        }
        return text;
    }

    // UTF-16 big-endian to UTF-8; unpaired surrogates fail.
    std::optional<std::string> utf16String(const Object& o) const {
        std::string out;
        out.reserve(o.count);
        for (std::uint64_t k = 0; k < o.count; ++k) {
            char32_t u = unit(o, k);
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (k + 1 >= o.count) return std::nullopt;
                // Steps k past the low half, so the loop does not meet it again as an unpaired
                // unit.
                char32_t low = unit(o, ++k);
                if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
                // Joins the halves: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            } else if (u >= 0xDC00 && u <= 0xDFFF) {
                return std::nullopt;
            }
            appendCodePoint(out, u);
        }
        return out;
    }

    KeyedValue::Bytes dataBytes(const Object& o) const {
        return KeyedValue::Bytes(b_.begin() + static_cast<std::ptrdiff_t>(o.payload),
                                 b_.begin() + static_cast<std::ptrdiff_t>(o.payload + o.count));
    }

private:
    // Reads high byte first. The size must not exceed 8, or the leading bytes would be shifted out
    // unnoticed.
    static std::uint64_t big(const std::uint8_t* p, int size) {
        std::uint64_t v = 0;
        for (int k = 0; k < size; ++k) v = (v << 8) | p[k];
        return v;
    }

    char32_t unit(const Object& o, std::uint64_t k) const {
        // Unit k takes two bytes, high byte first, so it starts at payload + 2k.
        return static_cast<char32_t>((b_[o.payload + 2 * k] << 8) | b_[o.payload + 2 * k + 1]);
    }

    // Bytes available between at and the offset table.
    std::uint64_t room(std::size_t at) const { return at <= tableOffset_ ? tableOffset_ - at : 0; }

    // The marker's upper four bits give the type, the lower four a size or count. Containers come
    // back with the place of their references, not their children, so malformed nesting cannot
    // cause recursion here; following references is up to the caller.
    std::optional<Object> parse(std::size_t at) const {
        Object o;
        const std::uint8_t marker = b_[at];
        const std::uint8_t high = marker >> 4;
        const std::uint8_t low = marker & 0x0F;
        const std::size_t p = at + 1;
        switch (high) {
            case 0x0:
                if (marker == 0x00) o.kind = Kind::Null;
                else if (marker == 0x08 || marker == 0x09) {
                    o.kind = Kind::Bool;
                    o.b = marker == 0x09;
                } else return std::nullopt;
                return o;
            case 0x1: return parseInteger(low, p);
            case 0x2: return parseReal(low, p);
            case 0x3:
                // 33 is the one date marker accepted: 8 bytes holding a double.
                if (marker != 0x33 || room(p) < 8) return std::nullopt;
                {
                    const std::uint64_t bits = big(b_.data() + p, 8);
                    o.kind = Kind::Date;
                    std::memcpy(&o.r, &bits, 8);
                }
                return o;
            case 0x4:
            case 0x5:
            case 0x6:
            case 0xA:
            case 0xD: return parseCounted(high, low, p);
            case 0x8: {
                // The low bits hold the length less one, so 81 announces two bytes. Lengths above
                // 8 are refused because the UID is kept in 64 bits.
                const int size = low + 1;
                if (size > 8 || room(p) < static_cast<std::uint64_t>(size)) return std::nullopt;
                o.kind = Kind::Uid;
                o.uid = big(b_.data() + p, size);
                return o;
            }
            default: return std::nullopt;
        }
    }

    // An integer of 2^low bytes at p.
    std::optional<Object> parseInteger(std::uint8_t low, std::size_t p) const {
        Object o;
        // Allows 1, 2, 4, 8 or 16 bytes.
        if (low > 4) return std::nullopt;
        const int size = 1 << low;
        if (room(p) < static_cast<std::uint64_t>(size)) return std::nullopt;
        o.kind = Kind::Int;
        if (size == 16) {
            // 128-bit integers: only those that fit 64 bits are taken.
            const std::uint64_t hi = big(b_.data() + p, 8);
            const std::uint64_t lo = big(b_.data() + p + 8, 8);
            const bool negative = static_cast<std::int64_t>(lo) < 0;
            // The upper half must merely repeat the sign of the lower: all ones for a negative
            // number, all zeros otherwise. Hence 2^63 with a zero upper half is refused, as it
            // does not fit a signed 64-bit integer.
            if (hi != (negative ? ~0ULL : 0ULL)) return std::nullopt;
            o.i = static_cast<std::int64_t>(lo);
        } else {
            // big() fills with zeros from the left, so a single FF reads as 255 while eight of
            // them read as -1.
            std::uint64_t v = big(b_.data() + p, size);
            // 1, 2 and 4 bytes are unsigned, 8 bytes signed.
            o.i = static_cast<std::int64_t>(v);
        }
        return o;
    }

    // A 32-bit float (low 2) or a 64-bit real (low 3) at p.
    std::optional<Object> parseReal(std::uint8_t low, std::size_t p) const {
        Object o;
        if (low == 2 && room(p) >= 4) {
            const std::uint32_t bits = static_cast<std::uint32_t>(big(b_.data() + p, 4));
            o.kind = Kind::Float;
            std::memcpy(&o.f, &bits, 4);
            return o;
        }
        // Also reached by a 32-bit float that is cut short, which then falls through to nothing.
        if (low == 3 && room(p) >= 8) {
            const std::uint64_t bits = big(b_.data() + p, 8);
            o.kind = Kind::Real;
            std::memcpy(&o.r, &bits, 8);
            return o;
        }
        return std::nullopt;
    }

    // Data, a string, an array or a dictionary: a count (in the marker's
    // low bits, or an integer after it when they are all set), then that
    // many bytes, code units, references or pairs of references.
    std::optional<Object> parseCounted(std::uint8_t high, std::uint8_t low, std::size_t p) const {
        Object o;
        // Reads the count and, for the long form, moves p past it, so p marks the payload
        // afterwards. Low bits 0F followed by 11 01 2C give n = 300 and advance p by 3.
        auto counted = [&](std::uint64_t& n) -> bool {
            if (low != 0x0F) {
                n = low;
                return true;
            }
            if (room(p) < 1) return false;
            const std::uint8_t m = b_[p];
            // The count must be an integer object of 1, 2, 4 or 8 bytes.
            if ((m >> 4) != 0x1 || (m & 0x0F) > 3) return false;
            const int size = 1 << (m & 0x0F);
            if (room(p + 1) < static_cast<std::uint64_t>(size)) return false;
            n = big(b_.data() + p + 1, size);
            p += 1 + size;
            return true;
        };
        std::uint64_t n = 0;
        if (!counted(n)) return std::nullopt;
        // Bytes taken by one counted element; a dictionary entry needs two references.
        std::uint64_t width = 1;
        if (high == 0x6) width = 2;
        if (high == 0xA) width = refSize_;
        if (high == 0xD) width = 2 * static_cast<std::uint64_t>(refSize_);
        // Divides rather than multiplies: n can be any 64-bit number, and for 2^63 code units n *
        // width would wrap to 0 and pass. With 10 bytes of room and width 2, up to 5 are accepted.
        if (n > room(p) / width) return std::nullopt;
        o.kind = high == 0x4   ? Kind::Data
                 : high == 0x5 ? Kind::AsciiString
                 : high == 0x6 ? Kind::Utf16String
                 : high == 0xA ? Kind::Array
                               : Kind::Dict;
        o.payload = p;
        o.count = n;
        return o;
    }

    const std::vector<std::uint8_t>& b_;
    int offsetSize_ = 0;
    int refSize_ = 0;
    std::uint64_t numObjects_ = 0;
    std::uint64_t top_ = 0;
    std::uint64_t tableOffset_ = 0;
};

// ----------------------------------------------------------- the unarchiver

class Unarchiver {
public:
    // The reader must have been opened successfully and must outlive this object. Spent budget and
    // the first error are kept, so each archive needs a new Unarchiver.
    explicit Unarchiver(const BinaryReader& reader) : r_(reader) {}

    // Checks the wrapper from the outside in: top dictionary, archiver name, object table, root
    // reference. Only then is the graph decoded, starting with the root at depth 0.
    std::optional<KeyedValue> run(std::string& error) {
        auto top = r_.object(r_.top());
        if (!top || top->kind != BinaryReader::Kind::Dict) return fail(error, "the top object is no dictionary");
        auto archiver = entry(*top, "$archiver");
        auto archiverName = archiver ? text(*archiver) : std::nullopt;
        if (!archiverName || *archiverName != "NSKeyedArchiver") return fail(error, "not a keyed archive");
        auto objects = entry(*top, "$objects");
        if (!objects || objects->kind != BinaryReader::Kind::Array) return fail(error, "no object table");
        // Must be set before decode(), which resolves each nonzero UID as a position in this
        // array.
        objects_ = *objects;
        auto topRefs = entry(*top, "$top");
        if (!topRefs || topRefs->kind != BinaryReader::Kind::Dict) return fail(error, "no top references");
        auto root = entry(*topRefs, "root");
        if (!root || root->kind != BinaryReader::Kind::Uid) return fail(error, "no root reference");
        auto value = decode(root->uid, 0);
        if (!value) return fail(error, error_.empty() ? "malformed object graph" : error_);
        return value;
    }

private:
    // The root has depth 0 and depth 128 still passes, so a chain of 129 objects is the longest
    // accepted.
    static constexpr int kMaxDepth = 128;
    // One allowance for the whole run. The cycle check alone would not bound the work: shared
    // objects are decoded anew for each reference, so 30 nested arrays that each name the next one
    // twice would yield 2^30 leaves from a small file.
    static constexpr std::uint64_t kBudget = 64ULL << 20;  // bytes and objects produced

    static std::optional<KeyedValue> fail(std::string& error, const std::string& why) {
        error = why;
        return std::nullopt;
    }

    std::optional<KeyedValue> bad(const char* why) {
        // Keeps the first reason, which comes from the innermost failure; callers further up
        // cannot overwrite it with a vaguer one.
        if (error_.empty()) error_ = why;
        return std::nullopt;
    }

    bool spend(std::uint64_t amount) {
        // Compares with what is left, as spent_ + amount could overflow. spent_ never exceeds
        // kBudget, so the subtraction cannot wrap. A refused amount is not charged.
        if (amount > kBudget - spent_) return false;
        spent_ += amount;
        return true;
    }

    std::optional<std::string> text(const BinaryReader::Object& o) const {
        if (o.kind == BinaryReader::Kind::AsciiString) return r_.asciiString(o);  // nothing for non-ASCII bytes
        if (o.kind == BinaryReader::Kind::Utf16String) return r_.utf16String(o);
        return std::nullopt;
    }

    // The value under a string key of a property-list dictionary.
    std::optional<BinaryReader::Object> entry(const BinaryReader::Object& dict, const std::string& key) const {
        // The first matching key wins. Keys that are no readable text are passed over, but a key
        // object that cannot be parsed ends the search with nothing.
        for (std::uint64_t k = 0; k < dict.count; ++k) {
            auto keyObject = r_.object(r_.ref(dict, k));
            if (!keyObject) return std::nullopt;
            auto name = text(*keyObject);
            // Values follow all the keys: with 3 entries, the value of key 1 is reference 4.
            if (name && *name == key) return r_.object(r_.ref(dict, dict.count + k));
        }
        return std::nullopt;
    }

    std::optional<BinaryReader::Object> objectAt(std::uint64_t uid) const {
        if (uid >= objects_.count) return std::nullopt;
        // Two steps: the UID selects a reference in the object table, and that reference names the
        // object in the file.
        return r_.object(r_.ref(objects_, uid));
    }

    // The UIDs of an array of references inside an instance.
    std::optional<std::vector<std::uint64_t>> uidList(const BinaryReader::Object& instance, const char* key) {
        auto list = entry(instance, key);
        if (!list || list->kind != BinaryReader::Kind::Array) return std::nullopt;
        // Charged before reserve(), so the count read from the file cannot ask for more memory
        // than the budget allows.
        if (!spend(list->count)) return std::nullopt;
        std::vector<std::uint64_t> uids;
        uids.reserve(list->count);
        for (std::uint64_t k = 0; k < list->count; ++k) {
            auto ref = r_.object(r_.ref(*list, k));
            if (!ref || ref->kind != BinaryReader::Kind::Uid) return std::nullopt;
            uids.push_back(ref->uid);
        }
        return uids;
    }

    // Every step down the graph passes through here, so the limits on range, depth, budget and
    // cycles hold for all container kinds.
    std::optional<KeyedValue> decode(std::uint64_t uid, int depth) {
        // UID 0 is nil by convention; the object in that slot is not looked at, and nothing is
        // charged.
        if (uid == 0) return KeyedValue();
        if (uid >= objects_.count) return bad("a reference lies outside the object table");
        if (depth > kMaxDepth) return bad("objects nested too deep");
        if (!spend(1)) return bad("the object graph is too large");
        // inProgress_ holds just the objects on the path from the root to here, so meeting one
        // again means that it contains itself.
        if (!inProgress_.insert(uid).second) return bad("the object graph has a cycle");
        auto value = decodeObject(uid, depth);
        // Taken off the path again, so that two siblings may refer to the same object without
        // being mistaken for a cycle.
        inProgress_.erase(uid);
        return value;
    }

    // Decodes by the property-list kind: simple objects become values directly, while a dictionary
    // stands for a class instance. Called from decode() only, which has done the checks on the
    // UID.
    std::optional<KeyedValue> decodeObject(std::uint64_t uid, int depth) {
        auto o = objectAt(uid);
        if (!o) return bad("malformed object");
        using K = BinaryReader::Kind;
        switch (o->kind) {
            case K::Null: return KeyedValue();
            case K::Bool: return KeyedValue(o->b);
            case K::Int: return KeyedValue(o->i);
            case K::Real: return KeyedValue(o->r);
            case K::Float: return KeyedValue(o->f);
            case K::Date: return KeyedValue(KeyedValue::Date{o->r});
            case K::Data:
                // Charged before the copy is made, and by size, since many references to one large
                // block would multiply it.
                if (!spend(o->count)) return bad("the object graph is too large");
                return KeyedValue(r_.dataBytes(*o));
            case K::AsciiString:
            case K::Utf16String: {
                if (!spend(o->count)) return bad("the object graph is too large");
                auto s = text(*o);
                if (!s) return bad("malformed string");
                return KeyedValue(std::move(*s));
            }
            case K::Dict: return decodeInstance(*o, depth);
            case K::Uid:
            case K::Array: return bad("a plain reference or array stands in the object table");
        }
        return bad("malformed object");
    }

    // Finds the class name through $class and picks the form by that name alone; the $classes
    // chain is not consulted. Mutable variants give the same values as the plain classes.
    std::optional<KeyedValue> decodeInstance(const BinaryReader::Object& instance, int depth) {
        auto classRef = entry(instance, "$class");
        if (!classRef || classRef->kind != BinaryReader::Kind::Uid) return bad("an instance without class");
        auto cls = objectAt(classRef->uid);
        if (!cls || cls->kind != BinaryReader::Kind::Dict) return bad("a malformed class");
        auto nameObject = entry(*cls, "$classname");
        auto name = nameObject ? text(*nameObject) : std::nullopt;
        if (!name) return bad("a class without name");

        if (*name == "NSDictionary" || *name == "NSMutableDictionary") {
            auto keys = uidList(instance, "NS.keys");
            auto values = uidList(instance, "NS.objects");
            // Keys and values are matched by position, so lists of different length cannot be
            // paired.
            if (!keys || !values || keys->size() != values->size()) return bad("malformed dictionary");
            KeyedValue::Dictionary dict;
            dict.reserve(keys->size());
            for (std::size_t k = 0; k < keys->size(); ++k) {
                auto key = decode((*keys)[k], depth + 1);
                // The nested call has already recorded its reason, so none is added here.
                if (!key) return std::nullopt;
                // Catches a nil key too: UID 0 decodes successfully but holds no string.
                if (!key->string()) return bad("a dictionary key is no string");
                auto value = decode((*values)[k], depth + 1);
                if (!value) return std::nullopt;
                dict.emplace_back(*key->string(), std::move(*value));
            }
            return KeyedValue(std::move(dict));
        }
        if (*name == "NSArray" || *name == "NSMutableArray") {
            auto items = uidList(instance, "NS.objects");
            if (!items) return bad("malformed array");
            KeyedValue::Array array;
            array.reserve(items->size());
            for (auto item : *items) {
                auto value = decode(item, depth + 1);
                if (!value) return std::nullopt;
                array.push_back(std::move(*value));
            }
            return KeyedValue(std::move(array));
        }
        if (*name == "NSDate") {
            auto time = entry(instance, "NS.time");
            if (!time) return bad("a date without time");
            // KeyedArchiver writes the time as a real; a date, a float or an integer is accepted
            // as well and taken as seconds since 2001.
            if (time->kind == BinaryReader::Kind::Real || time->kind == BinaryReader::Kind::Date)
                return KeyedValue(KeyedValue::Date{time->r});
            if (time->kind == BinaryReader::Kind::Float) return KeyedValue(KeyedValue::Date{time->f});
            if (time->kind == BinaryReader::Kind::Int)
                return KeyedValue(KeyedValue::Date{static_cast<double>(time->i)});
            return bad("a date without time");
        }
        if (*name == "NSString" || *name == "NSMutableString") {
            auto s = entry(instance, "NS.string");
            auto value = s ? text(*s) : std::nullopt;
            // Charged after the conversion, by the size in UTF-8, which is known only then.
            if (!value || !spend(value->size())) return bad("malformed string");
            return KeyedValue(std::move(*value));
        }
        if (*name == "NSData" || *name == "NSMutableData") {
            auto d = entry(instance, "NS.data");
            if (!d || d->kind != BinaryReader::Kind::Data || !spend(d->count)) return bad("malformed data");
            return KeyedValue(r_.dataBytes(*d));
        }
        return bad("an instance of an unknown class");
    }

    const BinaryReader& r_;
    BinaryReader::Object objects_;
    std::set<std::uint64_t> inProgress_;
    std::uint64_t spent_ = 0;
    std::string error_;
};

}  // namespace

std::optional<KeyedValue> KeyedUnarchiver::unarchiveObjectWithData(const std::vector<std::uint8_t>& bytes,
                                                                   std::string* error) {
    // Receives the reason from whichever stage fails, opening or decoding. The caller's error text
    // is written on failure only and left untouched on success.
    std::string why;
    BinaryReader reader(bytes);
    std::optional<KeyedValue> value;
    if (reader.open(why)) {
        Unarchiver unarchiver(reader);
        value = unarchiver.run(why);
    }
    if (!value && error) *error = why;
    return value;
}

}  // namespace qv
