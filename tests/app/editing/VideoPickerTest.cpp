// The library-video picker, its album list and the album video grid, over a
// photo library of folders: album order with the camera roll first, counts
// under the media type, closing, the grid's footer and captions, the
// duration rule as a table of real clips (with an unreadable file), the
// drawn cell, and the hand-back chain.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "app/editing/VideoAlbumDetailViewController.h"
#include "app/editing/VideoAlbumListViewController.h"
#include "app/editing/VideoPickerController.h"
#include "app/editing/VideoPlayerViewController.h"
#include "app/engine/LEAnimeEngine.h"
#include "platform/base/Bundle.h"
#include "platform/base/Sandbox.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScriptRunner.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/UiTestFixture.h"
#include "support/MediaFixtures.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A 32x32 clip of one colour, `seconds` long at 10 frames a second, no sound.
std::string makeClip(const std::string& dir, const std::string& name, double seconds,
                     const std::string& colour = "red") {
    fs::create_directories(dir);
    const std::string path = dir + "/" + name;
    if (!test::runFfmpeg("-f lavfi -i 'color=c=" + colour + ":s=32x32:r=10:d=" + std::to_string(seconds) +
                         "' -c:v libx264 -preset ultrafast -pix_fmt yuv420p -y '" + path + "'"))
        return {};
    return path;
}

class Recorder : public VideoPickerControllerDelegate {
public:
    void videoPickerControllerDidFinishPickingMediaWithInfo(VideoPickerController&,
                                                            const std::shared_ptr<LibraryAsset>& info) override {
        picked.push_back(info);
    }
    void videoPickerControllerDidCancel(VideoPickerController& picker) override {
        ++cancels;
        presentedWhenTold = picker.presentingViewController() != nullptr;
    }
    std::vector<std::shared_ptr<LibraryAsset>> picked;
    int cancels = 0;
    bool presentedWhenTold = false;
};

class VideoPickerTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        Sandbox::useTemporaryRoot();
        PhotoLibrary::setMediaRoot("");
        StatusBar::reset();
        roll = PhotoLibrary::savedPhotosPath();
        fs::create_directories(roll);
        root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        advance(0.1);
    }
    void TearDown() override {
        if (root->presentedViewController()) root->dismissViewController(false);
        RunLoop::main().drain();
        picker.reset();
        window->setRootViewController(nullptr);
        RunLoop::main().drain();
        LEAnimeEngine::sharedInstance().engineStop();
        StatusBar::reset();
        UiTestFixture::TearDown();
    }
    // Presents a picker of the media type and lets its list load.
    std::shared_ptr<VideoAlbumListViewController> present(
        int mediaType, std::shared_ptr<VideoPickerControllerDelegate> delegate = nullptr) {
        picker = std::make_shared<VideoPickerController>();
        picker->setMediaType(mediaType);
        if (delegate) picker->setImagePickerDelegate(delegate);
        root->presentViewController(picker, true);
        advance(0.5);
        // The library lists its albums on a thread of its own: until the
        // listing has ended (albums listed, or the empty library's word).
        auto list = picker->albumList();
        RunLoop::main().runUntil([&] { return list && (!list->assetsGroups().empty() || list->emptyLabel()); }, 20);
        return list;
    }
    std::vector<std::string> listedNames(const VideoAlbumListViewController& list) {
        std::vector<std::string> names;
        for (const auto& g : list.assetsGroups()) names.push_back(g->name());
        return names;
    }
    // Opens the album at the row through a tap and lets its assets load.
    std::shared_ptr<VideoAlbumDetailViewController> openAlbum(const std::string& name) {
        auto list = picker->albumList();
        list->tableView()->layoutIfNeeded();
        for (size_t i = 0; i < list->assetsGroups().size(); ++i) {
            if (list->assetsGroups()[i]->name() != name) continue;
            auto cell = list->tableView()->cellForRowAtIndexPath(IndexPath::forRow(static_cast<int>(i), 0));
            EXPECT_TRUE(cell && host->tap(*cell)) << name;
            advance(0.5);
            RunLoop::main().drain();
            advance(0.5);
            return std::dynamic_pointer_cast<VideoAlbumDetailViewController>(picker->topViewController());
        }
        ADD_FAILURE() << "no album " << name;
        return nullptr;
    }
    std::shared_ptr<VideoAlbumDeatilCell> cellAt(VideoAlbumDetailViewController& grid, int item) {
        auto view = grid.collectionView();
        view->scrollToItemAtIndexPath(IndexPath::forItem(item, 0), CollectionViewScrollPosition::CenteredVertically,
                                      false);
        view->layoutIfNeeded();
        return std::dynamic_pointer_cast<VideoAlbumDeatilCell>(
            view->cellForItemAtIndexPath(IndexPath::forItem(item, 0)));
    }
    static std::string toastText() {
        auto hud = ProgressHUD::current();
        return hud && hud->isShown() ? hud->labelText() : std::string();
    }

    std::string roll;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<VideoPickerController> picker;
};

// Guards against the camera roll losing its first place (under any letter
// case, or when the library calls it by its Chinese name, the last one
// reported wins), against albums dropped or counted without the filter,
// and against an album without videos left out under the video filter.
TEST_F(VideoPickerTest, AlbumsListCameraRollFirstWithCountsUnderTheFilter) {
    makeClip(roll, "a.mp4", 3);
    test::makeSolidPng(roll, "p.png", "blue", 16, 16);
    const std::string trip = PhotoLibrary::albumPath("A trip");
    makeClip(trip, "t1.mp4", 3);
    makeClip(trip, "t2.mp4", 3);
    fs::create_directories(PhotoLibrary::albumPath("Zoo"));
    test::makeSolidPng(PhotoLibrary::albumPath("Zoo"), "z.png", "green", 16, 16);
    fs::create_directories(PhotoLibrary::albumPath("CAMERA ROLL"));
    fs::create_directories(PhotoLibrary::albumPath("相机胶卷"));

    auto list = present(VideoPickerController::kMediaTypeVideo);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(StatusBar::isHidden());
    EXPECT_TRUE(picker->isNavigationBarHidden());
    EXPECT_EQ(listedNames(*list),
              (std::vector<std::string>{"相机胶卷", "CAMERA ROLL", "Camera Roll", "A trip", "Zoo"}));
    list->tableView()->layoutIfNeeded();
    auto countOf = [&](const std::string& name) {
        for (size_t i = 0; i < list->assetsGroups().size(); ++i) {
            if (list->assetsGroups()[i]->name() != name) continue;
            auto cell = std::dynamic_pointer_cast<VideoAlbumCell>(
                list->tableView()->cellForRowAtIndexPath(IndexPath::forRow(static_cast<int>(i), 0)));
            return cell ? cell->albumPhotoNumLabel()->text() : std::string("no cell");
        }
        return std::string("no album");
    };
    EXPECT_EQ(countOf("Camera Roll"), "1");
    EXPECT_EQ(countOf("A trip"), "2");
    EXPECT_EQ(countOf("Zoo"), "0");  // photos only: listed, counted 0
    EXPECT_DOUBLE_EQ(list->tableView()->rowHeight(), 80);
    EXPECT_DOUBLE_EQ(list->tableView()->contentInset().top, 46);
    EXPECT_EQ(list->titleLabel()->text(), Bundle::main().localizedString("Preview"));
}

// Guards against an empty library showing a blank list: with no album, or
// albums without a clip, the list says so below them; a clip added and the
// list loaded again takes the word away.
TEST_F(VideoPickerTest, ALibraryWithoutClipsSaysSo) {
    const struct {
        const char* name;
        std::function<void(const std::string& roll)> fill;
        size_t albums;
    } cases[] = {
        {"no album", [](const std::string& roll) { fs::remove_all(roll); }, 0},
        {"an empty camera roll", [](const std::string&) {}, 1},
        {"photos only", [](const std::string& roll) { test::makeSolidPng(roll, "p.png", "blue", 16, 16); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(roll);
        fs::create_directories(roll);
        c.fill(roll);
        auto list = present(VideoPickerController::kMediaTypeVideo);
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->emptyLabel());
        EXPECT_EQ(list->assetsGroups().size(), c.albums);
        EXPECT_EQ(list->emptyLabel()->text(), VideoAlbumListViewController::kEmptyLibraryText);
        EXPECT_EQ(list->tableView()->tableFooterView(), list->emptyLabel());
        ScriptRunner script(window);
        std::string error;
        EXPECT_TRUE(script.runLines(
            {std::string("wait-text ") + VideoAlbumListViewController::kEmptyLibraryText + " 1"}, &error))
            << error;

        makeClip(roll, "a.mp4", 3);
        list->reloadData();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !list->assetsGroups().empty(); }, 20));
        EXPECT_FALSE(list->emptyLabel());
        EXPECT_EQ(list->tableView()->tableFooterView(), nullptr);
        root->dismissViewController(false);
        RunLoop::main().drain();
    }
}

// Guards against a picker whose presenter left the media type unset
// showing only videos, or photos under the photo type.
TEST_F(VideoPickerTest, MediaTypeDecidesWhatAlbumsCount) {
    makeClip(roll, "a.mp4", 3);
    test::makeSolidPng(roll, "p.png", "blue", 16, 16);
    test::makeSolidPng(roll, "q.png", "blue", 16, 16);
    const struct {
        int type;
        AssetsFilter filter;
        int count;
    } cases[] = {{0, AssetsFilter::AllAssets, 3}, {1, AssetsFilter::AllPhotos, 2}, {2, AssetsFilter::AllVideos, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto list = present(c.type);
        EXPECT_EQ(picker->assetsGroupFilter(), c.filter);
        ASSERT_FALSE(list->assetsGroups().empty());
        EXPECT_EQ(list->assetsGroups().front()->numberOfAssets(), c.count);
        root->dismissViewController(false);
        RunLoop::main().drain();
    }
}

// Guards against the close button leaving the picker up without a
// delegate, telling a delegate after the picker has gone, or leaving the
// status bar hidden after the picker.
TEST_F(VideoPickerTest, CloseTellsTheDelegateAndDismissesEvenWithoutOne) {
    auto recorder = std::make_shared<Recorder>();
    auto list = present(VideoPickerController::kMediaTypeVideo, recorder);
    ASSERT_TRUE(host->tap(*list->closeButton()));
    EXPECT_EQ(recorder->cancels, 1);
    EXPECT_TRUE(recorder->presentedWhenTold);
    advance(0.5);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_FALSE(StatusBar::isHidden());

    list = present(VideoPickerController::kMediaTypeVideo);
    EXPECT_TRUE(StatusBar::isHidden());
    ASSERT_TRUE(host->tap(*list->closeButton()));
    advance(0.5);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_FALSE(StatusBar::isHidden());
}

// Guards against refusal on the wrong side of either bound, against a
// length that cannot be read slipping through to the trim step, and
// against toasts with the wrong text.
TEST(VideoAlbumDuration, RefusalTable) {
    const std::string tooLong = Bundle::main().localizedString("OnlySupportTenMinute");
    const std::string tooShort = Bundle::main().localizedString("OnlySupportTwoSeconds");
    ASSERT_FALSE(tooLong.empty());
    ASSERT_FALSE(tooShort.empty());
    const struct {
        double seconds;
        std::optional<std::string> toast;
    } cases[] = {
        {1.9, tooShort},      {1.99, tooShort},
        {2.0, std::nullopt},  {30, std::nullopt},
        {60.0, std::nullopt}, {60.01, tooLong},
        {60.1, tooLong},      {600, tooLong},
        {0, tooShort},        {std::nan(""), std::string(VideoPlayerViewController::kNoVideoTrackText)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoAlbumDetailViewController::refusalForDuration(c.seconds), c.toast) << c.seconds;
}

// Guards against the rule reading the wrong length off real files: each
// clip is tapped in the grid; the refused ones toast and stay, the others
// open the trim step on that very asset; an unreadable file toasts too.
TEST_F(VideoPickerTest, TappedVideosOpenTheTrimStepOnlyWithinTwoToSixtySeconds) {
    const struct {
        const char* file;
        double seconds;  // < 0: an unreadable file
        bool opens;
    } cases[] = {
        {"a_1.9.mp4", 1.9, false},   {"b_2.0.mp4", 2.0, true}, {"c_60.0.mp4", 60.0, true},
        {"d_60.1.mp4", 60.1, false}, {"e_bad.mp4", -1, false},
    };
    for (const auto& c : cases) {
        if (c.seconds < 0) ASSERT_FALSE(test::makeGarbageFile(roll, c.file).empty());
        else ASSERT_FALSE(makeClip(roll, c.file, c.seconds).empty()) << c.file;
    }
    present(VideoPickerController::kMediaTypeVideo);
    auto grid = openAlbum("Camera Roll");
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->assets().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].file);
        ProgressHUD::dismiss();
        auto cell = cellAt(*grid, static_cast<int>(i));
        ASSERT_NE(cell, nullptr);
        ASSERT_TRUE(host->tap(*cell));
        auto trim = std::dynamic_pointer_cast<VideoPlayerViewController>(picker->topViewController());
        if (cases[i].opens) {
            ASSERT_NE(trim, nullptr);
            EXPECT_EQ(trim->videoAsset, grid->assets()[i]);
            EXPECT_EQ(toastText(), "");
            advance(0.5);
            picker->popViewController(false);
            advance(0.5);
            RunLoop::main().drain();
        } else {
            EXPECT_EQ(trim, nullptr);
            EXPECT_EQ(picker->topViewController(), grid);
            EXPECT_EQ(toastText(), *VideoAlbumDetailViewController::refusalForDuration(
                                       cases[i].seconds < 0 ? std::nan("") : cases[i].seconds));
            // A second tap on the refused, still selected cell deselects it quietly.
            ProgressHUD::dismiss();
            ASSERT_TRUE(host->tap(*cell));
            EXPECT_EQ(toastText(), "");
            EXPECT_EQ(picker->topViewController(), grid);
        }
    }
}

// Guards against captions rounded instead of cut, against hours left out,
// and against a caption that assistive technology (and a script) cannot
// find the video by; photos carry neither.
TEST_F(VideoPickerTest, CellsCaptionVideosByTheirCutDuration) {
    // 75 min 5 s at one frame a second keeps the file small.
    ASSERT_TRUE(
        test::runFfmpeg("-f lavfi -i 'color=c=red:s=16x16:r=1:d=4505' -c:v libx264 -preset ultrafast "
                        "-pix_fmt yuv420p -y '" +
                        roll + "/a_long.mp4'"));
    makeClip(roll, "b_short.mp4", 9.9);
    test::makeSolidPng(roll, "c_photo.png", "blue", 16, 16);
    present(0);
    auto grid = openAlbum("Camera Roll");
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->assets().size(), 3u);
    const struct {
        int item;
        const char* caption;
        const char* label;
    } cases[] = {{0, "1:15:05", "1:15:05"}, {1, "0:09", "0:09"}, {2, "0:00", ""}};
    for (const auto& c : cases) {
        auto cell = cellAt(*grid, c.item);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->title(), c.caption);
        EXPECT_EQ(cell->accessibilityLabel(), c.label);
    }
    EXPECT_EQ(grid->numberOfVideos(), 2);
    EXPECT_EQ(grid->numberOfPhotos(), 1);
}

// Guards against footers that count the wrong kind or drop the word, and
// an album without assets that is reloaded anyway.
TEST_F(VideoPickerTest, FooterCountsTheAlbum) {
    const std::string seven = PhotoLibrary::albumPath("Seven");
    // One clip encoded, six copies of it: the footer counts files, not what they hold.
    const std::string first = makeClip(seven, "v0.mp4", 2.5);
    ASSERT_FALSE(first.empty());
    for (int i = 1; i < 7; ++i) fs::copy_file(first, seven + "/v" + std::to_string(i) + ".mp4");
    test::makeSolidPng(seven, "p.png", "blue", 16, 16);
    fs::create_directories(PhotoLibrary::albumPath("Empty"));
    const std::string word = Bundle::main().localizedString("General_Video");

    present(VideoPickerController::kMediaTypeVideo);
    auto grid = openAlbum("Seven");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->titleLab()->text(), "Seven");
    grid->collectionView()->layoutIfNeeded();
    auto footer = std::dynamic_pointer_cast<SupplementaryView>(grid->collectionView()->footerViewForSection(0));
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->sectionLabel()->text(), "7 " + word);
    picker->popViewController(false);
    advance(0.5);

    auto empty = openAlbum("Empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->assets().empty());
    EXPECT_EQ(empty->collectionView()->numberOfItemsInSection(0), 0);

    SupplementaryView mixed;
    mixed.setNumberOfPhotos(2, 3);
    EXPECT_EQ(mixed.sectionLabel()->text(), "2 Photos, 3 " + word);
    mixed.setNumberOfPhotos(4, 0);
    EXPECT_EQ(mixed.sectionLabel()->text(), "4 " + word);
}

// Guards against the band, caption and mark being drawn on photos or left
// off videos: the bottom of a white video's cell is darkened and its
// caption white, while a white photo stays white to its bottom edge. The
// grid is left as a PNG to look at.
TEST_F(VideoPickerTest, VideoCellsDrawTheBandAndPhotosDoNot) {
    makeClip(roll, "a.mp4", 9.9, "white");
    test::makeSolidPng(roll, "b.png", "white", 32, 32);
    present(0);
    auto grid = openAlbum("Camera Roll");
    ASSERT_NE(grid, nullptr);
    grid->collectionView()->layoutIfNeeded();
    auto dir = fs::path(qv::test::buildDir()) / "snapshots";
    fs::create_directories(dir);
    std::string error;
    EXPECT_TRUE(Renderer::writePng(*window, (dir / "video_album_grid.png").string(), &error)) << error;
    auto image = Renderer::render(*window);
    const Rect video = grid->collectionView()->convertRectTo(
        grid->collectionView()->frameForItemAtIndexPath(IndexPath::forItem(0, 0)), window.get());
    const Rect photo = grid->collectionView()->convertRectTo(
        grid->collectionView()->frameForItemAtIndexPath(IndexPath::forItem(1, 0)), window.get());
    auto at = [&](double x, double y) { return image->pixelAt(static_cast<int>(x * 2), static_cast<int>(y * 2)); };
    EXPECT_GT(at(video.midX(), video.minY() + 20).red, 0.95);      // the picture
    EXPECT_LT(at(video.minX() + 30, video.maxY() - 2).red, 0.35);  // the band near its bottom
    EXPECT_GT(at(photo.minX() + 30, photo.maxY() - 2).red, 0.95);  // no band on a photo
    // Somewhere in the caption's box there is white text over the band.
    double brightest = 0;
    for (double x = video.maxX() - 26; x < video.maxX() - 2; x += 0.5)
        for (double y = video.maxY() - 16; y < video.maxY() - 4; y += 0.5)
            brightest = std::max(brightest, at(x, y).red);
    EXPECT_GT(brightest, 0.8);
}

// Guards against the hand-back chain stopping short or changing the asset:
// the trim step's choice reaches the picker's delegate as the same asset.
TEST_F(VideoPickerTest, ChosenAssetIsHandedBackAlongTheChain) {
    makeClip(roll, "a.mp4", 3);
    auto recorder = std::make_shared<Recorder>();
    present(VideoPickerController::kMediaTypeVideo, recorder);
    auto grid = openAlbum("Camera Roll");
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->assets().size(), 1u);
    auto trim = std::make_shared<VideoPlayerViewController>();
    grid->assetsPlayerViewControllerDidSelectAsset(*trim, *grid->assets()[0]);
    ASSERT_EQ(recorder->picked.size(), 1u);
    EXPECT_EQ(recorder->picked[0], grid->assets()[0]);
}

}  // namespace
}  // namespace qv
