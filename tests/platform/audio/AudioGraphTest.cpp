#include "platform/audio/AudioGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

using namespace qv;

namespace {

// A source that writes a constant into every plane it is given.
AudioRenderCallback constantSource(float value, uint32_t* framesAsked = nullptr, bool silent = false) {
    return [=](uint32_t& flags, const AudioTimeStamp&, uint32_t, uint32_t frames, AudioBufferList& io) -> int32_t {
        if (framesAsked) *framesAsked += frames;
        for (uint32_t b = 0; b < io.mNumberBuffers; ++b)
            for (uint32_t i = 0; i < frames; ++i) io.mBuffers[b].mData[i] = silent ? 0.0f : value;
        if (silent) flags |= kAudioUnitRenderAction_OutputIsSilence;
        return 0;
    };
}

struct Slice {
    std::vector<float> left, right;
    AudioBufferList list;
    explicit Slice(uint32_t frames) : left(frames), right(frames) {
        list.mNumberBuffers = 2;
        list.mBuffers[0] = {1, frames * 4, left.data()};
        list.mBuffers[1] = {1, frames * 4, right.data()};
    }
};

std::unique_ptr<AudioGraph> offlineGraph(double rate, AudioStreamBasicDescription bus0,
                                         AudioStreamBasicDescription bus1) {
    auto graph = std::make_unique<AudioGraph>(AudioNodeKind::Merger, false);
    EXPECT_TRUE(graph->setInputBusCount(2));
    EXPECT_TRUE(graph->setMaximumFramesPerSlice(4096));
    EXPECT_TRUE(graph->setInputFormat(0, bus0));
    EXPECT_TRUE(graph->setInputFormat(1, bus1));
    EXPECT_TRUE(graph->setOutputSampleRate(rate));
    return graph;
}

}  // namespace

// The merger must sum both buses into both output planes, a mono bus feeding
// left and right alike.
TEST(AudioGraph, OfflineMergerSumsBusesAndSpreadsMono) {
    auto graph = offlineGraph(44100, AudioStreamBasicDescription::floatPlanar(44100),
                              AudioStreamBasicDescription::floatPlanar(44100, 1));
    graph->setInputCallback(0, constantSource(0.25f));
    graph->setInputCallback(1, constantSource(0.5f));
    ASSERT_TRUE(graph->initialize());
    Slice out(1024);
    uint32_t flags = 0;
    ASSERT_EQ(graph->render(flags, {}, 1024, out.list), 0);
    EXPECT_EQ(flags & kAudioUnitRenderAction_OutputIsSilence, 0u);
    for (uint32_t i = 0; i < 1024; i += 101) {
        EXPECT_FLOAT_EQ(out.left[i], 0.75f);
        EXPECT_FLOAT_EQ(out.right[i], 0.75f);
    }
}

// Silence is flagged only when every bus was silent; a bus without a source
// is silent.
TEST(AudioGraph, SilenceFlagOnlyWhenEveryBusIsSilent) {
    struct Case {
        bool silent0, silent1, hasSource1, expectSilent;
    } cases[] = {
        {true, true, true, true},
        {true, false, true, false},
        {false, true, true, false},
        {true, false, false, true},
    };
    for (const Case& c : cases) {
        auto graph = offlineGraph(44100, AudioStreamBasicDescription::floatPlanar(44100),
                                  AudioStreamBasicDescription::floatPlanar(44100));
        graph->setInputCallback(0, constantSource(0.1f, nullptr, c.silent0));
        if (c.hasSource1) graph->setInputCallback(1, constantSource(0.1f, nullptr, c.silent1));
        ASSERT_TRUE(graph->initialize());
        Slice out(512);
        uint32_t flags = 0;
        ASSERT_EQ(graph->render(flags, {}, 512, out.list), 0);
        EXPECT_EQ((flags & kAudioUnitRenderAction_OutputIsSilence) != 0, c.expectSilent)
            << c.silent0 << c.silent1 << c.hasSource1;
    }
}

// A bus at another rate is resampled: its source is asked for frames at its
// own rate and a tone keeps its pitch at the output rate.
TEST(AudioGraph, ResamplesABusAtAnotherRate) {
    auto graph = offlineGraph(44100, AudioStreamBasicDescription::floatPlanar(22050),
                              AudioStreamBasicDescription::floatPlanar(44100));
    uint64_t phase = 0;
    uint32_t asked = 0;
    graph->setInputCallback(
        0, [&](uint32_t&, const AudioTimeStamp&, uint32_t, uint32_t frames, AudioBufferList& io) -> int32_t {
            asked += frames;
            for (uint32_t i = 0; i < frames; ++i, ++phase) {
                float s = 0.5f * static_cast<float>(std::sin(2 * M_PI * 441.0 * phase / 22050.0));
                io.mBuffers[0].mData[i] = s;
                io.mBuffers[1].mData[i] = s;
            }
            return 0;
        });
    ASSERT_TRUE(graph->initialize());
    std::vector<float> all;
    for (int slice = 0; slice < 20; ++slice) {
        Slice out(1024);
        uint32_t flags = 0;
        ASSERT_EQ(graph->render(flags, {}, 1024, out.list), 0);
        all.insert(all.end(), out.left.begin(), out.left.end());
    }
    // About half as many source frames as output frames.
    EXPECT_NEAR(asked, 20 * 512, 200);
    // Skip the resampler's start-up, then count rising zero crossings over
    // one second's worth of 441 Hz: about 441 per 44100 frames.
    int crossings = 0;
    float peak = 0;
    for (size_t i = 4096; i + 1 < all.size(); ++i) {
        if (all[i] <= 0 && all[i + 1] > 0) ++crossings;
        peak = std::max(peak, std::fabs(all[i]));
    }
    double seconds = (all.size() - 4096) / 44100.0;
    EXPECT_NEAR(crossings / seconds, 441.0, 5.0);
    EXPECT_NEAR(peak, 0.5f, 0.05f);
}

// Requests the graph cannot serve are refused, never overrun a buffer.
TEST(AudioGraph, RefusesWhatItCannotServe) {
    AudioGraph graph(AudioNodeKind::Merger, false);
    auto interleaved = AudioStreamBasicDescription::floatPlanar(44100);
    interleaved.mFormatFlags = 9;
    EXPECT_FALSE(graph.setInputFormat(0, interleaved));
    EXPECT_FALSE(graph.setInputBusCount(3));
    EXPECT_FALSE(graph.initialize());  // no output rate yet
    Slice out(64);
    uint32_t flags = 0;
    EXPECT_EQ(graph.render(flags, {}, 64, out.list), -1);
    ASSERT_TRUE(graph.setMaximumFramesPerSlice(128));
    ASSERT_TRUE(graph.setOutputSampleRate(44100));
    ASSERT_TRUE(graph.initialize());
    EXPECT_EQ(graph.render(flags, {}, 64, out.list), 0);
    Slice big(256);
    EXPECT_EQ(graph.render(flags, {}, 256, big.list), -1);
    EXPECT_FALSE(graph.start());  // an offline graph has no output to run
}

// The live graph's output pulls slices on its own thread until stopped, and
// the mixer's sum reaches the output.
TEST(AudioGraph, LiveGraphPlaysUntilStopped) {
    AudioGraph graph(AudioNodeKind::MultiChannelMixer, true);
    graph.setInputBusCount(2);
    graph.setMaximumFramesPerSlice(4096);
    graph.setOutputSampleRate(44100);
    graph.setInputCallback(0, constantSource(0.125f));
    graph.setInputCallback(1, constantSource(0.125f));
    ASSERT_TRUE(graph.initialize());
    std::mutex m;
    std::condition_variable cv;
    uint64_t seen = 0;
    float last = 0;
    graph.setOutputObserver([&](const float* l, const float*, uint32_t frames) {
        std::lock_guard<std::mutex> lock(m);
        seen += frames;
        last = l[frames - 1];
        cv.notify_all();
    });
    ASSERT_TRUE(graph.start());
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen >= 2048; }));
        EXPECT_FLOAT_EQ(last, 0.25f);
    }
    graph.stop();
    EXPECT_FALSE(graph.isRunning());
    uint64_t after = graph.framesPlayed();
    EXPECT_GE(after, 2048u);
    EXPECT_EQ(graph.framesPlayed(), after);
}
