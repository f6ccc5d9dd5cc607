// The shared player on the manual clock with a two-second clip: the plays it
// counts, the position it keeps, what it ignores, how it comes back after
// the foreground and interruptions, and how a clip that cannot be loaded
// replaces it.
#include <gtest/gtest.h>

#include <memory>

#include "app/feeds/QVPlayer.h"
#include "platform/audio/AudioSession.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/media/PlayerLayer.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/View.h"
#include "support/ManualTime.h"
#include "support/MediaFixtures.h"

namespace qv {
namespace {

// Drives the one shared player with real clips and watches it from outside. The fixture resets the
// player before and after each test, because it outlives them. show() hangs the host layer in a
// view, sets the clip, starts it with the counting delegate and drains the main loop so that
// loading can finish. A test then moves the manual clock or posts notifications, and reads back
// position, rate, layers and recorded plays. The fixture has to hold the delegate, as the player
// does not keep it alive.
struct CountingView : QVPlayerDelegate {
    void playAgainAddCount(QVPlayer&) override { ++plays; }
    void PlayerInitStatus(bool success) override { statuses.push_back(success); }
    int plays = 0;
    std::vector<bool> statuses;
};

class QVPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        clip = test::makeColourClip(dir.path(), "two.mp4", 2);
        other = test::makeColourClip(dir.path(), "other.mp4", 1);
        // A fatal failure in SetUp skips the test body, so no test runs against a clip that could
        // not be written.
        ASSERT_FALSE(clip.empty());
        ASSERT_FALSE(other.empty());
        QVPlayer::sharedPlayer()->resetPlayer();
        cover = View::make<View>(Rect(0, 0, 100, 100));
        view = std::make_shared<CountingView>();
    }
    void TearDown() override { QVPlayer::sharedPlayer()->resetPlayer(); }

    // What a view does to show its clip.
    std::shared_ptr<QVPlayer> show(const std::string& path) {
        auto player = QVPlayer::sharedPlayer();
        // Checked on each call: after a clip that failed to load, the shared player is another
        // object whose host layer is not in the cover yet.
        if (player->layer()->superlayer() != cover->layer()) cover->layer()->addSublayer(player->layer());
        player->layer()->setFrame(cover->bounds());
        player->setURL(path);
        player->playWithDelegate(view);
        // Loading ends in work queued on the main loop. Until that has run, a new clip's video
        // layer has no player bound to it.
        RunLoop::main().drain();
        // This is the player taken before the drain. If the clip failed to load, sharedPlayer()
        // returns a different one by now.
        return player;
    }
    // Read from the loaded item, so that the loop tests hit the end of the clip as encoded and not
    // a nominal length.
    double duration() const { return QVPlayer::sharedPlayer()->currentItem()->duration(); }

    test::ScratchDir dir;
    test::ManualTime time;
    std::string clip, other;
    std::shared_ptr<View> cover;
    std::shared_ptr<CountingView> view;
};

TEST_F(QVPlayerTest, CountsOnePlayAtTheStartAndOnePerLoop) {
    auto player = show(clip);
    EXPECT_EQ(view->plays, 1);
    EXPECT_TRUE(player->isPlaying());
    time.advance(duration() - 0.1);
    EXPECT_EQ(view->plays, 1);
    time.advance(0.1);
    EXPECT_EQ(view->plays, 2) << "the end starts the next pass";
    EXPECT_EQ(player->currentTime(), 0.0);
    EXPECT_EQ(player->rate(), 1.0f);
    time.advance(duration());
    EXPECT_EQ(view->plays, 3);
    // One step of the clock across two ends has to report both of them: 3 + 2 = 5.
    time.advance(duration() * 2);
    EXPECT_EQ(view->plays, 5);
}

TEST_F(QVPlayerTest, PauseAndResumeMidClipCountNothing) {
    auto player = show(clip);
    time.advance(0.6);
    player->pausePlayer();
    EXPECT_FALSE(player->isPlaying());
    // Longer than the whole clip, so a player that kept running would have looped and counted
    // another play.
    time.advance(5);
    EXPECT_NEAR(player->currentTime(), 0.6, 1e-9);
    player->playWithDelegate(view);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(view->plays, 1);
    time.advance(0.4);
    EXPECT_NEAR(player->currentTime(), 1.0, 1e-9);
}

TEST_F(QVPlayerTest, SecondPlayAtTimeZeroCountsAgain) {
    auto player = show(clip);
    // The clock has not moved, so the position is still 0. What counts is a start at 0, even when
    // the clip is already playing.
    player->playWithDelegate(view);
    EXPECT_EQ(view->plays, 2);
}

TEST_F(QVPlayerTest, SameUrlKeepsThePositionAndAfterStopItCountsAgain) {
    auto player = show(clip);
    time.advance(0.7);
    auto item = player->currentItem();
    player->setURL(clip);
    EXPECT_EQ(player->currentItem(), item);
    EXPECT_NEAR(player->currentTime(), 0.7, 1e-9);

    player->stop();
    EXPECT_FALSE(player->url());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(player->qvDelegate());
    EXPECT_FALSE(player->playerLayer()->superlayer());
    EXPECT_FALSE(player->playerLayer()->player()) << "no stale frame";
    EXPECT_EQ(player->currentItem(), item) << "the item stays until another is loaded";

    // stop() cleared the URL, so the same path is not taken for the current clip: a new item is
    // loaded at 0 and its start is the second play.
    show(clip);
    EXPECT_NE(player->currentItem(), item);
    EXPECT_EQ(player->currentTime(), 0.0);
    EXPECT_EQ(view->plays, 2);
}

TEST_F(QVPlayerTest, AnotherClipUnbindsTheVideoLayerUntilItIsReady) {
    auto player = show(clip);
    EXPECT_EQ(player->playerLayer()->player(), player);
    EXPECT_EQ(player->playerLayer()->superlayer(), player->layer());
    player->setURL(other);
    // Checked before the loop runs. Without the unbinding, the last frame of the old clip could
    // stay on screen while the new one loads.
    EXPECT_FALSE(player->playerLayer()->player());
    RunLoop::main().drain();
    EXPECT_EQ(player->playerLayer()->player(), player);
    EXPECT_FALSE(player->playerLayer()->isHidden());
}

TEST_F(QVPlayerTest, EndOfAStaleItemIsIgnored) {
    auto player = show(clip);
    time.advance(0.5);
    auto stale = PlayerItem::make(other);
    NotificationCenter::defaultCenter().post(AVPlayerItemDidPlayToEndTimeNotification, stale);
    // The notification can carry an object of another type, so the handler has to check what it
    // got before comparing it with the current item.
    NotificationCenter::defaultCenter().post(AVPlayerItemDidPlayToEndTimeNotification, std::string("not an item"));
    EXPECT_EQ(view->plays, 1);
    EXPECT_NEAR(player->currentTime(), 0.5, 1e-9);
}

TEST_F(QVPlayerTest, ForegroundKeepsAPausedClipPausedAndResumesAPlayingOne) {
    auto player = show(clip);
    time.advance(0.5);
    // The platform paused the player behind the application's back.
    AudioSession::sharedInstance().beginInterruption();
    // The interruption drops the rate to 0 but leaves the player's own playing state, which the
    // foreground handler goes by. pausePlayer() further down clears that state.
    ASSERT_EQ(player->rate(), 0.0f);
    NotificationCenter::defaultCenter().post(UIApplicationWillEnterForegroundNotification);
    EXPECT_EQ(player->rate(), 1.0f);

    player->pausePlayer();
    NotificationCenter::defaultCenter().post(UIApplicationWillEnterForegroundNotification);
    EXPECT_EQ(player->rate(), 0.0f);
    time.advance(1);
    EXPECT_NEAR(player->currentTime(), 0.5, 1e-9);
}

TEST_F(QVPlayerTest, InterruptionEndResumesOnlyWithShouldResumeAndOnlyWhenPlaying) {
    struct Case {
        bool playing;
        bool shouldResume;
        float rateAfter;
    };
    // Resuming takes both conditions, so just the first of the four combinations ends at rate 1.
    const Case cases[] = {{true, true, 1.0f}, {true, false, 0.0f}, {false, true, 0.0f}, {false, false, 0.0f}};
    for (const auto& c : cases) {
        auto player = show(clip);
        if (!c.playing) player->pausePlayer();
        AudioSession::sharedInstance().beginInterruption();
        AudioSession::sharedInstance().endInterruption(c.shouldResume);
        EXPECT_EQ(player->rate(), c.rateAfter) << c.playing << " " << c.shouldResume;
        // Clears the URL, so that the next case loads the clip afresh instead of inheriting this
        // one's paused state.
        player->stop();
    }
}

TEST_F(QVPlayerTest, CorruptClipReplacesTheSharedPlayerAndTellsTheView) {
    const std::string broken = test::makeGarbageFile(dir.path(), "broken.mp4");
    auto before = show(broken);
    ASSERT_EQ(view->statuses, std::vector<bool>{false});
    // Has to be asked for again: the pointer from show() still holds the replaced player.
    auto after = QVPlayer::sharedPlayer();
    EXPECT_NE(after, before);
    EXPECT_FALSE(after->url());
    EXPECT_FALSE(after->layer()->superlayer());
    EXPECT_FALSE(after->isPlaying());
    EXPECT_FALSE(before->layer()->superlayer()) << "the old host layer left the view";
    EXPECT_TRUE(cover->layer()->sublayers().empty());
}

TEST_F(QVPlayerTest, GoneDelegateIsNeverCalled) {
    auto player = show(clip);
    view.reset();
    // Two whole passes bring the position back to 0, which shows that looping does not depend on a
    // living delegate.
    time.advance(duration() * 2);
    EXPECT_EQ(player->currentTime(), 0.0);
    EXPECT_FALSE(player->qvDelegate());
}

TEST_F(QVPlayerTest, HostLayerSizesTheVideoLayerAndNeverAnimates) {
    auto player = show(clip);
    Transaction::begin();
    Transaction::setAnimationDuration(0.3);
    player->layer()->setFrame(Rect(0, 0, 200, 150));
    // The later size wins: the video layer must end at 300 by 300, not at the 200 by 150 set just
    // before.
    player->layer()->setBounds(Rect(0, 0, 300, 300));
    Transaction::commit();
    EXPECT_FALSE(player->layer()->hasAnimations());
    EXPECT_EQ(player->playerLayer()->frame(), Rect(0, 0, 300, 300));
    EXPECT_EQ(player->playerLayer()->videoGravity(), AVLayerVideoGravityResizeAspect);
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::CategoryPlayback);
}

TEST_F(QVPlayerTest, WithoutAHostTreeNothingPlaysButTheStartStillCounts) {
    // show() is avoided here because it would put the host layer into the cover's tree.
    auto player = QVPlayer::sharedPlayer();
    player->setURL(clip);
    player->playWithDelegate(view);
    RunLoop::main().drain();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_EQ(view->plays, 1);
}

}  // namespace
}  // namespace qv
