// The photo zoom page, the paging preview and the square crop: the fit to
// the width by system version, the double tap and the single tap that waits
// for it, the three-page window, the size label, picking in the preview,
// the crop view's limits and read-out, the leave alert, and photos upright
// by EXIF or not decodable at all.
#include <gtest/gtest.h>

#include <cmath>

#include "app/editing/MRZoomScrollView.h"
#include "app/editing/PersonalChosePhotoViewController.h"
#include "app/editing/PhotoCropperView.h"
#include "app/editing/PhotoPickerBar.h"
#include "app/editing/PreviewImageViewController.h"
#include "app/editing/PhotoPickerFixture.h"
#include "platform/base/Bundle.h"
#include "platform/base/DeviceProfile.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "support/Contrast.h"
#include "support/MediaFixtures.h"

namespace qv {
namespace {

using namespace test;

struct TapCounter : MRZoomScrollViewDelegate {
    int taps = 0;
    void callBackTap() override { ++taps; }
};

class ZoomPageTest : public PhotoPickerFixture {
protected:
    std::shared_ptr<MRZoomScrollView> page() {
        auto p = MRZoomScrollView::initWithFrame({});
        p->setFrame(Rect{0, -10, 320, 578});
        window->addSubview(p);
        return p;
    }
    std::shared_ptr<PersonalChPhCellView> tileFor(const std::string& path) {
        auto tile = PersonalChPhCellView::initWithFrame(Rect{0, 0, 75, 75});
        tile->updateAsset(PhotoLibrary::assetForFile(path), false);
        waitForThumbnails({tile});
        return tile;
    }
};

// A 640x960 photo fits the 320-point page at 319/640 from system 8 on and
// at 0.5 before.
TEST_F(ZoomPageTest, FitsToWidthBySystemVersion) {
    struct Case {
        const char* version;
        double minimum;
    };
    for (const Case& c : {Case{"8.0", 319.0 / 640}, Case{"8.4", 319.0 / 640}, Case{"7.1", 0.5}}) {
        DeviceProfile profile;
        profile.systemVersion = c.version;
        DeviceProfile::setCurrent(profile);
        auto p = page();
        p->setZoomImage(solidImage(640, 960, kRed));
        EXPECT_DOUBLE_EQ(p->minimumScale(), c.minimum) << c.version;
        EXPECT_DOUBLE_EQ(p->compress(), 1 / c.minimum) << c.version;
        EXPECT_DOUBLE_EQ(p->zoomScale(), c.minimum) << c.version;
        EXPECT_DOUBLE_EQ(p->minimumZoomScale(), c.minimum) << c.version;
        EXPECT_DOUBLE_EQ(p->maximumZoomScale(), 1.0) << c.version;
        EXPECT_EQ(p->srcSize(), (Size{640, 960}));
        p->removeFromSuperview();
    }
}

// A double tap zooms to the photo's own size, a second one back to the fit;
// neither reaches the owner as a single tap.
TEST_F(ZoomPageTest, DoubleTapTogglesOwnSizeAndFit) {
    auto p = page();
    auto owner = std::make_shared<TapCounter>();
    p->setTapDelegate(owner);
    p->setZoomImage(solidImage(640, 960, kRed));
    host->doubleTap(Point{160, 200});
    advance(1);
    EXPECT_DOUBLE_EQ(p->zoomScale(), 1.0);
    EXPECT_DOUBLE_EQ(p->currentCompress(), p->compress());
    host->doubleTap(Point{160, 200});
    advance(1);
    EXPECT_DOUBLE_EQ(p->zoomScale(), p->minimumScale());
    EXPECT_EQ(owner->taps, 0);
}

// A single tap reaches the owner only once the double tap has failed.
TEST_F(ZoomPageTest, SingleTapWaitsForTheDoubleTapToFail) {
    auto p = page();
    auto owner = std::make_shared<TapCounter>();
    p->setTapDelegate(owner);
    p->setZoomImage(solidImage(640, 960, kRed));
    host->tap(Point{160, 200});
    EXPECT_EQ(owner->taps, 0);
    advance(0.5);
    EXPECT_EQ(owner->taps, 1);
}

// A page that showed a neighbour's thumbnail first still gets its taps and
// its zoom when it later shows the full photo.
TEST_F(ZoomPageTest, ThumbnailFirstThenFullPhotoGetsTapsAndZoom) {
    auto tile = tileFor(addPhoto("Camera Roll", "wide.png", *solidImage(640, 960, kGreen)));
    auto p = page();
    auto owner = std::make_shared<TapCounter>();
    p->setTapDelegate(owner);
    p->setTempView(tile);
    p->loadThumbImage();
    EXPECT_EQ(p->zoomImage(), tile->thumbnail());
    EXPECT_FALSE(p->doubleTap());
    p->loadImage();
    ASSERT_TRUE(p->doubleTap());
    EXPECT_DOUBLE_EQ(p->zoomScale(), p->minimumScale());
    host->tap(Point{160, 200});
    advance(0.5);
    EXPECT_EQ(owner->taps, 1);
    host->doubleTap(Point{160, 200});
    advance(1);
    EXPECT_DOUBLE_EQ(p->zoomScale(), 1.0);
}

// Setting the same image again keeps the zoom where the user left it.
TEST_F(ZoomPageTest, SameImageTwiceChangesNothing) {
    auto p = page();
    auto image = solidImage(640, 960, kRed);
    p->setZoomImage(image);
    p->setZoomScale(0.8);
    p->setZoomImage(image);
    EXPECT_DOUBLE_EQ(p->zoomScale(), 0.8);
}

// A photo narrower than the screen is enlarged past the screen's width; a
// crop on the tile stands in for the library's picture.
TEST_F(ZoomPageTest, NarrowPhotoEnlargedAndCropPreferred) {
    auto tile = tileFor(addPhoto("Camera Roll", "narrow.png", *solidImage(200, 300, kGreen)));
    auto p = page();
    p->setTempView(tile);
    p->loadImage();
    ASSERT_TRUE(p->zoomImage());
    EXPECT_EQ(p->zoomImage()->size().width, 520);
    EXPECT_GT(p->zoomImage()->size().width, 320);
    tile->setCropedImage(solidImage(480, 480, kBlue));
    auto q = page();
    q->setTempView(tile);
    q->loadImage();
    EXPECT_EQ(q->zoomImage(), tile->cropedImage());
}

// A photo taller than the screen when fitted sits at y 0 after a zoom ends.
TEST_F(ZoomPageTest, TallPhotoPlacedAtTopAfterZoom) {
    auto p = page();
    p->setZoomImage(solidImage(320, 2000, kRed));
    p->setZoomScale(0.9);
    p->scrollViewDidEndZooming(*p, p->imageView().get(), 0.9);
    EXPECT_EQ(p->imageView()->frame().y(), 0);
}

// Photos come upright by their EXIF tag; a file that cannot be decoded
// shows no picture, stops nothing and is left out of the pictures handed on.
TEST_F(ZoomPageTest, UprightByExifAndUndecodableShowsNothing) {
    const std::string turned = addPhoto("Camera Roll", "a-turned.jpg", *splitImage(40, 80, kRed, kBlue));
    ASSERT_TRUE(addExifOrientation(turned, 6));
    const std::string broken = makeGarbageFile(roll, "b-broken.jpg");
    auto tile = tileFor(turned);
    auto bad = tileFor(broken);
    ASSERT_TRUE(bad->asset());
    EXPECT_FALSE(bad->thumbnail());
    auto p = page();
    p->setTempView(tile);
    p->loadImage();
    ASSERT_TRUE(p->zoomImage());
    EXPECT_GT(p->zoomImage()->size().width, p->zoomImage()->size().height) << "turned upright";
    EXPECT_TRUE(p->unavailableLabel()->isHidden());
    auto q = page();
    q->setTempView(bad);
    q->loadImage();
    EXPECT_FALSE(q->zoomImage());
    EXPECT_FALSE(q->unavailableLabel()->isHidden());
    EXPECT_EQ(q->unavailableLabel()->text(), PersonalChPhCellView::kUnavailableText);
    q->loadThumbImage();
    EXPECT_FALSE(q->zoomImage());
    EXPECT_FALSE(q->unavailableLabel()->isHidden());
    // A page that showed a photo and is given one that cannot be decoded
    // keeps nothing of the first.
    p->setTempView(bad);
    p->loadImage();
    EXPECT_FALSE(p->zoomImage());
    EXPECT_FALSE(p->imageView()->image());
    EXPECT_FALSE(p->unavailableLabel()->isHidden());
    p->setTempView(tile);
    p->loadImage();
    EXPECT_TRUE(p->zoomImage());
    EXPECT_TRUE(p->unavailableLabel()->isHidden());

    auto& model = SelectedImageModel::sharedSelectedImageModel();
    for (auto& t : {tile, bad}) {
        t->setIsChosed(true);
        model.changeChoseItem(t);
    }
    auto images = model.selectedImages(false);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]->pixelWidth(), 80);
    EXPECT_EQ(images[0]->pixelHeight(), 40);
}

class PhotoPreviewTest : public PhotoPickerFixture {
protected:
    void SetUp() override {
        PhotoPickerFixture::SetUp();
        nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
        window->setRootViewController(nav);
        advance(0.05);
    }
    std::vector<std::shared_ptr<PersonalChPhCellView>> tiles(int count, const std::vector<uint32_t>& colours = {}) {
        std::vector<std::shared_ptr<PersonalChPhCellView>> out;
        for (int i = 0; i < count; ++i) {
            char name[24];
            std::snprintf(name, sizeof name, "t%02d.png", i);
            const uint32_t colour = colours.empty() ? kRed : colours[static_cast<size_t>(i) % colours.size()];
            auto tile = PersonalChPhCellView::initWithFrame(Rect{0, 0, 75, 75});
            tile->updateAsset(PhotoLibrary::assetForFile(addPhoto("Camera Roll", name, *solidImage(64, 96, colour))),
                              false);
            tile->setTag(i);
            out.push_back(tile);
        }
        waitForThumbnails(out);
        return out;
    }
    void pick(const std::shared_ptr<PersonalChPhCellView>& tile) {
        tile->setIsChosed(true);
        SelectedImageModel::sharedSelectedImageModel().changeChoseItem(tile);
    }
    std::shared_ptr<PreviewImageViewController> open(std::vector<std::shared_ptr<PersonalChPhCellView>> list,
                                                     bool preview, int64_t start = 0) {
        auto screen = std::make_shared<PreviewImageViewController>();
        if (!preview) {
            grid = std::make_shared<PersonalChosePhotoViewController>();
            grid->startNumber = start;
            screen->setChosePhotoController(grid);
        }
        screen->setViewArray(std::move(list));
        screen->isPreview = preview;
        nav->pushViewController(screen, false);
        advance(0.5);
        return screen;
    }
    // The page change a finished swipe reports.
    void swipeTo(PreviewImageViewController& screen, double x) {
        screen.scrollView()->setContentOffset(Point{x, 0}, false);
        screen.scrollViewDidEndDecelerating(*screen.scrollView());
    }
    std::shared_ptr<PersonalChosePhotoViewController> grid;
};

// The three-page window of an album of 10, opened at the first, the fifth
// and the last photo.
TEST_F(PhotoPreviewTest, ThreePageWindowAroundTheStart) {
    auto list = tiles(10);
    struct Case {
        int64_t start;
        size_t first;
        double offset;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{4, 3, 320}, Case{9, 7, 640}}) {
        auto screen = open(list, false, c.start);
        ASSERT_EQ(screen->pages().size(), 3u) << c.start;
        EXPECT_EQ(screen->oneScrollView()->tempView(), list[c.first]) << c.start;
        EXPECT_EQ(screen->twoScrollView()->tempView(), list[c.first + 1]) << c.start;
        EXPECT_EQ(screen->threeScrollView()->tempView(), list[c.first + 2]) << c.start;
        EXPECT_EQ(screen->scrollView()->contentOffset().x, c.offset) << c.start;
        EXPECT_EQ(screen->scrollView()->contentSize(), (Size{960, 578}));
        EXPECT_EQ(screen->curMRZoonScrollView()->tempView(), list[static_cast<size_t>(c.start)]);
        EXPECT_EQ(screen->titleLab()->text(), Bundle::main().localizedString("Preview"));
        nav->popViewController(false);
        advance(0.5);
    }
}

// Paging moves the window along: the middle page decodes its photo, the
// neighbours show thumbnails, the title counts.
TEST_F(PhotoPreviewTest, PagingMovesTheWindow) {
    auto list = tiles(10);
    auto screen = open(list, false, 0);
    swipeTo(*screen, 320);
    EXPECT_EQ(screen->imageIndex(), 1);
    EXPECT_EQ(screen->titleLab()->text(), "2/10");
    swipeTo(*screen, 640);
    EXPECT_EQ(screen->imageIndex(), 2);
    EXPECT_EQ(screen->titleLab()->text(), "3/10");
    EXPECT_EQ(screen->scrollView()->contentOffset().x, 320) << "back on the middle page";
    EXPECT_EQ(screen->oneScrollView()->tempView(), list[1]);
    EXPECT_EQ(screen->twoScrollView()->tempView(), list[2]);
    EXPECT_EQ(screen->threeScrollView()->tempView(), list[3]);
    EXPECT_EQ(screen->oneScrollView()->zoomImage(), list[1]->thumbnail()) << "a neighbour shows the thumbnail";
    EXPECT_EQ(screen->oneScrollView()->imageView()->frame(), (Rect{85, 209, 150, 150})) << "centred at its own size";
    EXPECT_NE(screen->twoScrollView()->zoomImage(), list[2]->thumbnail());
    EXPECT_EQ(screen->curMRZoonScrollView(), screen->twoScrollView());
}

// A real swipe pages the album.
TEST_F(PhotoPreviewTest, SwipePagesTheAlbum) {
    auto list = tiles(4);
    auto screen = open(list, false, 0);
    host->drag(Point{280, 300}, Point{40, 300}, 0.2, 8);
    host->runUntilAtRest(5);
    advance(1);
    EXPECT_EQ(screen->imageIndex(), 1);
    EXPECT_EQ(screen->titleLab()->text(), "2/4");
}

// The size label: kilobytes with one decimal, megabytes above 1024 of them.
TEST_F(PhotoPreviewTest, SizeLabel) {
    struct Case {
        int64_t bytes;
        const char* text;
    };
    for (const Case& c :
         {Case{1200, "1.0K"}, Case{3145728, "3.0M"}, Case{1048576, "1024.0K"}, Case{2500000, "2.4M"}, Case{0, "0.0K"}})
        EXPECT_EQ(photopicker::sizeText(c.bytes), c.text) << c.bytes;
    auto list = tiles(1);
    auto screen = open(list, true);
    const int64_t bytes = list[0]->asset()->defaultRepresentation().size();
    EXPECT_EQ(screen->imageSizeLabel()->text(),
              Bundle::main().localizedString("pic_Original") + ":" + photopicker::sizeText(bytes));
}

// Preview mode with 5 picks: unpicking the photo shown leaves 4 and the
// confirm enabled; unpicking another disables it; the photo can be picked again.
TEST_F(PhotoPreviewTest, UnpickingInPreviewFollowsTheCount) {
    auto list = tiles(5);
    for (auto& t : list) pick(t);
    auto screen = open(SelectedImageModel::sharedSelectedImageModel().selectedArray(), true);
    EXPECT_FALSE(screen->startEditBtn()->isHidden());
    EXPECT_EQ(screen->chosedNumLab()->attributedText()->string(), "(5/6)");
    screen->choseOriginalMethod();
    EXPECT_EQ(screen->chosedNumLab()->attributedText()->string(), "(4/6)");
    EXPECT_TRUE(screen->sureBtn()->isEnabled());
    EXPECT_EQ(screen->isSendSrcImage()->image(), Image::named("Skin-no"));
    EXPECT_FALSE(list[0]->selectedImageView()->isSelected()) << "the grid's mark follows";
    swipeTo(*screen, 320);
    screen->choseOriginalMethod();
    EXPECT_FALSE(screen->sureBtn()->isEnabled());
    EXPECT_EQ(screen->viewArray().size(), 5u) << "unpicked photos keep their pages";
    screen->choseOriginalMethod();
    EXPECT_TRUE(screen->sureBtn()->isEnabled());
}

// Guards against bar titles that cannot be read: the blue "裁剪" and the white
// title stand out from the photo preview's bar by at least 3:1.
TEST_F(PhotoPreviewTest, BarTitlesReadOnTheBar) {
    auto list = tiles(2);
    for (auto& t : list) pick(t);
    auto screen = open(SelectedImageModel::sharedSelectedImageModel().selectedArray(), true);
    ASSERT_FALSE(screen->startEditBtn()->isHidden());
    EXPECT_EQ(screen->startEditBtn()->titleForState(ControlStateNormal), "裁剪");
    std::string error;
    EXPECT_TRUE(host->snapshot(test::snapshotFile("photo-preview-bar.png"), &error)) << error;
    EXPECT_GE(test::buttonTitleContrast(*window, *screen->startEditBtn()), 3.0);
    EXPECT_GE(test::titleContrastOnScreen(*window, *screen->titleLab(), Color::whiteColor()), 3.0);
}

// Preview mode with 2 picks: paging to the second and cropping it crops the
// second photo, into a square.
TEST_F(PhotoPreviewTest, CropWorksOnThePhotoShown) {
    auto list = tiles(2, {kRed, kBlue});
    for (auto& t : list) pick(t);
    auto screen = open(SelectedImageModel::sharedSelectedImageModel().selectedArray(), true);
    swipeTo(*screen, 320);
    EXPECT_EQ(screen->imageIndex(), 1);
    screen->imageStartEdit();
    ASSERT_TRUE(screen->cropperView());
    EXPECT_TRUE(screen->editModle());
    EXPECT_EQ(screen->titleLab()->text(), "裁剪");
    EXPECT_TRUE(screen->scrollView()->isHidden());
    EXPECT_TRUE(screen->bottomView()->isHidden());
    EXPECT_FALSE(screen->finishEditBtn()->isHidden());
    EXPECT_TRUE(screen->backBtn()->isHidden());
    EXPECT_EQ(screen->cropperView()->cropFrame(), (Rect{0, (568 - 88 - 320) / 2.0, 320, 320}));
    EXPECT_EQ(screen->cropperView()->limitRatio(), 3);
    screen->imageCroped();
    EXPECT_FALSE(screen->cropperView());
    EXPECT_EQ(screen->titleLab()->text(), Bundle::main().localizedString("Preview"));
    EXPECT_FALSE(list[0]->cropedImage());
    ASSERT_TRUE(list[1]->cropedImage());
    EXPECT_EQ(list[1]->cropedImage()->pixelWidth(), list[1]->cropedImage()->pixelHeight());
    EXPECT_EQ(list[1]->cropedImage()->pixelAt(10, 10), Color::rgb255(0, 0, 255));
    EXPECT_EQ(screen->curMRZoonScrollView()->zoomImage(), list[1]->cropedImage());
    // Closing a second crop keeps the first.
    const auto kept = list[1]->cropedImage();
    screen->imageStartEdit();
    screen->cropperView()->scaleBy(2, Point{160, 200});
    screen->cancelEdit();
    EXPECT_EQ(list[1]->cropedImage(), kept);
}

// Leaving with crops asks first: "取消" stays with the crops, "确定" drops
// them all and leaves.
TEST_F(PhotoPreviewTest, LeavingWithCropsAsks) {
    auto list = tiles(4);
    for (auto& t : list) pick(t);
    auto screen = open(SelectedImageModel::sharedSelectedImageModel().selectedArray(), true);
    screen->imageStartEdit();
    screen->imageCroped();
    ASSERT_TRUE(list[0]->cropedImage());
    screen->back();
    auto shown = host->findViewsOfClass<AlertView>();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->title(), "确定返回吗？裁剪效果将丢失!");
    EXPECT_EQ(shown[0]->buttonTitleAtIndex(0), "取消");
    EXPECT_EQ(shown[0]->buttonTitleAtIndex(1), "确定");
    ASSERT_TRUE(host->tap(*host->findViewsByText("取消").front()));
    advance(0.5);
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_TRUE(list[0]->cropedImage());
    screen->back();
    ASSERT_TRUE(host->tap(*host->findViewsByText("确定").front()));
    advance(0.5);
    EXPECT_NE(nav->topViewController(), screen);
    EXPECT_FALSE(list[0]->cropedImage());
}

// A single tap on a page shows or hides both bars.
TEST_F(PhotoPreviewTest, SingleTapTogglesBars) {
    auto list = tiles(1);
    auto screen = open(list, false, 0);
    screen->callBackTap();
    EXPECT_TRUE(screen->topBar()->isHidden());
    EXPECT_TRUE(screen->bottomView()->isHidden());
    screen->callBackTap();
    EXPECT_FALSE(screen->topBar()->isHidden());
}

class PhotoCropperTest : public PhotoPickerFixture {};

// The photo starts at the frame's width centred on it, scales between that
// and three times it, and always covers the frame.
TEST_F(PhotoCropperTest, LimitsOfScaleAndPlace) {
    const Rect crop{0, 100, 320, 320};
    auto view = PhotoCropperView::initWithFrame(Rect{0, 44, 320, 524}, solidImage(640, 960, kRed), crop, 3);
    EXPECT_EQ(view->imageFrame(), (Rect{0, 20, 320, 480}));
    view->scaleBy(10, Point{160, 260});
    EXPECT_DOUBLE_EQ(view->imageFrame().width(), 960);
    view->scaleBy(0.01, Point{160, 260});
    EXPECT_DOUBLE_EQ(view->imageFrame().width(), 320);
    view->moveBy(Point{500, 500});
    EXPECT_EQ(view->imageFrame().origin, (Point{0, 100})) << "the top left corner stops at the frame's";
    view->moveBy(Point{-900, -900});
    EXPECT_EQ(view->imageFrame().origin, (Point{0, 420 - 480}));
}

// The read-out is the square under the frame at the photo's own resolution.
TEST_F(PhotoCropperTest, ReadsOutTheSquareUnderTheFrame) {
    window->setFrame(Rect{0, 0, 320, 568});
    auto view = PhotoCropperView::initWithFrame(Rect{0, 44, 320, 524}, splitImage(640, 960, kRed, kBlue),
                                                Rect{0, 100, 320, 320}, 3);
    window->addSubview(view);
    auto middle = view->getCroppedImage();
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->pixelWidth(), 640);
    EXPECT_EQ(middle->pixelHeight(), 640);
    EXPECT_EQ(middle->pixelAt(320, 100), Color::rgb255(255, 0, 0));
    EXPECT_EQ(middle->pixelAt(320, 540), Color::rgb255(0, 0, 255));
    EXPECT_EQ(middle->pixelAt(320, 200), Color::rgb255(255, 0, 0));
    // A finger drags the photo up to its end: the square shows more of the blue half.
    host->drag(Point{160, 300}, Point{160, 100}, 0.3, 10);
    advance(0.5);
    EXPECT_EQ(view->imageFrame().y(), 420 - 480);
    auto bottom = view->getCroppedImage();
    EXPECT_EQ(bottom->pixelAt(320, 100), Color::rgb255(255, 0, 0));
    EXPECT_EQ(bottom->pixelAt(320, 200), Color::rgb255(0, 0, 255));
    // Two fingers apart enlarge it.
    host->pinch(Point{160, 300}, 40, 120, 0.3, 10);
    advance(0.5);
    EXPECT_GT(view->imageFrame().width(), 320);
    // A small photo is drawn up to the frame's side.
    auto small =
        PhotoCropperView::initWithFrame(Rect{0, 44, 320, 524}, solidImage(100, 100, kGreen), Rect{0, 100, 320, 320}, 3);
    EXPECT_EQ(small->getCroppedImage()->pixelWidth(), 320);
}

// With a mouse: the wheel zooms the photo about the pointer, a right-button
// drag's pinch up to the limit, and a left-button drag then moves it.
TEST_F(PhotoCropperTest, ZoomsAndMovesWithAMouse) {
    window->setFrame(Rect{0, 0, 320, 568});
    auto view =
        PhotoCropperView::initWithFrame(Rect{0, 44, 320, 524}, solidImage(960, 640, kRed), Rect{0, 100, 320, 320}, 3);
    window->addSubview(view);
    // A landscape photo first shows with bars above and below it.
    ASSERT_NEAR(view->imageFrame().height(), 320 * 640 / 960.0, 1e-9);
    ASSERT_NEAR(view->imageFrame().midY(), 260, 1e-9);
    // Five notches away from the person, on the frame's centre.
    const Point centre{160, 44 + 260};
    for (int i = 0; i < 5; ++i) host->wheel(centre, {0, 1});
    advance(HeadlessHost::kWheelPinchPause);
    EXPECT_NEAR(view->imageFrame().width(), 320 * std::pow(HeadlessHost::kWheelZoomStep, 5), 1e-6);
    EXPECT_NEAR(view->imageFrame().midX(), 160, 1e-6);
    // Taller than the frame now: the bars are gone.
    EXPECT_GE(view->imageFrame().height(), 320);
    // A right-button drag's pinch stops at three times the first size.
    ASSERT_TRUE(host->mousePinchBegin(centre));
    host->mousePinchTo(4);
    host->mousePinchEnd();
    EXPECT_NEAR(view->imageFrame().width(), 960, 1e-6);
    // A drag to the right shows the photo's left part.
    const double x = view->imageFrame().x();
    host->drag(centre, Point{centre.x + 100, centre.y}, 0.3, 10);
    advance(0.5);
    EXPECT_NEAR(view->imageFrame().x(), x + 100, 1e-6);
}

}  // namespace
}  // namespace qv
