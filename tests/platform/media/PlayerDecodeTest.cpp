// The player's pictures come from the item's decoder thread, which keeps
// the picture of the time last asked for and the next ones ready. On the
// manual clock the picture at a time is still the exact one, whatever the
// decoder was doing (playing, paused, seeking back and forth, past the
// end), a video layer learns of a new picture without waiting for a
// decode, and an item or player can go while its decoder works.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/RunLoop.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerLayer.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"
#include "support/CountingView.h"
#include "support/ManualTime.h"
#include "support/MediaFixtures.h"

namespace qv {
namespace {

// A clip whose pictures, 10 a second, go red, lime, blue, red... so that
// each picture tells its neighbours apart.
constexpr int kFps = 10;
std::string makeStripedClip(const std::string& dir, const std::string& name, int frames, int size) {
    const std::string path = dir + "/" + name;
    const std::string source = "color=c=black:s=" + std::to_string(size) + "x" + std::to_string(size) +
                               ":r=" + std::to_string(kFps) + ":d=" + std::to_string(double(frames) / kFps) +
                               ",format=rgb24,geq=r='255*eq(mod(N\\,3)\\,0)':g='255*eq(mod(N\\,3)\\,1)'"
                               ":b='255*eq(mod(N\\,3)\\,2)'";
    const bool made = test::runFfmpeg("-f lavfi -i \"" + source +
                                      "\" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 15 \"" + path + "\"");
    return made ? path : std::string();
}

// Which of red (0), lime (1), blue (2) a picture shows; -1 for none or another.
int colourOf(const std::shared_ptr<const Image>& image) {
    if (!image) return -1;
    const Color c = image->pixelAt(image->pixelWidth() / 2, image->pixelHeight() / 2);
    if (c.red > 0.7 && c.green < 0.3 && c.blue < 0.3) return 0;
    if (c.green > 0.7 && c.red < 0.3 && c.blue < 0.3) return 1;
    if (c.blue > 0.7 && c.red < 0.3 && c.green < 0.3) return 2;
    return -1;
}

// The colour shown at `seconds` of a striped clip of `frames` pictures.
int expectedColour(double seconds, int frames) {
    const int index = std::clamp(static_cast<int>(std::floor(seconds * kFps + 1e-6)), 0, frames - 1);
    return index % 3;
}

class PlayerDecodeTest : public ::testing::Test {
protected:
    std::shared_ptr<Player> loaded(const std::string& path) {
        auto player = Player::make(path);
        RunLoop::main().drain();
        return player;
    }
    // A loaded player of a new striped clip of `frames` pictures, `size`
    // pixels square; nullptr when the clip cannot be made.
    std::shared_ptr<Player> stripedPlayer(int frames, int size = 64) {
        const std::string clip = makeStripedClip(dir.path(), "striped.mp4", frames, size);
        return clip.empty() ? nullptr : loaded(clip);
    }
    // A video layer of the player filling the view.
    static std::shared_ptr<PlayerLayer> showIn(View& view, const std::shared_ptr<Player>& player) {
        auto layer = PlayerLayer::playerLayerWithPlayer(player);
        layer->setFrame(view.bounds());
        view.layer()->addSublayer(layer);
        return layer;
    }
    // A view of kind `Under` beneath a stage showing the player in a layer
    // at x 10-70 of an 80x60 root, drawn once into `canvas` before it plays.
    template <class Under>
    struct Scene {
        std::shared_ptr<View> root = View::make<View>(Rect(0, 0, 80, 60));
        std::shared_ptr<Under> under = View::make<Under>(Rect(0, 0, 80, 60));
        std::shared_ptr<View> stage = View::make<View>(Rect(0, 0, 80, 60));
        std::shared_ptr<PlayerLayer> layer;
        GraphicsContext canvas{Size{80, 60}, false, 1};

        explicit Scene(const std::shared_ptr<Player>& player) {
            root->addSubview(under);
            root->addSubview(stage);
            layer = showIn(*stage, player);
            layer->setFrame({10, 0, 60, 60});
            Renderer::drawView(*root, canvas);
        }
    };
    // Polls, on the real clock and with a bound, until the decoder has the
    // picture at the run loop's now ready; nullopt when it never comes.
    static std::optional<uint64_t> waitForReadyPicture(const Player& player) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto number = player.readyPictureAtClock(RunLoop::main().now())) return number;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::nullopt;
    }

    test::ScratchDir dir;
    test::ManualTime time;
};

TEST_F(PlayerDecodeTest, EveryTimeShowsItsExactPictureWhilePlayingPausedSeekingAndPastTheEnd) {
    // 30 pictures (3 s) walked at a window's 60 frames a second; on the way
    // a pause, a jump back while the decoder runs ahead, and the end.
    const int frames = 30;
    auto player = stripedPlayer(frames);
    ASSERT_TRUE(player);
    ASSERT_EQ(player->currentItem()->status(), PlayerItemStatus::ReadyToPlay);
    player->play();
    uint64_t previous = 0;
    int changes = 0;
    for (int step = 0; step < 60 * 5; ++step) {
        if (step == 50) player->pause();
        if (step == 80) player->play();
        if (step == 100) player->seekToTime(0.45);
        if (step == 270) {
            // Past the end (at step 253), back to the start as a looping feed does.
            EXPECT_EQ(colourOf(player->currentImage()), (frames - 1) % 3) << "the last picture stays";
            player->seekToTime(0);
            player->play();
        }
        const double now = RunLoop::main().now();
        const double t = player->currentTime();
        uint64_t number = 0;
        auto image = player->imageAtClock(now, &number);
        ASSERT_EQ(colourOf(image), expectedColour(t, frames)) << "step " << step << " at " << t;
        EXPECT_NE(number, 0u);
        // Once drawn, the picture is ready and keeps its number.
        EXPECT_EQ(player->readyPictureAtClock(now), number) << "step " << step;
        if (step > 50 && step < 80) {
            EXPECT_EQ(number, previous) << "paused: the same picture";
        }
        if (number != previous) ++changes;
        previous = number;
        time.advance(1.0 / 60);
    }
    // Each picture once: 0 to 11 (to 1.15 s) before the jump, 4 to 29 after
    // it, then 0 to 4 from the start again.
    EXPECT_EQ(changes, 12 + 26 + 5);
}

TEST_F(PlayerDecodeTest, AVideoLayerLearnsOfTheNextPictureWithoutWaitingAndDrawsItExactly) {
    const int frames = 20;
    auto player = stripedPlayer(frames);
    ASSERT_TRUE(player);
    auto view = View::make<View>(Rect(0, 0, 40, 40));
    auto layer = showIn(*view, player);
    player->play();
    for (int i = 0; i < frames; ++i) {
        const double t = player->currentTime();
        // The layer says yes once the decoder has the picture; asking never
        // waits for it, so a window keeps its frames.
        const auto ready = waitForReadyPicture(*player);
        ASSERT_TRUE(ready) << "the decoder never made the picture at " << t;
        EXPECT_TRUE(layer->hasNewContent()) << t;
        auto image = Renderer::render(*view, 1);
        ASSERT_TRUE(image);
        EXPECT_EQ(colourOf(image), expectedColour(t, frames)) << t;
        EXPECT_FALSE(layer->hasNewContent()) << "drawn: nothing new at " << t;
        time.advance(1.0 / kFps);
    }
    // Past the end the last picture stays; unbound, the layer has an empty
    // picture to draw.
    ASSERT_TRUE(waitForReadyPicture(*player));
    EXPECT_FALSE(layer->hasNewContent());
    layer->setPlayer(nullptr);
    EXPECT_TRUE(layer->hasNewContent());
}

TEST_F(PlayerDecodeTest, AWindowFrameShowsOnePictureWhileTheDecoderCatchesUp) {
    // A window host freezes the time for a frame, asks the live layers what
    // changed, redraws only those, and may draw the whole window again to
    // check itself: the whole drawing then shows what the kept window
    // picture shows, even when the decoder has not made the picture of the
    // frame's time yet (or finishes it in between). Outside a frame, the
    // exact picture.
    const int frames = 40;
    auto player = stripedPlayer(frames, 480);
    ASSERT_TRUE(player);
    auto view = View::make<View>(Rect(0, 0, 40, 40));
    auto layer = showIn(*view, player);
    std::shared_ptr<Image> kept = Renderer::render(*view, 1);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> anywhere(0.0, frames / double(kFps));
    for (int round = 0; round < 30; ++round) {
        player->seekToTime(anywhere(random), 0, 0);
        for (int frame = 0; frame < 3; ++frame) {
            Layer::freezePresentationTime(RunLoop::main().now());
            if (layer->hasNewContent()) kept = Renderer::render(*view, 1);
            auto whole = Renderer::render(*view, 1);
            Layer::thawPresentationTime();
            ASSERT_TRUE(kept && whole);
            EXPECT_EQ(colourOf(kept), colourOf(whole)) << "round " << round << " frame " << frame;
        }
        EXPECT_EQ(colourOf(Renderer::render(*view, 1)), expectedColour(player->currentTime(), frames))
            << "round " << round;
        kept = Renderer::render(*view, 1);
    }
}

TEST_F(PlayerDecodeTest, APlayingPictureHidesWhatLiesBeneathItFromAWindowsRedraw) {
    // A window redraws a playing clip's rectangle for each new picture.
    // Where the picture fills its layer, what lies beneath is not drawn; a
    // picture fitted inside a wider layer covers only its own rectangle,
    // and an unbound layer covers nothing. The picture kept equals a whole
    // drawing each time.
    const int frames = 30;
    auto player = stripedPlayer(frames);
    ASSERT_TRUE(player);
    Scene<test::CountingView> scene(player);
    auto &root = scene.root, &stage = scene.stage;
    auto& layer = scene.layer;
    auto& under = scene.under;
    auto& canvas = scene.canvas;
    player->play();
    // One window frame: the layer's rectangle redrawn when its picture
    // changed; whether that drew what lies beneath.
    auto frame = [&](const char* what) {
        SCOPED_TRACE(what);
        time.advance(1.0 / kFps);
        EXPECT_TRUE(waitForReadyPicture(*player));
        Layer::freezePresentationTime(RunLoop::main().now());
        EXPECT_TRUE(layer->hasNewContent());
        const int drawings = under->drawings;
        std::vector<Rect> rects{stage->layer()->toSuperlayer().apply(layer->frame())};
        Renderer::redraw(*root, canvas, rects);
        const bool drewBeneath = under->drawings != drawings;
        auto whole = Renderer::render(*root, 1);
        Layer::thawPresentationTime();
        auto kept = canvas.makeImage();
        EXPECT_TRUE(kept && whole && kept->pixels() == whole->pixels());
        EXPECT_EQ(colourOf(kept), expectedColour(player->currentTime(), frames));
        return drewBeneath;
    };
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(frame("filling its layer")) << "hidden beneath the picture";
    layer->setFrame({0, 0, 80, 60});
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(frame("fitted inside a wider layer")) << "beside the picture";
    layer->setPlayer(nullptr);
    const int drawings = under->drawings;
    std::vector<Rect> rects{layer->frame()};
    Renderer::redraw(*root, canvas, rects);
    EXPECT_GT(under->drawings, drawings) << "nothing covers it";
    EXPECT_TRUE(canvas.makeImage()->pixels() == Renderer::render(*root, 1)->pixels());
}

// A view that runs a step of the test once, the first time it is drawn.
class DrawHookView : public View {
public:
    using View::View;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& context, const Rect&) override {
        context.setFillColor(Color::blueColor());
        context.fillRect(bounds());
        auto step = std::move(onDraw);
        onDraw = nullptr;
        if (step) step();
    }
    std::function<void()> onDraw;
};

TEST_F(PlayerDecodeTest, AWindowFrameDrawsThePictureThatCoveredItsRedraw) {
    // A window's redraw first finds what covers what (a playing picture
    // hides what lies beneath it), then walks each redrawn part. Should the
    // picture go missing in between (the decoder drops and adds pictures on
    // its own thread; here the item is let go while a part beside the
    // picture is drawn), the walk still draws the picture the frame found:
    // else what it skipped beneath stays as the frame before left it.
    const int frames = 30;
    auto player = stripedPlayer(frames);
    ASSERT_TRUE(player);
    Scene<DrawHookView> scene(player);
    auto &root = scene.root, &stage = scene.stage;
    auto& layer = scene.layer;
    auto& under = scene.under;
    auto& canvas = scene.canvas;
    player->play();
    time.advance(1.0 / kFps);
    ASSERT_TRUE(waitForReadyPicture(*player));
    under->onDraw = [&] { player->replaceCurrentItemWithPlayerItem(nullptr); };
    Layer::freezePresentationTime(RunLoop::main().now());
    EXPECT_TRUE(layer->hasNewContent());
    std::vector<Rect> rects{{0, 0, 5, 60}, stage->layer()->toSuperlayer().apply(layer->frame())};
    Renderer::redraw(*root, canvas, rects);
    auto whole = Renderer::render(*root, 1);
    Layer::thawPresentationTime();
    ASSERT_FALSE(under->onDraw) << "the part beside the picture was not drawn";
    auto kept = canvas.makeImage();
    ASSERT_TRUE(kept && whole);
    EXPECT_TRUE(kept->pixels() == whole->pixels()) << "pixels beneath the picture were left stale";
}

TEST_F(PlayerDecodeTest, AWindowsPicturesAreOpaqueAndWithinAStepOrTwoOfTheExactOnes) {
    // Once a window's frame asks for a player's pictures, its item converts
    // them on the quicker path; a drawing outside a window keeps the exact
    // conversion. Either way every pixel is opaque, and the two agree to a
    // step or two of a colour component, and within a level on average, for
    // every picture (pictures full of gradients: sizes the quicker path
    // takes and one it leaves to the exact one, and a full-range clip). The
    // quicker path rounds otherwise than swscale's general one: it may
    // differ by a level in most pixels.
    struct Case {
        const char* source;
        const char* extra;
    };
    const Case cases[] = {{"testsrc2=s=96x96:r=10:d=1", ""},
                          {"testsrc2=s=160x64:r=10:d=1", ""},
                          {"testsrc2=s=70x46:r=10:d=1", ""},
                          {"testsrc2=s=64x64:r=10:d=1", " -color_range pc -pix_fmt yuvj420p"}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string clip = dir.path() + "/source" + std::to_string(index++) + ".mp4";
        ASSERT_TRUE(test::runFfmpeg(std::string("-f lavfi -i ") + c.source +
                                    " -c:v libx264 -preset ultrafast -pix_fmt yuv420p" + c.extra + " \"" + clip +
                                    "\""));
        auto exact = loaded(clip);
        auto shown = loaded(clip);
        ASSERT_EQ(shown->currentItem()->status(), PlayerItemStatus::ReadyToPlay);
        exact->play();
        shown->play();
        for (int picture = 0; picture < 10; ++picture) {
            const double now = RunLoop::main().now();
            (void)shown->readyPictureAtClock(now, true);
            auto a = exact->imageAtClock(now);
            auto b = shown->imageAtClock(now);
            ASSERT_TRUE(a && b);
            ASSERT_EQ(a->pixelWidth(), b->pixelWidth());
            ASSERT_EQ(a->pixelHeight(), b->pixelHeight());
            int largest = 0;
            double apart = 0;
            for (size_t i = 0; i < a->pixels().size(); ++i) {
                const uint32_t p = a->pixels()[i], q = b->pixels()[i];
                ASSERT_EQ(p >> 24, 0xffu) << "an exact picture's pixel " << i << " is not opaque";
                ASSERT_EQ(q >> 24, 0xffu) << "a window's picture's pixel " << i << " is not opaque";
                for (int shift = 0; shift < 24; shift += 8) {
                    const int d = std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff));
                    largest = std::max(largest, d);
                    apart += d;
                }
            }
            EXPECT_LE(largest, 3) << "picture " << picture;
            EXPECT_LE(apart / (3.0 * double(a->pixels().size())), 1.0) << "picture " << picture;
            time.advance(1.0 / kFps);
        }
    }
}

TEST_F(PlayerDecodeTest, AWindowGetsThePicturesAtTheSizeItShowsThemAndCopiesThem) {
    // Once a window's frame drew the clip at 64 pixels (32 points at scale
    // 2), the pictures decoded next are 64 pixels wide, keep their size in
    // points, show what the clip's own picture shows there, and the
    // window's drawing of one is its pixels unchanged. Outside a window
    // nothing changes the size. A clip of 96 pixels shrinks; one of 48
    // grows by four thirds, which has a scaler of its own; one of 64 stays;
    // one of 160 shrinks below half. All but the last come as rows the
    // window's frame writes straight (their image made only when asked
    // for); the last is scaled to an image by swscale's quick scaler, which
    // shrinking that far strays a little further from the bilinear picture.
    for (const int side : {96, 48, 64, 160}) {
        SCOPED_TRACE(side);
        // Red grows to the right, green downwards.
        const std::string clip = dir.path() + "/ramps" + std::to_string(side) + ".mp4";
        const std::string step = std::to_string(240.0 / side);
        ASSERT_TRUE(test::runFfmpeg("-f lavfi -i \"color=c=black:s=" + std::to_string(side) + "x" +
                                    std::to_string(side) + ":r=10:d=3,format=rgb24,geq=r='X*" + step + "':g='Y*" +
                                    step + "':b=128\" -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p \"" + clip +
                                    "\""));
        auto player = loaded(clip);
        ASSERT_EQ(player->currentItem()->status(), PlayerItemStatus::ReadyToPlay);
        auto view = View::make<View>(Rect(0, 0, 32, 32));
        auto layer = showIn(*view, player);
        player->play();
        auto windowFrame = [&] {
            GraphicsContext canvas(view->bounds().size, false, 2);
            Layer::freezePresentationTime(RunLoop::main().now());
            (void)player->readyPictureAtClock(RunLoop::main().now(), true);
            Renderer::drawView(*view, canvas);
            Layer::thawPresentationTime();
            return canvas.makeImage();
        };
        (void)windowFrame();
        // The pictures decoded ahead meanwhile are still of their own size.
        time.advance(5.0 / kFps);
        ASSERT_TRUE(waitForReadyPicture(*player));
        EXPECT_EQ(player->windowPictureAtClock(RunLoop::main().now()) != nullptr, side != 160);
        auto picture = player->imageAtClock(RunLoop::main().now());
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->pixelWidth(), 64);
        EXPECT_EQ(picture->pixelHeight(), 64);
        EXPECT_EQ(picture->size(), (Size{double(side), double(side)}));
        auto shown = windowFrame();
        ASSERT_TRUE(shown && shown->pixelWidth() == 64 && shown->pixelHeight() == 64);
        EXPECT_TRUE(shown->pixels() == picture->pixels()) << "the window's drawing is the picture's pixels";

        // Another player of the clip, never in a window: pictures of its own
        // size, which the scaled one shows smaller or larger.
        auto plain = loaded(clip);
        plain->play();
        time.advance(5.0 / kFps);
        auto own = plain->imageAtClock(RunLoop::main().now());
        ASSERT_TRUE(own);
        EXPECT_EQ(own->pixelWidth(), side);
        const double ratio = double(side) / 64;
        int largest = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const Color got = picture->pixelAt(x, y);
                // The clip's own picture at the same place, between its pixels.
                const double sx = std::clamp((x + 0.5) * ratio - 0.5, 0.0, side - 1.0);
                const double sy = std::clamp((y + 0.5) * ratio - 0.5, 0.0, side - 1.0);
                const int x0 = int(sx), y0 = int(sy), x1 = std::min(x0 + 1, side - 1), y1 = std::min(y0 + 1, side - 1);
                auto at = [&](double Color::*channel) {
                    auto c = [&](int px, int py) { return own->pixelAt(px, py).*channel; };
                    const double fx = sx - x0, fy = sy - y0;
                    return ((c(x0, y0) * (1 - fx) + c(x1, y0) * fx) * (1 - fy) +
                            (c(x0, y1) * (1 - fx) + c(x1, y1) * fx) * fy) *
                           255;
                };
                for (double Color::*channel : {&Color::red, &Color::green, &Color::blue})
                    largest = std::max(largest, int(std::lround(std::abs(got.*channel * 255 - at(channel)))));
            }
        EXPECT_LE(largest, side == 160 ? 16 : 12) << "the scaled picture shows another picture than the clip's";
    }
}

TEST_F(PlayerDecodeTest, SeeksWhileTheDecoderRunsLandOnTheirOwnPicture) {
    // Each round starts the decoder somewhere (without waiting), then seeks
    // elsewhere, back or forward, and asks for the picture at once.
    const int frames = 40;
    auto player = stripedPlayer(frames, 480);
    ASSERT_TRUE(player);
    std::mt19937 random(53);
    std::uniform_real_distribution<double> anywhere(0.0, frames / double(kFps) + 0.5);
    for (int round = 0; round < 40; ++round) {
        player->seekToTime(anywhere(random), 0, 0);
        (void)player->readyPictureAtClock(RunLoop::main().now());
        const double to = anywhere(random);
        player->seekToTime(to, 0, 0);
        const double t = player->currentTime();
        EXPECT_EQ(colourOf(player->currentImage()), expectedColour(t, frames)) << "round " << round << " at " << t;
    }
    // A seek with a tolerance lands on the start of the picture it asks for.
    player->seekToTime(1.27, 0.1, 0.1);
    EXPECT_NEAR(player->currentTime(), 1.2, 1e-6);
}

TEST_F(PlayerDecodeTest, AnItemOrAPlayerGoesSafelyWhileItsDecoderWorks) {
    const int frames = 30;
    const std::string first = makeStripedClip(dir.path(), "first.mp4", frames, 480);
    const std::string second = test::makeColourClip(dir.path(), "red.mp4", 1);  // a red second
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    for (int round = 0; round < 10; ++round) {
        // The item is replaced while its decoder runs ahead: the new item's
        // picture shows, and the old item (with its thread) is gone.
        auto player = loaded(first);
        player->seekToTime(0.1 * round, 0, 0);
        (void)player->readyPictureAtClock(RunLoop::main().now());
        std::weak_ptr<PlayerItem> old = player->currentItem();
        player->replaceCurrentItemWithPlayerItem(PlayerItem::make(second));
        RunLoop::main().drain();
        EXPECT_TRUE(old.expired()) << "round " << round;
        EXPECT_EQ(colourOf(player->currentImage()), 0) << "the red clip from its start";

        // The player goes in the middle of a decode, with a layer still bound.
        auto other = loaded(first);
        auto layer = PlayerLayer::playerLayerWithPlayer(other);
        other->play();
        time.advance(0.05 * round);
        (void)layer->hasNewContent();
        std::weak_ptr<PlayerItem> item = other->currentItem();
        other.reset();
        EXPECT_TRUE(item.expired()) << "round " << round;
        EXPECT_FALSE(layer->isReadyForDisplay());
        EXPECT_FALSE(layer->hasNewContent()) << "nothing drawn, nothing to draw";
    }
}

}  // namespace
}  // namespace qv
