// Writing keyed archives: the value graph flattened into the archive's
// objects, then written as a binary property list.
#include "platform/base/KeyedArchive.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace qv {

namespace {

// ------------------------------------------------------------ UTF helpers

// UTF-8 to UTF-16 code units; bytes that are no valid UTF-8 become U+FFFD.
std::u16string utf16Of(const std::string& text) {
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char c = s[i];
        // These defaults stand when no branch below matches: a stray or cut-off byte gives one
        // U+FFFD and the scan goes on at the very next byte.
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
            len = 2;
            // Refuses overlong forms: C0 80 would decode to 0, which fits in one byte. len stays
            // 2, so the whole sequence becomes a single U+FFFD.
            if (cp < 0x80) cp = 0xFFFD;
        } else if ((c >> 4) == 0xE && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            len = 3;
            // Besides overlong forms this refuses encoded surrogates, which would otherwise leave
            // unpaired units in the UTF-16 output.
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        } else if ((c >> 3) == 0x1E && i + 3 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80 &&
                   (s[i + 3] & 0xC0) == 0x80) {
            cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
            len = 4;
            if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
        }
        i += len;
        if (cp >= 0x10000) {
            // Splits the code point into a surrogate pair. U+1F600 leaves 0xF600; its upper bits
            // 0x3D give D83D and its lower ten bits 0x200 give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// ------------------------------------------------------- property list nodes

// A node of a binary property list as the archiver builds it.
struct PNode {
    // The kind decides which of the members below counts; Real and Date both use r.
    enum class Kind { Bool, Int, Real, Float, Date, Data, String, Uid, Array, Dict } kind = Kind::Int;
    bool b = false;
    std::int64_t i = 0;
    double r = 0;
    float f = 0;
    std::uint64_t uid = 0;
    std::string s;
    KeyedValue::Bytes bytes;
    std::vector<PNode> items;       // array
    std::vector<std::string> keys;  // dictionary: string keys, in order,
    std::vector<PNode> values;      // and their values

    static PNode string(std::string text) {
        PNode n;
        n.kind = Kind::String;
        n.s = std::move(text);
        return n;
    }
    static PNode integer(std::int64_t v) {
        PNode n;
        n.kind = Kind::Int;
        n.i = v;
        return n;
    }
    static PNode reference(std::uint64_t v) {
        PNode n;
        n.kind = Kind::Uid;
        n.uid = v;
        return n;
    }
    static PNode array() {
        PNode n;
        n.kind = Kind::Array;
        return n;
    }
    static PNode dictionary() {
        PNode n;
        n.kind = Kind::Dict;
        return n;
    }
};

// Keeps keys and values the same length, which flatten() relies on when it pairs them by index. A
// repeated key is appended, not replaced.
void put(PNode& dict, std::string key, PNode value) {
    dict.keys.push_back(std::move(key));
    dict.values.push_back(std::move(value));
}

// ------------------------------------------------------------ bplist writer

class BinaryWriter {
public:
    // Numbers all objects first, because the width of a reference depends on how many there are
    // and must be known before the first container is written. Then come the header, the objects,
    // the offset table and the trailer. Use a writer for one document: objects_ and keys_ are not
    // cleared.
    std::vector<std::uint8_t> write(const PNode& top) {
        flatten(top);
        // Sized by the count, not the highest index: 256 objects already take 2 bytes per
        // reference, though index 255 would fit in one.
        refSize_ = bytesFor(objects_.size());
        std::vector<std::uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        std::vector<std::uint64_t> offsets;
        offsets.reserve(objects_.size());
        for (const auto& flat : objects_) {
            offsets.push_back(out.size());
            writeObject(out, flat);
        }
        const std::uint64_t tableOffset = out.size();
        // The table starts after the last object, so a width that holds tableOffset holds every
        // object offset too.
        const int offsetSize = bytesFor(tableOffset);
        for (auto offset : offsets) putSized(out, offset, offsetSize);
        std::uint8_t trailer[32] = {};
        // The first six trailer bytes stay zero; the two widths follow, then three 8-byte
        // big-endian numbers: object count, top object and table offset.
        trailer[6] = static_cast<std::uint8_t>(offsetSize);
        trailer[7] = static_cast<std::uint8_t>(refSize_);
        putBig(trailer + 8, objects_.size());
        // The top object is number 0 because flatten() takes its slot before visiting any child.
        putBig(trailer + 16, 0);
        putBig(trailer + 24, tableOffset);
        out.insert(out.end(), trailer, trailer + 32);
        return out;
    }

private:
    struct Flat {
        // Points into the tree given to write(), which must stay alive and unmoved until the bytes
        // are made. It is null for a dictionary key; refs then holds one index into keys_ instead
        // of object numbers.
        const PNode* node;
        std::vector<std::uint64_t> refs;  // array items, or keys then values
    };

    // Numbers a node, then its children, depth first, and returns the node's number. Two entries a
    // and b under a dictionary numbered 0 become key 1, value 2, key 3, value 4, and the
    // dictionary's refs are 1, 3, 2, 4: all keys, then all values.
    std::uint64_t flatten(const PNode& node) {
        const std::uint64_t index = objects_.size();
        objects_.push_back(Flat{&node, {}});
        std::vector<std::uint64_t> refs;
        if (node.kind == PNode::Kind::Array) {
            for (const auto& item : node.items) refs.push_back(flatten(item));
        } else if (node.kind == PNode::Kind::Dict) {
            std::vector<std::uint64_t> values;
            for (std::size_t k = 0; k < node.keys.size(); ++k) {
                keys_.push_back(node.keys[k]);
                // keys_ may move on growth; the key is looked up by index when written
                refs.push_back(flattenKey(keys_.size() - 1));
                values.push_back(flatten(node.values[k]));
            }
            refs.insert(refs.end(), values.begin(), values.end());
        }
        // Goes back to the slot by index, since the recursion may have grown objects_ and moved
        // its elements; a reference taken before it could dangle.
        objects_[index].refs = std::move(refs);
        return index;
    }

    // Gives the key an object of its own; equal keys in different dictionaries are not merged.
    std::uint64_t flattenKey(std::size_t keyIndex) {
        const std::uint64_t index = objects_.size();
        objects_.push_back(Flat{nullptr, {keyIndex}});
        return index;
    }

    // The smallest of the widths 1, 2, 4 and 8 that holds the value; BinaryReader::open() accepts
    // no others for offsets and references.
    static int bytesFor(std::uint64_t value) {
        if (value < 0x100) return 1;
        if (value < 0x10000) return 2;
        if (value < 0x100000000ULL) return 4;
        return 8;
    }

    static void putBig(std::uint8_t* at, std::uint64_t value) {
        for (int k = 7; k >= 0; --k) {
            at[k] = static_cast<std::uint8_t>(value & 0xFF);
            value >>= 8;
        }
    }

    static void putSized(std::vector<std::uint8_t>& out, std::uint64_t value, int size) {
        for (int k = size - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>((value >> (8 * k)) & 0xFF));
    }

    // Counts below 15 sit in the marker's low four bits; 15 itself is the sign that an integer
    // object follows. A 14-byte ASCII string starts with 5E, a 15-byte one with 5F 10 0F.
    static void putMarker(std::vector<std::uint8_t>& out, std::uint8_t high, std::uint64_t count) {
        if (count < 15) {
            out.push_back(static_cast<std::uint8_t>(high | count));
            return;
        }
        out.push_back(static_cast<std::uint8_t>(high | 0x0F));
        putInt(out, static_cast<std::int64_t>(count));
    }

    // Picks the shortest form for values from 0 up: 200 becomes 10 C8. Negative values must take
    // all 8 bytes, because the shorter forms are read as unsigned; in one byte, -1 would come back
    // as 255.
    static void putInt(std::vector<std::uint8_t>& out, std::int64_t value) {
        if (value >= 0 && value < 0x100) {
            out.push_back(0x10);
            putSized(out, static_cast<std::uint64_t>(value), 1);
        } else if (value >= 0 && value < 0x10000) {
            out.push_back(0x11);
            putSized(out, static_cast<std::uint64_t>(value), 2);
        } else if (value >= 0 && value < 0x100000000LL) {
            out.push_back(0x12);
            putSized(out, static_cast<std::uint64_t>(value), 4);
        } else {
            out.push_back(0x13);
            putSized(out, static_cast<std::uint64_t>(value), 8);
        }
    }

    void writeObject(std::vector<std::uint8_t>& out, const Flat& flat) {
        if (!flat.node) {  // a dictionary key
            // For a key, refs[0] is a position in keys_, not an object number.
            writeString(out, keys_[flat.refs[0]]);
            return;
        }
        const PNode& n = *flat.node;
        switch (n.kind) {
            case PNode::Kind::Bool: out.push_back(n.b ? 0x09 : 0x08); break;
            case PNode::Kind::Int: putInt(out, n.i); break;
            case PNode::Kind::Real: {
                out.push_back(0x23);
                std::uint64_t bits;
                // Copies the bit pattern without converting the number; putSized then writes it
                // high byte first, whatever the byte order of the machine.
                std::memcpy(&bits, &n.r, 8);
                putSized(out, bits, 8);
                break;
            }
            case PNode::Kind::Float: {
                out.push_back(0x22);
                std::uint32_t bits;
                std::memcpy(&bits, &n.f, 4);
                putSized(out, bits, 4);
                break;
            }
            case PNode::Kind::Date: {
                out.push_back(0x33);
                std::uint64_t bits;
                std::memcpy(&bits, &n.r, 8);
                putSized(out, bits, 8);
                break;
            }
            case PNode::Kind::Data:
                putMarker(out, 0x40, n.bytes.size());
                out.insert(out.end(), n.bytes.begin(), n.bytes.end());
                break;
            case PNode::Kind::String: writeString(out, n.s); break;
            case PNode::Kind::Uid: {
                const int size = bytesFor(n.uid);
                // The low bits hold the byte count less one: UID 300 is written as 81 01 2C.
                out.push_back(static_cast<std::uint8_t>(0x80 | (size - 1)));
                putSized(out, n.uid, size);
                break;
            }
            case PNode::Kind::Array:
                putMarker(out, 0xA0, flat.refs.size());
                for (auto ref : flat.refs) putSized(out, ref, refSize_);
                break;
            case PNode::Kind::Dict:
                // The marker counts entries, while refs holds a key and a value for each, hence
                // the half.
                putMarker(out, 0xD0, flat.refs.size() / 2);
                for (auto ref : flat.refs) putSized(out, ref, refSize_);
                break;
        }
    }

    static void writeString(std::vector<std::uint8_t>& out, const std::string& text) {
        // A single byte above 127 moves the whole string to UTF-16; the one-byte form is for plain
        // ASCII, and the reader refuses anything else in it.
        const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
        if (ascii) {
            putMarker(out, 0x50, text.size());
            out.insert(out.end(), text.begin(), text.end());
            return;
        }
        const std::u16string units = utf16Of(text);
        // Counts code units, not bytes or characters: U+1F600 counts as 2 and fills 4 bytes.
        putMarker(out, 0x60, units.size());
        for (char16_t u : units) {
            out.push_back(static_cast<std::uint8_t>(u >> 8));
            out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        }
    }

    std::vector<Flat> objects_;
    std::vector<std::string> keys_;
    int refSize_ = 1;
};

// ------------------------------------------------------------- the archiver

constexpr const char* kNull = "$null";

class Archiver {
public:
    // Fills objects_ from the root down, then wraps the table in the top dictionary. The table is
    // moved out at the end while strings_ and classes_ keep their old UIDs, so an Archiver serves
    // one archive.
    PNode archive(const KeyedValue& root) {
        // Must come first: UID 0 is the null object, and encode() returns 0 for nil without adding
        // anything.
        objects_.push_back(PNode::string(kNull));
        const std::uint64_t rootUid = encode(root);
        PNode top = PNode::dictionary();
        put(top, "$version", PNode::integer(100000));
        put(top, "$archiver", PNode::string("NSKeyedArchiver"));
        PNode topRef = PNode::dictionary();
        put(topRef, "root", PNode::reference(rootUid));
        put(top, "$top", std::move(topRef));
        PNode list = PNode::array();
        list.items = std::move(objects_);
        put(top, "$objects", std::move(list));
        return top;
    }

private:
    // The UID is the position in objects_. It stays valid because entries are appended or
    // overwritten in place, never removed or reordered while encoding.
    std::uint64_t add(PNode node) {
        objects_.push_back(std::move(node));
        return objects_.size() - 1;
    }

    // Equal strings share one object, whether they serve as dictionary keys or as values.
    std::uint64_t stringUid(const std::string& text) {
        auto it = strings_.find(text);
        if (it != strings_.end()) return it->second;
        const std::uint64_t uid = add(PNode::string(text));
        strings_.emplace(text, uid);
        return uid;
    }

    // Describes each class once, on its first use, with a chain of the class itself and NSObject;
    // later instances point at the same entry.
    std::uint64_t classUid(const std::string& name) {
        auto it = classes_.find(name);
        if (it != classes_.end()) return it->second;
        PNode cls = PNode::dictionary();
        PNode chain = PNode::array();
        chain.items.push_back(PNode::string(name));
        chain.items.push_back(PNode::string("NSObject"));
        put(cls, "$classes", std::move(chain));
        put(cls, "$classname", PNode::string(name));
        const std::uint64_t uid = add(std::move(cls));
        classes_.emplace(name, uid);
        return uid;
    }

    // Adds the value and everything below it to objects_ and returns its UID. Containers and dates
    // first take a slot with an empty dictionary, so a parent's UID precedes those of its newly
    // added children, and fill it once the child UIDs are known.
    std::uint64_t encode(const KeyedValue& value) {
        PNode n;
        switch (value.type()) {
            case KeyedValue::Type::Nil: return 0;
            case KeyedValue::Type::String: return stringUid(*value.string());
            case KeyedValue::Type::Integer: return add(PNode::integer(*value.integer()));
            case KeyedValue::Type::Real:
                n.kind = PNode::Kind::Real;
                n.r = *value.real();
                return add(std::move(n));
            case KeyedValue::Type::Float:
                n.kind = PNode::Kind::Float;
                n.f = *value.float32();
                return add(std::move(n));
            case KeyedValue::Type::Boolean:
                n.kind = PNode::Kind::Bool;
                n.b = *value.boolean();
                return add(std::move(n));
            case KeyedValue::Type::Data:
                n.kind = PNode::Kind::Data;
                n.bytes = *value.data();
                return add(std::move(n));
            case KeyedValue::Type::Date: {
                const std::uint64_t uid = add(PNode::dictionary());
                PNode time;
                time.kind = PNode::Kind::Real;
                // The accessor counts from 1970 and the archive from 2001, so the offset is taken
                // off again: 978307200 is stored as 0.
                time.r = *value.dateSince1970() - KeyedValue::kSecondsFrom1970To2001;
                PNode instance = PNode::dictionary();
                put(instance, "NS.time", std::move(time));
                put(instance, "$class", PNode::reference(classUid("NSDate")));
                objects_[uid] = std::move(instance);
                return uid;
            }
            case KeyedValue::Type::Array: {
                const std::uint64_t uid = add(PNode::dictionary());
                PNode refs = PNode::array();
                for (const auto& item : *value.array()) refs.items.push_back(PNode::reference(encode(item)));
                PNode instance = PNode::dictionary();
                put(instance, "NS.objects", std::move(refs));
                put(instance, "$class", PNode::reference(classUid("NSArray")));
                // The slot is addressed by index because encoding the items may have reallocated
                // objects_.
                objects_[uid] = std::move(instance);
                return uid;
            }
            case KeyedValue::Type::Dictionary: {
                const std::uint64_t uid = add(PNode::dictionary());
                PNode keys = PNode::array();
                PNode values = PNode::array();
                // Keys get their UIDs in a pass of their own, before any value is encoded. With
                // {"a": 1, "b": "a"} as root, the dictionary is 1, the keys 2 and 3, the number 4,
                // the second value reuses 2, and the class becomes 5.
                for (const auto& [key, item] : *value.dictionary())
                    keys.items.push_back(PNode::reference(stringUid(key)));
                for (const auto& [key, item] : *value.dictionary())
                    values.items.push_back(PNode::reference(encode(item)));
                PNode instance = PNode::dictionary();
                put(instance, "NS.keys", std::move(keys));
                put(instance, "NS.objects", std::move(values));
                put(instance, "$class", PNode::reference(classUid("NSDictionary")));
                objects_[uid] = std::move(instance);
                return uid;
            }
        }
        return 0;
    }

    std::vector<PNode> objects_;
    std::map<std::string, std::uint64_t> strings_;
    std::map<std::string, std::uint64_t> classes_;
};

}  // namespace

std::vector<std::uint8_t> KeyedArchiver::archivedDataWithRootObject(const KeyedValue& root) {
    Archiver archiver;
    // Must outlive the write, since the writer keeps pointers to the nodes in this tree.
    const PNode top = archiver.archive(root);
    BinaryWriter writer;
    return writer.write(top);
}

}  // namespace qv
