// A clip in a window on a real X display: the window draws frames while the
// clip plays; paused, once the picture of its time shows, the window rests
// (it neither draws nor looks for a frame) until the clip plays again or a
// seek asks for another picture.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "platform/base/RunLoop.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerLayer.h"
#include "platform/ui/Image.h"
#include "platform/ui/SdlHost.h"
#include "platform/ui/SdlTestSupport.h"
#include "platform/ui/UiTestFixture.h"
#include "platform/ui/View.h"
#include "support/MediaFixtures.h"
#include "support/VirtualDisplay.h"

namespace qv {
namespace {

class PlayerWindowTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        ASSERT_TRUE(display.error().empty()) << display.error();
        // Real time: the player's clock, the window's timers, the X server.
        showOnDisplay(display.display());
    }
    void TearDown() override {
        sdl.reset();
        leaveDisplay();
        UiTestFixture::TearDown();
    }
    static bool until(const std::function<bool()>& cond, double seconds = 20) {
        return RunLoop::main().runUntil(cond, seconds);
    }
    void expectAtRest(const char* after) { expectWindowAtRest(*sdl, after, 20); }
    // Whether the window shows the player's picture of its time (its
    // colour, in the middle of the layer).
    bool showsThePictureOfTheTime(const Player& player) {
        auto shown = sdl->lastFrame();
        auto picture = player.imageAtClock(RunLoop::main().now());
        if (!shown || !picture) return false;
        const Color a = shown->pixelAt(160, 160),
                    b = picture->pixelAt(picture->pixelWidth() / 2, picture->pixelHeight() / 2);
        return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue) < 0.1;
    }

    test::VirtualDisplay display;
    test::ScratchDir dir;
    std::unique_ptr<SdlHost> sdl;
};

TEST_F(PlayerWindowTest, APausedClipLetsTheWindowRestAndPlayingOrSeekingDrawsAgain) {
    // 20 one-second blocks of red, lime and blue.
    const std::string clip = test::makeColourClip(dir.path(), "blocks.mp4", 20);
    ASSERT_FALSE(clip.empty());
    auto player = Player::make(clip);
    ASSERT_TRUE(until([&] { return player->currentItem()->status() != PlayerItemStatus::Unknown; }));
    ASSERT_EQ(player->currentItem()->status(), PlayerItemStatus::ReadyToPlay);
    auto stage = View::make<View>(Rect(0, 0, 160, 160));
    window->addSubview(stage);
    auto layer = PlayerLayer::playerLayerWithPlayer(player);
    layer->setFrame(stage->bounds());
    stage->layer()->addSublayer(layer);

    sdl = std::make_unique<SdlHost>(window);
    std::string error;
    ASSERT_TRUE(sdl->open("clip", &error)) << error;
    expectAtRest("paused from the start");
    EXPECT_TRUE(showsThePictureOfTheTime(*player));

    // Playing draws picture after picture.
    long drawn = sdl->framesDrawn();
    RunLoop::main().post([&] { player->play(); });
    ASSERT_TRUE(until([&] { return sdl->framesDrawn() >= drawn + 10; }));
    EXPECT_FALSE(sdl->isResting());

    // Paused, the window shows the picture of the time and rests.
    RunLoop::main().post([&] { player->pause(); });
    expectAtRest("after the pause");
    EXPECT_TRUE(showsThePictureOfTheTime(*player));

    // A seek while paused shows the picture sought, then rests again.
    drawn = sdl->framesDrawn();
    const double to = player->currentTime() < 10 ? 15.5 : 4.5;
    RunLoop::main().post([&] { player->seekToTime(to); });
    ASSERT_TRUE(until([&] { return sdl->framesDrawn() > drawn && sdl->isResting(); }));
    EXPECT_TRUE(showsThePictureOfTheTime(*player));
    expectAtRest("after the seek");

    // Playing again wakes the window.
    drawn = sdl->framesDrawn();
    RunLoop::main().post([&] { player->play(); });
    ASSERT_TRUE(until([&] { return sdl->framesDrawn() >= drawn + 10; }));
    RunLoop::main().post([&] { player->pause(); });
    expectAtRest("after the second pause");
}

// A playing clip's frames come when its pictures do: a clip of ten pictures
// a second does not make the window look for a frame sixty times a second.
TEST_F(PlayerWindowTest, APlayingClipsFramesComeWithItsPictures) {
    const std::string clip = test::makeColourClip(dir.path(), "slow.mp4", 6, 10);
    ASSERT_FALSE(clip.empty());
    auto player = Player::make(clip);
    ASSERT_TRUE(until([&] { return player->currentItem()->status() != PlayerItemStatus::Unknown; }));
    ASSERT_EQ(player->currentItem()->status(), PlayerItemStatus::ReadyToPlay);
    auto layer = PlayerLayer::playerLayerWithPlayer(player);
    layer->setFrame({0, 0, 160, 160});
    window->layer()->addSublayer(layer);

    sdl = std::make_unique<SdlHost>(window);
    std::string error;
    ASSERT_TRUE(sdl->open("clip", &error)) << error;
    expectAtRest("paused from the start");
    RunLoop::main().post([&] { player->play(); });
    ASSERT_TRUE(until([&] { return player->currentTime() > 0.3; }));
    const long drawn = sdl->framesDrawn(), polls = sdl->eventPolls();
    const double from = player->currentTime();
    ASSERT_TRUE(until([&] { return sdl->framesDrawn() >= drawn + 15 || player->currentTime() > 5.5; }));
    const long frames = sdl->framesDrawn() - drawn, looks = sdl->eventPolls() - polls;
    const double played = player->currentTime() - from;
    EXPECT_GE(frames, 10) << "over " << played << " s";
    // The frames look for input no more often than a window at rest does:
    // what the X server sends wakes the look by itself (and its replies to
    // the frames' waits now and then). A look on every frame would be one
    // for each of the clip's pictures.
    EXPECT_LE(looks, played / SdlHost::kRestingEventInterval + 4) << frames << " frames over " << played << " s";
    RunLoop::main().post([&] { player->pause(); });
    expectAtRest("after the pause");
}

}  // namespace
}  // namespace qv
