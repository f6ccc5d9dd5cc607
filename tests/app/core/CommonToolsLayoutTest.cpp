// Styled texts, measured text sizes, channel descriptors and composed images.
#include "app/core/CommonToolsMethods.h"
#include "app/core/StringAddition.h"

#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace qv {
namespace {

TEST(CommonToolsLayoutTest, StyledTextMarksOnlyTheFirstOccurrence) {
    // The special style covers exactly the first occurrence, in UTF-16 units.
    const Font normal = Font::systemFont(12);
    const Font special = Font::boldSystemFont(15);
    const Color red = Color::redColor();
    const Color gray = Color::grayColor();
    const auto styled =
        CommonToolsMethods::getAttStrWithTotalStr("赞\xF0\x9F\x98\x80 12 次 12", "12", normal, special, red, gray);
    // "赞" is 1 unit, the emoji 2, the blank 1: "12" starts at unit 4.
    EXPECT_EQ(styled.colorAt(3), gray);
    EXPECT_EQ(styled.colorAt(4), red);
    EXPECT_EQ(styled.colorAt(5), red);
    EXPECT_EQ(styled.fontAt(5), special);
    EXPECT_EQ(styled.colorAt(6), gray);
    EXPECT_EQ(styled.colorAt(styled.length() - 1), gray);
    EXPECT_EQ(styled.fontAt(styled.length() - 1), normal);
}

TEST(CommonToolsLayoutTest, StyledTextWithoutTheSpecialTextStaysNormal) {
    // A special text that does not occur must not style anything else.
    const auto styled = CommonToolsMethods::getAttStrWithTotalStr("abc", "x", 12.0f, 20.0f);
    for (size_t i = 0; i < styled.length(); ++i) {
        EXPECT_EQ(styled.colorAt(i), Color::whiteColor());
        EXPECT_EQ(styled.fontAt(i).pointSize(), 12);
    }
    const auto empty = CommonToolsMethods::getAttStrWithTotalStr("abc", "", 12.0f, 20.0f);
    EXPECT_EQ(empty.fontAt(0).pointSize(), 12);
}

TEST(CommonToolsLayoutTest, LabelSizesWrapAtTheWidth) {
    // Wrapped text grows in height, a width bound of the largest float means
    // one line, and the height bound caps very long texts.
    const Font font = Font::systemFont(15);
    const std::string text = "一个很长的视频描述，会在窄的标签里折成好几行文字显示出来";
    const Size oneLine = TextLayout::sizeOfLine(text, font);
    const Size wide = CommonToolsMethods::sizeOfLabelWithString(text, font, FLT_MAX);
    EXPECT_NEAR(wide.width, oneLine.width, 0.01);
    EXPECT_NEAR(wide.height, oneLine.height, 0.01);
    const Size narrow = CommonToolsMethods::sizeOfLabelWithString(text, font, 100);
    EXPECT_LE(narrow.width, 100);
    EXPECT_GT(narrow.height, 2 * oneLine.height);
    EXPECT_EQ(CommonToolsMethods::sizeOfLabelWithString("", font, 100), (Size{0, 0}));
    std::string huge;
    for (int i = 0; i < 2000; ++i) huge += text;
    EXPECT_LE(CommonToolsMethods::sizeForString(huge, 100, font, LineBreakMode::WordWrap).height, 10000);
}

TEST(CommonToolsLayoutTest, LabelSizesUseTheLabelsTextFontAndWidth) {
    // The label forms measure the label's own text, font and frame width.
    auto label = View::make<Label>(Rect(0, 0, 90, 20));
    label->setFont(Font::systemFont(13));
    label->setText("标签里的文字比九十个点宽得多，要折行");
    const Size oneLine = CommonToolsMethods::sizeOfLabelOneLine(*label);
    EXPECT_EQ(oneLine, CommonToolsMethods::sizeOfLabelWithString(label->text(), label->font(), 0));
    EXPECT_GT(oneLine.width, 90);
    const Size wrapped = CommonToolsMethods::sizeOfLabel(*label);
    EXPECT_EQ(wrapped, CommonToolsMethods::sizeOfLabelWithString(label->text(), label->font(), 90));
    EXPECT_LE(wrapped.width, 90);
    EXPECT_GT(wrapped.height, oneLine.height);
}

TEST(CommonToolsLayoutTest, TextHeightsHonourTheLineCount) {
    // The line-count form never exceeds its lines, nor the wrapped height.
    const Font font = Font::systemFont(14);
    const std::string text = "word word word word word word word word word word word word";
    const double full = heightWithFont(text, font, 80);
    EXPECT_GT(full, 2 * font.lineHeight());
    EXPECT_NEAR(heightWithFont(text, font, 80, 2), 2 * font.lineHeight(), 0.01);
    EXPECT_NEAR(heightWithFont(text, font, 80, 100), full, 0.01);
    EXPECT_NEAR(heightWithFont(text, font, 80, LineBreakMode::WordWrap), full, 0.5);
}

TEST(CommonToolsLayoutTest, ChannelDescriptors) {
    // Six channels in id order with their colours, categories and icons.
    const auto channels = CommonToolsMethods::getChannelArray();
    ASSERT_EQ(channels.size(), 6u);
    EXPECT_EQ(channels[0].name, "健身");
    EXPECT_EQ(channels[0].category, "1");
    EXPECT_EQ(channels[0].colorNormal, Color::rgb255(253, 179, 69));
    EXPECT_EQ(channels[0].colorSelected, Color::rgb255(248, 168, 50));
    EXPECT_EQ(channels[5].name, "其它");
    EXPECT_EQ(channels[5].category, "6");
    EXPECT_EQ(channels[5].strImageName, "find_channel_6.png");
    EXPECT_EQ(channels[5].colorSelected, Color::rgb255(71, 95, 197));
}

TEST(CommonToolsLayoutTest, ComposedImageIsCappedAndLayered) {
    // The canvas is capped at 250 points and the second image lands at (x, y).
    GraphicsContext blue(Size{300, 100}, true, 1);
    blue.setFillColor(Color::blueColor());
    blue.fillRect(Rect(0, 0, 300, 100));
    GraphicsContext red(Size{10, 10}, true, 2);  // 20 by 20 pixels
    red.setFillColor(Color::redColor());
    red.fillRect(Rect(0, 0, 10, 10));
    const auto composed = CommonToolsMethods::addSecondImageToFrst(blue.makeImage(), red.makeImage(), 30, 40);
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->pixelWidth(), 250);
    EXPECT_EQ(composed->pixelHeight(), 100);
    EXPECT_NEAR(composed->pixelAt(35, 45).red, 1, 0.01);
    EXPECT_NEAR(composed->pixelAt(49, 59).red, 1, 0.01);
    EXPECT_NEAR(composed->pixelAt(51, 61).blue, 1, 0.01);
    EXPECT_NEAR(composed->pixelAt(5, 5).blue, 1, 0.01);
    EXPECT_EQ(CommonToolsMethods::addSecondImageToFrst(nullptr, red.makeImage(), 0, 0), nullptr);
}

}  // namespace
}  // namespace qv
