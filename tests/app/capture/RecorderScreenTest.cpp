// The recording screen around the recording: closing, its release, the
// hand-back to the messenger, permissions, layouts, focus and usage events;
// and the progress bar and countdown views it is built with.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/capture/CommonCameraTool.h"
#include "app/capture/QVCountDownView.h"
#include "app/capture/QVProgressBar.h"
#include "app/capture/RecorderScreenFixture.h"
#include "app/capture/TKRecorderFocusView.h"
#include "app/core/AppSetting.h"
#include "app/core/FileUtil.h"
#include "app/data/AddLabelModel.h"
#include "app/data/PostModel.h"
#include "app/data/RecordSessionFile.h"
#include "app/data/VideoModel.h"
#include "app/root/ScriptCommands.h"
#include "platform/base/PropertyList.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScriptRunner.h"
#include "support/ManualTime.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace recorder_test;

class RecorderScreenTest : public RecorderScreenFixture {};

// Closing asks only when segments exist. A discarded recording leaves
// nothing on disk: neither the empty folder of a visit nor the segments
// given up with "确定"; "取消" keeps everything.
TEST_F(RecorderScreenTest, ClosingAsksOnlyWhenSegmentsExistAndADiscardLeavesNoFile) {
    auto folderOfSession = [&] {
        return fs::path(screen->recorder()->recordSession()->outputUrl).parent_path().string();
    };
    present();
    const std::string visited = folderOfSession();
    ASSERT_TRUE(fs::is_directory(visited));
    host->tap(kClose);
    advance(1);
    EXPECT_FALSE(root->presentedViewController()) << "nothing recorded: no question";
    EXPECT_FALSE(fs::exists(visited)) << "a visit leaves no empty record folder";

    present();
    hold(0.5);
    host->tap(kClose);
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "确定放弃拍摄的内容吗？");
    EXPECT_EQ(alert->message(), "");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "取消");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "确定");
    alert->dismissWithClickedButtonIndex(0, false);
    screen->clickedButtonAtIndex(*alert, 0);
    settle();
    EXPECT_EQ(root->presentedViewController(), nav) << "取消 keeps everything";
    EXPECT_EQ(segmentCount(), 1u);
    const std::string kept = screen->recorder()->recordSession()->recordSegments()[0];
    const std::string recorded = folderOfSession();
    EXPECT_TRUE(fs::exists(kept));

    host->tap(kClose);
    alert = shownAlert();
    ASSERT_TRUE(alert);
    screen->clickedButtonAtIndex(*alert, 1);
    advance(1);
    settle();
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(fs::exists(kept)) << "确定 throws the segments away";
    EXPECT_FALSE(fs::exists(recorded));
}

// Guards the recorder's release: it closes its session, so a recording let
// go with its screen leaves no segment and no folder behind.
TEST_F(RecorderScreenTest, ReleasingTheScreenThrowsItsRecordingAway) {
    auto folderOfSession = [&] {
        return fs::path(screen->recorder()->recordSession()->outputUrl).parent_path().string();
    };
    present();
    hold(0.5);
    const std::string released = folderOfSession();
    root->dismissViewController(false);
    nav.reset();
    screen.reset();
    RunLoop::main().drain();
    EXPECT_FALSE(fs::exists(released)) << "the recorder's release throws its recording away";
}

// The messenger asked for a clip: closing answers it with nothing, whether
// the screen closes at once or after the question.
TEST_F(RecorderScreenTest, ClosingAnswersAPendingHandBackWithNothing) {
    auto handBack = ShareLocalDataManager::sharedShareLocalDataManager();
    for (bool withSegment : {false, true}) {
        handBack->handleShareLocalDataRequestURL("qvideoshare://?messengerapp#entry");
        ASSERT_TRUE(handBack->isShareLocalData);
        present();
        if (withSegment) hold(0.5);
        host->tap(kClose);
        if (withSegment) {
            auto alert = shownAlert();
            ASSERT_TRUE(alert);
            screen->clickedButtonAtIndex(*alert, 1);
        }
        advance(1);
        EXPECT_FALSE(handBack->isShareLocalData) << withSegment;
        EXPECT_FALSE(root->presentedViewController());
        if (screen->recorder()->recordSession()) screen->recorder()->setRecordSession(nullptr);
        settle();
    }
}

// Missing permission: one alert per medium, and no capture session at all.
TEST_F(RecorderScreenTest, MissingPermissionShowsItsAlertAndOpensNoSession) {
    struct Case {
        MediaType denied;
        CaptureAuthorizationStatus status;
        const char* text;
        int tag;
    } cases[] = {{MediaType::Video, CaptureAuthorizationStatus::Denied, "请在设置中允许访问相机", 1},
                 {MediaType::Audio, CaptureAuthorizationStatus::Restricted, "请在设置中允许访问麦克风", 2}};
    for (const auto& c : cases) {
        CaptureDevice::resetDevices();
        CaptureDevice::setAuthorizationStatusForMediaType(c.denied, c.status);
        present(false);
        auto alert = shownAlert();
        ASSERT_TRUE(alert) << c.text;
        EXPECT_EQ(alert->message(), c.text);
        EXPECT_EQ(alert->title(), "");
        EXPECT_EQ(alert->tag(), c.tag);
        EXPECT_EQ(alert->numberOfButtons(), 1);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "确定");
        EXPECT_FALSE(screen->recorder()->isCaptureSessionOpened());
        alert->dismissWithClickedButtonIndex(0, false);
        root->dismissViewController(false);
        settle();
    }
}

TEST_F(RecorderScreenTest, CompactAndTallLayouts) {
    struct Case {
        double height;
        bool compact;
        double mainHeight;
        double barTop;
    } cases[] = {{480, true, 327, 321}, {568, false, 377, 371}};
    for (const auto& c : cases) {
        DeviceProfile profile = DeviceProfile::current();
        profile.screenHeight = c.height;
        DeviceProfile::setCurrent(profile);
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        host = std::make_unique<HeadlessHost>(window);
        window->setRootViewController(root);
        present();
        EXPECT_EQ(screen->mainView()->frame(), (Rect{0, 45, 320, c.mainHeight}));
        EXPECT_EQ(screen->progressBar()->frame(), (Rect{0, c.barTop, 320, 5}));
        EXPECT_EQ(screen->toolsBar() == nullptr, c.compact);
        View* holder = screen->saveButton()->superview().get();
        if (c.compact) {
            EXPECT_EQ(holder, screen->topBarNormal().get());
            EXPECT_EQ(screen->reverseCamera()->frame(), (Rect{70, 0, 50, 44}));
            EXPECT_EQ(screen->saveButton()->frame(), (Rect{270, 0, 50, 44}));
            EXPECT_EQ(screen->guideLabel()->frame(), (Rect{0, 280, 320, 40}));
        } else {
            EXPECT_EQ(holder, screen->toolsBar().get());
            EXPECT_EQ(screen->saveButton()->frame(), (Rect{256, 0, 64, 44}));
            EXPECT_EQ(screen->guideLabel()->frame(), (Rect{0, 465, 320, 30}));
        }
        const Rect record = screen->recordView()->frame();
        EXPECT_EQ(record.size, (Size{75, 75}));
        root->dismissViewController(false);
        settle();
        screen->recorder()->closeSession();
    }
}

// The focus mark pulses under its keys and shrinks away under another.
TEST_F(RecorderScreenTest, TheFocusMarkAnimatesUnderItsKeys) {
    present();
    auto focus = screen->focusView();
    auto target = focus->cameraFocusTargetView();
    EXPECT_TRUE(target->isHidden());
    EXPECT_EQ(focus->focusTargetSize(), (Size{60, 60}));
    focus->hideFocusAnimation();
    EXPECT_TRUE(target->isHidden());
    EXPECT_TRUE(target->insideCircle()->layer()->animationKeys().empty());

    screen->recorderDidStartFocus(*screen->recorder());
    settle();
    EXPECT_FALSE(target->isHidden());
    auto in = target->insideCircle()->layer(), out = target->outsideCircle()->layer();
    EXPECT_EQ(in->animationKeys(), std::vector<std::string>{"insideCircleAnimationKey"});
    EXPECT_EQ(out->animationKeys(), std::vector<std::string>{"outsideCircleAnimationKey"});
    EXPECT_EQ(in->animation("insideCircleAnimationKey")->keyPath, "opacity");
    EXPECT_EQ(out->animation("outsideCircleAnimationKey")->keyPath, "transform.scale");

    screen->recorderDidEndFocus(*screen->recorder());
    settle();
    EXPECT_EQ(in->animationKeys(), std::vector<std::string>{"removeCircleAnimationKey"});
    EXPECT_EQ(out->animationKeys(), std::vector<std::string>{"removeCircleAnimationKey"});
    EXPECT_FALSE(in->animation("removeCircleAnimationKey")->removedOnCompletion);

    focus->showFocusAnimation();  // pulsing again, the shrink removed first
    EXPECT_EQ(in->animationKeys(), std::vector<std::string>{"insideCircleAnimationKey"});
}

// The screen's load and every focus tap are counted, also on a camera that
// cannot focus.
TEST_F(RecorderScreenTest, UsageClicksAtLoadAndForEveryFocusTap) {
    const int64_t loads = clicks("500100001"), taps = clicks("500100017");
    present();
    EXPECT_EQ(clicks("500100001"), loads + 1);
    host->tap({100, 150});
    advance(0.5);
    EXPECT_EQ(clicks("500100017"), taps + 1);
    EXPECT_EQ(screen->focusView()->cameraFocusTargetView()->center(), (Point{100, 105}))
        << "the mark sits on the finger (the preview starts 45 points down)";

    root->dismissViewController(false);
    settle();
    screen->recorder()->closeSession();
    CameraConfiguration fixed;
    fixed.focusPointOfInterestSupported = false;
    fixed.focusModes = {CaptureFocusMode::Locked};
    CaptureDevice::setDevices({CaptureDevice::makeCamera(fixed), CaptureDevice::makeMicrophone()});
    present();
    const Point before = screen->focusView()->cameraFocusTargetView()->center();
    host->tap({60, 100});
    advance(0.5);
    EXPECT_EQ(clicks("500100017"), taps + 2);
    EXPECT_EQ(screen->focusView()->cameraFocusTargetView()->center(), before) << "nothing moves";
}

// The bar as drawn: recorded image to the previous mark, pink for the marked
// segment, background after it.
TEST(QVProgressBarTest, TheMarkedSegmentIsDrawnPink) {
    auto bar = std::make_shared<QVProgressBar>(Rect{0, 0, 320, 5});
    bar->addProgressFloat(0);  // progress 0: no mark
    EXPECT_TRUE(bar->progressRecords().empty());
    for (float mark : {0.25f, 0.38f, 0.55f}) {
        bar->setProgress(mark);
        bar->addProgressFloat(mark);
        bar->addProgressFloat(mark);  // twice without progress: one mark
    }
    EXPECT_EQ(bar->progressRecords(), (std::vector<float>{0.25f, 0.38f, 0.55f}));
    bar->deleteProgress();
    ASSERT_TRUE(bar->isPreDelete());
    EXPECT_TRUE(bar->cursor()->blinkingImage()->layer()->animationKeys().empty()) << "the cursor stops";
    auto image = Renderer::render(*bar, 1);
    ASSERT_TRUE(image);
    const std::string png = testing::TempDir() + "/progress-bar.png";
    auto data = image->pngData();
    std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    auto rgbAt = [&](int x) {
        const uint32_t p = image->pixels()[2 * image->pixelWidth() + x];
        return std::array<int, 3>{int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
    };
    struct Case {
        int x;
        std::array<int, 3> rgb;
        const char* what;
    } cases[] = {{40, {251, 91, 166}, "recorded"},
                 {118, {251, 91, 166}, "recorded up to 38 %"},
                 {124, {248, 178, 214}, "marked, from 38 %"},
                 {172, {248, 178, 214}, "marked, to 55 %"},
                 {180, {51, 39, 45}, "background"},
                 {300, {51, 39, 45}, "background"}};
    for (const auto& c : cases) {
        const auto got = rgbAt(c.x);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.rgb[k], 6) << c.what << " at " << c.x;
    }
    bar->deleteProgress();
    EXPECT_EQ(bar->progressRecords(), (std::vector<float>{0.25f, 0.38f}));
    EXPECT_FLOAT_EQ(bar->progress(), 0.38f);
    EXPECT_FALSE(bar->cursor()->blinkingImage()->layer()->animationKeys().empty()) << "blinking again";
    bar->setProgress(0);
    EXPECT_TRUE(bar->progressRecords().empty()) << "0 forgets the marks";
}

TEST(QVCountDownViewTest, DefaultsAndASingleNumber) {
    test::ManualTime time;
    auto view = std::make_shared<QVCountDownView>(Rect{0, 0, 320, 370});
    EXPECT_EQ(view->countdownFrom(), 5);
    EXPECT_FLOAT_EQ(view->backgroundAlpha(), 0.3f);
    view->setCountdownFrom(0);
    view->setBackgroundAlpha(0);
    EXPECT_EQ(view->countdownFrom(), 5);
    EXPECT_FLOAT_EQ(view->backgroundAlpha(), 0.3f);
    EXPECT_DOUBLE_EQ(view->countdownLabel()->font().pointSize(), 64);

    struct Finish : QVCountdownViewDelegate {
        int calls = 0;
        void countdownFinished(QVCountDownView&) override { ++calls; }
    };
    auto finish = std::make_shared<Finish>();
    auto parent = std::make_shared<View>(Rect{0, 0, 320, 370});
    parent->addSubview(view);
    view->setDelegate(finish);
    view->setCountdownFrom(1);
    view->start();
    view->start();  // a restart keeps a single timer
    EXPECT_EQ(view->countdownLabel()->text(), "1");
    time.advance(0.95);
    EXPECT_EQ(finish->calls, 1);
    EXPECT_FALSE(view->superview());
    time.advance(3);
    EXPECT_EQ(finish->calls, 1);
}

}  // namespace
}  // namespace qv
