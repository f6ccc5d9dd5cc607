// The preview's sound and picture on one clock: the live graph's sound keeps
// a repeating timeline's rounds itself, and the picture follows the sound
// heard where the sound device plays it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/engine/EngineTestSupport.h"
#include "app/engine/LEAnimeEngine.h"
#include "app/engine/LEAudioFile.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioSession.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/SdlTestSupport.h"
#include "support/MediaFixtures.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

const std::string kEffects = std::string(qv::test::sourceDir()) + "/tests/app/engine/effects";

class EngineSoundClockTest : public test::EngineTest {
protected:
    void SetUp() override {
        AudioSession::sharedInstance().reset();
        test::EngineTest::SetUp();
    }
    void TearDown() override {
        test::EngineTest::TearDown();
        AudioSession::sharedInstance().reset();
    }

    // A repeating timeline of a short clip with music longer than a round:
    // a rising tone, so that no two of its moments sound alike.
    void repeatClipWithMusic(int frames) {
        engine->addVideoGroup({test::makeColourClip(dir.path(), "clip.mp4", 1, 30, frames)}, 0);
        engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
        const std::string music = dir.path() + "/music.wav";
        ASSERT_TRUE(test::runFfmpeg("-f lavfi -i \"aevalsrc=0.5*sin(2*PI*(200+300*t)*t):s=44100:d=2.5\" -ac 2 \"" +
                                    music + "\""));
        engine->addMusic(music);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !engine->musicLoading(); }, 30));
        ASSERT_TRUE(engine->audioTrack());
        ASSERT_NEAR(engine->timeSum().seconds(), frames / 30.0, 0.05);
        ASSERT_LT(engine->timeSum().seconds() * 44100, engine->audioTrack()->playableSample());
        engine->setRepeats(true);
    }

    test::ScratchDir dir;
};

// Guards against a repeat whose sound waits for the picture: the live
// graph's music starts again from its beginning every round, a timeline
// apart to the sample, with no picture shown meanwhile (the run loop's clock
// stands still); rounds that end between two slices split them.
TEST_F(EngineSoundClockTest, LiveSoundStartsItsRoundsATimelineApart) {
    repeatClipWithMusic(10);
    const double round = engine->timeSum().seconds() * 44100;
    engine->enginePlay();
    ASSERT_NE(engine->audioGraph(), nullptr);
    AudioGraph& graph = *engine->audioGraph();
    std::mutex m;
    std::condition_variable cv;
    uint64_t first = 0;
    std::vector<float> heard;
    const size_t wanted = static_cast<size_t>(2.6 * round);
    graph.setOutputObserver([&](const float* left, const float*, uint32_t frames) {
        std::lock_guard<std::mutex> lock(m);
        if (heard.empty()) first = graph.framesPlayed();  // this slice's first frame
        if (heard.size() < wanted) heard.insert(heard.end(), left, left + frames);
        cv.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return heard.size() >= wanted; }))
            << heard.size() << " frames heard";
    }
    graph.setOutputObserver(nullptr);
    const float* music = engine->audioTrack()->audioData().buffers[0].data;
    size_t wrong = 0, firstWrong = 0;
    for (size_t i = 0; i < heard.size(); ++i) {
        const double n = static_cast<double>(first + i);
        // The round of frame n begins at the first frame at or past k rounds.
        double k = std::floor(n / round);
        if (std::ceil(k * round - 1e-6) > n) k -= 1;
        const auto at = static_cast<size_t>(n - std::ceil(k * round - 1e-6));
        if (heard[i] != music[at] && wrong++ == 0) firstWrong = first + i;
    }
    EXPECT_EQ(wrong, 0u) << "first at frame " << firstWrong << " (rounds of " << round << " frames)";
    engine->engineStop();
}

// Guards against a picture that runs on its own clock ahead of the sound
// heard: where the sound device plays (SDL's dummy driver, in real time),
// the picture shows the time the device has played, however far the run
// loop's clock runs on.
TEST_F(EngineSoundClockTest, PictureFollowsTheSoundHeard) {
    prepareOffscreenSdl();
    setEnvironment("SDL_AUDIODRIVER", "dummy");
    repeatClipWithMusic(60);
    engine->setRepeats(false);
    {
        SdlHost host;
        std::string error;
        ASSERT_TRUE(host.open("qvideo", &error)) << error;
        engine->enginePlay();
        ASSERT_NE(engine->audioGraph(), nullptr);
        AudioGraph& graph = *engine->audioGraph();
        ASSERT_EQ(graph.outputKind(), AudioOutputKind::Device);
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] {
                const auto heard = graph.heardSeconds();
                return heard && *heard > 0.1;
            },
            30));
        const double heardBefore = graph.heardSeconds().value_or(0);
        RunLoop::main().advance(0.9);  // ticks of the run loop's clock, in no time
        const double heardAfter = graph.heardSeconds().value_or(0);
        ASSERT_TRUE(engine->shownTime().isValid());
        const double shown = engine->shownTime().seconds();
        // Two ticks ahead of the sound heard at the tick that drew it.
        EXPECT_GE(shown, heardBefore - 0.05);
        EXPECT_LE(shown, heardAfter + 0.1) << "the run loop's clock ran 0.9 s";
        engine->engineStop();
    }
    setEnvironment("SDL_AUDIODRIVER", nullptr);
}

}  // namespace
}  // namespace qv
