#include <gtest/gtest.h>

#include "UiTestFixture.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace qv {
namespace {

class ControlTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        button = std::make_shared<Button>(Rect(100, 100, 100, 40));
        window->addSubview(button);
        button->addAction(ControlEventAllTouchEvents, [this](Control&) {});
        for (unsigned e : {ControlEventTouchDown, ControlEventTouchUpInside, ControlEventTouchUpOutside,
                           ControlEventTouchCancel, ControlEventTouchDragExit})
            button->addAction(e, [this, e](Control&) { events.push_back(e); });
    }
    std::shared_ptr<Button> button;
    std::vector<unsigned> events;
};

// A tap must send touch down then touch up inside; lifting far away sends touch up outside.
TEST_F(ControlTest, ButtonSendsTouchEvents) {
    host->tap({150, 120});
    EXPECT_EQ(events, (std::vector<unsigned>{ControlEventTouchDown, ControlEventTouchUpInside}));
    events.clear();
    host->touchDown({150, 120});
    EXPECT_TRUE(button->isHighlighted());
    host->touchMove({150, 400});
    EXPECT_FALSE(button->isHighlighted());
    host->touchUp({150, 400});
    EXPECT_EQ(events,
              (std::vector<unsigned>{ControlEventTouchDown, ControlEventTouchDragExit, ControlEventTouchUpOutside}));
    events.clear();
    // Within the slop around the button the finger still counts as inside.
    host->touchDown({150, 120});
    host->touchUp({150, 170});
    EXPECT_EQ(events.back(), ControlEventTouchUpInside);
    events.clear();
    host->touchDown({150, 120});
    host->touchCancel();
    EXPECT_EQ(events.back(), ControlEventTouchCancel);
    EXPECT_FALSE(button->isHighlighted());
    events.clear();
    button->setEnabled(false);
    host->tap({150, 120});
    EXPECT_TRUE(events.empty());
}

// A tap recognizer on the superview must neither steal a button's tap nor fire for it.
TEST_F(ControlTest, SuperviewTapDoesNotStealButtonTap) {
    int taps = 0;
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; });
    window->addGestureRecognizer(tap);
    host->tap({150, 120});
    EXPECT_EQ(events, (std::vector<unsigned>{ControlEventTouchDown, ControlEventTouchUpInside}));
    EXPECT_EQ(taps, 0);
    host->tap({20, 20});
    EXPECT_EQ(taps, 1);
}

// States without their own value must show the normal state's; a set state wins.
TEST_F(ControlTest, ButtonStateFallsBackToNormal) {
    button->setTitle("普通", ControlStateNormal);
    button->setTitle("选中", ControlStateSelected);
    button->setTitleColor(Color::redColor(), ControlStateNormal);
    EXPECT_EQ(button->currentTitle(), "普通");
    button->setSelected(true);
    EXPECT_EQ(button->currentTitle(), "选中");
    EXPECT_EQ(button->currentTitleColor(), Color::redColor());
    // Selected and highlighted together is its own state: it falls back to normal.
    button->setHighlighted(true);
    EXPECT_EQ(button->currentTitle(), "普通");
    button->setHighlighted(false);
    button->setSelected(false);
    button->setEnabled(false);
    EXPECT_EQ(button->currentTitle(), "普通");
    EXPECT_FALSE(button->titleForState(ControlStateDisabled).has_value());
    EXPECT_EQ(host->visibleTexts(), (std::vector<std::string>{"普通"}));
    // Content insets move the title.
    button->setEnabled(true);
    button->layoutIfNeeded();
    double centred = button->titleLabel()->frame().midX();
    button->setContentEdgeInsets({0, 40, 0, 0});
    button->layoutIfNeeded();
    EXPECT_NEAR(button->titleLabel()->frame().midX(), centred + 20, 0.5);
}

}  // namespace
}  // namespace qv
