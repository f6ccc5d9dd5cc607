/*
 * Gives recorder tests a repeatable capture run and a trace to check afterwards. A test calls
 * open() and then capture(), which feeds samples into the capture session and waits for the
 * recorder's queues, so the log can be read once it returns. open() has to come first, because it
 * switches the session to manual driving. Callbacks and the test may touch the log from different
 * threads, so a mutex guards its entries.
 */
#pragma once
// A recorder on the real capture stand-in, its capture session stepped by
// hand, and a delegate that writes down every callback with the thread it
// came on.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/capture/TKRecordSession.h"
#include "app/capture/TKRecorder.h"
#include "platform/base/DeviceProfile.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/RunLoop.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureSession.h"

namespace qv::test {

class RecorderLog : public TKRecorderDelegate {
public:
    // value carries the flash mode or the segment index and stays 0 for other callbacks; error is
    // empty when the callback brought none.
    struct Entry {
        std::string name;
        bool onMain = false;
        int64_t value = 0;
        std::string error;
    };
    // The thread is checked here, so a callback must call add() directly and not through a queue,
    // or onMain would describe the wrong thread.
    void add(std::string name, int64_t value = 0, const ErrorRef& error = std::nullopt) {
        std::lock_guard lock(mutex);
        entries.push_back({std::move(name), RunLoop::isMainThread(), value, error ? error->localizedDescription : ""});
    }
    std::vector<std::string> names() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (auto& e : entries) out.push_back(e.name);
        return out;
    }
    size_t count(const std::string& name) {
        std::lock_guard lock(mutex);
        size_t n = 0;
        for (auto& e : entries) n += e.name == name;
        return n;
    }
    // Returns a copy, so a test can walk it while callbacks go on adding entries.
    std::vector<Entry> all() {
        std::lock_guard lock(mutex);
        return entries;
    }
    void clear() {
        std::lock_guard lock(mutex);
        entries.clear();
    }

    void recorderDidReconfigureVideoInput(TKRecorder&, const ErrorRef& e) override { add("reconfigureVideo", 0, e); }
    void recorderDidReconfigureAudioInput(TKRecorder&, const ErrorRef& e) override { add("reconfigureAudio", 0, e); }
    void recorderDidChangeFlashMode(TKRecorder&, int64_t mode, const ErrorRef& e) override { add("flash", mode, e); }
    void recorderDidChangeSessionPreset(TKRecorder&, const std::string&, const ErrorRef& e) override {
        add("preset", 0, e);
    }
    void recorderWillStartFocus(TKRecorder&) override { add("willStartFocus"); }
    void recorderDidStartFocus(TKRecorder&) override { add("didStartFocus"); }
    void recorderDidEndFocus(TKRecorder&) override { add("didEndFocus"); }
    void recorderDidInitializeAudioInRecordSession(TKRecorder&, TKRecordSession&, const ErrorRef& e) override {
        add("initAudio", 0, e);
    }
    void recorderDidInitializeVideoInRecordSession(TKRecorder&, TKRecordSession&, const ErrorRef& e) override {
        add("initVideo", 0, e);
    }
    // A failed begin is logged under the same name, so count("begin") includes failures; the
    // entry's error tells them apart.
    void recorderDidBeginRecordSegment(TKRecorder&, TKRecordSession&, const ErrorRef& e) override {
        add("begin", 0, e);
    }
    void recorderDidEndRecordSegment(TKRecorder&, TKRecordSession&, int64_t index, const ErrorRef& e) override {
        add("end", index, e);
    }
    void recorderDidAppendVideoSampleBuffer(TKRecorder&, TKRecordSession&) override { add("appendVideo"); }
    void recorderDidAppendAudioSampleBuffer(TKRecorder&, TKRecordSession&) override { add("appendAudio"); }
    void recorderDidSkipAudioSampleBuffer(TKRecorder&, TKRecordSession&) override { add("skipAudio"); }
    void recorderDidSkipVideoSampleBuffer(TKRecorder&, TKRecordSession&) override { add("skipVideo"); }
    void recorderDidCompleteRecordSession(TKRecorder&, TKRecordSession&) override { add("complete"); }

    std::mutex mutex;
    std::vector<Entry> entries;
};

class RecorderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureDevice::resetDevices();
        DeviceProfile::reset();
        recorder = TKRecorder::recorder();
        recorder->setDelegate(log);
        recorder->setSessionPreset(AVCaptureSessionPresetHigh);
    }
    void TearDown() override {
        if (recorder) {
            // A segment still open is finished before the files go away.
            auto open = recorder->recordSession();
            // The copy taken above keeps the session alive once the recorder lets go of it, so its
            // open segment can still be watched.
            recorder->setRecordSession(nullptr);
            if (open)
                RunLoop::main().runUntil(
                    [&] {
                        // Read on the session's own queue, so the answer comes after work already
                        // queued there.
                        bool began = false;
                        recorder->recordSessionQueue()->sync([&] { began = open->recordSegmentBegan(); });
                        return !began;
                    },
                    60);
            settle();
            recorder->closeSession();
        }
        recorder.reset();
        settle();
        CaptureDevice::resetDevices();
        DeviceProfile::reset();
    }

    // Opens the capture session, driven by hand, and starts it.
    void open() {
        // A successful open adds four empty strings; a second open adds four more.
        recorder->openSession([this](const ErrorRef& s, const ErrorRef& a, const ErrorRef& v, const ErrorRef& p) {
            for (const ErrorRef* e : {&s, &a, &v, &p}) openErrors.push_back(*e ? (*e)->localizedDescription : "");
        });
        // Set before the start, so that no sample arrives unasked.
        recorder->captureSession()->setDrivenManually(true);
        recorder->startRunningSession();
    }

    // Everything queued on the recorder's queues and the main loop has run.
    void settle() {
        // Queue work may post to the main loop and the reverse, so one pass is not enough; three
        // rounds cover short chains only.
        for (int round = 0; round < 3; ++round) {
            if (recorder) {
                recorder->videoQueue()->sync([] {});
                recorder->audioQueue()->sync([] {});
                recorder->recordSessionQueue()->sync([] {});
            }
            RunLoop::main().drain();
        }
    }

    // Steps the camera and the microphone through `seconds` of capture, each
    // sample when its time comes, then lets everything settle.
    void capture(double seconds, bool withAudio = true) {
        auto session = recorder->captureSession();
        const double frame = 1.0 / 30, buffer = 1024.0 / 44100;
        // The clocks carry over between calls. The 1e-9 absorbs rounding, so capture(1.0) steps 30
        // frames and not 31.
        const double end = videoClock + seconds;
        while (videoClock < end - 1e-9) {
            // Sound catches up with the picture first: one buffer lasts about 0.023 s, so the
            // frames at 0, 0.033 and 0.067 s each follow one buffer, and the one at 0.1 s follows
            // two. After capture(1.0, false), the next call with audio first sends the roughly 44
            // buffers left out.
            while (withAudio && audioClock <= videoClock) {
                // A failed assertion leaves only capture(), without settling; the test itself runs
                // on.
                ASSERT_TRUE(session->step(MediaType::Audio));
                audioClock += buffer;
                recorder->audioQueue()->sync([] {});
            }
            ASSERT_TRUE(session->step(MediaType::Video));
            videoClock += frame;
            recorder->videoQueue()->sync([] {});
            recorder->recordSessionQueue()->sync([] {});
        }
        settle();
    }

    std::shared_ptr<TKRecorder> recorder;
    std::shared_ptr<RecorderLog> log = std::make_shared<RecorderLog>();
    std::vector<std::string> openErrors;
    double videoClock = 0;
    double audioClock = 0;
};

}  // namespace qv::test
