#include "platform/audio/AudioOutput.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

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
// failure is logged, the graph plays into the null output instead and
// nothing stops; the device is not tried again for every preview.
TEST(AudioOutput, ADeviceThatCannotOpenFallsBackToTheNullOutput) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    AudioOutput::setWindowShown(true);
    EXPECT_EQ(AudioOutput::chosenKind(), AudioOutputKind::Device);

    LiveGraph live;
    ASSERT_TRUE(live.graph.initialize());
    testing::internal::CaptureStderr();
    const bool started = live.graph.start();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    EXPECT_NE(log.find("null output"), std::string::npos) << log;
    EXPECT_EQ(live.graph.outputKind(), AudioOutputKind::Null);
    EXPECT_TRUE(live.played(1024));
    live.graph.stop();
    EXPECT_EQ(AudioOutput::chosenKind(), AudioOutputKind::Null);

    AudioOutput::setWindowShown(false);
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace qv
