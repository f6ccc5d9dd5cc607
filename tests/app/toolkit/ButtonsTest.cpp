#include <gtest/gtest.h>

#include "app/toolkit/CustomButtonView.h"
#include "app/toolkit/QVUIButton.h"
#include "app/toolkit/QVUIColor.h"
#include "app/toolkit/UIButtonTitle.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/UiTestFixture.h"

namespace qv {
namespace {

using ButtonsTest = UiTestFixture;

int unit(double v) { return static_cast<int>(std::lround(v * 255)); }

// A common title must show when the button is selected or disabled, and while pressed through the fallback.
TEST_F(ButtonsTest, CommonTitleShowsInEveryState) {
    Button button({0, 0, 80, 30});
    commonTitle(button, "关注");
    button.setSelected(true);
    EXPECT_EQ(button.currentTitle(), "关注");
    button.setHighlighted(true);
    EXPECT_EQ(button.currentTitle(), "关注");
    EXPECT_FALSE(button.titleForState(ControlStateHighlighted));
    button.setEnabled(false);
    EXPECT_EQ(button.currentTitle(), "关注");
}

// The green button must darken by 20 % black while pressed, fade when disabled, and return after release.
TEST_F(ButtonsTest, GreenButtonBackgroundFollowsTouches) {
    auto button = QVUIButton::getButton({100, 100, 120, 40}, "发布");
    window->addSubview(button);
    const Color c6 = QVUIColor::getC6Color();
    EXPECT_EQ(button->backgroundColor(), c6);
    host->touchDown({150, 120});
    auto pressed = button->backgroundColor();
    ASSERT_TRUE(pressed);
    EXPECT_EQ(unit(pressed->red), 96);
    EXPECT_EQ(unit(pressed->green), 158);
    EXPECT_EQ(unit(pressed->blue), 86);
    host->touchUp({150, 120});
    EXPECT_EQ(button->backgroundColor(), c6);
    button->setEnabled(false);
    EXPECT_EQ(button->backgroundColor(), c6.withAlpha(0.6));
    EXPECT_FALSE(button->isEnabled());
    button->setEnabled(true);
    EXPECT_EQ(button->backgroundColor(), c6);
}

// A button with no normal colour stored must lose its background on release.
TEST_F(ButtonsTest, NoNormalColourClearsOnRelease) {
    auto button = std::make_shared<QVUIButton>(Rect{0, 0, 50, 50});
    button->setBackgroundColor(Color::redColor(), ControlStateHighlighted);
    window->addSubview(button);
    host->touchDown({25, 25});
    EXPECT_EQ(button->backgroundColor(), Color::redColor());
    host->touchUp({25, 25});
    EXPECT_FALSE(button->backgroundColor());
}

class Target {
public:
    void pushButton(CustomButtonView&) { ++pushes; }
    int pushes = 0;
};

// Only a single tap fires the drawn button; a disabled one ignores touches and shows state 2.
TEST_F(ButtonsTest, DrawnButtonFiresOnSingleTapOnly) {
    auto target = std::make_shared<Target>();
    auto button = CustomButtonView::createButton<Target>("保存", nullptr, nullptr, nullptr, target);
    button->setFrame({0, 0, 100, 60});
    window->addSubview(button);
    host->touchDown({50, 30});
    EXPECT_EQ(button->curretnState(), 1u);
    host->touchUp({50, 30});
    EXPECT_EQ(button->curretnState(), 0u);
    EXPECT_EQ(target->pushes, 1);
    advance(2);
    host->doubleTap({50, 30});
    EXPECT_EQ(target->pushes, 2);  // the first tap of the pair counts, the second does not
    button->setSelected(true);
    EXPECT_EQ(button->curretnState(), 4u);
    button->setEnable(false);
    EXPECT_EQ(button->curretnState(), 2u);
    advance(2);
    host->tap({50, 30});
    EXPECT_EQ(target->pushes, 2);
    // Drawing a disabled button without images must work.
    auto image = Renderer::render(*button, 1);
    ASSERT_TRUE(image);
}

}  // namespace
}  // namespace qv
