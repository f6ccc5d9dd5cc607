#include <gtest/gtest.h>

#include "UiTestFixture.h"
#include "platform/ui/Button.h"

namespace qv {
namespace {

class ProgressHUDTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        button = std::make_shared<Button>(Rect(110, 264, 100, 40));  // under the overlay's box
        window->addSubview(button);
        button->addAction(ControlEventTouchUpInside, [this](Control&) { ++taps; });
    }
    size_t overlaysOnWindow() const { return host->findViewsOfClass<ProgressHUD>().size(); }

    std::shared_ptr<Button> button;
    int taps = 0;
};

// Guards against overlays piling up or a blocking overlay letting touches
// through: one is shown at a time, a spinner takes every touch, and a toast
// that replaces it lets them reach the screen again.
TEST_F(ProgressHUDTest, OneAtATimeAndOnlyBlockingOnesTakeTouches) {
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_FALSE(host->shownToast());

    ProgressHUD::showProgress("正在加载");
    EXPECT_TRUE(ProgressHUD::isVisible());
    EXPECT_EQ(host->shownToast(), "正在加载");
    host->tap({160, 284});
    EXPECT_EQ(taps, 0);
    advance(10);  // a progress overlay stays until it is replaced or dismissed
    EXPECT_TRUE(ProgressHUD::isVisible());

    ProgressHUD::showText("已保存");
    EXPECT_EQ(overlaysOnWindow(), 1u);
    EXPECT_EQ(host->shownToast(), "已保存");
    host->tap({160, 284});
    EXPECT_EQ(taps, 1);

    ProgressHUD::showProgress();  // a spinner without text
    EXPECT_EQ(overlaysOnWindow(), 1u);
    EXPECT_EQ(ProgressHUD::current()->mode(), ProgressHUDMode::Indeterminate);
    ProgressHUD::dismiss();
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_EQ(ProgressHUD::current(), nullptr);
    EXPECT_EQ(overlaysOnWindow(), 0u);
    host->tap({160, 284});
    EXPECT_EQ(taps, 2);
}

// Guards against a replaced toast's timer closing its successor: each toast
// stays for its own full duration, counted from when it was shown.
TEST_F(ProgressHUDTest, ToastsCloseAfterTheirOwnDuration) {
    ProgressHUD::showError("网络不给力");
    advance(1.0);
    auto success = ProgressHUD::showSuccess("发布成功");
    EXPECT_EQ(success->mode(), ProgressHUDMode::CustomView);
    advance(ProgressHUD::kToastDuration - 0.9);  // past the error toast's end
    EXPECT_EQ(host->shownToast(), "发布成功");
    advance(0.85);
    EXPECT_EQ(host->shownToast(), "发布成功");
    advance(0.1);
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_FALSE(success->isShown());
    EXPECT_EQ(overlaysOnWindow(), 0u);

    // Closing an overlay that was already replaced leaves its successor shown.
    auto spinner = ProgressHUD::showProgress("上传中");
    auto text = ProgressHUD::showText("已复制");
    spinner->hide(0);
    EXPECT_EQ(host->shownToast(), "已复制");
}

// Guards against the bar and circle modes dropping progress: their indicator
// takes it, and they block touches like the spinner.
TEST_F(ProgressHUDTest, BarAndCircleModesTakeProgress) {
    for (ProgressHUDMode mode : {ProgressHUDMode::DeterminateHorizontalBar, ProgressHUDMode::Circle}) {
        auto hud = ProgressHUD::show(mode, "上传中");
        EXPECT_NE(dynamic_cast<ProgressIndicator*>(hud->indicator().get()), nullptr);
        hud->setProgress(0.4f);
        EXPECT_FLOAT_EQ(hud->progress(), 0.4f);
        host->tap({160, 284});
        EXPECT_EQ(taps, 0);
    }
    EXPECT_EQ(overlaysOnWindow(), 1u);
}

}  // namespace
}  // namespace qv
