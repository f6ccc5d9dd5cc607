#include <gtest/gtest.h>

#include <filesystem>

#include "app/toolkit/RCSUIAlertView.h"
#include "app/toolkit/QVUIFont.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/UiTestFixture.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

class AlertViewTest : public UiTestFixture {
protected:
    std::vector<std::shared_ptr<Button>> buttons(const RCSUIAlertView& alert) {
        std::vector<std::shared_ptr<Button>> out;
        for (auto& v : alert.subviews())
            if (auto b = std::dynamic_pointer_cast<Button>(v)) out.push_back(b);
        return out;
    }
};

// Each button layout must carry the right indexes in the right places, and the alert the right height.
TEST_F(AlertViewTest, ButtonLayoutsAndIndexes) {
    struct Case {
        std::vector<std::string> others;
        std::vector<std::pair<int, Rect>> want;  // tag and frame, in creation order
        double height;
    } cases[] = {
        {{}, {{1000, {0, 10, 270, 45}}}, 55},
        {{"好"}, {{1000, {0, 10, 135, 45}}, {1, {135, 10, 135, 45}}}, 55},
        {{"一", "二", "三"},
         {{1, {0, 10, 270, 45}}, {2, {0, 55, 270, 45}}, {3, {0, 100, 270, 45}}, {1000, {0, 145, 270, 45}}},
         190},
    };
    for (const auto& c : cases) {
        auto alert = RCSUIAlertView::initWithTitle(std::nullopt, std::nullopt, nullptr, "取消", c.others);
        auto list = buttons(*alert);
        ASSERT_EQ(list.size(), c.want.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i]->tag(), c.want[i].first);
            EXPECT_EQ(list[i]->frame(), c.want[i].second);
        }
        EXPECT_EQ(alert->frame().height(), c.height);
        EXPECT_EQ(alert->frame().width(), 270);
        EXPECT_EQ(alert->center(), (Point{160, 284}));
        alert->dismissWithAnimate();
    }
}

// Tapping a button must report its index once and take the alert and its dim layer off the window.
TEST_F(AlertViewTest, TapReportsIndexAndCloses) {
    std::vector<int> pressed;
    auto alert = RCSUIAlertView::initWithTitle("标题", "内容", [&](int i) { pressed.push_back(i); }, "取消", {"确定"});
    alert->show();
    EXPECT_TRUE(alert->layer()->animation(RCSUIAlertView::kPopupAnimationKey));
    EXPECT_EQ(alert->toastBgUIView()->superview(), window);
    // A tap outside the card lands on the dim layer and does nothing.
    host->tap({5, 5});
    EXPECT_TRUE(pressed.empty());
    ASSERT_FALSE(host->findViewsByText("确定").empty());
    host->tap(*host->findViewsByText("确定").front());
    EXPECT_EQ(pressed, std::vector<int>{1});
    EXPECT_EQ(alert->superview(), nullptr);
    EXPECT_EQ(alert->toastBgUIView()->superview(), nullptr);
    EXPECT_TRUE(host->findViewsByText("取消").empty());
}

// Empty texts count as none; a long message grows the alert by at most 200 points of text.
TEST_F(AlertViewTest, TextAreaHeights) {
    auto bare = RCSUIAlertView::initWithTitle(std::string(), std::string(), nullptr, "取消");
    EXPECT_EQ(bare->btnMarginY(), 0);
    EXPECT_EQ(bare->frame().height(), 55);
    EXPECT_EQ(bare->subviews().size(), 2u);  // the button and its separator
    bare->dismissWithAnimate();

    auto titled = RCSUIAlertView::initWithTitle("标题", std::nullopt, nullptr, "取消");
    EXPECT_EQ(titled->btnMarginY(), 50);
    titled->dismissWithAnimate();

    std::string longText;
    for (int i = 0; i < 80; ++i) longText += "很长的一段说明文字";
    auto tall = RCSUIAlertView::initWithTitle(std::nullopt, longText, nullptr, "取消");
    EXPECT_LE(tall->btnMarginY(), 220);
    EXPECT_GT(tall->btnMarginY(), 150);
    const double h = TextLayout::sizeOf("一行", QVUIFont::sharedQVUIFont().getF30Font(), {240, 200}).height;
    auto shortOne = RCSUIAlertView::initWithTitle(std::nullopt, "一行", nullptr, "取消");
    EXPECT_EQ(shortOne->btnMarginY(), static_cast<int>(h + 20));
}

// Eight rows or more stop growing the alert at the text height plus 360,
// and the card never grows past the screen; the rows that do not fit scroll
// and cancel stays pressable, so the alert can always be closed.
TEST_F(AlertViewTest, ManyButtonsStayReachable) {
    std::string longText;
    for (int i = 0; i < 80; ++i) longText += "很长的一段说明文字";
    struct Case {
        std::optional<std::string> title, message;
        int further;
        double height;  // 0: capped by the screen (568 less 20 above and below)
    } cases[] = {
        {std::nullopt, std::nullopt, 8, 360},
        {std::nullopt, std::nullopt, 30, 360},
        {"标题", longText, 8, 0},
        {"标题", longText, 6, 0},  // fewer than eight rows, but with the long text past the screen
    };
    for (const auto& c : cases) {
        std::vector<std::string> others;
        for (int i = 1; i <= c.further; ++i) others.push_back("选项" + std::to_string(i));
        std::vector<int> pressed;
        auto alert = RCSUIAlertView::initWithTitle(
            c.title, c.message, [&](int i) { pressed.push_back(i); }, "取消", others);
        alert->show();
        advance(0.5);  // the pop-up has settled
        const double want = c.height > 0 ? c.height : 568 - 40;
        EXPECT_EQ(alert->frame().height(), want) << c.further;
        EXPECT_EQ(alert->indexRow(), c.further + 1);
        EXPECT_TRUE(alert->clipsToBounds());
        EXPECT_GE(alert->frame().minY(), 20);
        EXPECT_LE(alert->frame().maxY(), 548);
        ASSERT_TRUE(alert->buttonList());

        // The last further button scrolls into view and can be pressed.
        const std::string last = "选项" + std::to_string(c.further);
        auto list = alert->buttonList();
        list->setContentOffset(list->maximumContentOffset());
        ASSERT_FALSE(host->findViewsByText(last).empty());
        host->tap(*host->findViewsByText(last).front());
        EXPECT_EQ(pressed, std::vector<int>{c.further});

        // Shown again, cancel is in reach at the card's bottom and closes it.
        auto again = RCSUIAlertView::initWithTitle(
            c.title, c.message, [&](int i) { pressed.push_back(i); }, "取消", others);
        again->show();
        advance(0.5);
        auto cancel = host->findViewsByText("取消");
        ASSERT_FALSE(cancel.empty());
        const Rect onScreen = cancel.front()->convertRectTo(cancel.front()->bounds(), window.get());
        EXPECT_LE(onScreen.maxY(), again->frame().maxY() + 1e-9);
        host->tap(*cancel.front());
        EXPECT_EQ(pressed.back(), RCSUIAlertView::kCancelIndex);
        EXPECT_EQ(again->superview(), nullptr);
        EXPECT_EQ(again->toastBgUIView()->superview(), nullptr);
        alert->dismissWithAnimate();
    }
}

// What a person sees: the many-button alert within the screen, cancel at its foot.
TEST_F(AlertViewTest, ManyButtonsPicture) {
    window->setBackgroundColor(Color::whiteColor());
    std::vector<std::string> others;
    for (int i = 1; i <= 12; ++i) others.push_back("选项" + std::to_string(i));
    auto alert = RCSUIAlertView::initWithTitle("选择", "请选择一项", nullptr, "取消", others);
    alert->show();
    advance(0.5);
    auto dir = std::filesystem::path(qv::test::buildDir()) / "snapshots";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(host->snapshot((dir / "toolkit_alert_many_buttons.png").string()));
    auto cancel = host->findViewsByText("取消");
    ASSERT_FALSE(cancel.empty());
    EXPECT_LE(cancel.front()->convertRectTo(cancel.front()->bounds(), window.get()).maxY(),
              alert->frame().maxY() + 1e-9);
}

}  // namespace
}  // namespace qv
