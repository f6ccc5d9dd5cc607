#include <gtest/gtest.h>

#include <filesystem>

#include "app/toolkit/CircProgressBar.h"
#include "app/toolkit/LayerSpin.h"
#include "app/toolkit/PHBarProgressView.h"
#include "app/toolkit/PHCircleProgressView.h"
#include "app/toolkit/ProgressIndicators.h"
#include "app/toolkit/UIButtonLoading.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/UiTestFixture.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

using ProgressViewsTest = UiTestFixture;

// The pie must show the rounded percentage and fill clockwise from twelve o'clock.
TEST_F(ProgressViewsTest, PieShowsRoundedPercentAndClockwiseSlice) {
    CircProgressBar bar({0, 0, 41, 41});
    EXPECT_EQ(bar.label()->text(), "0%");
    EXPECT_EQ(bar.middleDiscRect(), (Rect{2.5, 20.5 - 18, 36, 36}));
    bar.updateProgressWithNum(0.456f);
    EXPECT_EQ(bar.label()->text(), "46%");
    bar.setAlpha(1);
    bar.setBackgroundColor(std::nullopt);
    bar.label()->setHidden(true);
    auto image = Renderer::render(bar, 4);
    ASSERT_TRUE(image);
    // On the ring: three o'clock is done (white), nine o'clock is not (black).
    const int mid = image->pixelHeight() / 2;
    EXPECT_GT(image->pixelAt(image->pixelWidth() - 3, mid).red, 0.8);
    EXPECT_LT(image->pixelAt(2, mid).red, 0.2);
    bar.updateProgressWithNum(1);
    EXPECT_EQ(bar.label()->text(), "100%");
    auto full = Renderer::render(bar, 4);
    EXPECT_GT(full->pixelAt(2, mid).red, 0.8);
    bar.setProgressCurrent(0.2);
    EXPECT_EQ(bar.label()->text(), "100%");
}

// The bar must fill half its 130 points at 0.5 and keep the caller's wording when given.
TEST_F(ProgressViewsTest, BarFillsAndLabels) {
    PHBarProgressView bar;
    EXPECT_EQ(bar.frame(), (Rect{0, 0, 168, 90}));
    bar.setProgress(0.5f);
    EXPECT_EQ(bar.doneRect().minX(), 19);
    EXPECT_EQ(bar.doneRect().maxX(), 84);
    EXPECT_EQ(bar.textLable()->text(), "正在处理... 50%");
    bar.setProgress(0.999f);
    EXPECT_EQ(bar.textLable()->text(), "正在处理... 99%");
    bar.setProgress(0.7f, "发送中");
    EXPECT_EQ(bar.textLable()->text(), "发送中");
}

// The liquid must fill a bottom segment of 50 x progress points, and stay defined out of range.
TEST_F(ProgressViewsTest, LiquidFillHeight) {
    PHCircleProgressView circle;
    EXPECT_EQ(circle.frame(), (Rect{0, 0, 52, 80}));
    struct {
        float progress;
        double height;
    } cases[] = {{0, 0}, {0.25f, 12.5}, {0.5f, 25}, {1, 50}, {-3, 0}, {7, 50}};
    for (auto c : cases) {
        circle.setProgress(c.progress);
        EXPECT_NEAR(circle.fillHeight(), c.height, 1e-4) << c.progress;
        EXPECT_TRUE(Renderer::render(circle, 1));
    }
}

// The pie is drawn at alpha 0.6 as one picture: its black middle covers the
// slices beneath it, so on a black ground the middle stays black (no white
// slice shows through), while the ring around it shows the slice faded.
TEST_F(ProgressViewsTest, TranslucentPieHidesItsSlicesBehindTheMiddle) {
    window->setBackgroundColor(Color::blackColor());
    auto pie = std::make_shared<CircProgressBar>(Rect{100, 100, 60, 60});
    pie->updateProgressWithNum(1);
    window->addSubview(pie);
    EXPECT_FLOAT_EQ(pie->alpha(), 0.6f);
    auto image = Renderer::render(*window);
    auto at = [&](double x, double y) { return image->pixelAt(int(x * 2), int(y * 2)); };
    const Color middle = at(130, 112);  // inside the black disc, above the label's text
    EXPECT_LT(middle.red + middle.green + middle.blue, 0.05);
    const Color ring = at(130, 101);  // the white slice in the ring, at 0.6
    EXPECT_NEAR(ring.red, 0.6, 0.05);
    auto dir = std::filesystem::path(qv::test::buildDir()) / "snapshots";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(Renderer::writePng(*window, (dir / "toolkit_translucent_pie.png").string()));
}

// The overlay must put the toolkit's indicators in its bar and circle modes and feed them progress.
TEST_F(ProgressViewsTest, OverlayUsesTheIndicators) {
    installProgressIndicators();
    auto hud = ProgressHUD::show(ProgressHUDMode::DeterminateHorizontalBar);
    auto bar = std::dynamic_pointer_cast<PHBarProgressView>(hud->indicator());
    ASSERT_TRUE(bar);
    hud->setProgress(0.3f);
    EXPECT_FLOAT_EQ(bar->progress(), 0.3f);
    hud->setProgress(0.4f, "正在发送");
    EXPECT_EQ(bar->textLable()->text(), "正在发送");
    hud = ProgressHUD::show(ProgressHUDMode::Circle);
    auto circle = std::dynamic_pointer_cast<PHCircleProgressView>(hud->indicator());
    ASSERT_TRUE(circle);
    hud->setProgress(0.6f, "不显示");
    EXPECT_FLOAT_EQ(circle->progress(), 0.6f);
    EXPECT_EQ(circle->textLable()->text(), "处理中...");
}

// Loading twice must leave one spinner; cancelling without one must do nothing.
TEST_F(ProgressViewsTest, ButtonSpinnerIsSingle) {
    Button button({0, 0, 80, 30});
    button.setTitle("关注", ControlStateNormal);
    const size_t plain = button.subviews().size();
    loadingCancel(button);
    EXPECT_EQ(button.subviews().size(), plain);
    loading(button);
    loading(button);
    int spinners = 0;
    for (auto& v : button.subviews())
        if (v->tag() == kButtonLoadingTag) ++spinners;
    EXPECT_EQ(spinners, 1);
    EXPECT_EQ(button.currentTitle(), "");
    auto holder = button.viewWithTag(kButtonLoadingTag);
    ASSERT_EQ(holder->layer()->sublayers().size(), 1u);
    auto spinner = holder->layer()->sublayers().front();
    EXPECT_TRUE(spinner->animation(kSpinAnimationKey));
    EXPECT_EQ(spinner->frame().midX(), 40);
    advance(3600);
    EXPECT_TRUE(spinner->animation(kSpinAnimationKey));  // endless
    loadingCancel(button);
    EXPECT_EQ(button.subviews().size(), plain);
}

}  // namespace
}  // namespace qv
