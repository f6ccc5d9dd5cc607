#include "platform/audio/AudioOutput.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioGraph.h"

namespace qv {
namespace {

// A live graph of one constant bus, and what its output has played.
struct LiveGraph {
    AudioGraph graph{AudioNodeKind::MultiChannelMixer, true};
    std::mutex m;
    std::condition_variable cv;
    uint64_t seen = 0;
    float last = 0;

    LiveGraph() {
        graph.setInputBusCount(1);
        graph.setMaximumFramesPerSlice(256);  // smaller than the output's slices
        graph.setOutputSampleRate(44100);
        graph.setInputCallback(0, [](uint32_t&, const AudioTimeStamp&, uint32_t, uint32_t frames, AudioBufferList& io) {
            for (uint32_t b = 0; b < io.mNumberBuffers; ++b)
                for (uint32_t i = 0; i < frames; ++i) io.mBuffers[b].mData[i] = 0.5f;
            return 0;
        });
        graph.setOutputObserver([this](const float* left, const float*, uint32_t frames) {
            std::lock_guard<std::mutex> lock(m);
            seen += frames;
            last = left[frames - 1];
            cv.notify_all();
        });
    }
    // Waits (bounded) until the output has played `frames`.
    bool played(uint64_t frames) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen >= frames; });
    }
};

// Guards against a headless run (a test, a server, a machine without sound)
// reaching for a sound device: without a window the live graph plays into
// the null output, which still pulls the whole mix at the device's pace.
TEST(AudioOutput, HeadlessRunsPlayIntoTheNullOutput) {
    EXPECT_EQ(AudioOutput::chosenKind(), AudioOutputKind::Null);
    EXPECT_EQ(AudioOutput::make()->kind(), AudioOutputKind::Null);

    LiveGraph live;
    ASSERT_TRUE(live.graph.initialize());
    ASSERT_TRUE(live.graph.start());
    EXPECT_EQ(live.graph.outputKind(), AudioOutputKind::Null);
    ASSERT_TRUE(live.played(2048));
    {
        std::lock_guard<std::mutex> lock(live.m);
        EXPECT_FLOAT_EQ(live.last, 0.5f);
    }
    live.graph.stop();
    EXPECT_EQ(live.graph.outputKind(), AudioOutputKind::Null);
    const uint64_t after = live.graph.framesPlayed();
    EXPECT_EQ(live.graph.framesPlayed(), after) << "nothing is pulled once stopped";
}

// Guards against a window run whose sound device cannot be opened: the
// failure is logged (once, not for every preview), the graph plays into the
// null output instead and nothing stops; the next output tries the device
// again, so that sound comes back with the sound server.
TEST(AudioOutput, ADeviceThatCannotOpenFallsBackToTheNullOutputAndIsTriedAgain) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    AudioOutput::setWindowShown(true);
    EXPECT_EQ(AudioOutput::chosenKind(), AudioOutputKind::Device);

    auto fallsBack = [](bool expectLog) {
        LiveGraph live;
        ASSERT_TRUE(live.graph.initialize());
        testing::internal::CaptureStderr();
        ASSERT_TRUE(live.graph.start()) << "the device is opened on the worker, not by start";
        // The worker finds the device missing, logs it, and the null output
        // pulls the mix instead.
        EXPECT_TRUE(live.played(1024));
        EXPECT_EQ(live.graph.outputKind(), AudioOutputKind::Null);
        live.graph.stop();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("null output") != std::string::npos, expectLog) << log;
        EXPECT_EQ(AudioOutput::chosenKind(), AudioOutputKind::Device) << "the device is tried again";
    };
    fallsBack(true);
    fallsBack(false);

    AudioOutput::setWindowShown(false);
    unsetenv("SDL_AUDIODRIVER");
}

// Guards against a device that opens late playing what the source held
// when it was let go: once stop() returns the source is never called, even
// while the device is still being opened on the worker.
TEST(AudioOutput, AStoppedDeviceOutputNeverCallsItsSourceAgain) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    AudioOutput::setWindowShown(true);
    std::vector<std::shared_ptr<std::atomic<bool>>> lateCalls;
    for (int round = 0; round < 20; ++round) {
        auto output = AudioOutput::make();
        ASSERT_EQ(output->kind(), AudioOutputKind::Device);
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto stopped = std::make_shared<std::atomic<bool>>(false);
        auto lateCall = std::make_shared<std::atomic<bool>>(false);
        ASSERT_TRUE(output->start([calls, stopped, lateCall](float* l, float* r, uint32_t frames) {
            if (stopped->load()) lateCall->store(true);
            ++*calls;
            std::fill_n(l, frames, 0.0f);
            std::fill_n(r, frames, 0.0f);
        }));
        if (round % 2 == 1) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (calls->load() == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_GT(calls->load(), 0) << "the dummy device never pulled";
        }
        output->stop();
        stopped->store(true);
        output.reset();
        lateCalls.push_back(lateCall);
    }
    // The later rounds gave the earlier outputs' devices time to call late.
    for (size_t i = 0; i < lateCalls.size(); ++i) EXPECT_FALSE(lateCalls[i]->load()) << "round " << i;
    AudioOutput::setWindowShown(false);
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace qv
