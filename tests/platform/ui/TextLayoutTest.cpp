#include <gtest/gtest.h>

#include "platform/ui/AttributedString.h"
#include "platform/ui/TextLayout.h"

namespace qv {
namespace {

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

}  // namespace
}  // namespace qv
