// Capture devices and the capture session: cameras and the microphone feed
// timed buffers through outputs on serial queues, presets size the pictures,
// a dead source ends in the runtime-error notification, the preview layer
// shows the live picture and the still-image output takes JPEGs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/base/DeviceOrientation.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureOutputs.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/PreviewLayer.h"
#include "platform/media/SampleBufferImage.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"
#include "support/MediaFixtures.h"

namespace qv {
namespace {

// Collects what an output hands over, with the thread it came on.
class Collector : public CaptureSampleBufferDelegate {
public:
    void captureOutputDidOutputSampleBuffer(CaptureOutput&, const std::shared_ptr<SampleBuffer>& sample,
                                            CaptureConnection&) override {
        std::unique_lock lock(mutex);
        // Bounded: a test that stops early (a failed assertion) leaves the
        // gate shut, and the session's end must not wait for ever.
        gate.wait_for(lock, std::chrono::seconds(60), [&] { return open; });
        samples.push_back(sample);
        threads.push_back(std::this_thread::get_id());
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return samples.size();
    }
    void setOpen(bool o) {
        {
            std::lock_guard lock(mutex);
            open = o;
        }
        gate.notify_all();
    }
    std::mutex mutex;
    std::condition_variable gate;
    bool open = true;
    std::vector<std::shared_ptr<SampleBuffer>> samples;
    std::vector<std::thread::id> threads;
};

// The mean colour of a 4:2:2 frame's pixel neighbourhood, through the RGB image.
Color frameColour(const SampleBuffer& frame, int x, int y) {
    auto image = imageFromVideoSampleBuffer(frame);
    return image ? image->pixelAt(x, y) : Color::clearColor();
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override { CaptureDevice::resetDevices(); }
    void TearDown() override {
        if (session) session->stopRunning();
        CaptureDevice::resetDevices();
    }

    // A manual session with the back camera (or `camera`) into a video output.
    void openVideo(std::shared_ptr<CaptureDevice> camera = nullptr,
                   const std::string& preset = AVCaptureSessionPresetHigh) {
        if (!camera) camera = CaptureDevice::defaultDeviceWithMediaType(MediaType::Video);
        session = CaptureSession::make();
        session->setDrivenManually(true);
        session->setSessionPreset(preset);
        auto input = CaptureDeviceInput::deviceInputWithDevice(camera);
        ASSERT_TRUE(input);
        ASSERT_TRUE(session->canAddInput(input));
        session->addInput(input);
        videoOutput = CaptureVideoDataOutput::make();
        videoOutput->setAlwaysDiscardsLateVideoFrames(false);
        videoOutput->setSampleBufferDelegate(video, videoQueue);
        ASSERT_TRUE(session->canAddOutput(videoOutput));
        session->addOutput(videoOutput);
    }
    void addMicrophone() {
        auto mic =
            CaptureDeviceInput::deviceInputWithDevice(CaptureDevice::defaultDeviceWithMediaType(MediaType::Audio));
        ASSERT_TRUE(mic);
        session->addInput(mic);
        audioOutput = CaptureAudioDataOutput::make();
        audioOutput->setSampleBufferDelegate(audio, audioQueue);
        session->addOutput(audioOutput);
    }
    void drain() {
        videoQueue->sync([] {});
        audioQueue->sync([] {});
    }
    // A real-time session's camera held back by `hold`, then let run for
    // three more pictures before the session stops; returns the pictures'
    // gaps in seconds, in order.
    std::vector<double> stallThenThreeMorePictures(MediaTime hold) {
        EXPECT_TRUE(session->stall(MediaType::Video, hold));
        const size_t before = video->count();
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return video->count() >= before + 3; }, 10));
        session->stopRunning();
        drain();
        std::lock_guard lock(video->mutex);
        std::vector<double> gaps;
        for (size_t i = 1; i < video->samples.size(); ++i)
            gaps.push_back((video->samples[i]->presentationTime - video->samples[i - 1]->presentationTime).seconds());
        return gaps;
    }

    std::shared_ptr<CaptureSession> session;
    std::shared_ptr<CaptureVideoDataOutput> videoOutput;
    std::shared_ptr<CaptureAudioDataOutput> audioOutput;
    std::shared_ptr<Collector> video = std::make_shared<Collector>();
    std::shared_ptr<Collector> audio = std::make_shared<Collector>();
    std::shared_ptr<DispatchQueue> videoQueue = DispatchQueue::serial("test.video");
    std::shared_ptr<DispatchQueue> audioQueue = DispatchQueue::serial("test.audio");
};

TEST_F(CaptureTest, AuthorisationDecidesWhetherAnInputIsMade) {
    // An input for a medium the user has not allowed must not be made.
    struct Case {
        CaptureAuthorizationStatus status;
        bool made;
        const char* error;
    };
    const Case cases[] = {
        {CaptureAuthorizationStatus::Authorized, true, ""},
        {CaptureAuthorizationStatus::Denied, false, "Access to the device was denied"},
        {CaptureAuthorizationStatus::Restricted, false, "Access to the device is restricted"},
        {CaptureAuthorizationStatus::NotDetermined, false, "Access to the device was denied"},
    };
    for (const auto& c : cases) {
        for (MediaType type : {MediaType::Video, MediaType::Audio}) {
            CaptureDevice::resetDevices();
            CaptureDevice::setAuthorizationStatusForMediaType(type, c.status);
            EXPECT_EQ(CaptureDevice::authorizationStatusForMediaType(type), c.status);
            std::string error;
            auto input =
                CaptureDeviceInput::deviceInputWithDevice(CaptureDevice::defaultDeviceWithMediaType(type), &error);
            EXPECT_EQ(static_cast<bool>(input), c.made) << static_cast<int>(c.status);
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST_F(CaptureTest, DefaultDevicesAreTwoCamerasAndAMicrophone) {
    auto cameras = CaptureDevice::devicesWithMediaType(MediaType::Video);
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0]->position(), CaptureDevicePosition::Back);
    EXPECT_TRUE(cameras[0]->hasFlash());
    EXPECT_TRUE(cameras[0]->hasTorch());
    EXPECT_TRUE(cameras[0]->isFocusPointOfInterestSupported());
    EXPECT_EQ(cameras[1]->position(), CaptureDevicePosition::Front);
    EXPECT_FALSE(cameras[1]->hasFlash());
    EXPECT_EQ(CaptureDevice::devicesWithMediaType(MediaType::Audio).size(), 1u);
    const auto active = cameras[0]->activeFormat();
    EXPECT_EQ(active.width, 1280);
    EXPECT_EQ(active.height, 720);
    EXPECT_EQ(cameras[0]->activeVideoMinFrameDuration(), MediaTime::make(1, 30));
}

TEST_F(CaptureTest, PresetsSizeTheCameraPictures) {
    // The preset decides the picture size the outputs receive.
    struct Case {
        const char* preset;
        int width;
        int height;
    };
    const Case cases[] = {
        {AVCaptureSessionPresetHigh, 1280, 720},
        {AVCaptureSessionPresetMedium, 480, 360},
        {AVCaptureSessionPreset640x480, 640, 480},
    };
    for (const auto& c : cases) {
        video = std::make_shared<Collector>();
        openVideo(nullptr, c.preset);
        EXPECT_EQ(session->sessionPreset(), c.preset);
        session->startRunning();
        ASSERT_TRUE(session->step(MediaType::Video, 2));
        drain();
        ASSERT_EQ(video->count(), 2u) << c.preset;
        EXPECT_EQ(video->samples[0]->width, c.width);
        EXPECT_EQ(video->samples[0]->height, c.height);
        EXPECT_EQ(video->samples[0]->data.size(), static_cast<size_t>(c.width) * 2 * c.height);
        session->stopRunning();
    }
    EXPECT_FALSE(session->canSetSessionPreset("AVCaptureSessionPresetNone"));
    // A camera without a 1280x720 format cannot run the high preset.
    CameraConfiguration small;
    small.formats = {{640, 480, {{1, 30}}}};
    auto camera = CaptureDevice::makeCamera(small);
    auto s2 = CaptureSession::make();
    s2->setSessionPreset(AVCaptureSessionPresetMedium);
    EXPECT_FALSE(s2->canAddInput(CaptureDeviceInput::deviceInputWithDevice(camera)));
    s2->setSessionPreset(AVCaptureSessionPreset640x480);
    s2->addInput(CaptureDeviceInput::deviceInputWithDevice(camera));
    EXPECT_FALSE(s2->canSetSessionPreset(AVCaptureSessionPresetHigh));
}

TEST_F(CaptureTest, InputsAndOutputsAreAddedOnce) {
    openVideo();
    auto camera = CaptureDevice::defaultDeviceWithMediaType(MediaType::Video);
    EXPECT_FALSE(session->canAddInput(CaptureDeviceInput::deviceInputWithDevice(camera)));
    EXPECT_FALSE(session->canAddOutput(videoOutput));
    auto other = CaptureSession::make();
    EXPECT_FALSE(other->canAddOutput(videoOutput));
    EXPECT_FALSE(session->canAddInput(nullptr));
    ASSERT_TRUE(videoOutput->connectionWithMediaType(MediaType::Video));
    EXPECT_EQ(videoOutput->connectionWithMediaType(MediaType::Video)->input()->device(), camera);
    session->removeOutput(videoOutput);
    EXPECT_TRUE(videoOutput->connections().empty());
    EXPECT_TRUE(other->canAddOutput(videoOutput));
}

TEST_F(CaptureTest, ConfigurationBlockAppliesChangesAtTheCommit) {
    // Inside a block the running session keeps its sources; the commit
    // applies every change at once.
    openVideo(nullptr, AVCaptureSessionPresetMedium);
    session->startRunning();
    ASSERT_TRUE(session->step(MediaType::Video));
    session->beginConfiguration();
    session->beginConfiguration();
    session->removeInput(session->inputs()[0]);
    session->setSessionPreset(AVCaptureSessionPresetHigh);
    EXPECT_TRUE(session->step(MediaType::Video));
    session->commitConfiguration();
    EXPECT_TRUE(session->step(MediaType::Video));
    session->commitConfiguration();
    EXPECT_FALSE(session->step(MediaType::Video));
    EXPECT_FALSE(videoOutput->connectionWithMediaType(MediaType::Video));
    session->addInput(
        CaptureDeviceInput::deviceInputWithDevice(CaptureDevice::defaultDeviceWithMediaType(MediaType::Video)));
    ASSERT_TRUE(session->step(MediaType::Video));
    drain();
    ASSERT_EQ(video->count(), 4u);
    EXPECT_EQ(video->samples[0]->width, 480);
    EXPECT_EQ(video->samples[3]->width, 1280);
    // Time never runs back across the restarts.
    for (size_t i = 1; i < 4; ++i)
        EXPECT_GT(video->samples[i]->presentationTime, video->samples[i - 1]->presentationTime);
}

TEST_F(CaptureTest, SteppedBuffersAreTimedOnOneClockAndKeptWhenLate) {
    // Every frame reaches the delegate on its serial queue in order, even
    // while the delegate is busy; times advance by exactly one frame or one
    // buffer of sound, audio and video starting together.
    openVideo(nullptr, AVCaptureSessionPresetMedium);
    addMicrophone();
    session->startRunning();
    video->setOpen(false);  // the delegate is still busy with the first frame
    ASSERT_TRUE(session->step(MediaType::Video, 12));
    ASSERT_TRUE(session->step(MediaType::Audio, 5));
    video->setOpen(true);
    drain();
    ASSERT_EQ(video->count(), 12u);
    EXPECT_EQ(videoOutput->droppedFrameCount(), 0);
    ASSERT_EQ(audio->count(), 5u);
    EXPECT_EQ(video->samples[0]->presentationTime, audio->samples[0]->presentationTime);
    for (size_t i = 1; i < video->samples.size(); ++i) {
        const double d = (video->samples[i]->presentationTime - video->samples[i - 1]->presentationTime).seconds();
        EXPECT_NEAR(d, 1.0 / 30, 1e-8);
        EXPECT_NE(video->threads[i], std::this_thread::get_id());
    }
    for (size_t i = 1; i < audio->samples.size(); ++i) {
        const double d = (audio->samples[i]->presentationTime - audio->samples[i - 1]->presentationTime).seconds();
        EXPECT_NEAR(d, 1024.0 / 44100, 1e-8);
    }
    const auto& a = *audio->samples[2];
    EXPECT_EQ(a.mediaType, MediaType::Audio);
    EXPECT_EQ(a.sampleRate, 44100);
    EXPECT_EQ(a.channels, 1);
    EXPECT_EQ(a.audioFrameCount(), 1024);
}

// A camera held back, as a busy device holds it, hands out its next picture
// that much later and with the later time, while the microphone goes on;
// driven by hand and in real time alike. A stopped session has nothing to
// hold back.
TEST_F(CaptureTest, AStalledCameraCarriesOnLaterWhileTheMicrophoneGoesOn) {
    openVideo(nullptr, AVCaptureSessionPresetMedium);
    addMicrophone();
    session->startRunning();
    ASSERT_TRUE(session->step(MediaType::Video, 2));
    ASSERT_TRUE(session->stall(MediaType::Video, MediaTime::make(1, 2)));
    ASSERT_TRUE(session->step(MediaType::Audio, 30));
    ASSERT_TRUE(session->step(MediaType::Video, 2));
    drain();
    ASSERT_EQ(video->count(), 4u);
    auto gap = [](const std::vector<std::shared_ptr<SampleBuffer>>& samples, size_t i) {
        return (samples[i]->presentationTime - samples[i - 1]->presentationTime).seconds();
    };
    EXPECT_NEAR(gap(video->samples, 1), 1.0 / 30, 1e-8);
    EXPECT_NEAR(gap(video->samples, 2), 1.0 / 30 + 0.5, 1e-8);
    EXPECT_NEAR(gap(video->samples, 3), 1.0 / 30, 1e-8);
    for (size_t i = 1; i < audio->samples.size(); ++i) EXPECT_NEAR(gap(audio->samples, i), 1024.0 / 44100, 1e-8);
    session->stopRunning();

    video = std::make_shared<Collector>();
    openVideo(nullptr, AVCaptureSessionPresetMedium);
    session->setDrivenManually(false);
    session->startRunning();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return video->count() >= 2; }, 10));
    const auto gaps = stallThenThreeMorePictures(MediaTime::make(1, 2));
    EXPECT_GE(*std::max_element(gaps.begin(), gaps.end()), 0.5) << "the stall shows in the pictures' times";
    EXPECT_FALSE(session->stall(MediaType::Audio, MediaTime::make(1, 2))) << "not running";
}

// A camera held back while it waits for its next picture's moment, and then
// woken later than that moment (a busy machine), keeps both: the hold and
// the lateness show in the pictures' times. Measuring the lateness afresh
// from the clock would forget the hold asked meanwhile.
TEST_F(CaptureTest, AStallAskedWhileTheCameraWaitsSurvivesItsWakingLate) {
    // Five pictures a second: the feed waits a fifth of a second for the
    // next one's moment; the late wake is asked once it waits, and the stall
    // within microseconds, in the same wait.
    const MediaTime frame = MediaTime::make(1, 5);
    auto camera = CaptureDevice::defaultDeviceWithMediaType(MediaType::Video);
    openVideo(camera, AVCaptureSessionPresetMedium);
    // The preset's format made active first, so that starting keeps its rate.
    ASSERT_TRUE(camera->lockForConfiguration());
    for (const auto& format : camera->formats())
        if (format.width == 480 && format.height == 360) camera->setActiveFormat(format);
    camera->setActiveVideoMaxFrameDuration(frame);
    camera->setActiveVideoMinFrameDuration(frame);
    camera->unlockForConfiguration();
    session->setDrivenManually(false);
    session->startRunning();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return video->count() >= 2; }, 10));
    ASSERT_TRUE(session->wakeLateForTesting(MediaType::Video, MediaTime::make(1, 5)));
    double held = 0;
    for (double gap : stallThenThreeMorePictures(MediaTime::make(1, 2))) held += std::max(0.0, gap - frame.seconds());
    EXPECT_GE(held, 0.5 + 0.2 - 0.01) << "the stall and the late wake both show in the pictures' times";
    EXPECT_FALSE(session->wakeLateForTesting(MediaType::Video, MediaTime::make(1, 5))) << "not running";
}

// Guards against a file-fed camera whose pictures drift from its sound on a
// busy machine: a file's pictures keep the file's own times however late
// they are made (its sound, made on time, stays with them), where a sensor
// that cannot keep up carries the later time.
TEST_F(CaptureTest, AFileCameraWokenLateKeepsItsFilesTimes) {
    test::ScratchDir dir;
    const std::string clip = test::makeColourClip(dir.path(), "colours.mp4", 3, 5, 3);  // 9 frames at 5 a second
    ASSERT_FALSE(clip.empty());
    CameraConfiguration config;
    config.sourceFile = clip;
    openVideo(CaptureDevice::makeCamera(config), AVCaptureSessionPresetMedium);
    session->setDrivenManually(false);
    session->startRunning();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return video->count() >= 2; }, 10));
    ASSERT_TRUE(session->wakeLateForTesting(MediaType::Video, MediaTime::make(1, 2)));
    const size_t before = video->count();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return video->count() >= before + 3; }, 10));
    session->stopRunning();
    drain();
    std::lock_guard lock(video->mutex);
    for (size_t i = 1; i < video->samples.size(); ++i)
        EXPECT_NEAR((video->samples[i]->presentationTime - video->samples[i - 1]->presentationTime).seconds(), 0.2,
                    1e-6)
            << "picture " << i;
}

TEST_F(CaptureTest, LateFramesAreDroppedOnlyWhenAskedTo) {
    openVideo(nullptr, AVCaptureSessionPresetMedium);
    videoOutput->setAlwaysDiscardsLateVideoFrames(true);
    session->startRunning();
    video->setOpen(false);
    ASSERT_TRUE(session->step(MediaType::Video, 6));
    video->setOpen(true);
    drain();
    EXPECT_EQ(video->count(), 1u);
    EXPECT_EQ(videoOutput->droppedFrameCount(), 5);
}

TEST_F(CaptureTest, MicrophoneTonesAtOneKilohertz) {
    openVideo(nullptr, AVCaptureSessionPresetMedium);
    addMicrophone();
    session->startRunning();
    ASSERT_TRUE(session->step(MediaType::Audio, 43));  // about one second
    drain();
    int64_t frames = 0;
    int crossings = 0;
    int16_t previous = 0;
    for (auto& s : audio->samples) {
        const auto* pcm = reinterpret_cast<const int16_t*>(s->data.data());
        for (int64_t i = 0; i < s->audioFrameCount(); ++i, ++frames) {
            if (previous < 0 && pcm[i] >= 0) ++crossings;
            previous = pcm[i];
        }
    }
    const double hz = crossings / (static_cast<double>(frames) / 44100);
    EXPECT_NEAR(hz, 1000, 5);
}

TEST_F(CaptureTest, RealTimeRunDeliversAtThePace) {
    // Without stepping, the camera produces on its own thread at its rate.
    openVideo(nullptr, AVCaptureSessionPresetMedium);
    session->setDrivenManually(false);
    session->startRunning();
    EXPECT_TRUE(session->isRunning());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return video->count() >= 6; }, 10));
    session->stopRunning();
    EXPECT_FALSE(session->isRunning());
    drain();
    std::lock_guard lock(video->mutex);
    // Never faster than the rate; a frame made late carries its real time.
    for (size_t i = 1; i < video->samples.size(); ++i)
        EXPECT_GE((video->samples[i]->presentationTime - video->samples[i - 1]->presentationTime).seconds(),
                  1.0 / 30 - 1e-8);
}

// Guards against a stop that leaves the session to feeds still running: the
// caller does not wait for the sources' threads to end, yet no sample is
// handed out after the stop returns, and the session itself lasts until its
// threads are gone, then goes (also when a start follows at once).
TEST_F(CaptureTest, StopHandsOutNothingMoreAndTheSessionGoesAfterItsThreads) {
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "started again at once" : "stopped");
        video = std::make_shared<Collector>();
        openVideo(nullptr, AVCaptureSessionPresetMedium);
        addMicrophone();
        session->setDrivenManually(false);
        session->startRunning();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return video->count() >= 3 && audio->count() >= 3; }, 10));
        session->stopRunning();
        EXPECT_FALSE(session->isRunning());
        drain();
        const size_t pictures = video->count(), sounds = audio->count();
        if (restart) {
            session->startRunning();
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return video->count() > pictures; }, 10));
            session->stopRunning();
            drain();
        }
        const size_t stoppedAt = video->count();
        std::weak_ptr<CaptureSession> weak = session;
        session.reset();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return weak.expired(); }, 10));
        drain();
        EXPECT_EQ(video->count(), stoppedAt);
        if (!restart) {
            EXPECT_EQ(audio->count(), sounds);
        }
    }
}

TEST_F(CaptureTest, CameraFileIsPlayedAtItsPaceAndLooped) {
    // A file-fed camera shows the file's pictures in order and goes round
    // again at the end without its clock running back.
    test::ScratchDir dir;
    const std::string clip = test::makeColourClip(dir.path(), "colours.mp4", 3, 30, 3);  // 9 frames
    ASSERT_FALSE(clip.empty());
    CameraConfiguration config;
    config.sourceFile = clip;
    openVideo(CaptureDevice::makeCamera(config), AVCaptureSessionPresetMedium);
    session->startRunning();
    ASSERT_TRUE(session->step(MediaType::Video, 20));
    drain();
    ASSERT_EQ(video->count(), 20u);
    for (size_t i = 1; i < 20; ++i)
        EXPECT_NEAR((video->samples[i]->presentationTime - video->samples[i - 1]->presentationTime).seconds(), 1.0 / 30,
                    1e-6)
            << i;
    struct Probe {
        size_t frame;
        double r, g, b;
    };
    for (const Probe& p :
         {Probe{0, 1, 0, 0}, Probe{4, 0, 1, 0}, Probe{7, 0, 0, 1}, Probe{9, 1, 0, 0}, Probe{13, 0, 1, 0}}) {
        const Color c = frameColour(*video->samples[p.frame], 240, 180);
        EXPECT_NEAR(c.red, p.r, 0.15) << p.frame;
        EXPECT_NEAR(c.green, p.g, 0.15) << p.frame;
        EXPECT_NEAR(c.blue, p.b, 0.15) << p.frame;
    }
}

// Waits for runtime-error notifications of a session.
struct RuntimeErrors {
    RuntimeErrors()
        : token(NotificationCenter::defaultCenter().addObserver(
              AVCaptureSessionRuntimeErrorNotification, [this](const Notification& n) {
                  std::lock_guard lock(mutex);
                  messages.push_back(std::any_cast<std::string>(n.userInfo.at(AVCaptureSessionErrorKey)));
              })) {}
    size_t count() {
        std::lock_guard lock(mutex);
        return messages.size();
    }
    std::mutex mutex;
    std::vector<std::string> messages;
    ObserverToken token;
};

TEST_F(CaptureTest, UnreadableCameraFileEndsInRuntimeErrorOnce) {
    // A camera file nobody can read must stop the session with the runtime
    // error, and a restart must not fail over and over.
    test::ScratchDir dir;
    CameraConfiguration config;
    config.sourceFile = test::makeGarbageFile(dir.path(), "broken.mp4");
    openVideo(CaptureDevice::makeCamera(config), AVCaptureSessionPresetMedium);
    RuntimeErrors errors;
    session->startRunning();
    session->waitForNotifications();
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_NE(errors.messages[0].find("broken.mp4"), std::string::npos);
    EXPECT_FALSE(session->isRunning());
    session->startRunning();
    session->waitForNotifications();
    EXPECT_EQ(errors.count(), 1u);
    EXPECT_FALSE(session->step(MediaType::Video));
    // A readable source given to the device is tried again.
    const std::string clip = test::makeColourClip(dir.path(), "ok.mp4", 1, 30, 2);
    session->inputs()[0]->device()->setSourceFile(clip);
    session->stopRunning();
    session->startRunning();
    EXPECT_TRUE(session->step(MediaType::Video));
}

// In real time a source opens on its feed's own thread, so that starting
// holds no caller (building a filter graph or probing a file takes a while):
// a camera file nobody can read still ends in one runtime error, from that
// thread, and a readable one given afterwards plays; a stop that comes while
// the sources still open ends them quietly.
TEST_F(CaptureTest, RealTimeSourcesOpenOnTheirOwnThreads) {
    test::ScratchDir dir;
    CameraConfiguration config;
    config.sourceFile = test::makeGarbageFile(dir.path(), "broken.mp4");
    openVideo(CaptureDevice::makeCamera(config), AVCaptureSessionPresetMedium);
    session->setDrivenManually(false);
    RuntimeErrors errors;
    session->startRunning();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return errors.count() > 0; }, 10));
    session->waitForNotifications();
    EXPECT_EQ(errors.count(), 1u);
    {
        std::lock_guard lock(errors.mutex);
        EXPECT_NE(errors.messages[0].find("broken.mp4"), std::string::npos);
    }
    EXPECT_FALSE(session->isRunning());

    const std::string clip = test::makeColourClip(dir.path(), "ok.mp4", 1, 30, 2);
    session->inputs()[0]->device()->setSourceFile(clip);
    session->startRunning();
    session->stopRunning();
    session->startRunning();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return video->count() >= 3; }, 10));
    session->stopRunning();
    session->waitForNotifications();
    EXPECT_EQ(errors.count(), 1u);
}

TEST_F(CaptureTest, SourceThatDiesMidwayEndsInRuntimeError) {
    // The camera file is spoiled while playing: at the next loop the source
    // dies, and the session reports it instead of crashing.
    test::ScratchDir dir;
    const std::string clip = test::makeColourClip(dir.path(), "short.mp4", 1, 30, 3);
    CameraConfiguration config;
    config.sourceFile = clip;
    openVideo(CaptureDevice::makeCamera(config), AVCaptureSessionPresetMedium);
    RuntimeErrors errors;
    session->startRunning();
    ASSERT_TRUE(session->step(MediaType::Video, 2));
    { std::ofstream(clip, std::ios::trunc) << "not a movie any more"; }
    bool alive = true;
    for (int i = 0; i < 10 && alive; ++i) alive = session->step(MediaType::Video);
    EXPECT_FALSE(alive);
    session->waitForNotifications();
    EXPECT_EQ(errors.count(), 1u);
    EXPECT_FALSE(session->isRunning());
}

TEST_F(CaptureTest, MirroredConnectionFlipsThePicture) {
    test::ScratchDir dir;
    CameraConfiguration config;
    config.sourceFile = test::makeSplitClip(dir.path(), "split.mp4", 0);  // red left, blue right
    openVideo(CaptureDevice::makeCamera(config), AVCaptureSessionPreset640x480);
    auto connection = videoOutput->connectionWithMediaType(MediaType::Video);
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->isVideoMirroringSupported());
    session->startRunning();
    // The sensor lies landscape right: other orientations turn the picture
    // upright, and mirroring flips the turned picture left to right.
    struct Case {
        CaptureVideoOrientation orientation;
        bool mirrored;
        int width, height;
        int redX, redY, blueX, blueY;
    } cases[] = {
        {CaptureVideoOrientation::LandscapeRight, false, 640, 480, 100, 240, 540, 240},
        {CaptureVideoOrientation::LandscapeRight, true, 640, 480, 540, 240, 100, 240},
        {CaptureVideoOrientation::Portrait, false, 480, 640, 240, 100, 240, 540},
        {CaptureVideoOrientation::LandscapeLeft, false, 640, 480, 540, 240, 100, 240},
        {CaptureVideoOrientation::LandscapeLeft, true, 640, 480, 100, 240, 540, 240},
        {CaptureVideoOrientation::PortraitUpsideDown, true, 480, 640, 240, 540, 240, 100},
    };
    for (const auto& c : cases) {
        connection->setVideoMirrored(c.mirrored);
        connection->setVideoOrientation(c.orientation);
        ASSERT_TRUE(session->step(MediaType::Video));
    }
    drain();
    ASSERT_EQ(video->count(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(video->samples[i]->width, c.width);
        EXPECT_EQ(video->samples[i]->height, c.height);
        EXPECT_GT(frameColour(*video->samples[i], c.redX, c.redY).red, 0.8);
        EXPECT_GT(frameColour(*video->samples[i], c.blueX, c.blueY).blue, 0.8);
    }
    EXPECT_EQ(connection->videoOrientation(), CaptureVideoOrientation::PortraitUpsideDown);
    EXPECT_TRUE(connection->isVideoMinFrameDurationSupported());
    connection->setVideoMinFrameDuration(MediaTime::make(1, 24));
    EXPECT_EQ(connection->videoMinFrameDuration(), MediaTime::make(1, 24));
}

TEST_F(CaptureTest, StillImageOutputTakesAJpegOfTheNextFrame) {
    openVideo(nullptr, AVCaptureSessionPresetMedium);
    auto still = CaptureStillImageOutput::make();
    EXPECT_EQ(still->outputSettings().at(AVVideoCodecKey), AVVideoCodecJPEG);
    session->addOutput(still);
    auto connection = still->connectionWithMediaType(MediaType::Video);
    ASSERT_TRUE(connection);
    session->startRunning();
    std::mutex m;
    std::vector<uint8_t> jpeg;
    std::string error = "not called";
    still->captureStillImageAsynchronously(connection, [&](std::vector<uint8_t> data, std::string e) {
        std::lock_guard lock(m);
        jpeg = std::move(data);
        error = std::move(e);
    });
    ASSERT_TRUE(session->step(MediaType::Video));
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            std::lock_guard lock(m);
            return error != "not called";
        },
        10));
    std::lock_guard lock(m);
    EXPECT_EQ(error, "");
    auto image = Image::decode(std::span<const uint8_t>(jpeg));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 480);
    EXPECT_EQ(image->pixelHeight(), 360);
}

TEST_F(CaptureTest, PreviewLayerShowsTheLivePictureByGravity) {
    // A view hosting the preview draws the camera's picture: a 640x480 red |
    // blue camera in a 200x200 view, probed where each gravity puts it.
    test::ScratchDir dir;
    CameraConfiguration config;
    config.sourceFile = test::makeSplitClip(dir.path(), "split.mp4", 0);
    openVideo(CaptureDevice::makeCamera(config), AVCaptureSessionPreset640x480);
    auto preview = CaptureVideoPreviewLayer::make();
    preview->setSession(session);
    ASSERT_TRUE(preview->connection());
    auto view = View::make<View>(Rect(0, 0, 200, 200));
    view->setBackgroundColor(Color::whiteColor());
    preview->setFrame(view->bounds());
    view->layer()->insertSublayer(preview, 0);
    session->startRunning();
    ASSERT_TRUE(session->step(MediaType::Video));
    EXPECT_EQ(preview->frameCount(), 1u);
    struct Probe {
        const char* gravity;
        double x, y;
        Color expected;
    };
    const Color red = Color::redColor(), blue = Color::rgba(0, 0, 1), white = Color::whiteColor();
    const Probe probes[] = {
        {AVLayerVideoGravityResize, 5, 5, red},
        {AVLayerVideoGravityResize, 195, 195, blue},
        {AVLayerVideoGravityResizeAspect, 100, 10, white},  // bar above the 200x150 picture
        {AVLayerVideoGravityResizeAspect, 5, 100, red},
        {AVLayerVideoGravityResizeAspect, 195, 100, blue},
        {AVLayerVideoGravityResizeAspectFill, 5, 5, red},
        {AVLayerVideoGravityResizeAspectFill, 195, 195, blue},
    };
    for (const auto& p : probes) {
        preview->setVideoGravity(p.gravity);
        auto image = Renderer::render(*view, 1);
        ASSERT_TRUE(image);
        const Color c = image->pixelAt(static_cast<int>(p.x), static_cast<int>(p.y));
        EXPECT_NEAR(c.red, p.expected.red, 0.15) << p.gravity << " " << p.x << "," << p.y;
        EXPECT_NEAR(c.green, p.expected.green, 0.15) << p.gravity << " " << p.x << "," << p.y;
        EXPECT_NEAR(c.blue, p.expected.blue, 0.15) << p.gravity << " " << p.x << "," << p.y;
    }
    preview->setSession(nullptr);
}

// Guards against a window's picture of the camera that differs from the one
// drawn on demand: while a window draws the preview, each frame's picture is
// made on the camera's thread as it comes, turned and mirrored as the
// connection says, and draws the same as a picture made when drawn.
TEST_F(CaptureTest, PreviewPicturesMadeAsFramesComeDrawLikeThoseMadeWhenDrawn) {
    test::ScratchDir dir;
    CameraConfiguration config;
    config.sourceFile = test::makeColourClip(dir.path(), "colours.mp4");
    openVideo(CaptureDevice::makeCamera(config), AVCaptureSessionPreset640x480);
    // The same camera in two layers: one drawn as a window draws it, one only
    // as a snapshot does (its pictures made when drawn).
    std::shared_ptr<CaptureVideoPreviewLayer> layers[2];
    std::shared_ptr<View> views[2];
    for (int k = 0; k < 2; ++k) {
        layers[k] = CaptureVideoPreviewLayer::make();
        layers[k]->setSession(session);
        ASSERT_TRUE(layers[k]->connection());
        layers[k]->connection()->setVideoOrientation(CaptureVideoOrientation::Portrait);
        layers[k]->connection()->setVideoMirrored(true);
        views[k] = View::make<View>(Rect(0, 0, 120, 160));
        layers[k]->setFrame(views[k]->bounds());
        views[k]->layer()->insertSublayer(layers[k], 0);
    }
    session->startRunning();
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        if (i == 5)
            for (auto& layer : layers) layer->connection()->setVideoOrientation(CaptureVideoOrientation::LandscapeLeft);
        ASSERT_TRUE(session->step(MediaType::Video));
        ASSERT_TRUE(layers[0]->hasNewContent());
        Layer::freezePresentationTime(RunLoop::main().now());
        auto windowed = Renderer::render(*views[0], 1);
        Layer::thawPresentationTime();
        auto drawn = Renderer::render(*views[1], 1);
        ASSERT_TRUE(windowed && drawn);
        EXPECT_FALSE(layers[0]->hasNewContent());
        EXPECT_TRUE(windowed->pixels() == drawn->pixels());
    }
    for (auto& layer : layers) layer->setSession(nullptr);
}

TEST_F(CaptureTest, FocusChangesAreReportedFromTheCamerasOwnThread) {
    auto camera = CaptureDevice::defaultDeviceWithMediaType(MediaType::Video);
    std::mutex m;
    std::vector<std::pair<bool, std::thread::id>> reports;
    const int id = camera->addAdjustingFocusObserver([&](bool adjusting) {
        std::lock_guard lock(m);
        reports.emplace_back(adjusting, std::this_thread::get_id());
    });
    // Without the lock a setting is refused loudly; a failing lock says why.
    EXPECT_THROW(camera->setFocusMode(CaptureFocusMode::AutoFocus), std::logic_error);
    camera->setLockFailure("The camera is busy");
    std::string error;
    EXPECT_FALSE(camera->lockForConfiguration(&error));
    EXPECT_EQ(error, "The camera is busy");
    camera->setLockFailure("");
    ASSERT_TRUE(camera->lockForConfiguration());
    camera->setFocusPointOfInterest({0.25, 0.75});
    camera->setFocusMode(CaptureFocusMode::AutoFocus);
    camera->unlockForConfiguration();
    camera->waitForFocusReports();
    camera->removeAdjustingFocusObserver(id);
    EXPECT_EQ(camera->focusMode(), CaptureFocusMode::AutoFocus);
    EXPECT_EQ(camera->focusPointOfInterest(), (Point2D{0.25, 0.75}));
    std::lock_guard lock(m);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[0].first);
    EXPECT_FALSE(reports[1].first);
    EXPECT_NE(reports[0].second, std::this_thread::get_id());
    EXPECT_FALSE(camera->isAdjustingFocus());
}

TEST_F(CaptureTest, FormatsAndFrameDurations) {
    auto camera = CaptureDevice::defaultDeviceWithMediaType(MediaType::Video);
    CaptureDeviceFormat sixty;
    for (const auto& f : camera->formats())
        if (f.width == 1280 && f.videoSupportedFrameRateRanges[0].maxFrameRate == 60) sixty = f;
    ASSERT_EQ(sixty.width, 1280);
    struct Case {
        MediaTime duration;
        bool in30;
        bool in60;
    };
    for (const Case& c : {Case{MediaTime::make(1, 30), true, true}, Case{MediaTime::make(1, 60), false, true},
                          Case{MediaTime::make(1, 1), true, true}, Case{MediaTime::make(2, 1), false, false}}) {
        EXPECT_EQ(camera->activeFormat().supportsFrameDuration(c.duration), c.in30) << c.duration.seconds();
        EXPECT_EQ(sixty.supportsFrameDuration(c.duration), c.in60) << c.duration.seconds();
    }
    ASSERT_TRUE(camera->lockForConfiguration());
    camera->setActiveFormat(sixty);
    camera->setActiveVideoMinFrameDuration(MediaTime::make(1, 60));
    camera->setActiveVideoMaxFrameDuration(MediaTime::make(1, 60));
    camera->setActiveVideoMinFrameDuration(MediaTime::make(1, 120));  // out of range: kept
    camera->unlockForConfiguration();
    EXPECT_EQ(camera->activeFormat().videoSupportedFrameRateRanges[0].maxFrameRate, 60);
    EXPECT_EQ(camera->activeVideoMinFrameDuration(), MediaTime::make(1, 60));
    EXPECT_EQ(camera->cleanApertureWidth(), 1280);
    EXPECT_EQ(camera->cleanApertureHeight(), 720);
}

TEST_F(CaptureTest, DeviceTurnIsPostedOnce) {
    int posts = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(UIDeviceOrientationDidChangeNotification,
                                                                 [&](const Notification&) { ++posts; });
    setDeviceOrientation(DeviceOrientation::LandscapeLeft);
    setDeviceOrientation(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(currentDeviceOrientation(), DeviceOrientation::LandscapeLeft);
    setDeviceOrientation(DeviceOrientation::Portrait);
    EXPECT_EQ(posts, 2);
}

}  // namespace
}  // namespace qv
