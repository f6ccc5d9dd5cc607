// The photo road from the album chooser to the editor, in process: photos
// of known colours (one turned by its EXIF tag), five picked in the grid,
// one cut to a square in the preview, the confirm rendered into a 10-second
// 480x480 clip whose frames show the photos and the crop, and the post's
// activity label whichever of the three screens confirms.
#include <gtest/gtest.h>

#include "app/data/ActivityModel.h"
#include "app/data/AddLabelModel.h"
#include "app/data/PostModel.h"
#include "app/data/VideoModel.h"
#include "app/editing/EmotionPreViewController.h"
#include "app/editing/PersonalChosePhotoViewController.h"
#include "app/editing/PhotoCropperView.h"
#include "app/editing/PhotoPickerFixture.h"
#include "app/editing/PreviewImageViewController.h"
#include "app/editing/VideoProcessViewController.h"
#include "app/engine/LEAnimeEngine.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScrollView.h"
#include "support/GeneratedMedia.h"
#include "support/MediaFixtures.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

using namespace test;

using Rgb = test::MeanColour;

// The slots of the clip in pick order: red, the square cut from the top of
// the turned photo (lime), blue, yellow, magenta.
const Rgb kSlots[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}};
// Colours that must not show: the turned photo's middle (cyan, what the
// uncut photo shows in the middle) and the unpicked photo (white).
const Rgb kOthers[] = {{0, 1, 1}, {1, 1, 1}};

class PhotoRoadTest : public PhotoPickerFixture {
protected:
    void SetUp() override {
        PhotoPickerFixture::SetUp();
        addPhoto("Camera Roll", "a-red.png", *solidImage(640, 640, kRed));
        // Upright it is 640x1920: lime, cyan and white thirds from the top;
        // stored turned a quarter to the left, with the tag that turns it back.
        std::vector<uint32_t> stored(1920u * 640u);
        for (int y = 0; y < 640; ++y)
            for (int x = 0; x < 1920; ++x)
                stored[static_cast<size_t>(y) * 1920 + x] = x < 640 ? kGreen : x < 1280 ? 0xFF00FFFF : kWhite;
        turned = addPhoto("Camera Roll", "b-turned.jpg", *Image::fromPixels(1920, 640, std::move(stored)));
        EXPECT_TRUE(addExifOrientation(turned, 6));
        addPhoto("Camera Roll", "c-blue.png", *solidImage(640, 640, kBlue));
        addPhoto("Camera Roll", "d-yellow.png", *solidImage(640, 640, kYellow));
        addPhoto("Camera Roll", "e-magenta.png", *solidImage(640, 640, 0xFFFF00FF));
        addPhoto("Camera Roll", "f-white.png", *solidImage(640, 640, kWhite));
        activity = std::make_shared<ActivityModel>();
        activity->activityId = 31;
        activity->activityName = "相册活动";
    }
    void TearDown() override {
        LEAnimeEngine::sharedInstance().engineCancel();
        RunLoop::main().drain();
        PhotoPickerFixture::TearDown();
        LEAnimeEngine::sharedInstance().engineStop();
    }
    std::shared_ptr<PersonalChosePhotoViewController> openGrid(const std::string& chooserSnapshot = "") {
        openChooser(1, activity);
        if (!chooserSnapshot.empty()) snapshot(chooserSnapshot);
        EXPECT_TRUE(host->tap(*chooser->covers().at(0)));
        advance(0.5);
        auto grid = std::dynamic_pointer_cast<PersonalChosePhotoViewController>(nav->topViewController());
        if (grid) waitForThumbnails(grid->viewArray());
        return grid;
    }
    void pickFirst(const PersonalChosePhotoViewController& grid, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            EXPECT_TRUE(host->tap(*grid.viewArray()[i]->selectedImageView()));
            advance(0.1);
        }
    }
    std::shared_ptr<EmotionPreViewController> photoMovie() {
        advance(0.5);
        return std::dynamic_pointer_cast<EmotionPreViewController>(nav->topViewController());
    }
    void snapshot(const std::string& name) {
        const auto dir = fs::path(qv::test::buildDir()) / "snapshots";
        fs::create_directories(dir);
        std::string error;
        EXPECT_TRUE(Renderer::writePng(*window, (dir / name).string(), &error)) << error;
    }
    std::vector<Rgb> centresAt(const std::string& clip, const std::vector<double>& seconds) {
        return test::meanColoursAt(scratch.path(), clip, seconds, 200, 200, 80);
    }
    static double distance(const Rgb& a, const Rgb& b) {
        return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
    }

    ScratchDir scratch;
    std::string turned;
    std::shared_ptr<ActivityModel> activity;
};

// Whichever screen confirms, the photos-to-video preview gets the picks in
// pick order and the activity the chooser was opened with.
TEST_F(PhotoRoadTest, EveryConfirmHandsOnThePicksAndTheActivity) {
    auto grid = openGrid();
    ASSERT_TRUE(grid);
    pickFirst(*grid, 4);

    // The grid's confirm.
    ASSERT_TRUE(host->tap(*grid->sureBtn()));
    auto movie = photoMovie();
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->activityModel, activity);
    ASSERT_EQ(movie->selectedImageArray.size(), 4u);
    EXPECT_EQ(movie->selectedImageArray[0]->pixelAt(5, 5), Color::rgb255(255, 0, 0));
    EXPECT_EQ(movie->selectedImageArray[2]->pixelAt(5, 5), Color::rgb255(0, 0, 255));
    EXPECT_LT(movie->selectedImageArray[1]->pixelWidth(), movie->selectedImageArray[1]->pixelHeight())
        << "the turned photo comes upright";
    nav->popViewController(false);
    advance(0.5);

    // The preview's confirm, opened from the grid.
    ASSERT_TRUE(host->tap(*grid->previewBtn()));
    advance(0.5);
    auto preview = std::dynamic_pointer_cast<PreviewImageViewController>(nav->topViewController());
    ASSERT_TRUE(preview);
    ASSERT_TRUE(host->tap(*preview->sureBtn()));
    movie = photoMovie();
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->activityModel, activity);
    EXPECT_EQ(movie->selectedImageArray.size(), 4u);
    nav->popViewController(false);
    advance(0.5);
    nav->popViewController(false);
    nav->popViewController(false);
    advance(0.5);

    // The chooser's confirm, and its preview's.
    ASSERT_EQ(nav->topViewController(), chooser);
    ASSERT_TRUE(host->tap(*chooser->sureBtn()));
    movie = photoMovie();
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->activityModel, activity);
    EXPECT_EQ(movie->selectedImageArray.size(), 4u);
    nav->popViewController(false);
    advance(0.5);
    ASSERT_TRUE(host->tap(*chooser->previewBtn()));
    advance(0.5);
    preview = std::dynamic_pointer_cast<PreviewImageViewController>(nav->topViewController());
    ASSERT_TRUE(preview);
    ASSERT_TRUE(host->tap(*preview->sureBtn()));
    movie = photoMovie();
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->activityModel, activity);
}

// The whole road by taps: five picks, the turned photo cut to the square
// of its top, confirm and render; the clip shows each photo in its slot and
// the cut square for the turned one; the editor's post lasts 10 s and
// carries the activity's label.
TEST_F(PhotoRoadTest, PicksAndACropBecomeATenSecondClip) {
    auto grid = openGrid("photo_album_chooser.png");
    ASSERT_TRUE(grid);
    pickFirst(*grid, 5);
    EXPECT_EQ(grid->chosedNumLab()->attributedText()->string(), "(5/6)");
    snapshot("photo_grid_picks.png");

    ASSERT_TRUE(host->tap(*grid->previewBtn()));
    advance(0.5);
    auto preview = std::dynamic_pointer_cast<PreviewImageViewController>(nav->topViewController());
    ASSERT_TRUE(preview);
    ASSERT_TRUE(preview->isPreview);
    // To the second pick, the turned photo.
    host->drag(Point{280, 300}, Point{40, 300}, 0.2, 8);
    host->runUntilAtRest(5);
    advance(1);
    ASSERT_EQ(preview->imageIndex(), 1);
    ASSERT_TRUE(host->tap(*preview->startEditBtn()));
    ASSERT_TRUE(preview->cropperView());
    // The photo pulled down until its top meets the square's.
    for (int i = 0; i < 4; ++i) {
        host->drag(Point{160, 200}, Point{160, 480}, 0.3, 10);
        advance(0.5);
    }
    EXPECT_EQ(preview->cropperView()->imageFrame().y(), preview->cropperView()->cropFrame().y());
    snapshot("photo_preview_crop.png");
    ASSERT_TRUE(host->tap(*preview->finishEditBtn()));
    const auto& picks = SelectedImageModel::sharedSelectedImageModel().selectedArray();
    ASSERT_TRUE(picks[1]->cropedImage());
    EXPECT_EQ(picks[1]->cropedImage()->pixelWidth(), picks[1]->cropedImage()->pixelHeight());

    ASSERT_TRUE(host->tap(*preview->sureBtn()));
    auto movie = photoMovie();
    ASSERT_TRUE(movie);
    ASSERT_EQ(movie->selectedImageArray.size(), 5u);
    EXPECT_EQ(movie->selectedImageArray[1], picks[1]->cropedImage());
    ASSERT_TRUE(host->tap(*movie->nextButton()));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return movie->editor() != nullptr; }, 300));
    advance(0.5);
    auto editor = movie->editor();
    ASSERT_TRUE(editor);

    const std::string clip = movie->outputPath();
    const auto probed = probeFile(clip);
    ASSERT_TRUE(probed.ok) << clip;
    EXPECT_NEAR(probed.duration, 10.0, 0.1);
    const auto* video = probed.first("video");
    const auto* audio = probed.first("audio");
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->codecName, "h264");
    EXPECT_EQ(video->width, 480);
    EXPECT_EQ(video->height, 480);
    EXPECT_EQ(audio->codecName, "aac");
    EXPECT_EQ(videoPacketSizes(clip).size(), 300u);
    const std::vector<Rgb> centres = centresAt(clip, {1.0, 3.0, 5.0, 7.0, 9.0});
    for (size_t i = 0; i < 5; ++i) {
        const Rgb& c = centres[i];
        EXPECT_LT(distance(c, kSlots[i]), 0.1) << i << ": " << c.r << "," << c.g << "," << c.b;
        for (const Rgb& other : kOthers) EXPECT_GT(distance(c, other), 0.3) << i;
    }

    ASSERT_TRUE(editor->postModel && editor->postModel->videoModel);
    EXPECT_DOUBLE_EQ(editor->postModel->videoModel->videoLength, 10.0);
    auto label = editor->postModel->videoModel->labelModel;
    ASSERT_TRUE(label);
    EXPECT_EQ(label->labelId, 31);
    EXPECT_EQ(label->labelName, "相册活动");
    EXPECT_EQ(label->type, 2);
}

}  // namespace
}  // namespace qv
