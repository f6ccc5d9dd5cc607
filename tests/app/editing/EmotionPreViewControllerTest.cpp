// The photos-to-video preview on the shared engine: the screen's layout and
// theme row, the real render of photos of known colours into a new record
// folder (probed with ffprobe and frame by frame), the editor's post with
// and without an activity, a second confirm after coming back, a render
// that fails, a confirm without a record folder, and the engine's
// delegates around the screen's life.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/capture/QVRecorderViewController.h"
#include "app/core/FileUtil.h"
#include "app/data/ActivityModel.h"
#include "app/data/AddLabelModel.h"
#include "app/data/PostModel.h"
#include "app/data/VideoModel.h"
#include "app/editing/EmotionPreViewController.h"
#include "app/editing/VideoProcessViewController.h"
#include "app/engine/LEAnimeEngine.h"
#include "app/engine/LEGLView.h"
#include "platform/base/Bundle.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/UiTestFixture.h"
#include "support/GeneratedMedia.h"
#include "support/MediaFixtures.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

using Rgb = test::MeanColour;

// The photos, in the order picked.
const std::vector<std::pair<std::string, Rgb>> kPhotos = {
    {"red", {1, 0, 0}}, {"lime", {0, 1, 0}}, {"blue", {0, 0, 1}}, {"yellow", {1, 1, 0}}, {"magenta", {1, 0, 1}},
};

class EmotionPreviewTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        Sandbox::useTemporaryRoot();
        // The screen is handed decoded photos; reading them from files is the
        // pickers' part, so they are made in memory.
        for (const auto& [colour, rgb] : kPhotos) {
            const uint32_t argb = 0xFF000000u | static_cast<uint32_t>(std::lround(rgb.r * 255)) << 16 |
                                  static_cast<uint32_t>(std::lround(rgb.g * 255)) << 8 |
                                  static_cast<uint32_t>(std::lround(rgb.b * 255));
            photos.push_back(Image::fromPixels(640, 640, std::vector<uint32_t>(640u * 640u, argb)));
            ASSERT_TRUE(photos.back()) << colour;
        }
    }
    void TearDown() override {
        LEAnimeEngine::sharedInstance().engineCancel();
        RunLoop::main().drain();
        screen.reset();
        nav.reset();
        window->setRootViewController(nullptr);
        RunLoop::main().drain();
        LEAnimeEngine::sharedInstance().engineStop();
        UiTestFixture::TearDown();
    }
    // The preview pushed over a root screen, as the pickers push it.
    void open(std::shared_ptr<ActivityModel> activity = nullptr) {
        screen = std::make_shared<EmotionPreViewController>();
        screen->selectedImageArray = photos;
        screen->activityModel = std::move(activity);
        nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
        window->setRootViewController(nav);
        advance(0.1);
        nav->pushViewController(screen, false);
        advance(0.1);
    }
    bool waitUntil(const std::function<bool()>& cond, double seconds = 300) {
        return RunLoop::main().runUntil(cond, seconds);
    }
    // Taps the next button and waits for the editor, noting the overlay's
    // furthest progress on the way.
    std::shared_ptr<VideoProcessViewController> confirmAndWait() {
        EXPECT_TRUE(host->tap(*screen->nextButton()));
        EXPECT_TRUE(ProgressHUD::isVisible());
        EXPECT_EQ(screen->HUD(), ProgressHUD::current());
        furthestProgress = 0;
        EXPECT_TRUE(waitUntil([&] {
            if (auto hud = screen->HUD()) furthestProgress = std::max(furthestProgress, hud->progress());
            return screen->editor() != nullptr;
        }));
        advance(0.5);
        return screen->editor();
    }
    std::string snapshotDir() const {
        auto dir = fs::path(qv::test::buildDir()) / "snapshots";
        fs::create_directories(dir);
        return dir.string();
    }
    // The colours at the middle of the frames at `seconds`, 0..1.
    std::vector<Rgb> centresAt(const std::string& clip, const std::vector<double>& seconds) {
        return test::meanColoursAt(scratch.path(), clip, seconds, 220, 220, 40);
    }
    // The index of the photo whose colour is nearest.
    static int nearestPhoto(const Rgb& c) {
        int best = -1;
        double bestDistance = 1e9;
        for (size_t i = 0; i < kPhotos.size(); ++i) {
            const Rgb& p = kPhotos[i].second;
            const double d = (p.r - c.r) * (p.r - c.r) + (p.g - c.g) * (p.g - c.g) + (p.b - c.b) * (p.b - c.b);
            if (d < bestDistance) bestDistance = d, best = static_cast<int>(i);
        }
        return bestDistance < 0.25 ? best : -1;
    }

    test::ScratchDir scratch;
    float furthestProgress = 0;
    std::vector<std::shared_ptr<Image>> photos;
    std::shared_ptr<EmotionPreViewController> screen;
    std::shared_ptr<NavigationController> nav;
};

// Guards against a preview that lays the square out wrongly, lists other
// themes than the photo albums, fails to read the first theme, or leaves
// the engine's timeline at another length than 10 s.
TEST_F(EmotionPreviewTest, ShowsThePhotosUnderTheFirstAlbumTheme) {
    open();
    LEAnimeEngine& engine = LEAnimeEngine::sharedInstance();
    EXPECT_TRUE(StatusBar::isHidden());
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_EQ(screen->mainView()->frame(), Rect(0, 45, 320, 320));
    EXPECT_EQ(screen->bottomView()->frame(), Rect(0, 365, 320, 568 - 365));
    EXPECT_EQ(screen->previewTitleLab()->text(), Bundle::main().localizedString("EmotionAlbum"));
    ASSERT_GE(screen->albumEffectArray().size(), 5u);
    EXPECT_EQ(screen->albumEffectArray()[0].value("name", ""), "生活故事");
    EXPECT_EQ(screen->emotionScroller()->resourceType(), 201);
    EXPECT_EQ(screen->emotionScroller()->items().size(), screen->albumEffectArray().size());
    EXPECT_EQ(screen->albumIndex(), 0);
    EXPECT_TRUE(engine.running());
    EXPECT_TRUE(engine.repeats());
    EXPECT_TRUE(engine.hasThemeScene(0)) << engine.lastParseError();
    ASSERT_EQ(engine.groups().size(), 1u);
    EXPECT_EQ(engine.groups()[0].type, "image");
    EXPECT_EQ(engine.groups()[0].array.size(), photos.size());
    EXPECT_DOUBLE_EQ(engine.timeSum().seconds(), 10.0);
    EXPECT_EQ(engine.preview()->superview(), screen->mainView());
    // The theme's music joins once decoded on its queue.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return engine.audioTrack() != nullptr; }, 30)) << "the theme's music";

    advance(1.0);
    std::string error;
    EXPECT_TRUE(Renderer::writePng(*window, snapshotDir() + "/photo_movie_preview.png", &error)) << error;

    // Another theme from the row: applied, remembered.
    ASSERT_TRUE(host->tap(*screen->emotionScroller()->itemAt(2)));
    EXPECT_EQ(screen->albumIndex(), 2);
    EXPECT_TRUE(engine.running());
    EXPECT_TRUE(engine.hasThemeScene(0)) << engine.lastParseError();
}

// The photo road's end: a 10-second 480x480 H.264 and AAC clip at 30 fps in
// a new record folder whose frames show the photos in the order picked; the
// editor gets a post of 10.0 s with the activity's label. Coming back shows
// the last theme, and a second confirm renders into a second new folder.
TEST_F(EmotionPreviewTest, ConfirmRendersIntoANewRecordFolderAndOpensTheEditor) {
    auto activity = std::make_shared<ActivityModel>();
    activity->activityId = 77;
    activity->activityName = "夏日相册";
    open(activity);
    auto editor = confirmAndWait();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_GT(furthestProgress, 0.5f) << "the bar follows the render";
    EXPECT_LE(furthestProgress, 1.0f);
    EXPECT_EQ(nav->topViewController(), editor);

    const std::string clip = screen->outputPath();
    const fs::path folder = fs::path(clip).parent_path();
    EXPECT_EQ(folder.parent_path().string(), FileUtil::getRecordMoviePath());
    EXPECT_EQ(fs::path(clip).filename().string(), folder.filename().string() + ".mp4");
    EXPECT_EQ(editor->videoPath, clip);

    const auto probed = test::probeFile(clip);
    ASSERT_TRUE(probed.ok) << clip;
    EXPECT_NEAR(probed.duration, 10.0, 0.1);
    const auto* video = probed.first("video");
    const auto* audio = probed.first("audio");
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->codecName, "h264");
    EXPECT_EQ(video->width, 480);
    EXPECT_EQ(video->height, 480);
    EXPECT_EQ(audio->codecName, "aac");
    EXPECT_EQ(test::videoPacketSizes(clip).size(), 300u) << "30 frames a second for 10 s";

    // Each photo holds the middle of the picture in its own slot of the 10 s.
    const double slot = 10.0 / static_cast<double>(kPhotos.size());
    std::vector<double> middles;
    for (size_t i = 0; i < kPhotos.size(); ++i) middles.push_back(slot * (static_cast<double>(i) + 0.5));
    const std::vector<Rgb> centres = centresAt(clip, middles);
    for (size_t i = 0; i < kPhotos.size(); ++i) {
        const Rgb& c = centres[i];
        EXPECT_EQ(nearestPhoto(c), static_cast<int>(i)) << kPhotos[i].first << " " << c.r << "," << c.g << "," << c.b;
    }

    ASSERT_TRUE(editor->postModel && editor->postModel->videoModel);
    EXPECT_DOUBLE_EQ(editor->postModel->videoModel->videoLength, 10.0);
    auto label = editor->postModel->videoModel->labelModel;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->labelId, 77);
    EXPECT_EQ(label->labelName, "夏日相册");
    EXPECT_EQ(label->type, 2);

    // Back from the editor: the photos again; another theme, and a second
    // confirm goes into a folder of its own.
    editor->backClick();
    advance(1);
    RunLoop::main().drain();
    editor.reset();
    EXPECT_EQ(nav->topViewController(), screen);
    LEAnimeEngine& engine = LEAnimeEngine::sharedInstance();
    ASSERT_EQ(engine.groups().size(), 1u);
    EXPECT_EQ(engine.groups()[0].type, "image");
    EXPECT_TRUE(engine.running());
    ASSERT_TRUE(host->tap(*screen->emotionScroller()->itemAt(1)));
    EXPECT_EQ(screen->albumIndex(), 1);
    auto second = confirmAndWait();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(screen->outputPath(), clip);
    EXPECT_NE(fs::path(screen->outputPath()).parent_path(), folder);
    EXPECT_TRUE(fs::is_regular_file(clip)) << "the first clip stays";
    EXPECT_TRUE(fs::is_regular_file(screen->outputPath()));
    // Coming back again keeps the theme last chosen.
    second->backClick();
    advance(1);
    RunLoop::main().drain();
    second.reset();
    EXPECT_EQ(screen->albumIndex(), 1);
    EXPECT_EQ(screen->emotionScroller()->selectedIndex(), 1);
    EXPECT_TRUE(engine.running());
    EXPECT_TRUE(engine.hasThemeScene(0));
}

// Guards against a label set on a clip that no activity asked for, and
// against an engine registration that outlives the screen or that the
// screen takes away from the editor pushed over it.
TEST_F(EmotionPreviewTest, NoActivityNoLabelAndTheEngineLetsGoOfTheScreen) {
    open();
    LEAnimeEngine& engine = LEAnimeEngine::sharedInstance();
    EXPECT_EQ(engine.runtimeDelegate().lock().get(), static_cast<RuntimeDelegate*>(screen.get()));
    EXPECT_EQ(engine.progressDelegate().lock().get(), static_cast<ProgressDelegate*>(screen.get()));
    auto editor = confirmAndWait();
    ASSERT_NE(editor, nullptr);
    auto label = editor->postModel->videoModel->labelModel;
    EXPECT_TRUE(!label || (label->type == 0 && label->labelId == 0 && label->labelName.empty()));
    // The editor registered itself; the preview beneath did not undo that.
    EXPECT_EQ(engine.runtimeDelegate().lock().get(), static_cast<RuntimeDelegate*>(editor.get()));
    editor->backClick();
    advance(1);
    RunLoop::main().drain();
    editor.reset();
    EXPECT_EQ(engine.runtimeDelegate().lock().get(), static_cast<RuntimeDelegate*>(screen.get()));

    // Back: the screen is still alive here, but no longer the engine's.
    ASSERT_TRUE(host->tap(*screen->backButton()));
    advance(1);
    EXPECT_NE(nav->topViewController(), screen);
    EXPECT_FALSE(engine.running());
    EXPECT_EQ(engine.runtimeDelegate().lock(), nullptr);
    EXPECT_EQ(engine.progressDelegate().lock(), nullptr);
}

// A render that fails (the writer finds a folder where the file should be)
// hides the overlay and shows the alert; its button leaves as back does.
// The shared queue is kept busy by another engine's render first, so the
// blocking folder is in place before this render starts.
TEST_F(EmotionPreviewTest, FailedRenderShowsTheAlertAndItsButtonLeaves) {
    open();
    auto other = LEAnimeEngine::create();
    other->addImageGroup({photos[0]}, 0);
    other->engineConvert(scratch.path() + "/other.mp4");
    ASSERT_TRUE(host->tap(*screen->nextButton()));
    const std::string clip = screen->outputPath();
    ASSERT_FALSE(clip.empty());
    fs::create_directories(clip + "/blocked");
    ASSERT_TRUE(waitUntil([&] { return !host->findViewsByText(EmotionPreViewController::kRenderFailedText).empty(); }));
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_EQ(screen->editor(), nullptr);
    EXPECT_FALSE(fs::exists(fs::path(clip).parent_path())) << "the failed render's folder is removed";
    std::shared_ptr<AlertView> alert;
    for (const auto& v : host->findViewsOfClassName("AlertView")) alert = std::dynamic_pointer_cast<AlertView>(v);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->tag(), EmotionPreViewController::kRenderFailedAlertTag);
    EXPECT_EQ(alert->title(), "");
    ASSERT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "确定");
    auto ok = host->findViewsByText("确定");
    ASSERT_FALSE(ok.empty());
    ASSERT_TRUE(host->tap(*ok.back()));
    advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_FALSE(LEAnimeEngine::sharedInstance().running());
    other->engineCancel();
}

// Without a record folder the confirm is refused with a message: no
// overlay, no render, and the preview goes on.
TEST_F(EmotionPreviewTest, ConfirmWithoutARecordFolderIsRefused) {
    const std::string movies = FileUtil::getRecordMoviePath();
    fs::remove_all(movies);
    fs::create_directories(fs::path(movies).parent_path());
    std::ofstream(movies) << "not a folder";
    open();
    ASSERT_TRUE(host->tap(*screen->nextButton()));
    EXPECT_EQ(host->shownToast(), std::optional<std::string>(QVRecorderViewController::kNoFolderText));
    EXPECT_TRUE(screen->outputPath().empty());
    EXPECT_FALSE(LEAnimeEngine::isExporting());
    EXPECT_TRUE(LEAnimeEngine::sharedInstance().running());
    EXPECT_EQ(nav->topViewController(), screen);
    fs::remove(movies);
}

}  // namespace
}  // namespace qv
