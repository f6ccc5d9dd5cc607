// The photo pickers' shared selection, album chooser and photo grid: the
// limit alert, the pick order, the covers three a row and their captions,
// one alert on refused access, the bars that follow the count, the grid's
// rows and tiles, and picks kept across albums by asset URL.
#include <gtest/gtest.h>

#include "app/data/ActivityModel.h"
#include "app/editing/PersonalChosePhotoViewController.h"
#include "app/editing/PhotoPickerBar.h"
#include "app/editing/PreviewImageViewController.h"
#include "platform/base/Bundle.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScriptRunner.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "app/editing/PhotoPickerFixture.h"
#include "support/Contrast.h"

namespace qv {
namespace {

using namespace test;

std::shared_ptr<PersonalChPhCellView> pickedTile() {
    auto tile = PersonalChPhCellView::initWithFrame(Rect{0, 0, 75, 75});
    tile->setIsChosed(true);
    return tile;
}

class SelectionModelTest : public PhotoPickerFixture {};

// The seventh pick is refused with the limit filled in; the sixth is not.
TEST_F(SelectionModelTest, LimitAlertCarriesTheLimitAndAnswersOnlyWhenFull) {
    auto& model = SelectedImageModel::sharedSelectedImageModel();
    EXPECT_EQ(model.chosePhotoMaxSize(), 6);
    for (int i = 0; i < 5; ++i) model.changeChoseItem(pickedTile());
    EXPECT_FALSE(model.judgeChosePhotoMaxSize());
    EXPECT_TRUE(alerts().empty());
    model.changeChoseItem(pickedTile());
    EXPECT_TRUE(model.judgeChosePhotoMaxSize());
    auto shown = alerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0]->title().has_value());
    EXPECT_EQ(shown[0]->message().value_or(""), "最多只能选择6张照片");
    EXPECT_EQ(shown[0]->cancelButtonTitle(), Bundle::main().localizedString("General_OK"));
    closeAlerts();
    model.resetData();
    EXPECT_EQ(model.selectedArrayItemCount(), 0);
    EXPECT_FALSE(model.judgeChosePhotoMaxSize());
}

// Unpicking keeps the order of the rest; an unknown unpicked item changes nothing.
TEST_F(SelectionModelTest, UnpickingKeepsOrderAndIgnoresStrangers) {
    auto& model = SelectedImageModel::sharedSelectedImageModel();
    auto a = pickedTile(), b = pickedTile(), c = pickedTile();
    for (auto& t : {a, b, c}) model.changeChoseItem(t);
    auto stranger = PersonalChPhCellView::initWithFrame(Rect{0, 0, 75, 75});
    model.changeChoseItem(stranger);
    EXPECT_EQ(model.selectedArrayItemCount(), 3);
    b->setIsChosed(false);
    model.changeChoseItem(b);
    ASSERT_EQ(model.selectedArray().size(), 2u);
    EXPECT_EQ(model.selectedArray()[0], a);
    EXPECT_EQ(model.selectedArray()[1], c);
}

class AlbumChooserTest : public PhotoPickerFixture {
protected:
    // Opens the chooser's first album and waits for its thumbnails: a tile
    // takes a pick once its thumbnail is decoded (off the main thread).
    std::shared_ptr<PersonalChosePhotoViewController> openFirstAlbum(PersonalChosePhotoMainViewController& chooser) {
        chooser.callBackTap(chooser.assetsGroups()[0]);
        advance(0.5);
        auto grid = std::dynamic_pointer_cast<PersonalChosePhotoViewController>(nav->topViewController());
        if (grid) waitForThumbnails(grid->viewArray());
        return grid;
    }
};

// Four albums with photos make two rows of covers and a content height of
// 240; an empty album and one of videos only are left out.
TEST_F(AlbumChooserTest, CoversThreeARowWithNameAndCount) {
    addPhotos("Camera Roll", 12);
    addPhotos("Beach", 2);
    addPhotos("Cats", 1);
    addPhotos("Party", 3);
    fs::create_directories(PhotoLibrary::rootPath() + "/Empty");
    writeBytes(PhotoLibrary::rootPath() + "/Clips/a.mp4", {0, 0, 0, 0});
    auto screen = openChooser(4);
    advance(0.5);
    ASSERT_EQ(screen->covers().size(), 4u);
    EXPECT_EQ(screen->covers()[0]->photoTitle()->text(), "Camera Roll(12)");
    EXPECT_EQ(screen->covers()[1]->photoTitle()->text(), "Beach(2)");
    EXPECT_EQ(screen->scrollView()->contentSize().height, 240);
    const Rect expected[] = {{0, 0, 106.6, 120}, {106.6, 0, 106.6, 120}, {213.2, 0, 106.6, 120}, {0, 120, 106.6, 120}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(screen->covers()[i]->frame().x(), expected[i].x(), 1e-9) << i;
        EXPECT_EQ(screen->covers()[i]->frame().y(), expected[i].y()) << i;
    }
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return screen->covers()[0]->photoImage()->image() != nullptr; }, 20))
        << "the poster shows";
}

// Posters decode away from the main thread: the cover shows at once and its
// poster, at the size shown, when it comes back. A cover rebuilt when a
// later album arrives keeps the poster decoded before instead of decoding
// it again.
TEST_F(AlbumChooserTest, PostersDecodeOffTheMainThreadOnce) {
    addPhoto("Camera Roll", "big.jpg", *solidImage(1600, 1200, kBlue));
    addPhotos("Zoo", 1, kGreen);
    chooser = std::make_shared<PersonalChosePhotoMainViewController>();
    chooser->setChosePhotoMaxSize(6);
    nav = std::make_shared<NavigationController>(chooser);
    window->setRootViewController(nav);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !chooser->covers().empty(); }, 20));
    ASSERT_EQ(chooser->covers().size(), 1u);
    EXPECT_FALSE(chooser->covers()[0]->photoImage()->image()) << "decoded on the main thread";
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            const auto& covers = chooser->covers();
            return covers.size() == 2 && covers[0]->photoImage()->image() && covers[1]->photoImage()->image();
        },
        20));
    const auto poster = chooser->covers()[0]->photoImage()->image();
    EXPECT_EQ(poster->pixelWidth(), 150);
    EXPECT_EQ(poster->pixelHeight(), 150);
    EXPECT_GT(poster->pixelAt(75, 75).blue, 0.9);
    advance(0.5);
    EXPECT_EQ(chooser->covers()[0]->photoImage()->image(), poster);
}

// Refused access lists nothing and shows one alert for the five listings.
TEST_F(AlbumChooserTest, RefusedAccessShowsOneAlert) {
    addPhotos("Camera Roll", 2);
    writeBytes(PhotoLibrary::mediaRoot() + "/" + PhotoLibrary::kDeniedMarker, {});
    auto screen = openChooser(0);
    RunLoop::main().runUntil([&] { return screen->reportedFailure(); }, 20);
    advance(0.5);
    RunLoop::main().runUntil([] { return false; }, 0.3);
    advance(0.5);
    EXPECT_TRUE(screen->covers().empty());
    EXPECT_FALSE(screen->emptyLabel()) << "a refused library is not an empty one";
    auto shown = alerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->title().value_or(""), Bundle::main().localizedString("General_AccessFailed"));
    EXPECT_EQ(shown[0]->message().value_or(""), Bundle::main().localizedString("General_PemissionAlbum"));
}

// A library without a photo says so instead of showing an empty screen;
// photos put straight into the photos folder are the camera roll's.
TEST_F(AlbumChooserTest, AnEmptyLibrarySaysSoAndLoosePhotosAreTheCameraRoll) {
    fs::remove_all(roll);
    auto screen = openChooser(0);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return screen->emptyLabel() != nullptr; }, 20));
    EXPECT_EQ(screen->emptyLabel()->text(), PersonalChosePhotoMainViewController::kEmptyLibraryText);
    EXPECT_FALSE(screen->emptyLabel()->isHidden());
    EXPECT_TRUE(screen->covers().empty());

    addPhotos("", 3);
    screen = openChooser(1);
    ASSERT_EQ(screen->covers().size(), 1u);
    EXPECT_EQ(screen->covers()[0]->photoTitle()->text(), std::string(PhotoLibrary::kSavedPhotosName) + "(3)");
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(screen->emptyLabel());
}

// The bars follow the count: none picked shows the tip; picks show "(n/6)"
// with the digit in pink, the preview from one and the confirm from four.
TEST_F(AlbumChooserTest, BarsFollowThePickCount) {
    addPhotos("Camera Roll", 8);
    auto screen = openChooser(1);
    EXPECT_FALSE(screen->bottomViewNoneSelected()->isHidden());
    EXPECT_TRUE(screen->bottomViewSelected()->isHidden());

    auto grid = openFirstAlbum(*screen);
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->viewArray().size(), 8u);
    struct Step {
        int picks;
        bool confirm;
    };
    for (const Step& s : {Step{1, false}, Step{3, false}, Step{4, true}, Step{5, true}}) {
        while (SelectedImageModel::sharedSelectedImageModel().selectedArrayItemCount() < s.picks) {
            const auto n = SelectedImageModel::sharedSelectedImageModel().selectedArrayItemCount();
            grid->viewArray()[static_cast<size_t>(n)]->imageTapMethod();
        }
        EXPECT_EQ(grid->chosedNumLab()->attributedText()->string(), "(" + std::to_string(s.picks) + "/6)");
        EXPECT_EQ(grid->sureBtn()->isEnabled(), s.confirm) << s.picks;
        EXPECT_TRUE(grid->previewBtn()->isEnabled());
        nav->popViewController(false);
        advance(0.5);
        EXPECT_TRUE(screen->bottomViewNoneSelected()->isHidden());
        EXPECT_FALSE(screen->bottomViewSelected()->isHidden());
        const auto& text = *screen->chosedNumLab()->attributedText();
        EXPECT_EQ(text.string(), "(" + std::to_string(s.picks) + "/6)");
        bool pinkDigit = false;
        for (const auto& run : text.runs())
            if (run.range == TextRange{1, 1} && run.attributes.color == Color::rgb255(255, 78, 170)) pinkDigit = true;
        EXPECT_TRUE(pinkDigit);
        EXPECT_EQ(screen->sureBtn()->isEnabled(), s.confirm) << s.picks;
        EXPECT_TRUE(screen->previewBtn()->isEnabled());
        nav->pushViewController(grid, false);
        advance(0.5);
    }
}

// Guards against a back arrow that a script (or a screen reader) cannot
// find: on the grid and on its preview it reads as "返回", and tapping it
// leaves the preview for the grid, then the grid for the albums.
TEST_F(AlbumChooserTest, BackArrowsReadAsReturn) {
    addPhotos("Camera Roll", 3);
    auto screen = openChooser(1);
    auto grid = openFirstAlbum(*screen);
    ASSERT_TRUE(grid);
    grid->viewArray()[0]->imageTapMethod();
    ASSERT_TRUE(host->tap(*grid->previewBtn()));
    advance(0.5);
    ASSERT_TRUE(std::dynamic_pointer_cast<PreviewImageViewController>(nav->topViewController()));
    ScriptRunner script(window);
    std::string error;
    ASSERT_TRUE(script.runLines({"tap-text 返回", "wait 0.5"}, &error)) << error;
    EXPECT_EQ(nav->topViewController(), grid);
    ASSERT_TRUE(script.runLines({"tap-text 返回", "wait 0.5"}, &error)) << error;
    EXPECT_EQ(nav->topViewController(), screen);
}

// Guards against bar titles that cannot be read: on the picked-photos bar of
// the grid and of the chooser, "预览" stands out from the bar by at least
// 3:1, in its pink and in its disabled colour.
TEST_F(AlbumChooserTest, PreviewReadsOnTheBottomBars) {
    addPhotos("Camera Roll", 3);
    auto screen = openChooser(1);
    auto grid = openFirstAlbum(*screen);
    ASSERT_TRUE(grid);
    auto contrast = [&](const Button& button, unsigned state) {
        return test::titleContrastOnScreen(*window, *button.titleLabel(), *button.titleColorForState(state));
    };
    ASSERT_FALSE(grid->previewBtn()->isEnabled());
    EXPECT_GE(contrast(*grid->previewBtn(), ControlStateDisabled), 3.0) << "disabled, on the grid";
    grid->viewArray()[0]->imageTapMethod();
    ASSERT_TRUE(grid->previewBtn()->isEnabled());
    std::string error;
    EXPECT_TRUE(host->snapshot(test::snapshotFile("photo-grid-bars.png"), &error)) << error;
    EXPECT_GE(contrast(*grid->previewBtn(), ControlStateNormal), 3.0) << "enabled, on the grid";

    nav->popViewController(false);
    advance(0.5);
    ASSERT_FALSE(screen->bottomViewSelected()->isHidden());
    ASSERT_TRUE(screen->previewBtn()->isEnabled());
    EXPECT_TRUE(host->snapshot(test::snapshotFile("photo-chooser-bars.png"), &error)) << error;
    EXPECT_GE(contrast(*screen->previewBtn(), ControlStateNormal), 3.0) << "enabled, on the chooser";
    EXPECT_GE(contrast(*screen->previewBtn(), ControlStateDisabled), 3.0) << "the disabled colour, on the chooser";
}

// Closing the chooser empties the picks: the next one starts with none.
TEST_F(AlbumChooserTest, ClosingAndOpeningAgainStartsWithNoPicks) {
    addPhotos("Camera Roll", 5);
    auto screen = openChooser(1);
    auto grid = openFirstAlbum(*screen);
    ASSERT_TRUE(grid);
    grid->viewArray()[0]->imageTapMethod();
    EXPECT_EQ(SelectedImageModel::sharedSelectedImageModel().selectedArrayItemCount(), 1);
    grid.reset();
    screen.reset();
    chooser.reset();
    nav.reset();
    window->setRootViewController(nullptr);
    advance(0.5);
    EXPECT_EQ(SelectedImageModel::sharedSelectedImageModel().selectedArrayItemCount(), 0);
    auto again = openChooser(1);
    EXPECT_FALSE(again->bottomViewNoneSelected()->isHidden());
}

class PhotoGridTest : public PhotoPickerFixture {
protected:
    std::shared_ptr<PersonalChosePhotoViewController> openGrid(const std::string& album, size_t albums) {
        if (!chooser) openChooser(albums);
        for (const auto& g : chooser->assetsGroups())
            if (g->name() == album) chooser->callBackTap(g);
        advance(0.5);
        auto grid = std::dynamic_pointer_cast<PersonalChosePhotoViewController>(nav->topViewController());
        if (grid) waitForThumbnails(grid->viewArray());
        return grid;
    }
};

// Rows of four 75-point tiles 4 points apart; the last row holds the rest.
TEST_F(PhotoGridTest, RowsOfFourTiles) {
    addPhotos("Camera Roll", 9);
    addPhotos("Eight", 8);
    auto grid = openGrid("Camera Roll", 2);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->titleLab()->text(), "Camera Roll");
    EXPECT_EQ(grid->numberOfRowsInSection(*grid->tableView(), 0), 3);
    auto row0 = std::dynamic_pointer_cast<PersonalChPhCell>(grid->cellForRowAtIndexPath(*grid->tableView(), {0, 0}));
    auto row2 = std::dynamic_pointer_cast<PersonalChPhCell>(grid->cellForRowAtIndexPath(*grid->tableView(), {0, 2}));
    ASSERT_TRUE(row0 && row2);
    const double xs[] = {4, 83, 162, 241};
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(row0->viewArray[k]->frame(), (Rect{xs[k], 4, 75, 75})) << k;
    ASSERT_EQ(row2->viewArray.size(), 1u);
    EXPECT_EQ(row2->viewArray[0]->frame().x(), 4);
    EXPECT_EQ(grid->heightForRowAtIndexPath(*grid->tableView(), {0, 0}), 79);
    // A row's cell is made once and never serves another row.
    EXPECT_EQ(grid->cellForRowAtIndexPath(*grid->tableView(), {0, 0})->reuseIdentifier(),
              "PersonalChosePhotoViewController0");
    nav->popViewController(false);
    advance(0.5);
    auto eight = openGrid("Eight", 2);
    EXPECT_EQ(eight->numberOfRowsInSection(*eight->tableView(), 0), 2);
}

// With six picks in another album a mark is refused with the alert and
// stays unpicked; unpicking one of four disables the confirm again.
TEST_F(PhotoGridTest, SeventhPickRefusedAndConfirmFromFour) {
    addPhotos("Camera Roll", 7);
    addPhoto("Other", "o1.png", *solidImage(40, 40, kBlue));
    addPhoto("Other", "o2.png", *solidImage(40, 40, kBlue));
    auto grid = openGrid("Camera Roll", 2);
    for (size_t i = 0; i < 4; ++i) grid->viewArray()[i]->imageTapMethod();
    EXPECT_TRUE(grid->sureBtn()->isEnabled());
    grid->viewArray()[3]->imageTapMethod();
    EXPECT_FALSE(grid->sureBtn()->isEnabled());
    for (size_t i = 3; i < 6; ++i) grid->viewArray()[i]->imageTapMethod();
    EXPECT_EQ(grid->chosedNumLab()->attributedText()->string(), "(6/6)");
    nav->popViewController(false);
    advance(0.5);
    auto other = openGrid("Other", 2);
    other->viewArray()[0]->imageTapMethod();
    EXPECT_FALSE(other->viewArray()[0]->isChosed());
    EXPECT_FALSE(other->viewArray()[0]->selectedImageView()->isSelected());
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->message().value_or(""), "最多只能选择6张照片");
    EXPECT_EQ(SelectedImageModel::sharedSelectedImageModel().selectedArrayItemCount(), 6);
}

// A photo picked in the camera roll is the same picked tile in an album that
// holds a copy of it (same asset URL); unpicking it there unpicks it everywhere.
TEST_F(PhotoGridTest, PicksKeptAcrossAlbumsByAssetUrl) {
    addPhotos("Camera Roll", 3);
    addPhoto("Copies", "own.png", *solidImage(40, 40, kGreen));
    fs::copy_file(roll + "/p01.png", PhotoLibrary::rootPath() + "/Copies/p01.png");
    auto grid = openGrid("Camera Roll", 2);
    auto picked = grid->viewArray()[1];
    picked->imageTapMethod();
    nav->popViewController(false);
    advance(0.5);
    grid.reset();
    auto copies = openGrid("Copies", 2);
    ASSERT_EQ(copies->viewArray().size(), 2u);
    auto same = copies->viewArray()[0]->asset()->url() == picked->asset()->url() ? copies->viewArray()[0]
                                                                                 : copies->viewArray()[1];
    EXPECT_EQ(same, picked) << "one tile per photo, found by asset URL";
    EXPECT_TRUE(same->isChosed());
    EXPECT_TRUE(same->selectedImageView()->isSelected());
    same->imageTapMethod();
    EXPECT_EQ(SelectedImageModel::sharedSelectedImageModel().selectedArrayItemCount(), 0);
    EXPECT_FALSE(picked->isChosed());
}

// A tap on a photo (not its mark) opens the album's browser at that photo
// and leaves the picks alone; a pick there shows on the grid coming back.
TEST_F(PhotoGridTest, TapOnPhotoOpensBrowserAtIt) {
    addPhotos("Camera Roll", 8);
    auto grid = openGrid("Camera Roll", 1);
    grid->tableView()->setContentOffset(Point{0, -44});
    advance(0.1);
    auto tile = grid->viewArray()[5];
    // Away from the mark, which covers the lower right and the middle.
    window->layoutIfNeeded();
    host->tap(tile->toWindow({15, 15}));
    advance(0.5);
    auto browser = std::dynamic_pointer_cast<PreviewImageViewController>(nav->topViewController());
    ASSERT_TRUE(browser);
    EXPECT_FALSE(browser->isPreview);
    EXPECT_EQ(browser->imageIndex(), 5);
    EXPECT_EQ(browser->viewArray().size(), 8u);
    EXPECT_EQ(SelectedImageModel::sharedSelectedImageModel().selectedArrayItemCount(), 0);
    browser->choseOriginalMethod();
    nav->popViewController(false);
    advance(0.5);
    EXPECT_TRUE(tile->selectedImageView()->isSelected());
    EXPECT_EQ(grid->chosedNumLab()->attributedText()->string(), "(1/6)");
}

// The mark is a button of its own: tapping it picks without opening the browser.
TEST_F(PhotoGridTest, TappingTheMarkPicks) {
    addPhotos("Camera Roll", 4);
    auto grid = openGrid("Camera Roll", 1);
    auto tile = grid->viewArray()[0];
    ASSERT_TRUE(host->tap(*tile->selectedImageView()));
    advance(0.5);
    EXPECT_TRUE(tile->isChosed());
    EXPECT_EQ(nav->topViewController(), grid);
}

// Photos that cannot be decoded (no bytes, a PNG cut after its header, a
// JPEG that declares 65500x65500) show no mark and refuse a pick, on the
// grid and in the browser, so the four-photo minimum cannot be met with
// photos that would be left out of the clip. They show as unavailable, and
// a tap says so instead of opening a black browser page.
TEST_F(PhotoGridTest, UndecodablePhotosCannotBePicked) {
    addPhoto("Camera Roll", "a-good.png", *solidImage(40, 40, kGreen));
    writeBytes(roll + "/b-empty.jpg", {});
    auto png = solidImage(40, 40, kRed)->pngData();
    png.resize(33);  // signature and header chunk only
    writeBytes(roll + "/c-header.png", png);
    auto jpeg = solidImage(16, 16, kBlue)->jpegData(0.9);
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = jpeg[i + 7] = 0xFF;
            jpeg[i + 6] = jpeg[i + 8] = 0xDC;  // 65500 x 65500
            break;
        }
    writeBytes(roll + "/d-declared.jpg", jpeg);
    auto grid = openGrid("Camera Roll", 1);
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->viewArray().size(), 4u);
    auto good = grid->viewArray()[0];
    EXPECT_TRUE(good->isDecodable());
    EXPECT_FALSE(good->selectedImageView()->isHidden());
    for (size_t i = 1; i < 4; ++i) {
        auto tile = grid->viewArray()[i];
        const std::string name = tile->asset()->url();
        EXPECT_TRUE(tile->thumbnailLoaded()) << name;
        EXPECT_FALSE(tile->isDecodable()) << name;
        EXPECT_FALSE(tile->thumbnail()) << name;
        EXPECT_TRUE(tile->selectedImageView()->isHidden()) << name;
        EXPECT_TRUE(tile->isUnavailable()) << name;
        EXPECT_FALSE(tile->unavailableLabel()->isHidden()) << name;
        EXPECT_EQ(tile->unavailableLabel()->text(), PersonalChPhCellView::kUnavailableTileText);
        tile->imageTapMethod();
        EXPECT_FALSE(tile->isChosed()) << name;
    }
    EXPECT_FALSE(good->isUnavailable());
    EXPECT_TRUE(good->unavailableLabel()->isHidden());
    EXPECT_EQ(SelectedImageModel::sharedSelectedImageModel().selectedArrayItemCount(), 0);
    // A tap on an unavailable tile says so and opens nothing.
    grid->viewArray()[1]->clickEvent();
    ASSERT_TRUE(ProgressHUD::current());
    EXPECT_EQ(ProgressHUD::current()->displayedText(),
              std::optional<std::string>(PersonalChPhCellView::kUnavailableText));
    advance(0.5);
    EXPECT_EQ(nav->topViewController(), grid);
    advance(ProgressHUD::kToastDuration + 1);
    // Nor from the browser opened on it, whose page says it cannot be shown.
    grid->openBrowserAt(*grid->viewArray()[2]);
    advance(0.5);
    auto browser = std::dynamic_pointer_cast<PreviewImageViewController>(nav->topViewController());
    ASSERT_TRUE(browser);
    ASSERT_TRUE(browser->curMRZoonScrollView());
    EXPECT_EQ(browser->curMRZoonScrollView()->tempView(), grid->viewArray()[2]);
    EXPECT_FALSE(browser->curMRZoonScrollView()->zoomImage());
    EXPECT_FALSE(browser->curMRZoonScrollView()->unavailableLabel()->isHidden());
    browser->choseOriginalMethod();
    EXPECT_FALSE(grid->viewArray()[2]->isChosed());
    EXPECT_EQ(SelectedImageModel::sharedSelectedImageModel().selectedArrayItemCount(), 0);
    good->imageTapMethod();
    EXPECT_TRUE(good->isChosed());
}

// The grid shows at once: thumbnails decode away from the main thread and
// arrive on it later; a grid closed before they arrive is not touched.
TEST_F(PhotoGridTest, ThumbnailsDecodeOffTheMainThread) {
    addPhotos("Camera Roll", 6);
    openChooser(1);
    auto grid = std::make_shared<PersonalChosePhotoViewController>();
    grid->assetsGroup = chooser->assetsGroups().at(0);
    nav->pushViewController(grid, false);
    ASSERT_EQ(grid->viewArray().size(), 6u);
    for (const auto& tile : grid->viewArray()) {
        EXPECT_FALSE(tile->thumbnailLoaded()) << "decoded on the main thread";
        EXPECT_TRUE(tile->selectedImageView()->isHidden());
        tile->imageTapMethod();
        EXPECT_FALSE(tile->isChosed()) << "picked before it was known to decode";
    }
    waitForThumbnails(grid->viewArray());
    for (const auto& tile : grid->viewArray()) {
        ASSERT_TRUE(tile->thumbnail());
        EXPECT_EQ(tile->thumbnail()->pixelWidth(), 150);
        EXPECT_FALSE(tile->selectedImageView()->isHidden());
    }

    auto second = std::make_shared<PersonalChosePhotoViewController>();
    second->assetsGroup = chooser->assetsGroups().at(0);
    nav->pushViewController(second, false);
    std::weak_ptr<PersonalChPhCellView> gone = second->viewArray().at(0);
    nav->popViewController(false);
    second.reset();
    RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_TRUE(gone.expired());
}

}  // namespace
}  // namespace qv
