#include "platform/ui/TextMeasurements.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ui/TextLayout.h"

// The sizes of texts measured, kept by what decides them.
namespace qv {

namespace {

void appendBytes(std::string& key, const void* bytes, size_t n) { key.append(static_cast<const char*>(bytes), n); }

template <typename T>
void appendValue(std::string& key, T value) {
    appendBytes(key, &value, sizeof value);
}

void appendText(std::string& key, std::string_view text) {
    appendValue(key, text.size());
    key.append(text);
}

// A font as a measurement's key holds it: a small number of its own, the
// same for every font of one family, name, size and weight. The fonts a
// program draws with are few, and a list keeps a measurement for each of
// its rows: the font's names once here, not in every key.
uint32_t fontNumber(const Font& font) {
    // Both outlive every static that measures.
    static auto* mutex = new std::mutex;
    static auto* numbers = new std::unordered_map<std::string, uint32_t>;
    std::string name;
    appendText(name, font.familyName());
    appendText(name, font.fontName());
    appendValue(name, font.pointSize());
    appendValue(name, font.isBold());
    std::lock_guard lock(*mutex);
    return numbers->try_emplace(std::move(name), static_cast<uint32_t>(numbers->size())).first->second;
}

// What decides a measured size, as bytes: the limits, the base font and
// underline, the runs with a font or underline of their own (each one's
// range, font and underline), then the text.
std::string measurementKey(const AttributedString& text, const TextLayoutOptions& o) {
    std::string key;
    key.reserve(40 + text.string().size());
    appendValue(key, o.maxWidth);
    appendValue(key, o.maxHeight);
    appendValue(key, static_cast<int32_t>(o.numberOfLines));
    appendValue(key, static_cast<uint8_t>(o.lineBreakMode));
    appendValue(key, fontNumber(text.baseAttributes().font.value_or(o.font)));
    appendValue(key, static_cast<uint8_t>(text.baseAttributes().underline.value_or(false)));
    uint32_t runs = 0;
    for (const auto& run : text.runs()) runs += run.attributes.font || run.attributes.underline ? 1 : 0;
    appendValue(key, runs);
    for (const auto& run : text.runs()) {
        if (!run.attributes.font && !run.attributes.underline) continue;
        appendValue(key, run.range.location);
        appendValue(key, run.range.length);
        appendValue(key, run.attributes.font ? fontNumber(*run.attributes.font) + 1 : uint32_t{0});
        appendValue(key, static_cast<uint8_t>(run.attributes.underline ? 1 + *run.attributes.underline : 0));
    }
    key.append(text.string());  // last: its length is the rest of the key
    return key;
}

// The sizes measured, most recently asked first. A list keeps one for each
// row it has shown, so an entry is one allocation, its key's bytes after it,
// found through a table of its own (a standard list and map cost three
// allocations an entry and twice the bytes).
class Measurements {
public:
    static Measurements& shared() {
        static Measurements* kept = new Measurements;  // outlives every static that measures
        return *kept;
    }

    // A miss counts as a measurement laid out, unless only looked for.
    std::optional<Size> find(std::string_view key, bool laysOut = true) {
        std::lock_guard lock(mutex_);
        Entry* entry = lookup(key, std::hash<std::string_view>{}(key));
        if (!entry) {
            if (laysOut) ++laidOut_;
            return std::nullopt;
        }
        unlinkAge(entry);
        linkNewest(entry);
        return entry->size;
    }

    void keep(std::string_view key, Size size) {
        std::lock_guard lock(mutex_);
        const size_t hash = std::hash<std::string_view>{}(key);
        if (lookup(key, hash)) return;
        const size_t cost = costOf(key.size());
        if (cost > budget_) return;
        void* room = ::operator new(sizeof(Entry) + key.size());
        auto* entry = new (room) Entry;
        entry->hash = hash;
        entry->size = size;
        entry->length = key.size();
        std::memcpy(entry + 1, key.data(), key.size());
        if (count_ + 1 > buckets_.size()) rehash(std::max<size_t>(64, buckets_.size() * 2));
        Entry*& bucket = buckets_[hash & (buckets_.size() - 1)];
        entry->chain = bucket;
        bucket = entry;
        linkNewest(entry);
        ++count_;
        bytes_ += cost;
        trim();
    }

    TextLayout::KeptMeasurements kept() {
        std::lock_guard lock(mutex_);
        return {count_, bytes_, laidOut_};
    }

    void setBudget(size_t bytes) {
        std::lock_guard lock(mutex_);
        budget_ = bytes;
        trim();
    }

private:
    struct Entry {
        Entry* newer = nullptr;
        Entry* older = nullptr;
        Entry* chain = nullptr;  // the next of its bucket
        size_t hash = 0;
        Size size;
        size_t length = 0;  // of the key, whose bytes follow the entry
        std::string_view key() const { return {reinterpret_cast<const char*>(this + 1), length}; }
    };

    // An entry's allocation and its place in the table.
    static size_t costOf(size_t keyLength) { return sizeof(Entry) + keyLength + 2 * sizeof(void*); }

    Entry* lookup(std::string_view key, size_t hash) const {
        if (buckets_.empty()) return nullptr;
        for (Entry* e = buckets_[hash & (buckets_.size() - 1)]; e; e = e->chain)
            if (e->hash == hash && e->key() == key) return e;
        return nullptr;
    }

    void rehash(size_t buckets) {
        buckets_.assign(buckets, nullptr);
        for (Entry* e = newest_; e; e = e->older) {
            Entry*& bucket = buckets_[e->hash & (buckets - 1)];
            e->chain = bucket;
            bucket = e;
        }
    }

    void linkNewest(Entry* e) {
        e->older = newest_;
        e->newer = nullptr;
        if (newest_) newest_->newer = e;
        newest_ = e;
        if (!oldest_) oldest_ = e;
    }

    void unlinkAge(Entry* e) {
        (e->newer ? e->newer->older : newest_) = e->older;
        (e->older ? e->older->newer : oldest_) = e->newer;
    }

    void trim() {
        while (bytes_ > budget_ && oldest_) {
            Entry* e = oldest_;
            unlinkAge(e);
            for (Entry** at = &buckets_[e->hash & (buckets_.size() - 1)]; *at; at = &(*at)->chain) {
                if (*at != e) continue;
                *at = e->chain;
                break;
            }
            bytes_ -= costOf(e->length);
            --count_;
            e->~Entry();
            ::operator delete(e);
        }
    }

    std::mutex mutex_;
    std::vector<Entry*> buckets_;  // a power of two of them, at least one an entry
    Entry* newest_ = nullptr;
    Entry* oldest_ = nullptr;
    size_t count_ = 0;
    size_t bytes_ = 0;
    size_t laidOut_ = 0;
    size_t budget_ = TextLayout::kMeasurementBudget;
};

}  // namespace

std::optional<Size> keptWholeSize(const AttributedString& text, const TextLayoutOptions& options) {
    // Lines past a limit change what shows; a text measured unwrapped was
    // laid out as lines of its own.
    if (options.numberOfLines > 0 || options.maxWidth <= 0) return std::nullopt;
    TextLayoutOptions whole = options;
    whole.maxHeight = 0;
    // Truncation shortens only a last line the limits leave: without one,
    // every mode but breaking between characters lays out as word wrapping.
    if (whole.lineBreakMode != LineBreakMode::CharWrap) whole.lineBreakMode = LineBreakMode::WordWrap;
    return Measurements::shared().find(measurementKey(text, whole), false);
}

Size TextLayout::measure(const AttributedString& text, const TextLayoutOptions& options) {
    if (text.string().empty()) return {0, 0};
    const std::string key = measurementKey(text, options);
    auto& kept = Measurements::shared();
    if (auto size = kept.find(key)) return *size;
    const Size size = TextLayout(text, options).size();
    kept.keep(key, size);
    return size;
}

TextLayout::KeptMeasurements TextLayout::keptMeasurements() { return Measurements::shared().kept(); }

void TextLayout::setMeasurementBudget(size_t bytes) { Measurements::shared().setBudget(bytes); }

}  // namespace qv
