// The player's sound as a listener at the desktop hears it: played through
// the sound device into a PulseAudio server of the test's own (a null sink,
// recorded from its monitor). A looping clip is heard on every pass from its
// first sample, a stalled server never holds the main loop, and a server
// that went away and came back is heard again, by the clip that plays on
// and at the next clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioOutput.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/RunLoopSteps.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/Player.h"
#include "support/MediaFixtures.h"
#include "support/SoundServer.h"

namespace qv {
namespace {

class PlayerSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.error().empty()) << server.error();
        server.useInThisProcess();
        // A window shows: sound goes to the sound device.
        AudioOutput::setWindowShown(true);
        // Each pass of a looping clip starts from its start, as the feeds'
        // player does at every end.
        endToken = NotificationCenter::defaultCenter().addObserver(
            AVPlayerItemDidPlayToEndTimeNotification, [this](const Notification& n) {
                auto item = std::any_cast<std::shared_ptr<PlayerItem>>(n.object);
                ++ends;
                if (looping && looping->currentItem() == item) looping->seekToTime(0);
            });
    }
    void TearDown() override {
        looping.reset();
        endToken.reset();
        AudioOutput::setWindowShown(false);
    }

    // A clip of `seconds` of blue whose sound is a tone of `hertz` for its
    // first `toneSeconds`, then silence.
    std::string clipWithTone(const std::string& name, double seconds, double toneSeconds, int hertz = 660) {
        const std::string path = dir.path() + "/" + name;
        const std::string tone = "sine=f=" + std::to_string(hertz) + ":r=44100:d=" + std::to_string(toneSeconds);
        const bool made = test::runFfmpeg("-f lavfi -i color=c=blue:s=64x64:r=30:d=" + std::to_string(seconds) +
                                          " -f lavfi -i \"" + tone + ",apad=whole_dur=" + std::to_string(seconds) +
                                          "\" -c:v libx264 -pix_fmt yuv420p -c:a aac -t " + std::to_string(seconds) +
                                          " \"" + path + "\"");
        return made ? path : std::string();
    }
    // A player playing `path` in a loop, once its item is ready and its
    // sound decoded.
    std::shared_ptr<Player> playLooping(const std::string& path) {
        looping = Player::make(path);
        looping->setActionAtItemEnd(PlayerActionAtItemEnd::None);
        looping->play();
        return looping;
    }
    static bool until(const std::function<bool()>& cond, double seconds = 30) {
        return RunLoop::main().runUntil(cond, seconds);
    }

    test::ScratchDir dir;
    test::SoundServer server{dir.path() + "/pulse"};
    std::shared_ptr<Player> looping;
    ObserverToken endToken;
    int ends = 0;
};

// The loud stretches of a recording: where each begins, and how much of it
// is loud. Quiet shorter than `gap` seconds inside a stretch belongs to it:
// the sound server inserts silence where the output's thread was held off
// the processor (a busy machine), and the stretch goes on after it.
struct Burst {
    double at = 0, loud = 0;
};
std::vector<Burst> bursts(const std::vector<float>& samples, double gap) {
    constexpr size_t kBlock = 88;  // 2 ms
    std::vector<Burst> found;
    bool inside = false;
    double quiet = 0;
    for (size_t b = 0; (b + 1) * kBlock <= samples.size(); ++b) {
        float peak = 0;
        for (size_t i = b * kBlock; i < (b + 1) * kBlock; ++i) peak = std::max(peak, std::fabs(samples[i]));
        const double t = b * kBlock / 44100.0, block = kBlock / 44100.0;
        const bool loud = peak > 0.02f;
        if (loud && !inside) found.push_back({t, 0}), inside = true;
        if (loud) found.back().loud += block, quiet = 0;
        if (!loud && inside && (quiet += block) > gap) inside = false;
    }
    return found;
}

// Guards against a clip heard once and then silent while its picture loops
// (its sound stopped at the end and never started by the seek back), and
// against a first pass missing its opening (the device opened after the
// picture had started): every pass sounds its whole opening tone, a pass a
// second after the one before. A stall of the machine while a pass sounds
// (the server fills in silence) puts the passes after it later by as much,
// which is no fault of the clip's.
TEST_F(PlayerSoundTest, ALoopingClipIsHeardOnEveryPassFromItsFirstSample) {
    const std::string clip = clipWithTone("burst.mp4", 1.0, 0.3);
    ASSERT_FALSE(clip.empty());
    ASSERT_TRUE(server.startRecording());
    auto player = playLooping(clip);
    ASSERT_TRUE(until([&] { return ends >= 4; }, 60)) << "the clip did not loop";
    // The fourth pass was heard before its end came: the recording takes
    // it in once the recorder has caught up with what the server played.
    const double ended = server.recordedSeconds();
    ASSERT_TRUE(until([&] { return server.recordedSeconds() > ended + 0.3; }, 30)) << "the recorder stopped";
    const auto recording = server.stopRecording();
    // The passes: 0.3 s of tone, then 0.7 s of silence.
    const auto found = bursts(recording, 0.45);
    ASSERT_GE(found.size(), 4u) << "passes heard: " << found.size();
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(found[i].loud, 0.3, 0.06) << "pass " << i + 1 << " at " << found[i].at;
        if (i > 0) {
            const double apart = found[i].at - found[i - 1].at;
            EXPECT_GE(apart, 0.9) << "pass " << i + 1;
            EXPECT_LE(apart, 1.0 + 0.45) << "pass " << i + 1;
        }
    }
}

// Guards against a gap at the seam of a looping clip: its sound goes on from
// the start by itself at the end, so a tone that lasts the whole clip
// sounds through each seam (a pass a second after the first sound) without
// a break; waiting for the picture's end to start it again leaves the
// sound server's buffer of silence there.
TEST_F(PlayerSoundTest, AContinuousToneSoundsThroughTheSeamsOfItsLoop) {
    const std::string clip = clipWithTone("tone.mp4", 1.0, 1.0);
    ASSERT_FALSE(clip.empty());
    ASSERT_TRUE(server.startRecording());
    auto player = playLooping(clip);
    ASSERT_TRUE(until([&] { return ends >= 4; }, 60)) << "the clip did not loop";
    const auto recording = server.stopRecording();
    const auto coverage = test::soundCoverage(recording, 3.0);
    ASSERT_GE(coverage.firstSound, 0) << "nothing was heard";
    for (int seam = 1; seam <= 3; ++seam) {
        // A tenth of a second either side of where the seam is due.
        const double at = coverage.firstSound + seam;
        EXPECT_GE(test::loudSeconds(recording, at - 0.1, at + 0.1), 0.16) << "seam " << seam << " at " << at << " s";
    }
}

// The pitch of a stretch of a recording, from how often its samples change
// sign: a tone's own frequency.
double pitchOf(const std::vector<float>& samples, double from, double to) {
    const auto a = static_cast<size_t>(std::max(0.0, from) * 44100);
    const auto b = std::min(samples.size(), static_cast<size_t>(std::max(0.0, to) * 44100));
    size_t crossings = 0;
    for (size_t i = a + 1; i < b; ++i) crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    return b > a ? crossings / 2.0 / ((b - a) / 44100.0) : 0;
}

// Guards against a clip heard with the sound of the clip it replaced (the
// player kept the first item's sound and played it for the next one) and
// against a dropout at every seam of the clip that replaced another (that
// kept sound, never the item's own, made the player open its output afresh
// at each seek back to the start): the second clip's own tone sounds
// through each seam of its loop.
TEST_F(PlayerSoundTest, AClipThatReplacedAnotherIsHeardWithItsOwnSoundThroughItsSeams) {
    const std::string first = clipWithTone("first.mp4", 1.0, 1.0, 660);
    const std::string second = clipWithTone("second.mp4", 1.0, 1.0, 440);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    auto player = playLooping(first);
    ASSERT_TRUE(until([&] { return player->currentTime() > 0.3; }));
    player->replaceCurrentItemWithPlayerItem(PlayerItem::make(second));
    ASSERT_TRUE(until([&] { return player->currentItem()->hasAudio(); }));
    ASSERT_TRUE(server.startRecording());
    ends = 0;
    ASSERT_TRUE(until([&] { return ends >= 5; }, 60)) << "the second clip did not loop";
    const auto recording = server.stopRecording();
    const auto coverage = test::soundCoverage(recording, 3.0);
    ASSERT_GE(coverage.firstSound, 0) << "nothing was heard";
    // What the server held of the first clip when it was replaced is past
    // after a pass of the second.
    const double from = coverage.firstSound + 1.0;
    EXPECT_NEAR(pitchOf(recording, from, from + 2.0), 440, 20) << "the clip was heard with another's sound";
    // From then on no 50 ms goes more than half silent, seams included.
    const std::vector<float> later(recording.begin() + static_cast<ptrdiff_t>(from * 44100), recording.end());
    const auto after = test::soundCoverage(later, 3.0);
    EXPECT_GE(after.leastShare, 0.5) << "a dropout " << from + after.leastAt << " s into the recording";
}

// Guards against a sound server that stalls holding the window: opening,
// closing and restarting the device all wait on it, and none of them may run
// on the main loop. The server stops while a clip loops, the clip ends and
// loops, another clip takes its place, and no step of the main loop is held
// longer than 100 ms meanwhile; the pictures play on.
TEST_F(PlayerSoundTest, AStalledServerHoldsNoStepOfTheMainLoop) {
    const std::string first = clipWithTone("first.mp4", 1.0, 1.0);
    const std::string second = clipWithTone("second.mp4", 1.0, 1.0);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // The second clip is read beforehand: reading its first picture is the
    // main loop's own work, whatever the sound server does.
    auto reader = Player::make(second);
    ASSERT_TRUE(until([&] { return reader->currentItem()->status() == PlayerItemStatus::ReadyToPlay; }));
    auto secondItem = reader->currentItem();
    reader->replaceCurrentItemWithPlayerItem(nullptr);
    auto player = playLooping(first);
    ASSERT_TRUE(until([&] { return player->currentTime() > 0.3; }));
    server.pause();
    takeRunLoopStepTimes();
    const int endsBefore = ends;
    ASSERT_TRUE(until([&] { return ends >= endsBefore + 2; }, 30)) << "the clip stopped looping";
    player->replaceCurrentItemWithPlayerItem(secondItem);
    ASSERT_TRUE(until([&] { return player->currentItem()->status() == PlayerItemStatus::ReadyToPlay; }));
    ASSERT_TRUE(until([&] { return player->currentTime() > 0.5; }, 30)) << "the picture waits for a stalled server";
    player->pause();
    const RunLoopStepTimes steps = takeRunLoopStepTimes();
    server.resume();
    EXPECT_LT(steps.longest, 0.1) << "a step of the main loop took " << steps.longest * 1000 << " ms";
}

// Guards against a server that restarted leaving the application silent
// until it is started again itself: the next clip finds the new server.
TEST_F(PlayerSoundTest, ARestartedServerIsHeardAgainAtTheNextClip) {
    const std::string first = clipWithTone("first.mp4", 1.0, 1.0);
    const std::string second = clipWithTone("second.mp4", 1.0, 1.0);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    auto player = playLooping(first);
    ASSERT_TRUE(until([&] { return player->currentTime() > 0.3; }));
    server.kill();
    ASSERT_TRUE(server.start()) << server.error();
    ASSERT_TRUE(server.startRecording());
    ends = 0;
    player->replaceCurrentItemWithPlayerItem(PlayerItem::make(second));
    ASSERT_TRUE(
        until([&] { return ends >= 2 && player->currentItem()->status() == PlayerItemStatus::ReadyToPlay; }, 60))
        << "the second clip did not play through";
    const auto recording = server.stopRecording();
    EXPECT_GT(test::loudSeconds(recording, 0, 1e9), 1.0) << "the restarted server heard nothing";
}

// Guards against a server that was killed and started again leaving a clip
// that plays on silent: its output finds the device lost, plays into the
// null output meanwhile and opens the device again at the new server, where
// the clip's tone, a whole second at every pass, is heard.
TEST_F(PlayerSoundTest, AKilledServerStartedAgainHearsTheLoopingClipAgain) {
    const std::string clip = clipWithTone("tone.mp4", 1.0, 1.0);
    ASSERT_FALSE(clip.empty());
    auto player = playLooping(clip);
    ASSERT_TRUE(until([&] { return player->currentTime() > 0.3; }));
    server.kill();
    ASSERT_TRUE(server.start()) << server.error();
    ASSERT_TRUE(server.startRecording());
    const int endsBefore = ends;
    ASSERT_TRUE(until([&] { return server.recordedSeconds() > 4 && ends >= endsBefore + 3; }, 60))
        << "recorded " << server.recordedSeconds() << " s; passes " << ends - endsBefore;
    const auto recording = server.stopRecording();
    EXPECT_GT(test::loudSeconds(recording, 0, 1e9), 2.0) << "the clip was not heard at the new server";
}

// Guards against a time that runs on while the sound device stalls (the
// sound server stops answering): the picture would run ahead of the sound,
// and the music's time past what was heard. Where the device plays, the
// time is the sound heard, which holds once the device has played what it
// was given; it moves on again when the server does. Each player at a
// server of its own.
class PlayerSoundStallTest : public PlayerSoundTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PlayerSoundStallTest, TheTimeHoldsWhileTheSoundStalls) {
    const bool song = GetParam();
    std::shared_ptr<AudioPlayer> music;
    std::function<double()> time;
    if (song) {
        const std::string file = test::makeToneWav(dir.path(), "song.wav", 44100, 6.0, 1);
        ASSERT_FALSE(file.empty());
        music = AudioPlayer::initWithContentsOfURL(file);
        ASSERT_TRUE(music && music->play());
        time = [&music] { return music->currentTime(); };
    } else {
        const std::string clip = clipWithTone("long.mp4", 6.0, 6.0);
        ASSERT_FALSE(clip.empty());
        auto player = playLooping(clip);
        time = [player] { return player->currentTime(); };
    }
    // Past the device's start (a null sink may take a second to ask for
    // more than the first buffer): its sound reaches the server steadily.
    auto heardSteadily = [&] {
        if (!server.startRecording()) return false;
        const bool recorded = until([&] { return server.recordedSeconds() > 0.25; }, 10);
        const auto samples = server.stopRecording();
        return recorded && test::loudSeconds(samples, 0, 1e9) > 0.2;
    };
    bool steady = false;
    for (int i = 0; i < 40 && !steady; ++i) steady = heardSteadily();
    ASSERT_TRUE(steady) << "it was not heard";
    server.pause();
    const double before = time(), from = RunLoop::main().now();
    ASSERT_TRUE(until([&] { return RunLoop::main().now() > from + 0.6; }));
    const double stalled = time();
    server.resume();
    // What the device held before the stall is heard still: a tenth or two
    // of a second.
    EXPECT_LT(stalled - before, 0.35) << "the time ran on while the sound stalled";
    ASSERT_TRUE(until([&] { return time() > stalled + 0.3; })) << "it did not play on after the stall";
}

INSTANTIATE_TEST_SUITE_P(ClipAndSong, PlayerSoundStallTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "TheMusicPlayer" : "ThePlayer");
                         });

// Guards against the music preview's player going silent at the desktop: a
// song's tone reaches the sound server.
TEST_F(PlayerSoundTest, TheMusicPlayerIsHeard) {
    const std::string song = test::makeToneWav(dir.path(), "song.wav", 44100, 1.0, 1);
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(server.startRecording());
    auto music = AudioPlayer::initWithContentsOfURL(song);
    ASSERT_TRUE(music);
    ASSERT_TRUE(music->play());
    ASSERT_TRUE(until([&] { return !music->isPlaying(); }, 30)) << "the song did not end";
    // What the server still held when the song ended reaches the recording.
    const double ended = server.recordedSeconds();
    ASSERT_TRUE(until([&] { return server.recordedSeconds() > ended + 0.5; }, 30));
    const auto recording = server.stopRecording();
    EXPECT_GT(test::loudSeconds(recording, 0, 1e9), 0.8) << "the song was not heard";
}

}  // namespace
}  // namespace qv
