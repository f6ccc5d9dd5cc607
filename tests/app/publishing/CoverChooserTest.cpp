// The cover chooser on a clip whose colour changes every second: where the
// thumbnails are grabbed, where drags and taps seek the paused player, what
// the confirmation hands back, and a page that goes while its thumbnails are
// still being made.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/capture/CommonCameraTool.h"
#include "app/core/FileUtil.h"
#include "app/data/PostModel.h"
#include "app/data/VideoModel.h"
#include "app/publishing/CoverChooserViewController.h"
#include "app/publishing/PostVideoView.h"
#include "app/publishing/PostVideoViewController.h"
#include "app/root/InstallScreenOpeners.h"
#include "platform/base/Sandbox.h"
#include "platform/media/AssetImageGenerator.h"
#include "platform/media/Player.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UiTestFixture.h"
#include "support/MediaFixtures.h"
#include "support/ScopedScreenOpeners.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// One colour a second, in this order.
struct Rgb {
    int r, g, b;
};
const Rgb kColours[] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},     {255, 255, 0},
                        {0, 255, 255}, {255, 0, 255}, {255, 255, 255}, {0, 0, 0}};
const char* const kColourNames[] = {"red", "lime", "blue", "yellow", "cyan", "magenta", "white", "black"};
constexpr double kDuration = 8;

// 640x640 (larger than a cover may be), every frame a key frame, so a grab
// at a whole second shows that second's colour.
std::string makeSecondsClip(const std::string& path) {
    std::string graph;
    for (int i = 0; i < 8; ++i)
        graph += std::string("color=c=") + kColourNames[i] + ":s=640x640:r=10:d=1[c" + std::to_string(i) + "];";
    for (int i = 0; i < 8; ++i) graph += "[c" + std::to_string(i) + "]";
    graph += "concat=n=8:v=1:a=0";
    if (!test::runFfmpeg("-f lavfi -i '" + graph + "' -c:v libx264 -preset ultrafast -g 1 -pix_fmt yuv420p -y '" +
                         path + "'"))
        return {};
    return path;
}

// Which second's colour the picture's centre shows (-1: none).
int colourIndex(const std::shared_ptr<const Image>& image) {
    if (!image) return -1;
    const Color c = image->pixelAt(image->pixelWidth() / 2, image->pixelHeight() / 2);
    for (int i = 0; i < 8; ++i) {
        if (std::abs(c.red * 255 - kColours[i].r) < 40 && std::abs(c.green * 255 - kColours[i].g) < 40 &&
            std::abs(c.blue * 255 - kColours[i].b) < 40)
            return i;
    }
    return -1;
}

class Receiver : public ViewController, public CoverChooserDelegate {
public:
    void CoverBeenChosed(const std::shared_ptr<Image>& image) override {
        images.push_back(image);
        auto navigation = navigationController();
        chooserShownWhenCalled = navigation && navigation->viewControllers().back().get() != this;
    }
    std::vector<std::shared_ptr<Image>> images;
    bool chooserShownWhenCalled = false;
};

class CoverChooserTest : public UiTestFixture {
protected:
    static void SetUpTestSuite() {
        scratch = new test::ScratchDir();
        clip = new std::string(makeSecondsClip(scratch->path() + "/seconds.mp4"));
    }
    static void TearDownTestSuite() {
        delete clip;
        delete scratch;
    }
    void SetUp() override {
        UiTestFixture::SetUp();
        ASSERT_FALSE(clip->empty());
        receiver = std::make_shared<Receiver>();
        navigation = std::make_shared<NavigationController>(receiver);
        window->setRootViewController(navigation);
        advance(0.5);
    }
    void TearDown() override {
        chooser.reset();
        window->setRootViewController(nullptr);
        navigation.reset();
        receiver.reset();
        RunLoop::main().drain();
        UiTestFixture::TearDown();
    }
    void open(const std::string& url) {
        chooser = std::make_shared<CoverChooserViewController>();
        chooser->setAssetUrl(url);
        chooser->setDelegate(std::static_pointer_cast<CoverChooserDelegate>(receiver));
        navigation->pushViewController(chooser, false);
        advance(0.5);
        window->layoutIfNeeded();
    }
    // Real decoding: the loop runs until the thumbnails are in and the item
    // is ready.
    void openAndLoad() {
        open(*clip);
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] {
                return chooser->thumbnailsDelivered() == 8 &&
                       chooser->videoPlayer()->currentItem()->status() == PlayerItemStatus::ReadyToPlay;
            },
            30));
    }
    double now() const { return chooser->videoPlayer()->currentTime(); }
    std::shared_ptr<ImageView> thumbnail(int i) const {
        return std::dynamic_pointer_cast<ImageView>(chooser->sliderBg()->subviews().at(static_cast<size_t>(i)));
    }
    Point windowPoint(const View& view, Point local) const { return view.convertPointTo(local, nullptr); }

    static test::ScratchDir* scratch;
    static std::string* clip;
    std::shared_ptr<Receiver> receiver;
    std::shared_ptr<NavigationController> navigation;
    std::shared_ptr<CoverChooserViewController> chooser;
};
test::ScratchDir* CoverChooserTest::scratch = nullptr;
std::string* CoverChooserTest::clip = nullptr;

// Guards against thumbnails grabbed at the wrong times, out of order, or
// larger than a cover may be, and a preview without the first picture.
TEST_F(CoverChooserTest, EightThumbnailsAtEighthsOfTheClip) {
    openAndLoad();
    EXPECT_DOUBLE_EQ(chooser->durationSeconds(), kDuration);
    ASSERT_EQ(chooser->sliderBg()->subviews().size(), 8u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(chooser->thumbnailTimes()[static_cast<size_t>(i)], i * kDuration / 8);
        auto cell = thumbnail(i);
        EXPECT_EQ(cell->frame(), Rect(i * 40.0, 0, 40, 40));
        ASSERT_TRUE(cell->image());
        EXPECT_EQ(colourIndex(cell->image()), i);
        EXPECT_LE(cell->image()->pixelWidth(), 480);
        EXPECT_LE(cell->image()->pixelHeight(), 480);
    }
    EXPECT_EQ(chooser->coverPreview()->image(), thumbnail(0)->image());
    EXPECT_EQ(chooser->sliderView()->image(), thumbnail(0)->image());
    EXPECT_EQ(chooser->coverPreview()->frame(), Rect(0, 44, 320, 320));
    EXPECT_EQ(chooser->sliderViewFrame()->frame(), Rect(0, 320 + 82 - 5, 50, 50));
    EXPECT_EQ(chooser->videoPlayer()->rate(), 0) << "the page plays nothing";
}

// Guards against drags past the ends, seeking beyond the clip, and a tap
// seeking by the drag's formula instead of the thumbnail's time.
TEST_F(CoverChooserTest, DragsAndTapsSeekThePausedPlayer) {
    openAndLoad();
    const double m = 320 - 50;  // 7W/8 - 10
    const Point grip = windowPoint(*chooser->sliderView(), {23, 23});

    host->drag(grip, {grip.x + 400, grip.y}, 0.3, 2);
    advance(0.1);
    EXPECT_DOUBLE_EQ(chooser->sliderPosition(), m);
    EXPECT_NEAR(now(), kDuration, 1.0 / 600);
    EXPECT_DOUBLE_EQ(chooser->preRequestTime(), kDuration);

    const Point back = windowPoint(*chooser->sliderView(), {23, 23});
    host->drag(back, {back.x - 400, back.y}, 0.3, 2);
    advance(0.1);
    EXPECT_DOUBLE_EQ(chooser->sliderPosition(), 0);
    EXPECT_NEAR(now(), 0, 1.0 / 600);

    // The last thumbnail: its own time, the frame where a far drag stops.
    host->tap(windowPoint(*chooser->tapArea(), {7.5 * 40, 20}));
    advance(0.5);
    EXPECT_NEAR(now(), 7 * kDuration / 8, 1.0 / 600);
    EXPECT_DOUBLE_EQ(chooser->sliderPosition(), m);
    EXPECT_DOUBLE_EQ(chooser->sliderViewFrame()->frame().minX(), m);
    EXPECT_DOUBLE_EQ(chooser->preRequestTime(), 0) << "a tap leaves the drag's last time";

    host->tap(windowPoint(*chooser->tapArea(), {2.2 * 40, 20}));
    advance(0.5);
    EXPECT_NEAR(now(), 2 * kDuration / 8, 1.0 / 600);
    EXPECT_DOUBLE_EQ(chooser->sliderPosition(), 80);
}

// Guards against seeks for moves of 0.1 s or less, and none for the next
// move that goes further from the last sought time.
TEST_F(CoverChooserTest, SmallMovesMoveTheFrameWithoutSeeking) {
    openAndLoad();
    const double m = 270;
    const double dx = 3;  // 8 s x 3 / 270 = 0.089 s
    chooser->updateCoverPreview(dx);
    advance(0.1);
    EXPECT_DOUBLE_EQ(chooser->sliderPosition(), dx);
    EXPECT_NEAR(now(), 0, 1e-9);
    EXPECT_DOUBLE_EQ(chooser->preRequestTime(), 0);
    chooser->updateCoverPreview(dx);
    advance(0.1);
    EXPECT_NEAR(now(), kDuration * 2 * dx / m, 1.0 / 600);
    EXPECT_DOUBLE_EQ(chooser->preRequestTime(), kDuration * 2 * dx / m);
}

// Guards against a confirmation that hands another frame than the one
// shown, a frame over 480 pixels, a call after the page has gone, and a
// back button that reports.
TEST_F(CoverChooserTest, ConfirmHandsTheShownFrameOnce) {
    struct Case {
        const char* name;
        std::optional<int> tapThumbnail;
        int colour;
    };
    for (const Case& c : {Case{"no move", std::nullopt, 0}, Case{"thumbnail 5", 5, 5}}) {
        SCOPED_TRACE(c.name);
        receiver->images.clear();
        openAndLoad();
        if (c.tapThumbnail) {
            host->tap(windowPoint(*chooser->tapArea(), {(*c.tapThumbnail + 0.5) * 40, 20}));
            advance(0.5);
        }
        ASSERT_TRUE(host->tap(*chooser->confirmButton()));
        advance(0.5);
        ASSERT_EQ(receiver->images.size(), 1u);
        ASSERT_TRUE(receiver->images[0]);
        EXPECT_TRUE(receiver->chooserShownWhenCalled) << "told before the page closes";
        EXPECT_EQ(colourIndex(receiver->images[0]), c.colour);
        EXPECT_EQ(receiver->images[0]->pixelWidth(), 480);
        EXPECT_EQ(receiver->images[0]->pixelHeight(), 480);
        EXPECT_EQ(navigation->topViewController(), receiver);
    }
    receiver->images.clear();
    openAndLoad();
    ASSERT_TRUE(host->tap(*chooser->backButton()));
    advance(0.5);
    EXPECT_TRUE(receiver->images.empty());
    EXPECT_EQ(navigation->topViewController(), receiver);
}

// Guards against a crash or a frame handed out without a clip: the layout
// stands, the frame moves, and the delegate gets nil.
TEST_F(CoverChooserTest, WithoutAClipTheFrameMovesAndNilIsHanded) {
    for (const std::string& url : {std::string(), scratch->path() + "/missing.mp4"}) {
        SCOPED_TRACE(url);
        receiver->images.clear();
        open(url);
        EXPECT_DOUBLE_EQ(chooser->durationSeconds(), 0);
        chooser->updateCoverPreview(100);
        EXPECT_DOUBLE_EQ(chooser->sliderPosition(), 100);
        host->tap(windowPoint(*chooser->tapArea(), {6.5 * 40, 20}));
        advance(0.5);
        EXPECT_DOUBLE_EQ(chooser->sliderPosition(), 240);
        ASSERT_TRUE(host->tap(*chooser->confirmButton()));
        advance(0.5);
        ASSERT_EQ(receiver->images.size(), 1u);
        EXPECT_FALSE(receiver->images[0]);
    }
}

// Guards against the thumbnail worker touching, or keeping, a page that has
// gone: the page dies at once, the worker stops and lets its grabber go.
TEST_F(CoverChooserTest, PageGoneWhileThumbnailsAreMade) {
    open(*clip);
    std::weak_ptr<CoverChooserViewController> weakPage = chooser;
    std::weak_ptr<AssetImageGenerator> weakGenerator = chooser->imageGenerator();
    navigation->popViewController(false);
    chooser.reset();
    RunLoop::main().drain();
    EXPECT_TRUE(weakPage.expired()) << "the worker does not keep the page";
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return weakGenerator.expired(); }, 30)) << "the worker stopped";
}

// Guards against a destroyed opener being called: the delegate is weak.
TEST_F(CoverChooserTest, GoneDelegateIsToldNothing) {
    open(*clip);
    auto other = std::make_shared<Receiver>();
    std::weak_ptr<Receiver> weak = other;
    chooser->setDelegate(std::static_pointer_cast<CoverChooserDelegate>(other));
    other.reset();
    ASSERT_TRUE(weak.expired());
    ASSERT_TRUE(host->tap(*chooser->confirmButton()));
    advance(0.5);
    EXPECT_EQ(navigation->topViewController(), receiver) << "the page still closes";
    EXPECT_TRUE(receiver->images.empty());
}

// Guards against the post screen not opening the chooser from its cover, or
// not saving the chosen frame as the cover JPEG at the post's cover path.
TEST_F(CoverChooserTest, PostScreenSavesTheChosenFrameAsItsCover) {
    // The post names its rendered file by the rule the root installs.
    test::ScopedScreenOpeners keep;
    installScreenOpeners();
    Sandbox::useTemporaryRoot();
    const std::string folder = FileUtil::getRecordMoviePath() + "/1420000000000";
    fs::create_directories(folder);
    const std::string video = folder + "/1420000000000.mp4";
    fs::copy_file(*clip, video);
    auto post = std::make_shared<PostModel>();
    post->videoModel->recordTime = 1420000000000;
    post->localVideoPath = video;
    post->videoPathFolder = folder;
    post->localImagePath = CommonCameraTool::getThumbPathWithPath(video).value_or("");
    ASSERT_TRUE(CommonCameraTool::createAndSaveThumbImageWithPath(video));

    auto screen = std::make_shared<PostVideoViewController>();
    screen->setPostModel(post);
    navigation->pushViewController(screen, false);
    advance(0.5);
    window->layoutIfNeeded();
    ASSERT_TRUE(host->tap(*screen->postVideoView()->imageViewChange()));
    advance(0.5);
    chooser = std::dynamic_pointer_cast<CoverChooserViewController>(navigation->topViewController());
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->assetUrl(), post->videoFilterUrl());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return chooser->thumbnailsDelivered() == 8; }, 30));
    host->tap(windowPoint(*chooser->tapArea(), {6.5 * 40, 20}));
    advance(0.5);
    ASSERT_TRUE(host->tap(*chooser->confirmButton()));
    advance(0.5);
    EXPECT_EQ(navigation->topViewController(), screen);

    auto cover = Image::fromFile(post->localImagePath);
    ASSERT_TRUE(cover);
    EXPECT_EQ(colourIndex(cover), 6);
    EXPECT_LE(cover->pixelWidth(), 480);
    EXPECT_EQ(colourIndex(screen->postVideoView()->imageViewChange()->image()), 6) << "the form shows it";
    chooser.reset();
    navigation->popViewController(false);
    screen.reset();
    advance(0.5);
}

}  // namespace
}  // namespace qv
