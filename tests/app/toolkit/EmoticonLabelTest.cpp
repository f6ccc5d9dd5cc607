#include <gtest/gtest.h>

#include "app/toolkit/QWImageMatch.h"
#include "app/toolkit/QWLabel.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/UiTestFixture.h"
#include "platform/ui/Utf16.h"

namespace qv {
namespace {

class EmoticonLabelTest : public UiTestFixture {
protected:
    std::shared_ptr<QWLabel> layout(const std::string& text, double width) {
        auto label = std::make_shared<QWLabel>();
        label->setFont(Font::systemFont(14));
        label->initLabelWithFrame({10, 10, width, 20});
        label->setTextAndImage(text);
        return label;
    }
    static std::vector<std::string> texts(const View& v) {
        std::vector<std::string> out;
        for (auto& s : v.subviews())
            if (auto l = std::dynamic_pointer_cast<Label>(s)) out.push_back(l->text());
        return out;
    }
    static int icons(const View& v) {
        int n = 0;
        for (auto& s : v.subviews()) n += s->className() == "ImageView";
        return n;
    }
};

// Splitting must keep the odd bracket cases as the label has always shown them.
TEST_F(EmoticonLabelTest, SplitsTokensAndText) {
    struct {
        std::string in;
        std::vector<std::string> out;
    } cases[] = {
        {"ab[/smile]cd", {"ab", "[/smile]", "cd"}},
        {"a[/x[/y]", {"a[/x", "[/y]"}},
        {"a]b[/y]", {"a]b[/y]"}},
        {"[/a][/b]", {"[/a]", "[/b]"}},
        {"", {}},
        {"plain", {"plain"}},
    };
    for (const auto& c : cases) EXPECT_EQ(QWImageMatch().Match(c.in), c.out) << c.in;
    // Many tokens must not exhaust the stack.
    std::string many;
    for (int i = 0; i < 200000; ++i) many += "[/x]";
    EXPECT_EQ(QWImageMatch().Match(many).size(), 200000u);
}

// Known tokens become images, unknown ones and tokens after a stray bracket stay text.
TEST_F(EmoticonLabelTest, TokensBecomeImagesOnlyWhenKnown) {
    EXPECT_EQ(QWLabel::faceKeyForValue("[/videoCell_medal]", QWLabel::getFaceMap()), "videoCell_medal");
    auto label = layout("[/videoCell_time_icon]3分钟前", 300);
    EXPECT_EQ(icons(*label), 1);
    EXPECT_EQ(texts(*label), std::vector<std::string>{"3分钟前"});
    auto unknown = layout("看[/nosuch]", 300);
    EXPECT_EQ(icons(*unknown), 0);
    EXPECT_EQ(texts(*unknown), (std::vector<std::string>{"看", "[/nosuch]"}));
    auto stray = layout("a]b[/videoCell_medal]", 300);
    EXPECT_EQ(icons(*stray), 0);
}

// One line shrinks to the drawn width; more lines keep the width; empty text is 0 wide and 21 high.
TEST_F(EmoticonLabelTest, ResizesToTheLayout) {
    auto empty = layout("", 200);
    EXPECT_TRUE(empty->subviews().empty());
    EXPECT_EQ(empty->frame(), (Rect{10, 10, 0, 21}));
    auto one = layout("短", 200);
    EXPECT_DOUBLE_EQ(one->frame().width(), TextLayout::sizeOfLine("短", Font::systemFont(14)).width);
    EXPECT_EQ(one->frame().height(), 21);
    const double w = TextLayout::sizeOfLine("一二三四五", Font::systemFont(14)).width;
    auto three = layout("一二三四五一二三四五一二三四五", w + 1);
    EXPECT_EQ(three->lineNum(), 3);
    EXPECT_EQ(texts(*three), (std::vector<std::string>{"一二三四五", "一二三四五", "一二三四五"}));
    EXPECT_EQ(three->frame().width(), w + 1);
    EXPECT_EQ(three->frame().height(), 2 * three->lineHeight() + 21);
    EXPECT_EQ(three->lineHeight(), static_cast<int>(Font::systemFont(14).lineHeight() + 2));
}

// An icon whose right edge would touch the label's edge must go to the next line.
TEST_F(EmoticonLabelTest, IconOnTheEdgeWraps) {
    auto probe = layout("[/videoCell_medal]", 300);
    const double d = probe->subviews().front()->frame().width();
    ASSERT_GT(d, 0);
    auto exact = layout("[/videoCell_medal][/videoCell_medal]", 2 * d + 4);
    EXPECT_EQ(exact->lineNum(), 2);
    auto roomy = layout("[/videoCell_medal][/videoCell_medal]", 2 * d + 4.5);
    EXPECT_EQ(roomy->lineNum(), 1);
}

// A label narrower than one character must still finish, one character per line, and never split a pair.
TEST_F(EmoticonLabelTest, NarrowLabelTerminatesAndKeepsPairsWhole) {
    auto narrow = layout("abc", 3);
    EXPECT_EQ(texts(*narrow), (std::vector<std::string>{"a", "b", "c"}));
    auto zero = layout("字字", 0);
    EXPECT_EQ(texts(*zero), (std::vector<std::string>{"字", "字"}));
    auto emoji = layout("😀😀😀", 5);
    EXPECT_EQ(texts(*emoji), (std::vector<std::string>{"😀", "😀", "😀"}));
    const Font font = Font::systemFont(14);
    const double one = TextLayout::sizeOfLine("a😀", font).width;
    // The prefix ends before the pair or after it, never between its halves.
    const int k = QWLabel::getRightIndex("a😀b", one - 1, font);
    EXPECT_EQ(k, 1);
    EXPECT_EQ(QWLabel::getRightIndex("a😀b", one + 0.5, font), 3);
    EXPECT_EQ(QWLabel::getRightIndex("😀", 1, font), 0);
    // Text after a wrap continues on the next line with the rest.
    const double w = TextLayout::sizeOfLine("😀😀", font).width;
    auto wrapped = layout("😀😀😀😀x", w + 1);
    auto parts = texts(*wrapped);
    std::string joined;
    for (auto& p : parts) {
        EXPECT_EQ(utf16UnitCount(p) % 2 == 1, p.back() == 'x') << p;
        joined += p;
    }
    EXPECT_EQ(joined, "😀😀😀😀x");
}

}  // namespace
}  // namespace qv
