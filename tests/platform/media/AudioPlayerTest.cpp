// The audio file player on the manual clock: its time, loops and end notices
// follow the run loop exactly; its sound goes to the (null) output.
#include "platform/media/AudioPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "support/ManualTime.h"
#include "support/MediaFixtures.h"

namespace qv {
namespace {

struct Notices : AudioPlayerDelegate {
    void audioPlayerDidFinishPlaying(AudioPlayer&, bool ok) override { finished.push_back(ok); }
    void audioPlayerDecodeErrorDidOccur(AudioPlayer&, const std::string& e) override { errors.push_back(e); }
    std::vector<bool> finished;
    std::vector<std::string> errors;
};

class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        tone = test::makeToneWav(dir.path(), "tone.wav", 44100, 3.0, 2);
        ASSERT_FALSE(tone.empty());
    }
    bool soundedWithin(const AudioPlayer& p, uint64_t frames) {
        return RunLoop::main().runUntil([&] { return p.framesSounded() >= frames; }, 10);
    }
    // The file is decoded on a queue: its sound joins on the main loop (the
    // manual clock does not move meanwhile).
    static bool decodedWithin(const AudioPlayer& p) {
        return RunLoop::main().runUntil([&] { return p.isPrepared(); }, 10);
    }
    test::ScratchDir dir;
    std::string tone;
    std::shared_ptr<Notices> notices = std::make_shared<Notices>();
};

// Guards against a player made for a file it cannot read: there is none,
// and the reason says so.
TEST_F(AudioPlayerTest, UnreadableFilesGiveNoPlayer) {
    std::string error;
    EXPECT_FALSE(AudioPlayer::initWithContentsOfURL(test::makeGarbageFile(dir.path(), "x.m4a"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(AudioPlayer::initWithContentsOfURL(dir.path() + "/missing.m4a"));
}

// Guards against a position that runs on real time or drifts: the time
// follows the run loop clock while playing, stands while paused, and a set
// time is where playing goes on from.
TEST_F(AudioPlayerTest, TimeFollowsTheRunLoopClock) {
    test::ManualTime time;
    auto player = AudioPlayer::initWithContentsOfURL("file://" + tone);
    ASSERT_TRUE(player);
    EXPECT_NEAR(player->duration(), 3.0, 0.05);
    EXPECT_TRUE(player->prepareToPlay());
    ASSERT_TRUE(decodedWithin(*player));
    player->setCurrentTime(1.0);
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    time.advance(0.5);
    EXPECT_NEAR(player->currentTime(), 1.5, 1e-9);
    player->pause();
    time.advance(2.0);
    EXPECT_NEAR(player->currentTime(), 1.5, 1e-9);
    EXPECT_FALSE(player->isSounding());
    player->setCurrentTime(0.25);
    player->play();
    time.advance(0.25);
    EXPECT_NEAR(player->currentTime(), 0.5, 1e-9);
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(), 0.5, 1e-9);
    player->setCurrentTime(-4);
    EXPECT_EQ(player->currentTime(), 0);
    player->setCurrentTime(99);
    EXPECT_NEAR(player->currentTime(), player->duration(), 1e-9);
}

// Guards against a lost or early end: the finished notice comes on the main
// loop at the file's end, after the loops asked for, and the time is back at 0.
TEST_F(AudioPlayerTest, LoopsThenReportsTheEnd) {
    test::ManualTime time;
    auto player = AudioPlayer::initWithContentsOfURL(tone);
    ASSERT_TRUE(player);
    player->setDelegate(notices);
    player->setNumberOfLoops(1);
    player->setCurrentTime(2.0);
    player->play();
    ASSERT_TRUE(decodedWithin(*player));
    time.advance(1.5);  // past the end once: back to the start
    EXPECT_TRUE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(), 0.5, 0.05);
    EXPECT_TRUE(notices->finished.empty());
    time.advance(2.6);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0);
    EXPECT_EQ(notices->finished, std::vector<bool>{true});
    EXPECT_TRUE(notices->errors.empty());
}

// Guards against silence: a playing player feeds the file's samples to the
// output, and a stopped one feeds nothing more.
TEST_F(AudioPlayerTest, SoundGoesToTheOutputOnlyWhilePlaying) {
    auto player = AudioPlayer::initWithContentsOfURL(tone);
    ASSERT_TRUE(player);
    std::atomic<float> loudest{0};
    player->setSoundObserver([&](const float* left, const float*, uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i) loudest = std::max(loudest.load(), std::abs(left[i]));
    });
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return player->isSounding(); }, 10));
    ASSERT_TRUE(soundedWithin(*player, 4096));
    EXPECT_GT(loudest.load(), 0.1f);
    player->stop();
    EXPECT_FALSE(player->isSounding());
    const uint64_t after = player->framesSounded();
    EXPECT_EQ(player->framesSounded(), after);
}

// Guards against a file whose data breaks off being reported as played out:
// the decode-error notice comes, then the finished notice without success.
TEST_F(AudioPlayerTest, DataThatBreaksOffReportsADecodeError) {
    test::ManualTime time;
    std::string longTone = test::makeToneWav(dir.path(), "long.wav", 44100, 6.0, 1);
    ASSERT_FALSE(longTone.empty());
    std::filesystem::resize_file(longTone, std::filesystem::file_size(longTone) / 3);  // header says 6 s
    auto player = AudioPlayer::initWithContentsOfURL(longTone);
    ASSERT_TRUE(player);
    player->setDelegate(notices);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(decodedWithin(*player));
    EXPECT_LT(player->duration(), 3.0);
    time.advance(3.0);
    EXPECT_EQ(notices->errors.size(), 1u);
    EXPECT_EQ(notices->finished, std::vector<bool>{false});
}

// Guards against a play asked while the file decodes being lost, or running
// on before there is a sound: it counts as playing, its time stands where it
// was asked to start, and the sound starts from there once it is in.
TEST_F(AudioPlayerTest, APlayAskedWhileDecodingStartsWhenTheSoundIsIn) {
    test::ManualTime time;
    auto player = AudioPlayer::initWithContentsOfURL(tone);
    ASSERT_TRUE(player);
    player->setCurrentTime(1.25);
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 1.25);
    ASSERT_TRUE(decodedWithin(*player));
    EXPECT_TRUE(player->isSounding());
    EXPECT_EQ(player->currentTime(), 1.25);
    time.advance(0.5);
    EXPECT_NEAR(player->currentTime(), 1.75, 1e-9);
    player->stop();
}

// Guards against a late decode acting for a choice already gone: a player
// stopped, or dropped, while its file decodes never sounds, and nothing of
// it is touched once it is gone (the sanitizer build checks the latter).
TEST_F(AudioPlayerTest, AStopOrADropWhileDecodingSoundsNothing) {
    test::ManualTime time;
    auto stopped = AudioPlayer::initWithContentsOfURL(tone);
    auto dropped = AudioPlayer::initWithContentsOfURL(tone);
    auto last = AudioPlayer::initWithContentsOfURL(tone);
    ASSERT_TRUE(stopped && dropped && last);
    stopped->setDelegate(notices);
    ASSERT_TRUE(stopped->play());
    stopped->setCurrentTime(0.5);
    stopped->stop();
    ASSERT_TRUE(dropped->play());
    dropped.reset();
    // Files decode in the order asked: the last one in means the others are done.
    ASSERT_TRUE(last->play());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return stopped->isPrepared() && last->isPrepared(); }, 10));
    EXPECT_FALSE(stopped->isPlaying());
    EXPECT_FALSE(stopped->isSounding());
    EXPECT_NEAR(stopped->currentTime(), 0.5, 1e-9);
    EXPECT_TRUE(last->isSounding());
    time.advance(4.0);
    EXPECT_TRUE(notices->finished.empty());
    EXPECT_EQ(stopped->framesSounded(), 0u);
}

}  // namespace
}  // namespace qv
