#include <gtest/gtest.h>

#include "app/toolkit/EmptyView.h"
#include "app/toolkit/UIBreathingButton.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/UiTestFixture.h"

namespace qv {
namespace {

// The main screen's part: stop all on a touch, start the next by tag when one ends.
class MainScreen : public UIBreathingButtonAnimationDelegate {
public:
    void animationShouldStart(int) override {
        for (auto& b : buttons) b->removeAnimation();
    }
    void animationReachedEnd(int tag) override {
        started.push_back((tag - 1023) % 3 + 1024);
        if (auto next = host->viewWithTag(started.back())) static_cast<UIBreathingButton&>(*next).beginAnimation();
    }
    std::vector<std::shared_ptr<UIBreathingButton>> buttons;
    std::shared_ptr<View> host;
    std::vector<int> started;
};

class BreathingTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        screen = std::make_shared<MainScreen>();
        screen->host = window;
        for (int i = 0; i < 3; ++i) {
            auto b = std::make_shared<UIBreathingButton>(Rect{10.0 + 100 * i, 200, 90, 90}, nullptr);
            b->setTag(1024 + i);
            b->setDelegate(screen);
            b->addSelector([this](UIBreathingButton& sender) { fired.push_back(sender.tag()); });
            window->addSubview(b);
            screen->buttons.push_back(b);
        }
    }
    std::vector<bool> breathing() const {
        std::vector<bool> out;
        for (auto& b : screen->buttons) out.push_back(b->isBreathing());
        return out;
    }
    std::shared_ptr<MainScreen> screen;
    std::vector<int> fired;
};

// The buttons must breathe in turn, 9 s each, 1024, 1025, 1026 and round again.
TEST_F(BreathingTest, ButtonsTakeTurns) {
    screen->buttons[0]->beginAnimation();
    EXPECT_EQ(breathing(), (std::vector<bool>{true, false, false}));
    advance(8.9);
    EXPECT_EQ(breathing(), (std::vector<bool>{true, false, false}));
    advance(0.2);
    EXPECT_EQ(breathing(), (std::vector<bool>{false, true, false}));
    advance(9);
    EXPECT_EQ(breathing(), (std::vector<bool>{false, false, true}));
    advance(9);
    EXPECT_EQ(breathing(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(screen->started, (std::vector<int>{1025, 1026, 1024}));
}

// A tap must stop all breathing and fire the action once, only after the 0.25-s release.
TEST_F(BreathingTest, TapFiresOnceAfterTheRelease) {
    screen->buttons[0]->beginAnimation();
    advance(4);
    host->touchDown({155, 245});
    EXPECT_EQ(breathing(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(screen->buttons[1]->status(), UIBreathingButton::Pressed);
    host->touchUp({155, 245});
    EXPECT_TRUE(fired.empty());
    advance(0.2);
    EXPECT_TRUE(fired.empty());
    advance(0.1);
    EXPECT_EQ(fired, std::vector<int>{1025});
    advance(30);
    EXPECT_EQ(fired, std::vector<int>{1025});
    // The halo rests at 1.08 again and nothing breathes until the screen says so.
    EXPECT_NEAR(screen->buttons[1]->bac()->transform().a, 1.08, 1e-9);
    EXPECT_TRUE(screen->started.empty());
}

// A finger lifted outside must not fire and must start the breathing again.
TEST_F(BreathingTest, LiftOutsideResumesBreathing) {
    host->touchDown({55, 245});
    host->touchMove({55, 400});
    host->touchUp({55, 400});
    advance(0.3);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(breathing(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(screen->buttons[0]->status(), UIBreathingButton::Idle);
}

// The empty view must stack title and detail under the picture at the stated distances.
TEST_F(BreathingTest, EmptyViewGeometry) {
    auto image = Image::named("empty_nodata");
    ASSERT_TRUE(image);
    ASSERT_EQ(image->size().height, 100);
    for (std::optional<std::string> extra : {std::optional<std::string>(), std::optional<std::string>("")}) {
        auto view = EmptyView::viewWithImageName("empty_nodata", 30, "暂无内容", "去别处看看\n再回来", {0, 0, 320, 300},
                                                 extra, {5, 5});
        ASSERT_EQ(view->subviews().size(), 3u);
        EXPECT_EQ(view->subviews()[0]->frame(), (Rect{110, 30, 100, 100}));
        EXPECT_EQ(view->subviews()[1]->frame().y(), 134);
        EXPECT_EQ(view->subviews()[2]->frame().y(), 176);
        // Explicit line breaks count in the detail height.
        EXPECT_GT(view->subviews()[2]->frame().height(), 30);
    }
    auto withExtra = EmptyView::viewWithImageName("empty_nodata", 0, "a", "b", {0, 0, 320, 300},
                                                  std::string("empty_nodata"), {7, 8});
    ASSERT_EQ(withExtra->subviews().size(), 4u);
    EXPECT_EQ(withExtra->subviews()[3]->frame(), (Rect{7, 8, 100, 100}));
    auto older = EmptyView::viewWithImageNameText("empty_nodata", "日记列表获取失败\n刷新");
    auto label = std::dynamic_pointer_cast<Label>(older->subviews()[1]);
    ASSERT_TRUE(label && label->attributedText());
    EXPECT_EQ(label->frame().y(), 70 + 100 + 21);
}

}  // namespace
}  // namespace qv
