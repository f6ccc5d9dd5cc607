#include "platform/ui/TextLayout.h"
#include "platform/ui/Utf16.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/GccFalsePositive.h"
#include "platform/ui/CairoSupport.h"
#include "platform/ui/GraphicsContext.h"

namespace qv {

using namespace cairo_support;

namespace {

guint16 channel(double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

void insertAttr(PangoAttrList* list, PangoAttribute* attr, size_t start, size_t end) {
    attr->start_index = static_cast<guint>(start);
    attr->end_index = static_cast<guint>(end);
    pango_attr_list_insert(list, attr);
}

PangoAttrList* buildAttributes(const AttributedString& text, const TextLayoutOptions& options) {
    const std::string& s = text.string();
    PangoAttrList* list = pango_attr_list_new();
    Font base = text.baseAttributes().font.value_or(options.font);
    PangoFontDescription* d = fontDescription(base);
    insertAttr(list, pango_attr_font_desc_new(d), 0, G_MAXUINT);
    pango_font_description_free(d);
    Color color = text.baseAttributes().color.value_or(options.color);
    if (!color.isPattern()) {
        insertAttr(list, pango_attr_foreground_new(channel(color.red), channel(color.green), channel(color.blue)), 0,
                   G_MAXUINT);
        insertAttr(list, pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(color.alpha))), 0, G_MAXUINT);
    }
    if (text.baseAttributes().underline.value_or(false))
        insertAttr(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), 0, G_MAXUINT);
    for (const auto& run : text.runs()) {
        size_t b0 = utf8OffsetOfUtf16Index(s, run.range.location);
        size_t b1 = utf8OffsetOfUtf16Index(s, run.range.end());
        if (b1 <= b0) continue;
        const auto& a = run.attributes;
        if (a.font) {
            PangoFontDescription* fd = fontDescription(*a.font);
            insertAttr(list, pango_attr_font_desc_new(fd), b0, b1);
            pango_font_description_free(fd);
        }
        if (a.color && !a.color->isPattern()) {
            insertAttr(
                list, pango_attr_foreground_new(channel(a.color->red), channel(a.color->green), channel(a.color->blue)),
                b0, b1);
            insertAttr(list, pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(a.color->alpha))), b0, b1);
        }
        if (a.underline)
            insertAttr(list, pango_attr_underline_new(*a.underline ? PANGO_UNDERLINE_SINGLE : PANGO_UNDERLINE_NONE), b0,
                       b1);
    }
    return list;
}

bool truncating(LineBreakMode m) {
    return m == LineBreakMode::TruncateHead || m == LineBreakMode::TruncateTail || m == LineBreakMode::TruncateMiddle;
}

PangoEllipsizeMode ellipsizeOf(LineBreakMode m) {
    switch (m) {
        case LineBreakMode::TruncateHead: return PANGO_ELLIPSIZE_START;
        case LineBreakMode::TruncateMiddle: return PANGO_ELLIPSIZE_MIDDLE;
        case LineBreakMode::TruncateTail: return PANGO_ELLIPSIZE_END;
        default: return PANGO_ELLIPSIZE_NONE;
    }
}

PangoLayout* newLayout(const std::string& text, PangoAttrList* attrs, const TextLayoutOptions& o) {
    PangoLayout* layout = pango_layout_new(measuringContext());
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    pango_layout_set_attributes(layout, attrs);
    if (o.maxWidth > 0) {
        pango_layout_set_width(layout, static_cast<int>(std::floor(o.maxWidth * PANGO_SCALE)));
        pango_layout_set_wrap(layout,
                              o.lineBreakMode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
        switch (o.alignment) {
            case TextAlignment::Left: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
            case TextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
            case TextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
        }
    }
    return layout;
}

}  // namespace

struct TextLayout::Impl {
    PangoLayout* layout = nullptr;
    TextLayoutOptions options;
    bool empty = false;
    bool truncated = false;
    // Measured once: the layout does not change once made (and, as Pango's
    // own lazily kept state, it is used by one thread at a time).
    std::optional<Size> size;
    ~Impl() {
        if (layout) g_object_unref(layout);
    }
};

TextLayout::TextLayout(const std::string& text, const TextLayoutOptions& options)
    : TextLayout(AttributedString(text), options) {}

TextLayout::TextLayout(const AttributedString& text, const TextLayoutOptions& options)
    : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
    impl_->empty = text.string().empty();
    std::string s = text.string();
    PangoAttrList* attrs = buildAttributes(text, options);
    PangoLayout* layout = newLayout(s, attrs, options);

    // How many lines may show: the line limit and the lines that fit the height.
    int total = pango_layout_get_line_count(layout);
    int allowed = options.numberOfLines > 0 ? options.numberOfLines : total;
    if (options.maxHeight > 0) {
        int fit = 0;
        double used = 0;
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            used += double(logical.height) / PANGO_SCALE;
            if (used > options.maxHeight + 1e-6) break;
            ++fit;
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        allowed = std::min(allowed, std::max(fit, 1));
    }
    if (allowed < total) {
        impl_->truncated = true;
        // The shown lines become paragraphs of their own; the last one takes the
        // rest of the text (line breaks turned to spaces) and is shortened by
        // the truncation mode or cut at the width.
        PangoLayoutLine* last = pango_layout_get_line_readonly(layout, allowed - 1);
        size_t lastStart = static_cast<size_t>(last->start_index);
        std::vector<size_t> breaks;
        for (int i = 1; i < allowed; ++i) {
            PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
            size_t start = static_cast<size_t>(line->start_index);
            if (start > 0 && s[start - 1] != '\n') breaks.push_back(start);
        }
        std::string head = s.substr(0, lastStart);
        std::string tail = s.substr(lastStart);
        if (!truncating(options.lineBreakMode)) {
            PangoLayoutLine* next = pango_layout_get_line_readonly(layout, allowed);
            tail = s.substr(lastStart, static_cast<size_t>(next->start_index) - lastStart);
            while (!tail.empty() && tail.back() == '\n') tail.pop_back();
        }
        std::replace(tail.begin(), tail.end(), '\n', ' ');
        std::string shown = head;
        // Insert the soft breaks back to front so earlier offsets stay valid.
        for (auto b = breaks.rbegin(); b != breaks.rend(); ++b) {
            QV_GCC_FALSE_POSITIVE("-Wrestrict")  // std::string's inlined copy, GCC bug 105329
            shown.insert(*b, "\n");
            QV_GCC_FALSE_POSITIVE_END
            pango_attr_list_update(attrs, static_cast<int>(*b), 0, 1);
        }
        shown += tail;
        g_object_unref(layout);
        layout = newLayout(shown, attrs, options);
        if (options.maxWidth > 0) {
            pango_layout_set_ellipsize(
                layout, truncating(options.lineBreakMode) ? ellipsizeOf(options.lineBreakMode) : PANGO_ELLIPSIZE_NONE);
            // One line per paragraph; without truncation the tail was already
            // cut to the words of the last line.
            pango_layout_set_height(layout, -1);
        }
    }
    pango_attr_list_unref(attrs);
    impl_->layout = layout;
}

TextLayout::~TextLayout() = default;
TextLayout::TextLayout(TextLayout&&) noexcept = default;
TextLayout& TextLayout::operator=(TextLayout&&) noexcept = default;

Size TextLayout::size() const {
    if (impl_->empty) return {0, 0};
    if (impl_->size) return *impl_->size;
    PangoRectangle logical;
    pango_layout_get_extents(impl_->layout, nullptr, &logical);
    // With a set width the logical box spans it; measure the lines instead.
    double width = 0;
    PangoLayoutIter* it = pango_layout_get_iter(impl_->layout);
    do {
        PangoLayoutLine* l = pango_layout_iter_get_line_readonly(it);
        PangoRectangle own;
        pango_layout_line_get_extents(l, nullptr, &own);
        width = std::max(width, double(own.width) / PANGO_SCALE);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    impl_->size = Size{width, double(logical.height) / PANGO_SCALE};
    return *impl_->size;
}

int TextLayout::lineCount() const { return impl_->empty ? 0 : pango_layout_get_line_count(impl_->layout); }

bool TextLayout::isTruncated() const { return impl_->truncated || pango_layout_is_ellipsized(impl_->layout); }

void TextLayout::draw(GraphicsContext& context, const Rect& rect) const {
    if (impl_->empty) return;
    cairo_t* cr = cairoOf(context);
    cairo_save(cr);
    double x = rect.x();
    if (impl_->options.maxWidth <= 0 && rect.width() > 0) {
        double w = size().width;
        if (impl_->options.alignment == TextAlignment::Center) x += (rect.width() - w) / 2;
        if (impl_->options.alignment == TextAlignment::Right) x += rect.width() - w;
    }
    cairo_move_to(cr, x, rect.y());
    pango_cairo_show_layout(cr, impl_->layout);
    cairo_restore(cr);
}

std::optional<size_t> TextLayout::characterIndexAtPoint(Point point, double rectWidth) const {
    if (impl_->empty) return std::nullopt;
    double x = point.x;
    // draw() places an unwrapped line by the alignment inside the rectangle.
    if (impl_->options.maxWidth <= 0 && rectWidth > 0) {
        double w = size().width;
        if (impl_->options.alignment == TextAlignment::Center) x -= (rectWidth - w) / 2;
        if (impl_->options.alignment == TextAlignment::Right) x -= rectWidth - w;
    }
    if (x < 0 || point.y < 0) return std::nullopt;
    const Size shown = size();
    if (point.y >= shown.height) return std::nullopt;
    int byteIndex = 0, trailing = 0;
    const bool inside = pango_layout_xy_to_index(impl_->layout, static_cast<int>(x * PANGO_SCALE),
                                                 static_cast<int>(point.y * PANGO_SCALE), &byteIndex, &trailing);
    if (!inside) return std::nullopt;
    const char* text = pango_layout_get_text(impl_->layout);
    return utf16IndexOfUtf8Offset(text ? std::string_view(text) : std::string_view(), static_cast<size_t>(byteIndex));
}

Rect TextLayout::caretRectAt(size_t utf16Index, double rectWidth) const {
    if (impl_->empty) return {};
    const char* text = pango_layout_get_text(impl_->layout);
    const std::string_view shown = text ? std::string_view(text) : std::string_view();
    const size_t byteIndex = std::min(utf8OffsetOfUtf16Index(shown, utf16Index), shown.size());
    PangoRectangle strong;
    pango_layout_get_cursor_pos(impl_->layout, static_cast<int>(byteIndex), &strong, nullptr);
    double x = double(strong.x) / PANGO_SCALE;
    // As draw() places an unwrapped line.
    if (impl_->options.maxWidth <= 0 && rectWidth > 0) {
        double w = size().width;
        if (impl_->options.alignment == TextAlignment::Center) x += (rectWidth - w) / 2;
        if (impl_->options.alignment == TextAlignment::Right) x += rectWidth - w;
    }
    return {x, double(strong.y) / PANGO_SCALE, 0, double(strong.height) / PANGO_SCALE};
}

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

    std::optional<Size> find(std::string_view key) {
        std::lock_guard lock(mutex_);
        Entry* entry = lookup(key, std::hash<std::string_view>{}(key));
        if (!entry) {
            ++laidOut_;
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

Size TextLayout::sizeOfLine(const std::string& text, const Font& font) {
    TextLayoutOptions o;
    o.font = font;
    return measure(AttributedString(text), o);
}

Size TextLayout::sizeOf(const std::string& text, const Font& font, Size constraint, LineBreakMode mode,
                        int numberOfLines) {
    TextLayoutOptions o;
    o.font = font;
    o.maxWidth = std::max(0.0, constraint.width);
    o.maxHeight = std::max(0.0, constraint.height);
    o.lineBreakMode = mode;
    o.numberOfLines = numberOfLines;
    return measure(AttributedString(text), o);
}

Size TextLayout::sizeOf(const AttributedString& text, Size constraint, LineBreakMode mode, int numberOfLines) {
    TextLayoutOptions o;
    o.maxWidth = std::max(0.0, constraint.width);
    o.maxHeight = std::max(0.0, constraint.height);
    o.lineBreakMode = mode;
    o.numberOfLines = numberOfLines;
    return measure(text, o);
}

}  // namespace qv
