// Attributed titles of buttons: a styled title is drawn instead of the
// plain one for its state (other states fall back to the normal state's),
// it can be taken away again, and its colours reach the pixels.
#include <gtest/gtest.h>

#include "UiTestFixture.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"

namespace qv {
namespace {

using ButtonAttributedTitleTest = UiTestFixture;

AttributedString twoColours(const std::string& text, size_t split, const Color& first, const Color& rest) {
    AttributedString styled(text);
    styled.setFont({0, styled.length()}, Font::systemFont(20));
    styled.setColor({0, split}, first);
    styled.setColor({split, styled.length() - split}, rest);
    return styled;
}

// Guards against a styled title that is ignored, one that leaks into a
// state that has a plain title of its own, and one that cannot be removed.
TEST_F(ButtonAttributedTitleTest, StyledTitleWinsForItsStateAndFallsBackLikeTheOthers) {
    Button button(Rect{0, 0, 120, 40});
    button.setTitle(std::string("plain"), ControlStateNormal);
    button.setTitle(std::string("已关注"), ControlStateSelected);
    button.setAttributedTitle(twoColours("+ 关注", 1, Color::redColor(), Color::blackColor()), ControlStateNormal);
    struct Case {
        bool selected;
        bool highlighted;
        std::string shown;
        bool styled;
    };
    for (const Case& c :
         {Case{false, false, "+ 关注", true}, Case{false, true, "+ 关注", true}, Case{true, false, "+ 关注", true}}) {
        SCOPED_TRACE(c.shown + (c.selected ? " selected" : "") + (c.highlighted ? " highlighted" : ""));
        button.setSelected(c.selected);
        button.setHighlighted(c.highlighted);
        EXPECT_EQ(button.displayedText(), c.shown);
        EXPECT_EQ(button.titleLabel()->attributedText().has_value(), c.styled);
        EXPECT_EQ(button.titleLabel()->text(), c.shown);
        EXPECT_EQ(button.currentAttributedTitle().has_value(), c.styled);
    }
    // The plain titles stay as they were set.
    EXPECT_EQ(button.titleForState(ControlStateNormal), "plain");
    EXPECT_TRUE(button.attributedTitleForState(ControlStateNormal));
    EXPECT_FALSE(button.attributedTitleForState(ControlStateSelected));

    // Removed: the plain title of the state shows again.
    button.setAttributedTitle(std::nullopt, ControlStateNormal);
    button.setSelected(true);
    EXPECT_EQ(button.displayedText(), "已关注");
    EXPECT_FALSE(button.titleLabel()->attributedText());
    button.setSelected(false);
    EXPECT_EQ(button.displayedText(), "plain");
}

// Guards against a styled title measured or placed as an empty one.
TEST_F(ButtonAttributedTitleTest, StyledTitleIsMeasuredAndLaidOut) {
    Button button(Rect{0, 0, 200, 40});
    button.setAttributedTitle(twoColours("第 5 天", 2, Color::whiteColor(), Color::whiteColor()), ControlStateNormal);
    EXPECT_GT(button.sizeThatFits({0, 0}).width, 20);
    const Rect title = button.titleRectForContentRect(button.bounds());
    EXPECT_GT(title.width(), 20);
    EXPECT_FALSE(button.titleLabel()->isHidden());
}

// Guards against a styled title drawn in one colour: each range keeps its own.
TEST_F(ButtonAttributedTitleTest, EachRangeIsDrawnInItsColour) {
    auto button = std::make_shared<Button>(Rect{0, 0, 160, 60});
    button->setBackgroundColor(Color::whiteColor());
    button->setTitleColor(Color::blackColor(), ControlStateNormal);
    button->setAttributedTitle(twoColours("WWWW MMMM", 4, Color::rgba(1, 0, 0), Color::rgba(0, 0, 1)),
                               ControlStateNormal);
    window->addSubview(button);
    window->layoutIfNeeded();
    auto image = Renderer::render(*button, 2);
    ASSERT_TRUE(image);
    const Rect title = button->titleLabel()->frame();
    int reds = 0, blues = 0;
    for (int y = static_cast<int>(title.minY() * 2); y < static_cast<int>(title.maxY() * 2); ++y) {
        for (int x = 0; x < image->pixelWidth(); ++x) {
            const Color p = image->pixelAt(x, y);
            if (p.red > 0.6 && p.green < 0.4 && p.blue < 0.4) {
                ++reds;
                EXPECT_LT(x, image->pixelWidth() / 2 + 10) << "red only in the first word";
            }
            if (p.blue > 0.6 && p.red < 0.4 && p.green < 0.4) {
                ++blues;
                EXPECT_GT(x, image->pixelWidth() / 2 - 10) << "blue only in the second word";
            }
        }
    }
    EXPECT_GT(reds, 20);
    EXPECT_GT(blues, 20);
}

}  // namespace
}  // namespace qv
