// The platform player on the manual clock: items load on the main run loop,
// playback time follows the clock exactly, the end of an item is announced
// once per pass, a video layer draws the picture of the current time, and
// the audio session's interruptions pause it.
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <vector>

#include "platform/audio/AudioSession.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerLayer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/View.h"
#include "support/ManualTime.h"
#include "support/MediaFixtures.h"

namespace qv {
namespace {

// Moves a hand-driven clock under Player and reads back its time, rate, status and rendered
// pixels, so that expected times are plain sums. The main fixture makes a two-second clip and
// gathers end-of-item notifications in one list, whichever player caused them. An item settles its
// status in a turn of the main run loop and not in the call that makes it, so tests drain the loop
// before they use a player. A second fixture serves time observers, tolerant seeks and shared
// layers, and one test checks Layer without a player.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two seconds: red, then lime.
        clip = test::makeColourClip(dir.path(), "two.mp4", 2);
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against an
        // empty clip path.
        ASSERT_FALSE(clip.empty());
        // The listener isn't tied to one player, so a test that makes several has to compare the
        // item or clear the list. The cast needs the object to hold exactly a shared pointer to
        // PlayerItem; another type would throw.
        endToken = NotificationCenter::defaultCenter().addObserver(
            AVPlayerItemDidPlayToEndTimeNotification,
            [this](const Notification& n) { ends.push_back(std::any_cast<std::shared_ptr<PlayerItem>>(n.object)); });
    }
    // Draining lets the load finish before the player is handed back, so its item is past Unknown:
    // ReadyToPlay for a good clip, Failed for a bad one. Which of them isn't asserted, so that the
    // failure test can use this too.
    std::shared_ptr<Player> loaded(const std::string& path) {
        auto player = Player::make(path);
        RunLoop::main().drain();
        return player;
    }

    test::ScratchDir dir;
    test::ManualTime time;
    std::string clip;
    ObserverToken endToken;
    std::vector<std::shared_ptr<PlayerItem>> ends;
};

TEST_F(PlayerTest, ItemLoadsOnTheRunLoopAndReportsItsStatusOnce) {
    // Status changes arrive through the observer, after the caller's turn.
    auto player = Player::make();
    std::vector<std::optional<PlayerItemStatus>> seen;
    player->setCurrentItemStatusObserver([&](std::optional<PlayerItemStatus> s) { seen.push_back(s); });
    player->replaceCurrentItemWithPlayerItem(PlayerItem::make("file://" + clip));
    EXPECT_EQ(player->currentItem()->status(), PlayerItemStatus::Unknown);
    EXPECT_TRUE(seen.empty());
    RunLoop::main().drain();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], PlayerItemStatus::ReadyToPlay);
    EXPECT_NEAR(player->currentItem()->duration(), 2.0, 0.05);
    EXPECT_EQ(player->currentItem()->presentationWidth(), 64);

    player->replaceCurrentItemWithPlayerItem(nullptr);
    RunLoop::main().drain();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], std::nullopt);
}

TEST_F(PlayerTest, UnreadableFilesFailTheirItem) {
    // Three ways to fail: bytes that are no media, a path where nothing was written, and a sound
    // file with no picture.
    const std::string cases[] = {test::makeGarbageFile(dir.path(), "broken.mp4"), dir.path() + "/missing.mp4",
                                 test::makeToneWav(dir.path(), "tone.wav", 44100, 1.0, 1)};
    for (const auto& path : cases) {
        auto player = loaded(path);
        EXPECT_EQ(player->currentItem()->status(), PlayerItemStatus::Failed) << path;
        EXPECT_FALSE(player->currentItem()->error().empty()) << path;
        player->play();
        time.advance(3);
        EXPECT_EQ(player->currentTime(), 0.0) << path;
        EXPECT_TRUE(ends.empty()) << path;
    }
}

TEST_F(PlayerTest, TimeFollowsTheClockAtTheRateAndStopsWhilePaused) {
    auto player = loaded(clip);
    EXPECT_EQ(player->currentTime(), 0.0);
    time.advance(0.5);
    EXPECT_EQ(player->currentTime(), 0.0) << "no time passes before play";
    player->play();
    time.advance(0.5);
    EXPECT_NEAR(player->currentTime(), 0.5, 1e-9);
    player->pause();
    time.advance(10);
    EXPECT_NEAR(player->currentTime(), 0.5, 1e-9);
    // A non-zero rate starts playback without a call to play: 0.25 s of clock at rate 2 adds 0.5 s
    // to the 0.5 s held through the pause, giving 1.0.
    player->setRate(2.0f);
    time.advance(0.25);
    EXPECT_NEAR(player->currentTime(), 1.0, 1e-9);
    player->seekToTime(0.2);
    EXPECT_NEAR(player->currentTime(), 0.2, 1e-9);
    // A time before the start is clamped to zero, not refused, hence the exact comparison.
    player->seekToTime(-1);
    EXPECT_EQ(player->currentTime(), 0.0);
}

TEST_F(PlayerTest, EndIsAnnouncedOncePerPassAndTheRateFollowsTheActionAtItemEnd) {
    struct Case {
        PlayerActionAtItemEnd action;
        float rateAfterEnd;
    };
    for (const Case c : {Case{PlayerActionAtItemEnd::None, 1.0f}, Case{PlayerActionAtItemEnd::Pause, 0.0f}}) {
        ends.clear();
        auto player = loaded(clip);
        player->setActionAtItemEnd(c.action);
        // The length is read from the item because the encoded clip may differ slightly from two
        // seconds, and the next steps must stop 0.01 s short of the end and then land on it.
        const double duration = player->currentItem()->duration();
        player->play();
        time.advance(duration - 0.01);
        EXPECT_TRUE(ends.empty());
        time.advance(0.01);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0], player->currentItem());
        // With None the rate stays 1 although the time is held at the end; with Pause it drops to
        // 0. A rate above zero therefore doesn't prove that the time is moving.
        EXPECT_EQ(player->rate(), c.rateAfterEnd);
        EXPECT_NEAR(player->currentTime(), duration, 1e-9);
        time.advance(5);
        EXPECT_EQ(ends.size(), 1u) << "the end is told once";
        EXPECT_NEAR(player->currentTime(), duration, 1e-9);
        // Going back to the start begins another pass.
        player->seekToTime(0);
        player->play();
        time.advance(duration);
        EXPECT_EQ(ends.size(), 2u);
    }
}

TEST_F(PlayerTest, InterruptionPausesPlaybackAndItsEndLeavesItPaused) {
    auto player = loaded(clip);
    player->play();
    time.advance(0.3);
    AudioSession::sharedInstance().beginInterruption();
    EXPECT_EQ(player->rate(), 0.0f);
    time.advance(1);
    EXPECT_NEAR(player->currentTime(), 0.3, 1e-9);
    AudioSession::sharedInstance().endInterruption(true);
    EXPECT_EQ(player->rate(), 0.0f) << "resuming is the application's choice";
}

// Guards the platform's part when the application leaves the screen: its
// playback pauses where it is (nothing decoded or heard meanwhile), and
// coming back plays nothing by itself.
TEST_F(PlayerTest, LeavingTheScreenPausesPlayback) {
    auto player = loaded(clip);
    player->play();
    time.advance(0.3);
    NotificationCenter::defaultCenter().post(UIApplicationDidEnterBackgroundNotification);
    EXPECT_EQ(player->rate(), 0.0f);
    time.advance(1);
    EXPECT_NEAR(player->currentTime(), 0.3, 1e-9);
    NotificationCenter::defaultCenter().post(UIApplicationWillEnterForegroundNotification);
    EXPECT_EQ(player->rate(), 0.0f) << "playing on is the application's choice";
}

TEST_F(PlayerTest, ClipWithSoundPlaysThroughTheOutput) {
    const std::string withSound = dir.path() + "/sound.mp4";
    ASSERT_TRUE(
        test::runFfmpeg("-f lavfi -i color=c=blue:s=64x64:r=30:d=2 -f lavfi -i sine=f=440:r=44100:d=2 "
                        "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest \"" +
                        withSound + "\""));
    auto player = loaded(withSound);
    ASSERT_EQ(player->currentItem()->status(), PlayerItemStatus::ReadyToPlay);
    player->play();
    // The sound is decoded off the main loop and joins the playback.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return player->currentItem()->hasAudio(); }, 20));
    time.advance(0.5);
    player->pause();
    EXPECT_NEAR(player->currentTime(), 0.5, 1e-9);
}

TEST_F(PlayerTest, VideoLayerDrawsThePictureOfTheCurrentTimeOnlyWhileBound) {
    auto view = View::make<View>(Rect(0, 0, 40, 40));
    view->setBackgroundColor(Color::whiteColor());
    auto player = loaded(clip);
    auto layer = PlayerLayer::playerLayerWithPlayer(player);
    layer->setFrame(view->bounds());
    view->layer()->addSublayer(layer);
    EXPECT_TRUE(layer->isReadyForDisplay());
    struct Probe {
        double at;
        bool bound;
        Color expected;
    };
    // The second and third probes share the time 1.5, so only the binding differs: lime with the
    // player, the view's white background without it. The last one binds again and goes from 1.5
    // back to 0.2, which a layer that kept its latest picture would fail.
    const Probe probes[] = {
        {0.5, true, Color::redColor()},
        {1.5, true, Color::rgba(0, 1, 0)},
        {1.5, false, Color::whiteColor()},
        {0.2, true, Color::redColor()},  // back in time
    };
    for (const auto& p : probes) {
        player->seekToTime(p.at);
        layer->setPlayer(p.bound ? player : nullptr);
        auto image = Renderer::render(*view, 1);
        ASSERT_TRUE(image);
        const Color c = image->pixelAt(20, 20);
        EXPECT_NEAR(c.red, p.expected.red, 0.15) << p.at << " " << p.bound;
        EXPECT_NEAR(c.green, p.expected.green, 0.15) << p.at << " " << p.bound;
        EXPECT_NEAR(c.blue, p.expected.blue, 0.15) << p.at << " " << p.bound;
    }
    // The last probe left the layer bound, so the false answer comes from the player's end and not
    // from an earlier unbinding.
    player.reset();
    EXPECT_FALSE(layer->isReadyForDisplay()) << "the layer does not keep its player";
}

// A host layer that lays its sublayers out itself and never animates.
class HostLayer : public Layer {
public:
    void layoutSublayers() override { ++layouts; }
    int layouts = 0;
};

TEST(LayerHooks, SizeChangesRunTheLayoutHookAndNullActionsNeverAnimate) {
    auto host = std::make_shared<HostLayer>();
    auto plain = std::make_shared<Layer>();
    // setFrame touches both bounds and position, so both keys must be silenced for the host to end
    // up without animations.
    host->setNullAction("bounds");
    host->setNullAction("position");
    Transaction::begin();
    Transaction::setAnimationDuration(0.3);
    host->setFrame(Rect(0, 0, 10, 10));
    host->setBounds(Rect(0, 0, 20, 20));
    host->setPosition(Point{5, 5});
    plain->setBounds(Rect(0, 0, 20, 20));
    Transaction::commit();
    // Two size changes count, the first to 10x10 and the second to 20x20; the position change adds
    // none. The plain layer had the same bounds set in the same transaction but has no null
    // action, so it does animate.
    EXPECT_EQ(host->layouts, 2);
    EXPECT_FALSE(host->hasAnimations());
    EXPECT_TRUE(plain->hasAnimations());
    host->setBounds(Rect(3, 3, 20, 20));  // same size
    EXPECT_EQ(host->layouts, 2);
    // The main run loop is shared by the tests of the process, and plain still has an animation,
    // so pending work is dropped before the next test.
    RunLoop::main().cancelAll();
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Has no shared clip and no end listener: each test makes the clip it needs and drains the run
// loop itself before using the player.
class PlayerTimeTest : public ::testing::Test {
protected:
    test::ScratchDir dir;
    test::ManualTime time;
};

TEST_F(PlayerTimeTest, PeriodicObserverTicksWhilePlayingAndStopsWithItsToken) {
    // 1/30 s ticks on the manual clock while playing, one call after each seek,
    // none after removal or once the player is gone.
    const std::string clip = test::makeColourClip(dir.path(), "two.mp4", 2);
    ASSERT_FALSE(clip.empty());
    auto player = Player::make(clip);
    RunLoop::main().drain();
    std::vector<double> times;
    auto token = player->addPeriodicTimeObserverForInterval(1.0 / 30, [&](double t) { times.push_back(t); });
    time.advance(0.5);
    EXPECT_TRUE(times.empty()) << "no ticks while paused";
    player->play();
    RunLoop::main().drain();
    ASSERT_EQ(times.size(), 1u);  // the start
    times.clear();
    // Ten intervals and a hair more, so that rounding in the sum can't leave the tenth tick just
    // beyond the clock.
    time.advance(1.0 / 30 * 10 + 1e-6);
    ASSERT_EQ(times.size(), 10u);
    EXPECT_NEAR(times.back(), 10.0 / 30, 1e-3);
    player->pause();
    player->seekToTime(0.7, 0, 0);
    RunLoop::main().drain();
    EXPECT_NEAR(times.back(), 0.7, 1e-9) << "a zero-tolerance seek lands exactly";
    // The count is taken after the seek's own call, so growth from here on could only come from a
    // removed or orphaned observer.
    const size_t before = times.size();
    player->removeTimeObserver(token);
    player->play();
    time.advance(0.5);
    EXPECT_EQ(times.size(), before);
    // An observer left in place never calls after the player is gone.
    player->addPeriodicTimeObserverForInterval(0.1, [&](double t) { times.push_back(t); });
    // Playback has been running since the last play, so in the next 0.5 s a living player would
    // call about five times at this 0.1 s interval.
    player.reset();
    time.advance(0.5);
    EXPECT_EQ(times.size(), before);
}

TEST_F(PlayerTimeTest, SeveralLayersOfOnePlayerShowTheSamePicture) {
    // The trim preview and another view may both show one player: each layer
    // draws the picture of the player's current time.
    const std::string clip = test::makeColourClip(dir.path(), "two.mp4", 2);
    ASSERT_FALSE(clip.empty());
    auto player = Player::make(clip);
    RunLoop::main().drain();
    auto root = View::make<View>(Rect(0, 0, 80, 40));
    std::vector<std::shared_ptr<PlayerLayer>> layers;
    for (double x : {0.0, 40.0}) {
        auto view = View::make<View>(Rect(x, 0, 40, 40));
        auto layer = PlayerLayer::playerLayerWithPlayer(player);
        layer->setFrame(view->bounds());
        view->layer()->addSublayer(layer);
        root->addSubview(view);
        layers.push_back(layer);
    }
    for (auto [at, green] : {std::pair{0.5, false}, std::pair{1.5, true}}) {
        player->seekToTime(at, 0, 0);
        auto image = Renderer::render(*root, 1);
        ASSERT_TRUE(image);
        for (int x : {20, 60}) {
            const Color c = image->pixelAt(x, 20);
            EXPECT_EQ(c.green > 0.7, green) << at << " " << x;
            EXPECT_EQ(c.red > 0.7, !green) << at << " " << x;
        }
    }
}

TEST_F(PlayerTimeTest, SeekWithToleranceLandsOnThePictureStartAndExactShowsTheProbedFrame) {
    // 30 fps, one colour a second: 1.01 s with tolerance lands on 1.0; an exact
    // seek to 1.01 stays there and shows the lime second.
    const std::string clip = test::makeColourClip(dir.path(), "three.mp4", 3);
    ASSERT_FALSE(clip.empty());
    auto player = Player::make(clip);
    RunLoop::main().drain();
    // At 30 fps the pictures near 1.01 start at 30/30 = 1.0 and 31/30 = 1.033; the one on show at
    // 1.01 is the first, 0.01 s back and so inside the 0.1 tolerance.
    player->seekToTime(1.01, 0.1, 0.1);
    EXPECT_NEAR(player->currentTime(), 1.0, 1e-6);
    player->seekToTime(1.01, 0, 0);
    EXPECT_NEAR(player->currentTime(), 1.01, 1e-9);
    auto image = player->currentImage();
    ASSERT_TRUE(image);
    const Color c = image->pixelAt(32, 32);
    EXPECT_GT(c.green, 0.7);
    EXPECT_LT(c.red, 0.3);
}

}  // namespace
}  // namespace qv
