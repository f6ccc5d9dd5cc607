// The recorder's camera controls on the capture stand-in: switching cameras,
// flash and torch, focus with its callbacks on the main queue, the tap to
// point-of-interest conversion, frame rate and format, and the grid.
#include <gtest/gtest.h>

#include "app/capture/RecorderFixture.h"
#include "platform/base/DeviceOrientation.h"
#include "platform/media/PreviewLayer.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

namespace qv {
namespace {

using test::RecorderFixture;

class DeviceControlsTest : public RecorderFixture {};

TEST_F(DeviceControlsTest, SwitchingTwiceReturnsToTheBackCamera) {
    // The video input must follow the position; the microphone stays.
    open();
    auto mic = recorder->currentAudioDeviceInput();
    ASSERT_TRUE(mic);
    EXPECT_EQ(recorder->cameraCount(), 2u);
    EXPECT_FALSE(recorder->isFrontCaptureDevice());
    recorder->switchCaptureDevices();
    EXPECT_TRUE(recorder->isFrontCaptureDevice());
    ASSERT_TRUE(recorder->currentVideoDeviceInput());
    EXPECT_EQ(recorder->currentVideoDeviceInput()->device()->position(), CaptureDevicePosition::Front);
    recorder->switchCaptureDevices();
    EXPECT_EQ(recorder->device(), 1);
    EXPECT_EQ(recorder->currentVideoDeviceInput()->device()->position(), CaptureDevicePosition::Back);
    EXPECT_EQ(recorder->currentAudioDeviceInput(), mic);
    EXPECT_EQ(log->count("reconfigureVideo"), 3u);  // open and two switches
    // Frames still come from the camera now in use.
    ASSERT_TRUE(recorder->captureSession()->step(MediaType::Video));
    settle();
    EXPECT_TRUE(recorder->snapshotOfLastVideoBuffer());
}

TEST_F(DeviceControlsTest, NoCameraAtThePositionLeavesNoVideoInput) {
    CaptureDevice::setDevices(
        {CaptureDevice::defaultDeviceWithMediaType(MediaType::Video), CaptureDevice::makeMicrophone()});
    open();
    EXPECT_EQ(recorder->cameraCount(), 1u);
    recorder->switchCaptureDevices();
    EXPECT_FALSE(recorder->currentVideoDeviceInput());
    EXPECT_FALSE(recorder->captureSession()->step(MediaType::Video));
}

TEST_F(DeviceControlsTest, FlashModesSetTorchAndFlash) {
    // Mode 3 lights the torch with the flash off; other modes turn the torch
    // off and set the flash; each change is reported with its mode.
    open();
    auto camera = recorder->videoDevice();
    ASSERT_TRUE(camera->hasFlash());
    struct Case {
        int64_t mode;
        CaptureTorchMode torch;
        CaptureFlashMode flash;
        int64_t resetReads;
    };
    const Case cases[] = {
        {3, CaptureTorchMode::On, CaptureFlashMode::Off, 0}, {0, CaptureTorchMode::Off, CaptureFlashMode::Off, 0},
        {1, CaptureTorchMode::Off, CaptureFlashMode::On, 1}, {2, CaptureTorchMode::Off, CaptureFlashMode::Auto, 2},
        {3, CaptureTorchMode::On, CaptureFlashMode::Off, 0},
    };
    for (const auto& c : cases) {
        log->clear();
        recorder->setFlashMode(c.mode);
        EXPECT_EQ(recorder->flashMode(), c.mode);
        EXPECT_EQ(camera->torchMode(), c.torch) << c.mode;
        EXPECT_EQ(camera->flashMode(), c.flash) << c.mode;
        ASSERT_EQ(log->all().size(), 1u);
        EXPECT_EQ(log->all()[0].value, c.mode);
        EXPECT_EQ(log->all()[0].error, "");
        recorder->resetFlashModeStatus();
        EXPECT_EQ(recorder->flashMode(), c.resetReads);
    }
    EXPECT_FALSE(camera->isLockedForConfiguration());
}

TEST_F(DeviceControlsTest, FlashRefusedKeepsTheMode) {
    // Without a flash (front camera) or with a camera that will not lock, the
    // delegate hears the error and the stored mode stays.
    open();
    recorder->setFlashMode(3);
    recorder->switchCaptureDevices();
    log->clear();
    recorder->setFlashMode(0);
    EXPECT_EQ(recorder->flashMode(), 3);
    ASSERT_EQ(log->all().size(), 1u);
    EXPECT_EQ(log->all()[0].error, "Current device does not support flash");
    EXPECT_FALSE(recorder->deviceHasFlash());

    recorder->switchCaptureDevices();
    recorder->videoDevice()->setLockFailure("The camera is in use");
    log->clear();
    recorder->setFlashMode(0);
    EXPECT_EQ(recorder->flashMode(), 3);
    EXPECT_EQ(log->all()[0].error, "The camera is in use");
    EXPECT_EQ(recorder->videoDevice()->torchMode(), CaptureTorchMode::On);
}

TEST_F(DeviceControlsTest, FocusCallbacksArriveOnTheMainQueue) {
    // The camera reports focus from its own thread; the delegate animates in
    // these callbacks, so they must reach it on the main thread.
    open();
    auto camera = recorder->videoDevice();
    ASSERT_TRUE(recorder->focusSupported());
    recorder->autoFocusAtPoint({0.2, 0.3});
    EXPECT_EQ(recorder->focusMode(), 1);
    camera->waitForFocusReports();
    settle();
    const auto entries = log->all();
    std::vector<std::string> focus;
    for (const auto& e : entries) {
        if (e.name.find("Focus") == std::string::npos) continue;
        focus.push_back(e.name);
        EXPECT_TRUE(e.onMain) << e.name;
    }
    EXPECT_EQ(focus, (std::vector<std::string>{"willStartFocus", "didStartFocus", "didEndFocus"}));
    // The same point and mode again changes nothing and locks nothing.
    const int locks = camera->lockCount();
    log->clear();
    recorder->autoFocusAtPoint({0.2, 0.3});
    EXPECT_EQ(camera->lockCount(), locks);
    EXPECT_EQ(log->count("willStartFocus"), 0u);
}

TEST_F(DeviceControlsTest, FocusCentreReturnsToContinuousOnce) {
    open();
    auto camera = recorder->videoDevice();
    recorder->focusCenter();
    EXPECT_TRUE(recorder->needsSwitchBackToContinuousFocus());
    // The single focus ends, the recorder asks for continuous focus at the
    // centre, and that second adjustment does not ask again.
    for (int i = 0; i < 3; ++i) {
        camera->waitForFocusReports();
        settle();
    }
    EXPECT_FALSE(recorder->needsSwitchBackToContinuousFocus());
    EXPECT_EQ(camera->focusMode(), CaptureFocusMode::ContinuousAutoFocus);
    EXPECT_EQ(camera->focusPointOfInterest(), (Point2D{0.5, 0.5}));
    EXPECT_EQ(log->count("didEndFocus"), 2u);
    EXPECT_EQ(log->count("willStartFocus"), 1u);
    recorder->lockFocus();
    EXPECT_EQ(recorder->focusMode(), 0);
}

TEST_F(DeviceControlsTest, TapConvertsToPointOfInterestPerGravity) {
    // A 4:3 camera (640x480) under a square 320x320 preview, and a tall one.
    DeviceProfile profile;
    profile.screenHeight = 568;
    DeviceProfile::setCurrent(profile);
    recorder->setSessionPreset(AVCaptureSessionPreset640x480);
    open();
    auto view = View::make<View>(Rect(0, 0, 320, 320));
    recorder->setPreviewView(view);
    ASSERT_EQ(recorder->currentVideoDeviceInput()->device()->cleanApertureWidth(), 640);
    struct Case {
        const char* gravity;
        Rect frame;
        Point tap;
        bool mirrored;
        Point expected;
    };
    const Rect square(0, 0, 320, 320), tall(0, 0, 320, 640);
    const Case cases[] = {
        {AVLayerVideoGravityResizeAspectFill, square, {160, 160}, false, {0.5, 0.5}},
        {AVLayerVideoGravityResizeAspectFill, square, {0, 0}, false, {0.125, 1}},
        {AVLayerVideoGravityResizeAspectFill, tall, {160, 320}, false, {0.5, 0.5}},
        {AVLayerVideoGravityResize, square, {80, 160}, false, {0.5, 0.75}},
        {AVLayerVideoGravityResize, square, {80, 160}, true, {0.5, 0.25}},
        {AVLayerVideoGravityResizeAspect, square, {10, 160}, false, {0.5, 0.5}},  // on the bar
        {AVLayerVideoGravityResizeAspect, square, {160, 160}, false, {0.5, 0.5}},
        {AVLayerVideoGravityResizeAspect, square, {80, 100}, false, {0.3125, 1 - 40 / 240.0}},
    };
    for (const auto& c : cases) {
        view->setFrame(c.frame);
        recorder->previewViewFrameChanged();
        recorder->previewLayer()->setVideoGravity(c.gravity);
        recorder->previewLayer()->connection()->setVideoMirrored(c.mirrored);
        const Point p = recorder->convertToPointOfInterestFromViewCoordinates(c.tap);
        EXPECT_NEAR(p.x, c.expected.x, 1e-6) << c.gravity << " " << c.tap.x << "," << c.tap.y;
        EXPECT_NEAR(p.y, c.expected.y, 1e-6) << c.gravity << " " << c.tap.x << "," << c.tap.y;
    }
}

TEST_F(DeviceControlsTest, FrameRateAndFormats) {
    open();
    EXPECT_EQ(recorder->frameRate(), 30);
    recorder->setFrameRate(24);
    EXPECT_EQ(recorder->frameRate(), 24);
    recorder->setFrameRate(60);  // not in the active format: kept
    EXPECT_EQ(recorder->frameRate(), 24);
    ErrorRef error;
    EXPECT_TRUE(recorder->setActiveFormatThatSupportsFrameRate(60, 1280, 720, &error));
    EXPECT_FALSE(error);
    auto camera = recorder->videoDevice();
    EXPECT_EQ(camera->activeFormat().videoSupportedFrameRateRanges[0].maxFrameRate, 60);
    EXPECT_EQ(recorder->frameRate(), 24);  // the rate in use is kept
    EXPECT_FALSE(recorder->setActiveFormatThatSupportsFrameRate(120, 640, 480, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription, "No format that supports framerate 120 and dimensions 640/480 was found");
    EXPECT_EQ(error->domain, "TKRecorder");
    EXPECT_EQ(error->code, 200);
    struct Case {
        int w, h;
        bool inRange;
    };
    const auto format = camera->activeFormat();
    for (const Case& c : {Case{0, 0, true}, Case{1280, 720, true}, Case{1281, 720, false}, Case{640, 721, false}})
        EXPECT_EQ(TKRecorder::formatInRange(format, MediaTime::make(1, 30), c.w, c.h), c.inRange) << c.w << "x" << c.h;

    auto closed = TKRecorder::recorder();
    EXPECT_FALSE(closed->setActiveFormatThatSupportsFrameRate(30, 0, 0, &error));
    EXPECT_EQ(error->localizedDescription, "The camera must be initialized before setting active format");
    EXPECT_EQ(closed->frameRate(), 0);
}

TEST_F(DeviceControlsTest, GridDrawsFourLinesAndRemovesThinLayers) {
    open();
    auto view = View::make<View>(Rect(0, 0, 320, 420));
    recorder->setPreviewView(view);
    auto other = std::make_shared<Layer>();
    other->setFrame(Rect(10, 10, 1, 50));
    view->layer()->addSublayer(other);
    const size_t before = view->layer()->sublayers().size();
    recorder->switchGrid(true);
    auto layers = view->layer()->sublayers();
    ASSERT_EQ(layers.size(), before + 4);
    const Rect expected[] = {
        {0, 100 + 320.0 / 3, 320, 1}, {0, 100 + 640.0 / 3, 320, 1}, {320.0 / 3, 100, 1, 320}, {640.0 / 3, 100, 1, 320}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(layers[before + i]->frame(), expected[i]) << i;
        EXPECT_EQ(layers[before + i]->backgroundColor(), Color::whiteColor());
    }
    recorder->switchGrid(false);
    // The preview stays; every 1-point-thin layer goes, the foreign one too.
    ASSERT_EQ(view->layer()->sublayers().size(), before - 1);
    EXPECT_EQ(view->layer()->sublayers()[0], recorder->previewLayer());
}

TEST_F(DeviceControlsTest, OrientationGoesToEveryConnection) {
    open();
    recorder->setAutoSetVideoOrientation(true);
    setDeviceOrientation(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(recorder->actualVideoOrientation(), 3);
    EXPECT_EQ(static_cast<int>(recorder->getVideoConnection()->videoOrientation()), 3);
    EXPECT_EQ(static_cast<int>(recorder->previewLayer()->connection()->videoOrientation()), 3);
    EXPECT_EQ(static_cast<int>(recorder->photoOutput()->connectionWithMediaType(MediaType::Video)->videoOrientation()),
              3);
    setDeviceOrientation(DeviceOrientation::FaceUp);  // not a capture orientation: the stored one
    EXPECT_EQ(recorder->actualVideoOrientation(), 1);
    recorder->setAutoSetVideoOrientation(false);
    setDeviceOrientation(DeviceOrientation::Portrait);
    recorder->setVideoOrientation(4);
    EXPECT_EQ(static_cast<int>(recorder->getVideoConnection()->videoOrientation()), 4);
}

}  // namespace
}  // namespace qv
