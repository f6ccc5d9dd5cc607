#include "platform/ui/TextLayout.h"
#include "platform/ui/Utf16.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/GccFalsePositive.h"
#include "platform/ui/CairoSupport.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextMeasurements.h"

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

// A long text is laid out in pieces of a bounded size, line by line, never
// as one Pango layout: Pango's cost for one layout grows faster than its
// text (a run with no break inside is shaped again for every line it
// wraps onto, and every paragraph costs more the more there are), so one
// description of tens of thousands of characters held the main thread for
// seconds. A piece is laid out from where the previous one's last final
// line ended; its own last line, cut short by the piece's end, is dropped
// and laid out again at the start of the next, so each kept line is the
// line the whole text would have had. With a limit on lines or height the
// walk stops one line past the limit: what is not shown is not laid out.
// The walk is lazy: drawing lays out the lines down to the bottom of what
// it draws (a label as tall as a long text, scrolled through, lays out the
// lines that have come into sight), and the size of a text whose whole
// height was measured before (off the main thread) is that measurement;
// what needs every line (a line count, an index) finishes the walk.
struct TextLayout::Impl {
    struct Line {
        PangoLayoutLine* line = nullptr;  // owned by one of `pieces`
        size_t start = 0;                 // bytes in the text of `text`
        size_t pieceStart = 0;            // where its piece begins in `text`
        double x = 0, top = 0, baseline = 0, width = 0, height = 0;
    };
    PangoLayout* layout = nullptr;  // the whole text, for a text of one piece
    std::vector<PangoLayout*> pieces;
    std::vector<Line> lines;  // of the pieces, in order
    std::string text;         // what the pieces hold, for indexes
    TextLayoutOptions options;
    bool empty = false;
    bool truncated = false;
    // Measured once: the shown lines do not change once made (and, as
    // Pango's own lazily kept state and the lines laid out on demand, the
    // layout is used by one thread at a time).
    std::optional<Size> size;
    // The walk through pieces: the text's attributes while lines are left
    // to lay out, where the next piece starts and the next line's top.
    PangoAttrList* pendingAttrs = nullptr;
    size_t from = 0;
    double y = 0;
    // The size TextLayout::measure kept for the whole text at this width,
    // looked up when the layout is made: the size while every line fits.
    std::optional<Size> keptWhole;
    ~Impl() {
        if (layout) g_object_unref(layout);
        for (PangoLayout* p : pieces) g_object_unref(p);
        if (pendingAttrs) pango_attr_list_unref(pendingAttrs);
    }
    void layOutInPieces(const std::string& s, PangoAttrList* attrs);
    // Lays out lines until one reaches below `bottom` (or the limits, or
    // the text's end); `finish` lays out what is left and shortens the last
    // shown line as the limits ask.
    void layOutDownTo(double bottom);
    void finish();
    void finishTruncation(PangoAttrList* attrs);
    // Whether every line was laid out.
    bool finished() const { return !pendingAttrs; }
    PangoLayout* addPiece(const std::string& s, size_t from, size_t to, PangoAttrList* attrs);
    void keepLines(PangoLayout* piece, size_t pieceStart, int count, double& y);
    const Line* lineAtByte(size_t byte) const;
};

namespace {

constexpr size_t kPieceBytes = 512;
// Texts up to this long are one layout, as Pango makes it.
constexpr size_t kOneLayoutBytes = 2048;

// Whether a cut before the code point at `i` would split a character as
// drawn (a combining mark, a joiner or a variation selector belongs to the
// one before it).
bool joinsPrevious(const std::string& s, size_t i) {
    if (i >= s.size()) return false;
    const gunichar c = g_utf8_get_char_validated(s.data() + i, static_cast<gssize>(s.size() - i));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
    return g_unichar_ismark(c) || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
           (c >= 0x1F3FB && c <= 0x1F3FF);
}

// A place at most `limit` at which a piece may end: after a line break
// where there is one, else on a character's boundary.
size_t pieceEnd(const std::string& s, size_t from, size_t limit, bool wraps) {
    if (limit >= s.size()) return s.size();
    const size_t newline = s.rfind('\n', limit - 1);
    if (newline != std::string::npos && newline >= from) return newline + 1;
    if (!wraps) {
        // One line a paragraph: the paragraph is the piece.
        const size_t next = s.find('\n', limit);
        return next == std::string::npos ? s.size() : next + 1;
    }
    size_t at = limit;
    while (at > from + 1 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    for (int back = 0; back < 8 && at > from + 1 && joinsPrevious(s, at); ++back) {
        --at;
        while (at > from + 1 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    }
    return at;
}

}  // namespace

PangoLayout* TextLayout::Impl::addPiece(const std::string& s, size_t from, size_t to, PangoAttrList* attrs) {
    PangoAttrList* shifted = pango_attr_list_copy(attrs);
    if (from > 0) pango_attr_list_update(shifted, 0, static_cast<int>(from), 0);
    PangoLayout* piece = newLayout(s.substr(from, to - from), shifted, options);
    pango_attr_list_unref(shifted);
    pieces.push_back(piece);
    return piece;
}

void TextLayout::Impl::keepLines(PangoLayout* piece, size_t pieceStart, int count, double& y) {
    PangoLayoutIter* it = pango_layout_get_iter(piece);
    for (int i = 0; i < count; ++i) {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        Line line;
        line.line = pango_layout_iter_get_line_readonly(it);
        line.start = pieceStart + static_cast<size_t>(line.line->start_index);
        line.pieceStart = pieceStart;
        PangoRectangle own;
        pango_layout_line_get_extents(line.line, nullptr, &own);
        line.x = double(logical.x - own.x) / PANGO_SCALE;
        line.width = double(own.width) / PANGO_SCALE;
        line.height = double(logical.height) / PANGO_SCALE;
        line.baseline = double(pango_layout_iter_get_baseline(it) - logical.y) / PANGO_SCALE;
        line.top = y;
        y += line.height;
        lines.push_back(line);
        if (!pango_layout_iter_next_line(it)) break;
    }
    pango_layout_iter_free(it);
}

void TextLayout::Impl::layOutInPieces(const std::string& s, PangoAttrList* attrs) {
    text = s;
    pendingAttrs = pango_attr_list_ref(attrs);
}

namespace {

// One line past the limits tells that the text goes on.
bool pastLimits(const TextLayoutOptions& options, size_t lineCount, double y) {
    if (options.numberOfLines > 0 && static_cast<int>(lineCount) > options.numberOfLines) return true;
    return options.maxHeight > 0 && y > options.maxHeight + 1e-6 && lineCount > 1;
}

}  // namespace

void TextLayout::Impl::layOutDownTo(double bottom) {
    if (finished()) return;
    const std::string& s = text;
    const bool wraps = options.maxWidth > 0;
    // One line past the bottom: a line drawn is then never the last one the
    // limits leave (which its truncation may change).
    while (from < s.size() && !pastLimits(options, lines.size(), y) && (lines.empty() || lines.back().top < bottom)) {
        const size_t to = pieceEnd(s, from, from + kPieceBytes, wraps);
        PangoLayout* piece = addPiece(s, from, to, pendingAttrs);
        const int count = pango_layout_get_line_count(piece);
        // A piece that ends at a line break or the text's end holds final
        // lines only; else its last line goes on in the next piece.
        // A piece ending at a line break has an empty line after it, which
        // is the next piece's first.
        const bool atEnd = to == s.size();
        const bool atBreak = !atEnd && s[to - 1] == '\n';
        const bool whole = atEnd || atBreak || count < 2;
        keepLines(piece, from, whole && !(atBreak && count >= 2) ? count : count - 1, y);
        if (whole) {
            from = to;
        } else {
            PangoLayoutLine* last = pango_layout_get_line_readonly(piece, count - 1);
            from += static_cast<size_t>(last->start_index);
        }
    }
}

void TextLayout::Impl::finish() {
    if (finished()) return;
    layOutDownTo(HUGE_VAL);
    PangoAttrList* attrs = std::exchange(pendingAttrs, nullptr);
    finishTruncation(attrs);
    pango_attr_list_unref(attrs);
}

void TextLayout::Impl::finishTruncation(PangoAttrList* attrs) {
    const std::string& s = text;
    const bool wraps = options.maxWidth > 0;
    const int lineLimit = options.numberOfLines > 0 ? options.numberOfLines : 0;
    // How many lines may show: the line limit and the lines that fit the height.
    size_t allowed = lines.size();
    if (lineLimit > 0) allowed = std::min(allowed, static_cast<size_t>(lineLimit));
    if (options.maxHeight > 0) {
        size_t fit = 0;
        while (fit < allowed && lines[fit].top + lines[fit].height <= options.maxHeight + 1e-6) ++fit;
        allowed = std::min(allowed, std::max<size_t>(fit, 1));
    }
    const bool more = from < s.size() || allowed < lines.size();
    if (!more || lines.empty()) return;
    truncated = true;
    // The last shown line takes the rest of the text, as far as a line could
    // show of it (line breaks turned to spaces), shortened by the truncation
    // mode, or its own words cut at the width.
    const Line lastLine = lines[allowed - 1];
    lines.resize(allowed - 1);
    const size_t lastStart = lastLine.start;
    if (!truncating(options.lineBreakMode)) {
        // Its own words, cut at the width.
        lines.push_back(lastLine);
        return;
    }
    std::string tail;
    const size_t room = 2 * kPieceBytes;
    if (s.size() - lastStart <= 2 * room || options.lineBreakMode == LineBreakMode::TruncateTail) {
        tail = s.substr(lastStart, pieceEnd(s, lastStart, lastStart + 2 * room, true) - lastStart);
    } else {
        // The head and the middle keep the text's end in sight.
        tail = s.substr(lastStart, pieceEnd(s, lastStart, lastStart + room, true) - lastStart);
        size_t endFrom = s.size() - room;
        while (endFrom < s.size() && (static_cast<unsigned char>(s[endFrom]) & 0xC0) == 0x80) ++endFrom;
        tail += s.substr(endFrom);
    }
    std::replace(tail.begin(), tail.end(), '\n', ' ');
    PangoAttrList* shifted = pango_attr_list_copy(attrs);
    if (lastStart > 0) pango_attr_list_update(shifted, 0, static_cast<int>(lastStart), 0);
    PangoLayout* end = newLayout(tail, shifted, options);
    pango_attr_list_unref(shifted);
    pango_layout_set_ellipsize(end, wraps ? ellipsizeOf(options.lineBreakMode) : PANGO_ELLIPSIZE_NONE);
    pango_layout_set_height(end, -1);
    pieces.push_back(end);
    text.resize(lastStart);
    text += tail;
    y = lastLine.top;
    keepLines(end, lastStart, 1, y);
}

const TextLayout::Impl::Line* TextLayout::Impl::lineAtByte(size_t byte) const {
    if (lines.empty()) return nullptr;
    auto after =
        std::upper_bound(lines.begin(), lines.end(), byte, [](size_t b, const Line& line) { return b < line.start; });
    return after == lines.begin() ? &lines.front() : &*(after - 1);
}

TextLayout::TextLayout(const std::string& text, const TextLayoutOptions& options)
    : TextLayout(AttributedString(text), options) {}

TextLayout::TextLayout(const AttributedString& text, const TextLayoutOptions& options)
    : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
    impl_->empty = text.string().empty();
    const std::string& s = text.string();
    PangoAttrList* attrs = buildAttributes(text, options);
    if (s.size() > kOneLayoutBytes) {
        impl_->layOutInPieces(s, attrs);
        pango_attr_list_unref(attrs);
        impl_->keptWhole = keptWholeSize(text, options);
        return;
    }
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

namespace {

// Where an unwrapped text's lines go: by the alignment, in a rectangle as
// wide as the widest.
double alignedShift(TextAlignment alignment, double room) {
    if (alignment == TextAlignment::Center) return room / 2;
    if (alignment == TextAlignment::Right) return room;
    return 0;
}

}  // namespace

Size TextLayout::size() const {
    if (impl_->empty) return {0, 0};
    if (impl_->size) return *impl_->size;
    if (!impl_->layout && !impl_->finished()) {
        const auto& whole = impl_->keptWhole;
        const double room = impl_->options.maxHeight;
        if (whole && (room <= 0 || whole->height <= room + 1e-6)) {
            impl_->size = whole;
            return *impl_->size;
        }
        impl_->finish();
    }
    if (!impl_->layout) {
        double width = 0;
        for (const auto& line : impl_->lines) width = std::max(width, line.width);
        const double height = impl_->lines.empty() ? 0 : impl_->lines.back().top + impl_->lines.back().height;
        impl_->size = Size{width, height};
        return *impl_->size;
    }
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

int TextLayout::lineCount() const {
    if (impl_->empty) return 0;
    impl_->finish();
    return impl_->layout ? pango_layout_get_line_count(impl_->layout) : static_cast<int>(impl_->lines.size());
}

bool TextLayout::isTruncated() const {
    impl_->finish();
    return impl_->truncated || (impl_->layout && pango_layout_is_ellipsized(impl_->layout));
}

double TextLayout::lineShift(size_t line) const {
    const auto& l = impl_->lines[line];
    if (impl_->options.maxWidth > 0) return l.x;
    return alignedShift(impl_->options.alignment, size().width - l.width);
}

void TextLayout::draw(GraphicsContext& context, const Rect& rect) const {
    if (impl_->empty) return;
    cairo_t* cr = cairoOf(context);
    cairo_save(cr);
    double x = rect.x();
    if (impl_->options.maxWidth <= 0 && rect.width() > 0)
        x += alignedShift(impl_->options.alignment, rect.width() - size().width);
    if (impl_->layout) {
        cairo_move_to(cr, x, rect.y());
        pango_cairo_show_layout(cr, impl_->layout);
    } else {
        // Only the lines in sight of the clip: a long text scrolled through
        // draws what shows.
        double clipTop = 0, clipBottom = 0, left = 0, right = 0;
        cairo_clip_extents(cr, &left, &clipTop, &right, &clipBottom);
        impl_->layOutDownTo(clipBottom - rect.y());
        if (impl_->from >= impl_->text.size() || pastLimits(impl_->options, impl_->lines.size(), impl_->y))
            impl_->finish();
        for (size_t i = 0; i < impl_->lines.size(); ++i) {
            const auto& line = impl_->lines[i];
            const double top = rect.y() + line.top;
            if (top >= clipBottom) break;
            if (top + line.height <= clipTop) continue;
            cairo_move_to(cr, x + lineShift(i), top + line.baseline);
            pango_cairo_show_layout_line(cr, line.line);
        }
    }
    cairo_restore(cr);
}

std::optional<size_t> TextLayout::characterIndexAtPoint(Point point, double rectWidth) const {
    if (impl_->empty) return std::nullopt;
    impl_->finish();
    double x = point.x;
    // draw() places an unwrapped line by the alignment inside the rectangle.
    if (impl_->options.maxWidth <= 0 && rectWidth > 0)
        x -= alignedShift(impl_->options.alignment, rectWidth - size().width);
    if (x < 0 || point.y < 0) return std::nullopt;
    const Size shown = size();
    if (point.y >= shown.height) return std::nullopt;
    if (!impl_->layout) {
        const auto& lines = impl_->lines;
        auto below = std::upper_bound(lines.begin(), lines.end(), point.y,
                                      [](double y, const Impl::Line& line) { return y < line.top; });
        if (below == lines.begin()) return std::nullopt;
        const size_t at = static_cast<size_t>(below - lines.begin()) - 1;
        const double local = x - lineShift(at);
        if (local < 0 || local >= lines[at].width) return std::nullopt;
        int index = 0, trailing = 0;
        if (!pango_layout_line_x_to_index(lines[at].line, static_cast<int>(local * PANGO_SCALE), &index, &trailing))
            return std::nullopt;
        return utf16IndexOfUtf8Offset(impl_->text, lines[at].pieceStart + static_cast<size_t>(index));
    }
    int byteIndex = 0, trailing = 0;
    const bool inside = pango_layout_xy_to_index(impl_->layout, static_cast<int>(x * PANGO_SCALE),
                                                 static_cast<int>(point.y * PANGO_SCALE), &byteIndex, &trailing);
    if (!inside) return std::nullopt;
    const char* text = pango_layout_get_text(impl_->layout);
    return utf16IndexOfUtf8Offset(text ? std::string_view(text) : std::string_view(), static_cast<size_t>(byteIndex));
}

Rect TextLayout::caretRectAt(size_t utf16Index, double rectWidth) const {
    if (impl_->empty) return {};
    impl_->finish();
    double shift = 0;
    // As draw() places an unwrapped line.
    if (impl_->options.maxWidth <= 0 && rectWidth > 0)
        shift = alignedShift(impl_->options.alignment, rectWidth - size().width);
    if (!impl_->layout) {
        const size_t byte = std::min(utf8OffsetOfUtf16Index(impl_->text, utf16Index), impl_->text.size());
        const Impl::Line* line = impl_->lineAtByte(byte);
        if (!line) return {};
        int x = 0;
        pango_layout_line_index_to_x(line->line, static_cast<int>(byte - line->pieceStart), 0, &x);
        const size_t at = static_cast<size_t>(line - impl_->lines.data());
        return {shift + lineShift(at) + double(x) / PANGO_SCALE, line->top, 0, line->height};
    }
    const char* text = pango_layout_get_text(impl_->layout);
    const std::string_view shown = text ? std::string_view(text) : std::string_view();
    const size_t byteIndex = std::min(utf8OffsetOfUtf16Index(shown, utf16Index), shown.size());
    PangoRectangle strong;
    pango_layout_get_cursor_pos(impl_->layout, static_cast<int>(byteIndex), &strong, nullptr);
    return {shift + double(strong.x) / PANGO_SCALE, double(strong.y) / PANGO_SCALE, 0,
            double(strong.height) / PANGO_SCALE};
}

size_t TextLayout::caretIndexAtPoint(Point point, double rectWidth) const {
    if (impl_->empty) return 0;
    impl_->finish();
    double x = point.x;
    if (impl_->options.maxWidth <= 0 && rectWidth > 0)
        x -= alignedShift(impl_->options.alignment, rectWidth - size().width);
    const double y = std::clamp(point.y, 0.0, std::max(0.0, size().height - 0.01));
    std::string_view text;
    size_t byte = 0;
    int index = 0, trailing = 0;
    if (!impl_->layout) {
        const auto& lines = impl_->lines;
        if (lines.empty()) return 0;
        auto below = std::upper_bound(lines.begin(), lines.end(), y,
                                      [](double v, const Impl::Line& line) { return v < line.top; });
        const size_t at = below == lines.begin() ? 0 : static_cast<size_t>(below - lines.begin()) - 1;
        pango_layout_line_x_to_index(lines[at].line, static_cast<int>((x - lineShift(at)) * PANGO_SCALE), &index,
                                     &trailing);
        text = impl_->text;
        byte = lines[at].pieceStart + static_cast<size_t>(index);
    } else {
        pango_layout_xy_to_index(impl_->layout, static_cast<int>(x * PANGO_SCALE), static_cast<int>(y * PANGO_SCALE),
                                 &index, &trailing);
        const char* shown = pango_layout_get_text(impl_->layout);
        text = shown ? std::string_view(shown) : std::string_view();
        byte = static_cast<size_t>(index);
    }
    // In the character's second half: after it (its whole cluster).
    for (int i = 0; i < trailing && byte < text.size(); ++i)
        byte = static_cast<size_t>(g_utf8_next_char(text.data() + byte) - text.data());
    return utf16IndexOfUtf8Offset(text, std::min(byte, text.size()));
}

std::vector<Rect> TextLayout::rectsForRange(TextRange range, double rectWidth) const {
    std::vector<Rect> rects;
    if (impl_->empty || range.length == 0) return rects;
    impl_->finish();
    double shift = 0;
    if (impl_->options.maxWidth <= 0 && rectWidth > 0)
        shift = alignedShift(impl_->options.alignment, rectWidth - size().width);
    // x: from the line's layout's left to where the line is drawn.
    auto cover = [&](PangoLayoutLine* line, size_t lineStart, size_t from, size_t to, double x, double top,
                     double height) {
        const size_t lineEnd = lineStart + static_cast<size_t>(line->length);
        const size_t a = std::max(from, lineStart), b = std::min(to, lineEnd);
        // A selection across the line's end covers its break too.
        const bool pastEnd = to > lineEnd;
        if (a > b || (a == b && !pastEnd)) return;
        int* ranges = nullptr;
        int count = 0;
        pango_layout_line_get_x_ranges(line, static_cast<int>(a), static_cast<int>(b), &ranges, &count);
        double left = 1e9, right = -1e9;
        for (int i = 0; i < count; ++i) {
            left = std::min(left, double(ranges[2 * i]) / PANGO_SCALE);
            right = std::max(right, double(ranges[2 * i + 1]) / PANGO_SCALE);
        }
        g_free(ranges);
        if (count == 0) return;
        if (pastEnd && right - left < 4) right = left + 4;
        rects.push_back({shift + x + left, top, right - left, height});
    };
    if (!impl_->layout) {
        const size_t from = utf8OffsetOfUtf16Index(impl_->text, range.location);
        const size_t to = utf8OffsetOfUtf16Index(impl_->text, range.end());
        for (size_t i = 0; i < impl_->lines.size(); ++i) {
            const auto& l = impl_->lines[i];
            cover(l.line, l.start - l.pieceStart, from - std::min(from, l.pieceStart), to - std::min(to, l.pieceStart),
                  lineShift(i) - l.x, l.top, l.height);
        }
        return rects;
    }
    const char* shown = pango_layout_get_text(impl_->layout);
    const std::string_view text = shown ? std::string_view(shown) : std::string_view();
    const size_t from = utf8OffsetOfUtf16Index(text, range.location);
    const size_t to = utf8OffsetOfUtf16Index(text, range.end());
    PangoLayoutIter* it = pango_layout_get_iter(impl_->layout);
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        // The line's ranges are measured from the layout's left already.
        cover(line, static_cast<size_t>(line->start_index), from, to, 0, double(logical.y) / PANGO_SCALE,
              double(logical.height) / PANGO_SCALE);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return rects;
}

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
