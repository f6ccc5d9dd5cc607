// The capture recorder on the capture stand-in and the real writer: opening
// and running, lazy set-up, segments begun by buffers and ended by pauses,
// the background and the maximum, a new session while a segment is open,
// snapshots, photos and the runtime-error path.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "app/capture/RecorderFixture.h"
#include "app/capture/TKAudioTools.h"
#include "app/capture/TKRecordSession.h"
#include "app/capture/TKSampleBufferHolder.h"
#include "app/capture/TKTouchDetector.h"
#include "platform/audio/AudioSession.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/DeviceOrientation.h"
#include "platform/base/NotificationCenter.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/PreviewLayer.h"
#include "platform/media/VideoFrameReader.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"
#include "support/GeneratedMedia.h"
#include "support/MediaFixtures.h"
#include "support/Mp4Check.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::RecorderFixture;

class RecorderTest : public RecorderFixture {
protected:
    std::shared_ptr<TKRecordSession> newSession(double maxSeconds = 10) {
        auto s = TKRecordSession::recordSession();
        s->suggestedMaxRecordDuration = MediaTime::make(static_cast<int64_t>(maxSeconds * 10000), 10000);
        s->outputUrl = dir.path() + "/S.mp4";
        return s;
    }
    test::ScratchDir dir;
};

TEST_F(RecorderTest, MisuseOfTheCaptureSessionRaises) {
    // Running before opening and opening twice are the two misuses that throw.
    struct Case {
        bool openFirst;
        std::function<void(TKRecorder&)> action;
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {false, [](TKRecorder& r) { r.startRunningSession(); }, "TKCamera", "Session was not opened before"},
        {true, [](TKRecorder& r) { r.openSession(nullptr); }, "TKCameraException", "The session is already opened"},
    };
    for (const auto& c : cases) {
        auto r = TKRecorder::recorder();
        if (c.openFirst) r->openSession(nullptr);
        try {
            c.action(*r);
            ADD_FAILURE() << c.name << " was not raised";
        } catch (const TKRecorderException& e) {
            EXPECT_EQ(e.name(), c.name);
            EXPECT_STREQ(e.what(), c.reason);
        }
        r->closeSession();
    }
}

TEST_F(RecorderTest, ShortScreensRunTheMediumPreset) {
    // Below 500 points the capture session runs medium whatever was asked;
    // the asked preset stays stored. An unknown preset is an open error.
    struct Case {
        double screenHeight;
        const char* asked;
        const char* running;
        int frameWidth;
        const char* sessionError;
    };
    const Case cases[] = {
        {480, AVCaptureSessionPresetHigh, AVCaptureSessionPresetMedium, 480, ""},
        {568, AVCaptureSessionPresetHigh, AVCaptureSessionPresetHigh, 1280, ""},
        {568, "AVCaptureSessionPresetNone", AVCaptureSessionPresetHigh, 1280, "Cannot set session preset"},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        openErrors.clear();
        DeviceProfile profile;
        profile.screenHeight = c.screenHeight;
        DeviceProfile::setCurrent(profile);
        recorder->setSessionPreset(c.asked);
        open();
        EXPECT_EQ(recorder->captureSession()->sessionPreset(), c.running) << c.screenHeight;
        EXPECT_EQ(recorder->sessionPreset(), c.asked);
        ASSERT_EQ(openErrors.size(), 4u);
        EXPECT_EQ(openErrors[0], c.sessionError);
        EXPECT_EQ(openErrors[1] + openErrors[2] + openErrors[3], "");
        ASSERT_TRUE(recorder->captureSession()->step(MediaType::Video));
        settle();
        auto snapshot = recorder->snapshotOfLastVideoBuffer();
        ASSERT_TRUE(snapshot);
        // The recorder captures upright (portrait): the camera's width stands.
        EXPECT_EQ(snapshot->pixelHeight(), c.frameWidth);
    }
}

TEST_F(RecorderTest, LazyRecorderBuildsNothingBeforeRecord) {
    // Idle preview must not reach the record session; after record the
    // first frame builds video, the first sound builds audio, and the
    // segment starts with a picture (sound before it is refused).
    open();
    auto session = newSession();
    recorder->setRecordSession(session);
    log->clear();
    capture(0.5);
    EXPECT_FALSE(session->videoInitialized());
    EXPECT_FALSE(session->audioInitialized());
    EXPECT_FALSE(session->recordSegmentBegan());
    EXPECT_TRUE(log->names().empty());
    EXPECT_TRUE(recorder->snapshotOfLastVideoBuffer());
    EXPECT_FALSE(recorder->snapshotOfLastAppendedVideoBuffer());

    recorder->record();
    EXPECT_TRUE(recorder->isRecording());
    capture(1.0);
    EXPECT_TRUE(session->videoInitialized());
    EXPECT_TRUE(session->audioInitialized());
    EXPECT_EQ(log->count("initVideo"), 1u);
    EXPECT_EQ(log->count("initAudio"), 1u);
    EXPECT_EQ(log->count("begin"), 1u);
    EXPECT_GE(log->count("appendVideo"), 28u);
    EXPECT_GE(log->count("appendAudio"), 40u);
    EXPECT_EQ(log->count("skipVideo"), 0u);
    for (const auto& e : log->all()) EXPECT_TRUE(e.onMain) << e.name;
    EXPECT_TRUE(recorder->snapshotOfLastAppendedVideoBuffer());

    bool done = false;
    recorder->pause([&] { done = true; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }, 30));
    EXPECT_EQ(log->names().back(), "end");
    EXPECT_EQ(log->all().back().value, 0);
    EXPECT_EQ(log->all().back().error, "");
    ASSERT_EQ(session->recordSegments().size(), 1u);
    auto asset = MediaAsset::open(session->recordSegments()[0]);
    EXPECT_TRUE(asset->hasVideo());
    EXPECT_TRUE(asset->hasAudio());
    EXPECT_NEAR(asset->duration().seconds(), 1.0, 0.1);
}

TEST_F(RecorderTest, BuffersTheWriterRefusesAreReportedAsSkipped) {
    // Inputs that take no more media refuse every buffer at once; each one
    // is told to the delegate as skipped, never as appended.
    open();
    auto session = newSession();
    recorder->setRecordSession(session);
    recorder->record();
    capture(0.5);
    ASSERT_TRUE(session->recordSegmentReady());
    recorder->recordSessionQueue()->sync([&] {
        session->videoInput()->markAsFinished();
        session->audioInput()->markAsFinished();
    });
    const size_t appendedVideo = log->count("appendVideo"), appendedAudio = log->count("appendAudio");
    const size_t skippedAudio = log->count("skipAudio");
    capture(0.5);
    EXPECT_EQ(log->count("appendVideo"), appendedVideo);
    EXPECT_EQ(log->count("appendAudio"), appendedAudio);
    EXPECT_EQ(log->count("skipVideo"), 15u);
    EXPECT_GE(log->count("skipAudio") - skippedAudio, 21u);
}

TEST_F(RecorderTest, PauseWithoutAReadySegmentOnlyCompletes) {
    open();
    recorder->setRecordSession(newSession());
    recorder->record();
    bool done = false;
    recorder->pause([&] { done = true; });
    EXPECT_FALSE(done);  // on the main queue, later
    settle();
    EXPECT_TRUE(done);
    EXPECT_EQ(log->count("end"), 0u);
    EXPECT_FALSE(recorder->isRecording());
}

TEST_F(RecorderTest, MaximumDurationEndsTheSegmentThenCompletes) {
    // The session's own maximum, whatever it is, ends the segment; a short
    // one shows it as well as the screen's 10 s (which its own test records).
    const double maximum = 2.0;
    open();
    auto session = newSession(maximum);
    recorder->setRecordSession(session);
    recorder->record();
    capture(maximum + 0.5);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return log->count("complete") == 1; }, 60));
    auto names = log->names();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "end");
    EXPECT_EQ(names.back(), "complete");
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_GE(session->currentRecordDuration().seconds(), maximum);
    ASSERT_EQ(session->recordSegments().size(), 1u);
    EXPECT_NEAR(MediaAsset::open(session->recordSegments()[0])->duration().seconds(), maximum, 0.1);
    EXPECT_EQ(log->count("begin"), 1u) << "no second segment after the maximum";
}

TEST_F(RecorderTest, BackgroundEndsTheSegmentAndActiveRecordsANewOne) {
    open();
    auto session = newSession();
    recorder->setRecordSession(session);
    recorder->record();
    capture(1.0);
    NotificationCenter::defaultCenter().post(UIApplicationDidEnterBackgroundNotification);
    EXPECT_FALSE(recorder->isRecording());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return log->count("end") == 1; }, 30));
    NotificationCenter::defaultCenter().post(UIApplicationDidBecomeActiveNotification);
    EXPECT_TRUE(recorder->isRecording());
    capture(1.0);
    EXPECT_EQ(log->count("begin"), 2u);
    recorder->pause();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return log->count("end") == 2; }, 30));
    EXPECT_EQ(session->recordSegments().size(), 2u);
    EXPECT_NEAR(session->currentRecordDuration().seconds(), 2.0, 0.1);
}

// Guards against segments of a camera that a busy device holds back: their
// picture ended before their sound, and pictures at uneven times made
// readers complain ("non monotonically increasing dts"). A stall in the
// middle and one that lasts to the segment's end both keep the last picture
// on screen, frame by frame, for as long as the sound; the merge is as clean.
TEST_F(RecorderTest, ACameraThatStallsKeepsItsPictureAsLongAsItsSound) {
    // The microphone alone for `seconds` while the camera is held back.
    auto soundWhileTheCameraStalls = [this](double seconds) {
        ASSERT_TRUE(recorder->captureSession()->stall(MediaType::Video, MediaTime::makeWithSeconds(seconds, 600)));
        videoClock += seconds;
        while (audioClock <= videoClock) {
            ASSERT_TRUE(recorder->captureSession()->step(MediaType::Audio));
            audioClock += 1024.0 / 44100;
            recorder->audioQueue()->sync([] {});
        }
        settle();
    };
    recorder->setSessionPreset(AVCaptureSessionPresetMedium);  // any size will do; a small one is quick
    open();
    auto session = newSession();
    recorder->setRecordSession(session);
    struct Segment {
        const char* name;
        std::function<void()> record;
    } segments[] = {
        {"stalled in the middle",
         [&] {
             capture(1.0);
             soundWhileTheCameraStalls(1.0);
             capture(0.5);
         }},
        {"stalled to the end",
         [&] {
             capture(0.5);
             soundWhileTheCameraStalls(0.7);
         }},
    };
    for (const Segment& segment : segments) {
        SCOPED_TRACE(segment.name);
        const size_t ends = log->count("end");
        recorder->record();
        segment.record();
        recorder->pause();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return log->count("end") == ends + 1; }, 30));
        ASSERT_EQ(session->recordSegments().size(), ends + 1);
        const std::string& file = session->recordSegments().back();
        EXPECT_TRUE(test::isStreamableAndClean(file));
        const auto probe = test::probeFile(file);
        ASSERT_TRUE(probe.first("video") && probe.first("audio"));
        const double picture = probe.first("video")->duration, sound = probe.first("audio")->duration;
        EXPECT_GE(picture, sound - 1e-3);
        EXPECT_LT(picture, sound + 1.0 / 30);
        const std::vector<double> times = test::videoPacketTimes(file);
        ASSERT_EQ(static_cast<double>(times.size()), std::round(picture * 30));
        for (size_t n = 0; n < times.size(); ++n) EXPECT_NEAR(times[n], n / 30.0, 1e-4) << "picture " << n;
    }
    bool merged = false;
    std::optional<TKError> error;
    session->mergeRecordSegments([&](std::optional<TKError> e) {
        merged = true;
        error = std::move(e);
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return merged; }, 60));
    ASSERT_FALSE(error.has_value()) << error->localizedDescription;
    EXPECT_TRUE(test::isStreamableAndClean(session->outputUrl));
}

// Guards against segments a frame or two longer than their press: a press
// and a release at known times on the capture clock record the pictures
// taken between them, whatever came in after the press from before it (a
// camera late to hand its pictures over); a camera that falls behind has
// its last picture held to the release, not to the end of the sound's last
// buffer past it, and the sound ends with the picture.
TEST_F(RecorderTest, ASegmentLastsFromItsPressToItsRelease) {
    recorder->setSessionPreset(AVCaptureSessionPresetMedium);  // any size will do; a small one is quick
    open();
    auto session = newSession();
    recorder->setRecordSession(session);
    capture(0.5);
    const MediaTime last = recorder->captureSession()->latestSampleTime(MediaType::Video);
    ASSERT_TRUE(last.isValid());
    const double frame = 1.0 / 30;
    auto after = [](MediaTime t, double seconds) { return t + MediaTime::makeWithSeconds(seconds, 1000000000); };
    // Pressed between the third and the fourth picture to come, and let go
    // 2.5 s later, between the 78th and the 79th; the camera falls behind
    // after the 68th, the microphone runs on to the release.
    const MediaTime press = after(last, 3.5 * frame);
    const MediaTime release = after(press, 2.5);
    const double releaseClock = videoClock - frame + 78.5 * frame;  // the fixture's clock
    recorder->record(press);
    capture(68 * frame);
    for (; audioClock < releaseClock; audioClock += 1024.0 / 44100) {
        ASSERT_TRUE(recorder->captureSession()->step(MediaType::Audio));
        recorder->audioQueue()->sync([] {});
    }
    settle();
    bool ended = false;
    recorder->pause(release, [&] { ended = true; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return ended; }, 30));
    ASSERT_EQ(session->recordSegments().size(), 1u);
    const std::string& file = session->recordSegments().front();
    const std::vector<double> times = test::videoPacketTimes(file);
    EXPECT_EQ(times.size(), 75u) << "the 4th to the 68th picture, the last held to the release";
    const auto probe = test::probeFile(file);
    ASSERT_TRUE(probe.first("video") && probe.first("audio"));
    EXPECT_NEAR(probe.first("video")->duration, 2.5, 1e-3);
    EXPECT_NEAR(probe.first("audio")->duration, 2.5, 0.03);
    EXPECT_NEAR(session->currentRecordDuration().seconds(), 2.5, 1e-3);
}

TEST_F(RecorderTest, NewSessionEndsTheOpenSegmentOfTheOldOne) {
    // Switching sessions while a segment is being written must finish that
    // segment instead of dropping a half-written file.
    open();
    auto first = newSession();
    recorder->setRecordSession(first);
    recorder->record();
    capture(1.0);
    ASSERT_TRUE(first->recordSegmentReady());
    auto second = newSession();
    second->outputUrl = dir.path() + "/T.mp4";
    recorder->setRecordSession(second);
    EXPECT_EQ(recorder->recordSession(), second);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return first->recordSegments().size() == 1; }, 30));
    EXPECT_FALSE(first->recordSegmentBegan());
    EXPECT_NEAR(MediaAsset::open(first->recordSegments()[0])->duration().seconds(), 1.0, 0.1);
    capture(0.5);
    EXPECT_TRUE(second->recordSegmentBegan());
}

TEST_F(RecorderTest, SnapshotShowsTheCameraPicture) {
    // Snapshots go through the GL context; a red | blue camera held upright
    // (the recorder's portrait orientation) reads back red over blue.
    CameraConfiguration config;
    config.sourceFile = test::makeSplitClip(dir.path(), "split.mp4", 0);
    CaptureDevice::setDevices({CaptureDevice::makeCamera(config), CaptureDevice::makeMicrophone()});
    EXPECT_FALSE(recorder->snapshotOfLastVideoBuffer());
    open();
    ASSERT_TRUE(recorder->captureSession()->step(MediaType::Video));
    settle();
    auto image = recorder->snapshotOfLastVideoBuffer();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 720);
    EXPECT_EQ(image->pixelHeight(), 1280);
    struct Probe {
        int x, y;
        double r, b;
    };
    for (const Probe& p :
         {Probe{100, 100, 1, 0}, Probe{600, 100, 1, 0}, Probe{100, 1180, 0, 1}, Probe{600, 1180, 0, 1}}) {
        const Color c = image->pixelAt(p.x, p.y);
        EXPECT_NEAR(c.red, p.r, 0.15) << p.x << "," << p.y;
        EXPECT_NEAR(c.blue, p.b, 0.15) << p.x << "," << p.y;
        EXPECT_LT(c.green, 0.15);
    }
    // A view hosting the preview shows the same picture, filled to its aspect.
    auto view = View::make<View>(Rect(0, 0, 320, 320));
    recorder->setPreviewView(view);
    auto shot = Renderer::render(*view, 1);
    ASSERT_TRUE(shot);
    EXPECT_GT(shot->pixelAt(160, 40).red, 0.85);
    EXPECT_GT(shot->pixelAt(160, 280).blue, 0.85);
}

TEST_F(RecorderTest, PicturesStandUprightForTheDeviceOrientation) {
    // A red | blue camera (its sensor lies landscape right) turned with the
    // device: frames, the written segment, the photo and the preview all
    // show the picture upright, red where the device's turn puts it.
    CameraConfiguration config;
    config.sourceFile = test::makeSplitClip(dir.path(), "split.mp4", 0);
    CaptureDevice::setDevices({CaptureDevice::makeCamera(config), CaptureDevice::makeMicrophone()});
    const DeviceOrientation before = currentDeviceOrientation();
    open();
    recorder->setAutoSetVideoOrientation(true);
    auto view = View::make<View>(Rect(0, 0, 320, 320));
    recorder->setPreviewView(view);
    auto session = newSession();
    recorder->setRecordSession(session);
    struct Case {
        DeviceOrientation device;
        int width, height;  // of the camera's frames
        double redX, redY;  // the red half's middle, in unit picture coordinates
    } cases[] = {
        {DeviceOrientation::Portrait, 720, 1280, 0.5, 0.15},
        {DeviceOrientation::LandscapeLeft, 1280, 720, 0.15, 0.5},  // capture landscape right: as the sensor
        {DeviceOrientation::PortraitUpsideDown, 720, 1280, 0.5, 0.85},
        {DeviceOrientation::LandscapeRight, 1280, 720, 0.85, 0.5},
    };
    auto isRed = [](const Color& c) { return c.red > 0.8 && c.blue < 0.2; };
    auto isBlue = [](const Color& c) { return c.blue > 0.8 && c.red < 0.2; };
    size_t segment = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.device));
        setDeviceOrientation(c.device);
        const double blueX = 1 - c.redX, blueY = 1 - c.redY;

        recorder->record();
        capture(0.3);
        recorder->pause();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return session->recordSegments().size() == segment + 1; }, 30));
        auto frame = recorder->snapshotOfLastVideoBuffer();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->pixelWidth(), c.width);
        EXPECT_EQ(frame->pixelHeight(), c.height);
        EXPECT_TRUE(isRed(frame->pixelAt(static_cast<int>(c.redX * c.width), static_cast<int>(c.redY * c.height))));
        EXPECT_TRUE(isBlue(frame->pixelAt(static_cast<int>(blueX * c.width), static_cast<int>(blueY * c.height))));

        // The segment's square picture: more red chroma on the red side.
        auto reader = VideoFrameReader::open(session->recordSegments()[segment++]);
        ASSERT_TRUE(reader);
        auto written = reader->copyNextFrame();
        ASSERT_TRUE(written);
        const int redCx = static_cast<int>(c.redX * written->chromaWidth());
        const int redCy = static_cast<int>(c.redY * written->chromaHeight());
        const int blueCx = static_cast<int>(blueX * written->chromaWidth());
        const int blueCy = static_cast<int>(blueY * written->chromaHeight());
        EXPECT_GT(written->crAt(redCx, redCy), 180);
        EXPECT_GT(written->cbAt(blueCx, blueCy), 180);

        std::mutex m;
        std::shared_ptr<Image> photo;
        bool called = false;
        recorder->capturePhoto([&](const ErrorRef&, std::shared_ptr<Image> image) {
            std::lock_guard lock(m);
            photo = image;
            called = true;
        });
        ASSERT_TRUE(recorder->captureSession()->step(MediaType::Video));
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] {
                std::lock_guard lock(m);
                return called;
            },
            30));
        {
            std::lock_guard lock(m);
            ASSERT_TRUE(photo);
            EXPECT_EQ(photo->pixelWidth(), c.width);
            EXPECT_TRUE(isRed(photo->pixelAt(static_cast<int>(c.redX * c.width), static_cast<int>(c.redY * c.height))));
        }

        settle();
        auto shot = Renderer::render(*view, 1);
        ASSERT_TRUE(shot);
        EXPECT_TRUE(isRed(shot->pixelAt(static_cast<int>(c.redX * 320), static_cast<int>(c.redY * 320))));
        EXPECT_TRUE(isBlue(shot->pixelAt(static_cast<int>(blueX * 320), static_cast<int>(blueY * 320))));
    }
    setDeviceOrientation(before);
}

TEST_F(RecorderTest, PhotoNeedsAnOpenSession) {
    std::string message;
    recorder->capturePhoto(
        [&](const ErrorRef& e, std::shared_ptr<Image>) { message = e ? e->localizedDescription : ""; });
    EXPECT_EQ(message, "Camera session not started or Photo disabled");
    open();
    std::mutex m;
    std::shared_ptr<Image> photo;
    bool called = false;
    recorder->capturePhoto([&](const ErrorRef& e, std::shared_ptr<Image> image) {
        std::lock_guard lock(m);
        EXPECT_FALSE(e);
        photo = image;
        called = true;
    });
    ASSERT_TRUE(recorder->captureSession()->step(MediaType::Video));
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            std::lock_guard lock(m);
            return called;
        },
        30));
    std::lock_guard lock(m);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->pixelHeight(), 1280) << "taken upright";
}

TEST_F(RecorderTest, UnreadableCameraFileTakesTheRuntimeErrorPath) {
    // A camera file that cannot be read stops the capture session; the
    // recorder restarts it on the main thread and keeps the microphone.
    CameraConfiguration config;
    config.sourceFile = test::makeGarbageFile(dir.path(), "bad.mp4");
    CaptureDevice::setDevices({CaptureDevice::makeCamera(config), CaptureDevice::makeMicrophone()});
    int errors = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(AVCaptureSessionRuntimeErrorNotification,
                                                                 [&](const Notification&) { ++errors; });
    open();
    recorder->captureSession()->waitForNotifications();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return recorder->captureSession()->isRunning(); }, 30));
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(recorder->captureSession()->step(MediaType::Video));
    EXPECT_TRUE(recorder->captureSession()->step(MediaType::Audio));
}

TEST_F(RecorderTest, InterruptionThatMayResumeReconfiguresTheMicrophoneOnly) {
    open();
    log->clear();
    struct Case {
        int option;
        size_t audio;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1}}) {
        log->clear();
        NotificationCenter::defaultCenter().post(AudioSession::InterruptionNotification, {},
                                                 {{AudioSession::InterruptionOptionKey, c.option}});
        EXPECT_EQ(log->count("reconfigureAudio"), c.audio) << c.option;
        EXPECT_EQ(log->count("reconfigureVideo"), 0u);
    }
}

TEST_F(RecorderTest, CloseCancelsTheSessionAndDropsInputsAndOutputs) {
    open();
    auto capture = recorder->captureSession();
    EXPECT_EQ(capture->inputs().size(), 2u);
    EXPECT_EQ(capture->outputs().size(), 3u);
    recorder->closeSession();
    EXPECT_FALSE(recorder->isCaptureSessionOpened());
    EXPECT_TRUE(capture->inputs().empty());
    EXPECT_TRUE(capture->outputs().empty());
    EXPECT_FALSE(recorder->previewLayer()->session());
    // Outputs made by the first open are used again by the next.
    auto video = recorder->videoOutput();
    open();
    EXPECT_EQ(recorder->videoOutput(), video);
}

TEST(TouchDetector, BeginsOnTouchAndEndsOnLiftOrCancel) {
    // A touch the system cancels must end recording exactly like a lift.
    struct Case {
        const char* how;
        bool cancel;
    };
    for (const Case& c : {Case{"lift", false}, Case{"cancel", true}}) {
        auto detector = std::make_shared<TKTouchDetector>();
        std::vector<GestureRecognizerState> states;
        detector->addAction([&](GestureRecognizer& g) { states.push_back(g.state()); });
        detector->touchesBegan({}, {});
        if (c.cancel) detector->touchesCancelled({}, {});
        else detector->touchesEnded({}, {});
        RunLoop::main().drain();
        EXPECT_EQ(states,
                  (std::vector<GestureRecognizerState>{GestureRecognizerState::Began, GestureRecognizerState::Ended}))
            << c.how;
    }
}

TEST(SampleBufferHolder, KeepsOneBufferUntilReplaced) {
    auto holder = TKSampleBufferHolder::sampleBufferHolder();
    auto first = std::make_shared<SampleBuffer>();
    std::weak_ptr<SampleBuffer> watch = first;
    holder->setSampleBuffer(first);
    first.reset();
    EXPECT_FALSE(watch.expired());
    holder->setSampleBuffer(nullptr);
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(holder->sampleBuffer());
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(AudioTools, MixWithOthersKeepsTheCategoryAndAddsTheOption) {
    // Other applications' sound keeps playing: the option is added, the
    // category and options already set stay.
    auto& session = AudioSession::sharedInstance();
    session.reset();
    ASSERT_TRUE(session.setCategory(AudioSession::CategoryPlayAndRecord, 4));
    TKAudioTools::overrideCategoryMixWithOthers();
    EXPECT_EQ(session.category(), AudioSession::CategoryPlayAndRecord);
    EXPECT_EQ(session.categoryOptions(), 4u | AudioSession::CategoryOptionMixWithOthers);
    session.reset();
}

}  // namespace
}  // namespace qv
