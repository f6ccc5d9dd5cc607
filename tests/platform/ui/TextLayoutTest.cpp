#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/AttributedString.h"
#include "platform/ui/CairoSupport.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextLayout.h"

namespace qv {
namespace {

// A machine without a font for Chinese would show every label as boxes: the
// check says so, naming the package, where the fonts found draw none; here,
// with the packages installed, it finds one.
TEST(TextLayoutTest, AStartWithoutAFontForChineseSaysSo) {
    // In a process of its own (which runs this test from its start to the
    // statement below, so nothing here asks before it), whose font configuration names an empty
    // folder.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto dir = std::filesystem::temp_directory_path() / ("qv-no-fonts-" + std::to_string(getpid()));
            std::filesystem::create_directories(dir / "fonts");
            const auto conf = dir / "fonts.conf";
            if (FILE* f = std::fopen(conf.c_str(), "w")) {
                std::fprintf(f,
                             "<?xml version=\"1.0\"?>\n<fontconfig><dir>%s</dir><cachedir>%s</cachedir></fontconfig>\n",
                             (dir / "fonts").c_str(), (dir / "cache").c_str());
                std::fclose(f);
            }
            setenv("FONTCONFIG_FILE", conf.c_str(), 1);
            FcInitReinitialize();  // the test program read the machine's at its start
            const bool draws = Font::drawsChinese();
            std::filesystem::remove_all(dir);
            std::_Exit(draws ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "no installed font draws Chinese.*fonts-noto-cjk");
    EXPECT_TRUE(Font::drawsChinese()) << "fonts-noto-cjk is installed by scripts/install-deps";
}

// Wrapping Chinese text must break between characters and give a stable line count.
TEST(TextLayoutTest, CjkTextWrapsToWidth) {
    Font font = Font::systemFont(15);
    Size one = TextLayout::sizeOfLine("中", font);
    ASSERT_GT(one.width, 14.0);
    ASSERT_LT(one.width, 16.0);
    // Twenty characters in a box ten characters wide: two lines.
    std::string text;
    for (int i = 0; i < 20; ++i) text += "中";
    TextLayoutOptions o;
    o.font = font;
    o.maxWidth = one.width * 10 + 0.5;
    TextLayout layout(text, o);
    EXPECT_EQ(layout.lineCount(), 2);
    EXPECT_NEAR(layout.size().height, 2 * TextLayout::sizeOfLine("中", font).height, 0.5);
    o.maxWidth = one.width * 7 + 0.5;
    EXPECT_EQ(TextLayout(text, o).lineCount(), 3);
}

// Line limits and height limits must keep only whole lines; truncation must mark the layout.
TEST(TextLayoutTest, LimitsKeepWholeLines) {
    Font font = Font::systemFont(15);
    std::string text;
    for (int i = 0; i < 60; ++i) text += "字";
    double lineHeight = TextLayout::sizeOfLine("字", font).height;
    struct Case {
        int lines;
        double maxHeight;
        LineBreakMode mode;
        int expected;
    } cases[] = {
        {0, 0, LineBreakMode::WordWrap, 6},     {2, 0, LineBreakMode::TruncateTail, 2},
        {2, 0, LineBreakMode::WordWrap, 2},     {0, lineHeight * 3.5, LineBreakMode::WordWrap, 3},
        {1, 0, LineBreakMode::TruncateTail, 1},
    };
    for (const auto& c : cases) {
        TextLayoutOptions o;
        o.font = font;
        o.maxWidth = TextLayout::sizeOfLine("字", font).width * 10 + 0.5;
        o.numberOfLines = c.lines;
        o.maxHeight = c.maxHeight;
        o.lineBreakMode = c.mode;
        TextLayout layout(text, o);
        EXPECT_EQ(layout.lineCount(), c.expected) << c.lines << " " << c.maxHeight;
        EXPECT_NEAR(layout.size().height, c.expected * lineHeight, 0.5);
        EXPECT_EQ(layout.isTruncated(), c.expected < 6);
        EXPECT_LE(layout.size().width, o.maxWidth);
    }
}

// An explicit line break starts a new line even with unlimited width; empty text measures zero.
TEST(TextLayoutTest, LineBreaksAndEmptyText) {
    Font font = Font::systemFont(14);
    Size one = TextLayout::sizeOfLine("ab", font);
    Size two = TextLayout::sizeOfLine("ab\nab", font);
    EXPECT_NEAR(two.height, 2 * one.height, 0.5);
    EXPECT_NEAR(two.width, one.width, 0.01);
    EXPECT_EQ(TextLayout::sizeOfLine("", font), (Size{0, 0}));
    // A bold font is wider, a larger font taller.
    EXPECT_GT(TextLayout::sizeOfLine("Hello", Font::boldSystemFont(14)).width,
              TextLayout::sizeOfLine("Hello", font).width);
    EXPECT_GT(Font::systemFont(28).lineHeight(), font.lineHeight() * 1.9);
}

// Attribute ranges count UTF-16 units, so text after an emoji keeps its attributes.
TEST(TextLayoutTest, AttributedRangesCountUtf16Units) {
    AttributedString s("😀ab中", {Font::systemFont(10), Color::blackColor(), std::nullopt});
    EXPECT_EQ(s.length(), 5u);
    s.setFont({2, 1}, Font::systemFont(30));
    s.setColor({4, 1}, Color::redColor());
    EXPECT_EQ(s.fontAt(2).pointSize(), 30);
    EXPECT_EQ(s.fontAt(3).pointSize(), 10);
    EXPECT_EQ(s.colorAt(4), Color::redColor());
    EXPECT_EQ(s.colorAt(0), Color::blackColor());
    EXPECT_EQ(utf16Find("😀ab中", "中").location, 4u);
    EXPECT_EQ(utf16Substring("😀ab中", {3, 2}), "b中");
    // The large letter makes the line taller than the small one alone.
    Size mixed = TextLayout::sizeOf(s, {0, 0});
    EXPECT_GT(mixed.height, TextLayout::sizeOfLine("x", Font::systemFont(10)).height * 2);
}

// A font that is not installed must fall back to the system family, keeping its size.
TEST(TextLayoutTest, UnknownFontFallsBack) {
    Font f = Font::named("NoSuchFamily-Bold", 12);
    EXPECT_EQ(f.familyName(), Font::systemFamily());
    EXPECT_TRUE(f.isBold());
    EXPECT_EQ(f.pointSize(), 12);
    EXPECT_EQ(f.withSize(20).pointSize(), 20);
}

// A size kept is the size a fresh layout gives for the same text and
// limits; anything that changes the lines (width, height, line limit, line
// breaking, the font, a run's font) is measured apart, colours are not.
TEST(TextLayoutTest, KeptMeasurementsAreTheLayoutsOwnAndKeyedByWhatDecidesThem) {
    const std::string text = "坚持每天一段真不容易，我已经断了好几次了，看到你的日记又想重新开始。加油 keep going!";
    TextLayoutOptions base;
    base.font = Font::systemFont(14);
    base.maxWidth = 253;
    struct Case {
        const char* what;
        TextLayoutOptions options;
    };
    std::vector<Case> cases;
    auto with = [&](const char* what, auto change) {
        TextLayoutOptions o = base;
        change(o);
        cases.push_back({what, o});
    };
    with("as it is", [](TextLayoutOptions&) {});
    with("narrower", [](TextLayoutOptions& o) { o.maxWidth = 120; });
    with("unwrapped", [](TextLayoutOptions& o) { o.maxWidth = 0; });
    with("two lines", [](TextLayoutOptions& o) { o.numberOfLines = 2; });
    with("one line, truncated", [](TextLayoutOptions& o) {
        o.numberOfLines = 1;
        o.lineBreakMode = LineBreakMode::TruncateTail;
    });
    with("within a height", [](TextLayoutOptions& o) { o.maxHeight = 20; });
    with("larger", [](TextLayoutOptions& o) { o.font = Font::systemFont(20); });
    with("bold", [](TextLayoutOptions& o) { o.font = Font::boldSystemFont(14); });
    const size_t differing = cases.size() - 1;  // a bold face may take the same room
    std::vector<Size> sizes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Size fresh = TextLayout(text, c.options).size();
        EXPECT_EQ(TextLayout::measure(AttributedString(text), c.options), fresh);
        EXPECT_EQ(TextLayout::measure(AttributedString(text), c.options), fresh) << "asked again";
        sizes.push_back(fresh);
    }
    for (size_t i = 1; i < differing; ++i) EXPECT_NE(sizes[i], sizes[0]) << cases[i].what;

    // A colour changes no line: the same measurement serves.
    TextLayoutOptions red = base;
    red.color = Color::redColor();
    const auto before = TextLayout::keptMeasurements();
    EXPECT_EQ(TextLayout::measure(AttributedString(text), red), sizes[0]);
    EXPECT_EQ(TextLayout::keptMeasurements().count, before.count);

    // A run's font does.
    AttributedString large(text);
    large.setFont({0, 4}, Font::systemFont(30));
    const Size runs = TextLayout(large, base).size();
    EXPECT_GT(runs.height, sizes[0].height);
    EXPECT_EQ(TextLayout::measure(large, base), runs);
}

// What is kept stays within its budget, the least recently asked going
// first, and a list of rows measured again lays out only the rows it has not
// measured: its new page.
TEST(TextLayoutTest, KeptMeasurementsStayWithinTheirBudget) {
    const Font font = Font::systemFont(13);
    // Rows of one length, so that each costs as much as another.
    auto row = [](int i) { return "第" + std::to_string(100 + i) + "条：在哪里拍的？光线真好"; };
    auto laidOut = [] { return TextLayout::keptMeasurements().laidOut; };
    auto measureRows = [&](int from, int to) {
        const size_t before = laidOut();
        for (int i = from; i < to; ++i) TextLayout::sizeOf(row(i), font, {200, 0});
        return laidOut() - before;
    };
    TextLayout::setMeasurementBudget(0);
    EXPECT_EQ(TextLayout::keptMeasurements().count, 0u);
    EXPECT_EQ(TextLayout::keptMeasurements().bytes, 0u);
    TextLayout::setMeasurementBudget(TextLayout::kMeasurementBudget);

    // Many more than a first table holds: each found again as the table grows.
    EXPECT_EQ(measureRows(0, 300), 300u);
    EXPECT_EQ(measureRows(0, 300), 0u);
    EXPECT_EQ(TextLayout::keptMeasurements().count, 300u);
    TextLayout::setMeasurementBudget(0);
    TextLayout::setMeasurementBudget(TextLayout::kMeasurementBudget);

    EXPECT_EQ(measureRows(0, 40), 40u);
    EXPECT_EQ(measureRows(0, 60), 20u) << "the list reloaded with a page more lays out that page";
    EXPECT_EQ(TextLayout::keptMeasurements().count, 60u);

    // A budget for 30 rows keeps the 30 asked last.
    const size_t perRow = TextLayout::keptMeasurements().bytes / 60;
    const size_t budget = perRow * 30 + perRow / 2;
    TextLayout::setMeasurementBudget(budget);
    EXPECT_EQ(TextLayout::keptMeasurements().count, 30u);
    EXPECT_LE(TextLayout::keptMeasurements().bytes, budget);
    EXPECT_EQ(measureRows(30, 60), 0u) << "the newest are kept";
    EXPECT_EQ(measureRows(30, 31), 0u);  // now the most recently asked
    EXPECT_EQ(measureRows(0, 1), 1u) << "the oldest went first";
    // Row 0 came in for the least recently asked, 31; 30 was asked since.
    EXPECT_EQ(measureRows(30, 31), 0u);
    EXPECT_EQ(measureRows(31, 32), 1u);
    EXPECT_EQ(TextLayout::keptMeasurements().count, 30u);
    EXPECT_LE(TextLayout::keptMeasurements().bytes, budget);
    TextLayout::setMeasurementBudget(TextLayout::kMeasurementBudget);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Long texts of several makes: Chinese sentences, one run of digits with no
// place to break, words, many short lines, and a mix with emoji sequences.
std::vector<std::pair<std::string, std::string>> longTexts(size_t bytes) {
    const std::vector<std::pair<std::string, std::string>> units = {
        {"chinese", "我们喜欢跑步，今天天气很好，和朋友一起去公园拍了这段视频。"},
        {"digits", "0123456789"},
        {"words", "Running in the park with friends on a sunny afternoon. "},
        {"lines", "第一行\n"},
        {"mixed", "短视频👍🏽记录生活\n12345678901234567890abc 👨‍👩‍👧 e\u0301t\u00e9 "},
    };
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [name, unit] : units) {
        std::string text;
        while (text.size() < bytes) text += unit;
        out.emplace_back(name, text);
    }
    return out;
}

// Pango's own layout of the whole text, to hold the pieces to.
struct WholeLayout {
    int lines = 0;
    double height = 0, width = 0;
};

WholeLayout layOutWhole(const std::string& text, const Font& font, double width) {
    PangoLayout* layout = pango_layout_new(cairo_support::measuringContext());
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    PangoFontDescription* d = cairo_support::fontDescription(font);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_width(layout, static_cast<int>(std::floor(width * PANGO_SCALE)));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    WholeLayout whole;
    whole.lines = pango_layout_get_line_count(layout);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    whole.height = double(logical.height) / PANGO_SCALE;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
        PangoRectangle own;
        pango_layout_line_get_extents(pango_layout_iter_get_line_readonly(it), nullptr, &own);
        whole.width = std::max(whole.width, double(own.width) / PANGO_SCALE);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    g_object_unref(layout);
    return whole;
}

// Guards the bounded layout of long texts: laid out in pieces, a text has
// exactly the lines Pango gives it whole (a piece's last line, cut by the
// piece's end, is laid out again with the next), whatever its make.
TEST(TextLayoutTest, ALongTextInPiecesHasTheLinesOfTheWholeLayout) {
    const Font font = Font::systemFont(15);
    for (const auto& [name, text] : longTexts(6000)) {
        SCOPED_TRACE(name);
        TextLayoutOptions o;
        o.font = font;
        o.maxWidth = 279;
        const TextLayout pieces(text, o);
        const WholeLayout whole = layOutWhole(text, font, o.maxWidth);
        EXPECT_EQ(pieces.lineCount(), whole.lines);
        EXPECT_NEAR(pieces.size().height, whole.height, 0.01);
        EXPECT_NEAR(pieces.size().width, whole.width, 0.01);
        EXPECT_FALSE(pieces.isTruncated());
        EXPECT_EQ(TextLayout::measure(AttributedString(text), o), pieces.size());
    }
}

// Guards the limits on a long text: the lines shown are the first ones,
// whole, the last one shortened where the mode says, and the height that of
// the lines shown; a text longer than its limits says it is truncated.
TEST(TextLayoutTest, ALongTextKeepsItsLimits) {
    const Font font = Font::systemFont(15);
    const double line = TextLayout::sizeOfLine("字", font).height;
    for (const auto& [name, text] : longTexts(90000)) {
        SCOPED_TRACE(name);
        for (LineBreakMode mode : {LineBreakMode::WordWrap, LineBreakMode::TruncateTail, LineBreakMode::TruncateHead,
                                   LineBreakMode::TruncateMiddle}) {
            TextLayoutOptions o;
            o.font = font;
            o.maxWidth = 279;
            o.numberOfLines = 2;
            o.lineBreakMode = mode;
            const TextLayout two(text, o);
            EXPECT_EQ(two.lineCount(), 2);
            EXPECT_TRUE(two.isTruncated());
            EXPECT_NEAR(two.size().height, 2 * line, 1);
            EXPECT_LE(two.size().width, 279.01);
            o.numberOfLines = 0;
            o.maxHeight = 62;
            const TextLayout fits(text, o);
            EXPECT_EQ(fits.lineCount(), 2);
            EXPECT_LE(fits.size().height, 62);
        }
        EXPECT_NEAR(TextLayout::sizeOf(text, font, {279, 0}, LineBreakMode::WordWrap, 3).height, 3 * line, 1);
    }
}

// The pixels of a window of the drawn text, 300 points tall from `top`.
std::vector<uint32_t> drawnWindow(const TextLayout& layout, double top) {
    constexpr int kWidth = 280, kHeight = 300;
    std::vector<uint32_t> pixels(size_t{kWidth} * kHeight, 0);
    GraphicsContext context({kWidth, kHeight}, 1, reinterpret_cast<unsigned char*>(pixels.data()), kWidth * 4);
    context.translate(0, -top);
    layout.draw(context, {0, 0, kWidth, 1e6});
    return pixels;
}

// Guards the lazy layout of long texts: a layout drawn before anything asked
// for all its lines lays out the lines in sight (down to the clip's bottom)
// and draws what the whole layout draws there, in any window and in any
// order; what it measures is the whole layout's; a label's limits (a height
// or a line count cutting the text, the last line truncated) hold as when
// every line was laid out first; and a text measured whole before (kept) is
// that size in a layout tall enough for it.
TEST(TextLayoutTest, ALongTextDrawnInSightDrawsWhatTheWholeLayoutDraws) {
    const Font font = Font::systemFont(15);
    for (const auto& [name, text] : longTexts(30000)) {
        SCOPED_TRACE(name);
        TextLayoutOptions o;
        o.font = font;
        o.maxWidth = 279;
        o.lineBreakMode = LineBreakMode::TruncateTail;
        const Size whole = TextLayout::sizeOf(text, font, {279, 0});
        ASSERT_GT(whole.height, 2000);
        struct Limits {
            const char* name;
            double maxHeight;
            int lines;
            std::vector<double> tops;
        };
        const std::vector<Limits> limits = {
            {"as tall as the text", whole.height, 0, {0, whole.height / 2, whole.height - 300}},
            {"taller than the text", whole.height + 40, 0, {whole.height - 150, 0}},
            // -1: the window's bottom in the last line shown, the one truncated.
            {"a height cutting it", 1000, 0, {-1, 700, 0}},
            {"two lines", 0, 2, {0}},
        };
        for (const Limits& limit : limits) {
            SCOPED_TRACE(limit.name);
            o.maxHeight = limit.maxHeight;
            o.numberOfLines = limit.lines;
            const TextLayout laidOut(text, o);
            const int lines = laidOut.lineCount();  // every line laid out
            const TextLayout lazy(text, o);
            for (double top : limit.tops) {
                if (top < 0) top = laidOut.size().height - 305;
                SCOPED_TRACE(top);
                const auto drawn = drawnWindow(laidOut, top);
                EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](uint32_t p) { return p != 0; }));
                EXPECT_TRUE(drawnWindow(lazy, top) == drawn);
            }
            EXPECT_EQ(lazy.size(), laidOut.size());
            EXPECT_EQ(lazy.lineCount(), lines);
            EXPECT_EQ(lazy.isTruncated(), laidOut.isTruncated());
            if (limit.lines == 0 && limit.maxHeight >= whole.height) {
                EXPECT_EQ(TextLayout(text, o).size(), whole);
                EXPECT_FALSE(laidOut.isTruncated());
            } else {
                EXPECT_TRUE(laidOut.isTruncated());
            }
        }
    }
}

// Guards the caret and the pointer on a text in pieces: the insertion point
// found under a caret's place is that caret's index, in every piece, and a
// range's rectangles cover a line each.
TEST(TextLayoutTest, CaretsAndPointsAgreeAcrossPieces) {
    const Font font = Font::systemFont(15);
    std::string text;
    while (text.size() < 8000) text += "我们喜欢跑步 and run 12345 ";
    TextLayoutOptions o;
    o.font = font;
    o.maxWidth = 279;
    const TextLayout layout(text, o);
    const size_t length = utf16UnitCount(text);
    for (size_t i = 0; i < length; i += 97) {
        SCOPED_TRACE(i);
        const Rect caret = layout.caretRectAt(i);
        ASSERT_GT(caret.height(), 0);
        const size_t found = layout.caretIndexAtPoint({caret.x() + 0.5, caret.midY()});
        // A caret at a line's start is also the previous line's end.
        if (found != i) EXPECT_LT(caret.x(), 1) << "found " << found;
        else EXPECT_EQ(found, i);
    }
    const Rect first = layout.caretRectAt(0), later = layout.caretRectAt(length - 5);
    EXPECT_GT(later.y(), 100 * first.height()) << "the caret near the end lies far down";
    const auto rects = layout.rectsForRange({10, 100});
    ASSERT_GE(rects.size(), 2u);
    EXPECT_NEAR(rects.front().y(), 0, 0.01);
    for (size_t i = 1; i < rects.size(); ++i) EXPECT_NEAR(rects[i].y(), rects[i - 1].maxY(), 0.01);
}

}  // namespace
}  // namespace qv
