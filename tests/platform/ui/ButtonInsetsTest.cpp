#include <gtest/gtest.h>

#include "UiTestFixture.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace qv {
namespace {

using ButtonInsetsTest = UiTestFixture;

// Guards against a title inset that cuts characters off a title with room
// to spare: the inset narrows the title's area, and the title moves.
TEST_F(ButtonInsetsTest, TitleInsetMovesATitleThatFits) {
    struct Case {
        EdgeInsets insets;
        double shift;
    };
    for (const Case& c : {Case{{0, 0, 0, 0}, 0}, Case{{0, 10, 0, 0}, 5}, Case{{0, 0, 0, 20}, -10}}) {
        SCOPED_TRACE(c.insets.left - c.insets.right);
        Button button(Rect{0, 0, 216, 46});
        button.setTitle(std::string("本地视频"), ControlStateNormal);
        button.setImage(Image::fromPixels(24, 24, std::vector<uint32_t>(24 * 24, 0xffffffff)), ControlStateNormal);
        const Size text = button.titleLabel()->sizeThatFits({0, 0});
        const Rect plain = button.titleRectForContentRect(button.bounds());
        button.setTitleEdgeInsets(c.insets);
        const Rect moved = button.titleRectForContentRect(button.bounds());
        EXPECT_DOUBLE_EQ(moved.width(), text.width);
        EXPECT_DOUBLE_EQ(moved.x(), plain.x() + c.shift);
    }
}

// A title wider than its inset area is still cut to the area.
TEST_F(ButtonInsetsTest, TitleInsetStillBoundsATitleThatDoesNotFit) {
    Button button(Rect{0, 0, 60, 30});
    button.setTitle(std::string("一段放不下的标题文字"), ControlStateNormal);
    button.setTitleEdgeInsets({0, 10, 0, 10});
    const Rect title = button.titleRectForContentRect(button.bounds());
    EXPECT_DOUBLE_EQ(title.x(), 10);
    EXPECT_DOUBLE_EQ(title.width(), 40);
}

}  // namespace
}  // namespace qv
