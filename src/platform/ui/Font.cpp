/*
 * Resolves font names to installed families, measures their metrics and builds the Pango objects
 * that text is laid out with. The metric getters go through metricsOf, which looks in a
 * process-wide cache and on a miss lays out a short sample, using fontDescription for the font and
 * measuringContext for the context. The caches are guarded by mutexes, so the worker started by
 * loadInBackground can fill them for the main thread, while each thread has its own measuring
 * context.
 */
#include "platform/ui/Font.h"

#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "platform/base/DispatchQueue.h"
#include "platform/base/GccFalsePositive.h"
#include "platform/base/Log.h"
#include "platform/ui/CairoSupport.h"

namespace qv {

namespace {

// The caches below are never destroyed: the fonts are read on a worker
// beside the launch, which may still run while a quick exit destroys
// statics.
bool familyInstalled(const std::string& family) {
    static auto& mutex = *new std::mutex;
    static auto& families = *new std::set<std::string>;
    static bool loaded = false;
    // Held during the first read too, so a second thread waits for the full set instead of
    // searching a partial one. A family installed later is not noticed while the process runs.
    std::lock_guard lock(mutex);
    if (!loaded) {
        PangoFontMap* map = pango_cairo_font_map_new();
        PangoFontFamily** list = nullptr;
        int n = 0;
        pango_font_map_list_families(map, &list, &n);
        for (int i = 0; i < n; ++i) families.insert(pango_font_family_get_name(list[i]));
        // Only the array belongs to the caller. The families in it belong to the map, so their
        // names are copied into the set before the map is released.
        g_free(list);
        g_object_unref(map);
        loaded = true;
    }
    return families.count(family) > 0;
}

struct Metrics {
    double ascent, descent, height;
};

Metrics measure(const Font& font) {
    PangoLayout* layout = pango_layout_new(cairo_support::measuringContext());
    PangoFontDescription* desc = cairo_support::fontDescription(font);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, "Ag", -1);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    int baseline = pango_layout_get_baseline(layout);
    pango_font_description_free(desc);
    g_object_unref(layout);
    // Pango counts the baseline from the top of the layout, in units of 1/1024. A baseline of
    // 18432 in a height of 24576 gives ascent 18, descent 6 and height 24.
    return {double(baseline) / PANGO_SCALE, double(logical.height - baseline) / PANGO_SCALE,
            double(logical.height) / PANGO_SCALE};
}

// A font's metrics are measured once: drawing asks for them over and over
// (a label's extent each frame a window redraws near it).
Metrics metricsOf(const Font& font) {
    using Key = std::tuple<std::string, bool, double>;
    static auto& mutex = *new std::mutex;
    static auto& known = *new std::map<Key, Metrics>;
    // The asked name is left out, because fontDescription reads only family, weight and size;
    // fonts that differ just in name share an entry.
    Key key{font.familyName(), font.isBold(), font.pointSize()};
    {
        std::lock_guard lock(mutex);
        if (auto it = known.find(key); it != known.end()) return it->second;
    }
    // Measured without the lock, so a slow layout does not hold up lookups of other fonts. Two
    // threads may measure the same font at once; emplace then keeps the first entry.
    const Metrics m = measure(font);
    std::lock_guard lock(mutex);
    known.emplace(std::move(key), m);
    return m;
}

}  // namespace

std::string Font::systemFamily() { return "Noto Sans CJK SC"; }

void Font::loadInBackground() {
    DispatchQueue::global()->async([] {
        // Fills the shared cache for size 17 only. The measuring context opened on the way belongs
        // to the worker thread.
        for (const Font& font : {systemFont(17), boldSystemFont(17)}) metricsOf(font);
        drawsChinese();
    });
}

bool Font::drawsChinese() {
    // The static's initializer runs once, even with several threads calling; the others wait for
    // its result. This also keeps the error from being logged twice.
    static const bool draws = [] {
        // The faces the system font's text is drawn with, in their order of
        // fallback: one of them must have the glyphs of a common character.
        PangoFontMap* map = pango_cairo_font_map_new();
        PangoContext* context = pango_font_map_create_context(map);
        PangoFontDescription* desc = cairo_support::fontDescription(systemFont(17));
        PangoLanguage* chinese = pango_language_from_string("zh-cn");
        bool found = false;
        if (PangoFontset* set = pango_font_map_load_fontset(map, context, desc, chinese)) {
            for (gunichar c : {0x4E2Du, 0x6587u}) {  // 中, 文
                PangoFont* font = pango_fontset_get_font(set, c);
                // The fontset returns its best match even when that font lacks the character, so
                // the glyph itself has to be checked. A null fontset leaves found false.
                found = font && pango_font_has_char(font, c);
                if (font) g_object_unref(font);
                if (!found) break;
            }
            g_object_unref(set);
        }
        pango_font_description_free(desc);
        g_object_unref(context);
        g_object_unref(map);
        if (!found)
            logMessage(LogLevel::Error,
                       "fonts: no installed font draws Chinese, so every label shows boxes; install one "
                       "(Debian's fonts-noto-cjk gives the one the screens are drawn with, \"" +
                           systemFamily() + "\")");
        return found;
    }();
    return draws;
}

Font Font::systemFont(double size) { return Font(systemFamily(), systemFamily(), size, false); }

Font Font::boldSystemFont(double size) { return Font(systemFamily(), systemFamily(), size, true); }

Font Font::named(const std::string& name, double size) {
    std::string family = name;
    bool bold = false;
    // The last dash splits off the style: "Helvetica-BoldOblique" gives the family "Helvetica" in
    // bold, and the rest of the style is ignored. A name without a dash is all family.
    auto dash = name.rfind('-');
    if (dash != std::string::npos) {
        std::string style = name.substr(dash + 1);
        family = name.substr(0, dash);
        bold = style.find("Bold") != std::string::npos;
    }
    // Only the family is replaced. The asked name stays in the font, so a fallback font does not
    // compare equal to systemFont of the same size.
    if (!familyInstalled(family)) family = systemFamily();
    return Font(family, name, size, bold);
}

Font Font::withSize(double size) const { return Font(family_, name_, size, bold_); }

// The name is carried over unchanged: "Helvetica-Bold" made plain still reports that fontName.
Font Font::withBold(bool bold) const { return Font(family_, name_, size_, bold); }

double Font::lineHeight() const { return metricsOf(*this).height; }
double Font::ascender() const { return metricsOf(*this).ascent; }
// Negative, as it lies below the baseline: a descent of 6 gives -6, and lineHeight equals ascender
// minus descender.
double Font::descender() const { return -metricsOf(*this).descent; }

namespace cairo_support {

// The caller owns the result and releases it with pango_font_description_free.
PangoFontDescription* fontDescription(const Font& font) {
    PangoFontDescription* desc = pango_font_description_new();
    // The CJK family follows the asked one, so every glyph has a face.
    std::string families = font.familyName();
    QV_GCC_FALSE_POSITIVE("-Wrestrict")  // std::string's inlined copy, GCC bug 105329
    if (families != Font::systemFamily()) families += "," + Font::systemFamily();
    QV_GCC_FALSE_POSITIVE_END
    pango_font_description_set_family(desc, families.c_str());
    pango_font_description_set_weight(desc, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // Zero, negative and NaN sizes become a tiny positive one, so Pango is not handed a size it
    // cannot use.
    double size = font.pointSize() > 0 ? font.pointSize() : 0.01;
    // An absolute size is not scaled by the resolution: 17 points become 17 * 1024 = 17408 Pango
    // units.
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    return desc;
}

// Turns off hinting and rounding so that advances stay fractional and scale with the size. A
// context that draws text needs the same settings as the measuring one, or the drawn widths would
// differ from the measured ones.
void prepareContext(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    // Pango keeps its own copy of the options, so this one can go.
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context, 72);
    pango_context_set_round_glyph_positions(context, FALSE);
}

PangoContext* measuringContext() {
    struct Holder {
        PangoFontMap* map = nullptr;
        PangoContext* context = nullptr;
        ~Holder() {
            if (context) g_object_unref(context);
            if (map) g_object_unref(map);
        }
    };
    // One map and context per thread, made on first use and released when the thread ends. The
    // returned pointer is borrowed: callers must not unref it or hand it to another thread.
    thread_local Holder holder;
    if (!holder.context) {
        holder.map = pango_cairo_font_map_new();
        holder.context = pango_font_map_create_context(holder.map);
        prepareContext(holder.context);
    }
    return holder.context;
}

}  // namespace cairo_support
}  // namespace qv
