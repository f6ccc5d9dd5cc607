/*
 * Shows one album as a table of four-tile rows between two bars. viewDidLoad builds the table and
 * bars; the first viewWillAppear has fillTiles turn the album's assets into tiles, and the table
 * then collects them row by row. The picks live in the shared SelectedImageModel, so a tile picked
 * earlier is reused here and the bottom bar is redrawn from the model's count. The album has to be
 * set before the grid appears, because without one no tiles are made. The browser, the preview and
 * the confirm each push a screen onto the same navigation stack.
 */
#include "app/editing/PersonalChosePhotoViewController.h"

#include <cmath>

#include "app/editing/PersonalChPhCellView.h"
#include "app/editing/PhotoPickerBar.h"
#include "app/editing/PreviewImageViewController.h"
#include "app/editing/SelectedImageModel.h"
#include "app/toolkit/CustomNaviBtn.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace qv {

namespace {
const Color kGridBackground = Color::rgb255(221, 225, 231);

// Four tiles and five gaps of 4 points fill the screen width: at 320 points, (320 - 20) / 4 gives
// a side of 75. The 20 has to change together with kMargin of the row.
double tileSide() { return (Screen::mainScreen().bounds().width() - 20) / 4; }
}  // namespace

// Row.

PersonalChPhCell::PersonalChPhCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    width_ = height_ = static_cast<float>(tileSide());
    setBackgroundColor(kGridBackground);
    contentView()->setBackgroundColor(kGridBackground);
}

// Places tile k after k tiles and k + 1 margins: with a side of 75 the tiles start at 4, 83, 162
// and 241, and the last ends at 316. viewArray must be filled before the call; tiles past the
// fourth are neither placed nor added.
void PersonalChPhCell::updateViewFrame() {
    for (size_t k = 0; k < viewArray.size() && k < 4; ++k) {
        const float fk = static_cast<float>(k);
        const float x = fk * width_ + (fk + 1) * margin_;
        viewArray[k]->setFrame(Rect{x, margin_, width_, height_});
        contentView()->addSubview(viewArray[k]);
    }
}

// Grid.

PersonalChosePhotoViewController::PersonalChosePhotoViewController() { assets_.reserve(3); }

void PersonalChosePhotoViewController::viewDidLoad() {
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    auto root = view();
    root->setBackgroundColor(kGridBackground);
    viewArray_.clear();
    const Rect bounds = root->bounds();
    const double screenWidth = Screen::mainScreen().bounds().width();

    tableView_ = std::make_shared<TableView>(Rect{0, 0, bounds.width(), bounds.height()}, TableViewStyle::Plain);
    // shared_from_this needs a shared_ptr that already owns the controller, so this wiring cannot
    // move into the constructor.
    auto self = std::static_pointer_cast<PersonalChosePhotoViewController>(shared_from_this());
    tableView_->setDataSource(std::weak_ptr<TableViewDataSource>(self));
    tableView_->setDelegate(std::weak_ptr<TableViewDelegate>(self));
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    tableView_->setAllowsSelection(false);
    tableView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    tableView_->setBackgroundColor(kGridBackground);
    // The insets equal the heights of the two bars that lie over the table, 44 and 50, so the
    // first and last rows can scroll clear of them.
    tableView_->setContentInset(EdgeInsets{44, 0, 50, 0});
    root->addSubview(tableView_);

    // The button actions hold the controller weakly. It owns the buttons, so a strong capture
    // would form a cycle and keep both alive.
    std::weak_ptr<PersonalChosePhotoViewController> weak = self;
    auto topBar = std::make_shared<ImageView>(Rect{0, 0, root->frame().width(), 44});
    topBar->setImage(Image::named("navigation_bar_bg.png"));
    topBar->setBackgroundColor(Color::clearColor());
    topBar->setUserInteractionEnabled(true);
    root->addSubview(topBar);
    topBar->addSubview(CustomNaviBtn::topBarBackBtn([weak] {
        if (auto s = weak.lock()) s->back();
    }));
    titleLab_ = std::make_shared<Label>(Rect{(screenWidth - 120) / 2, 0, 120, 44});
    titleLab_->setBackgroundColor(Color::clearColor());
    titleLab_->setTextColor(Color::whiteColor());
    titleLab_->setTextAlignment(TextAlignment::Center);
    titleLab_->setFont(Font::systemFont(18));
    titleLab_->setAutoresizingMask(AutoresizingFlexibleHeight);
    topBar->addSubview(titleLab_);

    auto bottomBar = std::make_shared<ImageView>(Rect{0, bounds.height() - 50, bounds.width(), 50});
    bottomBar->setImage(Image::named("bottom_p.png"));
    bottomBar->setUserInteractionEnabled(true);
    root->addSubview(bottomBar);
    previewBtn_ = photopicker::makePreviewButton(Color::lightGrayColor());
    previewBtn_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto s = weak.lock()) s->perviewMethod();
    });
    bottomBar->addSubview(previewBtn_);
    sureBtn_ = photopicker::makeConfirmButton(root->frame().width());
    sureBtn_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto s = weak.lock()) s->sureMethod();
    });
    bottomBar->addSubview(sureBtn_);
    chosedNumLab_ = photopicker::makeCountLabel(root->frame().width());
    bottomBar->addSubview(chosedNumLab_);

    // Comes after the buttons and the label are made, and gives the confirm button its first
    // state, since that button is not created disabled.
    changeBtnText();
    root->setBackgroundColor(Color::whiteColor());
}

void PersonalChosePhotoViewController::viewWillAppear(bool) {
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    // Tiles exist from the first showing on, so coming back from the browser or preview keeps the
    // rows and the scroll position and refreshes just the bar. An album without photos has no
    // tiles and takes the longer path each time.
    if (!viewArray_.empty()) {
        // Tiles and marks are shared: they already show the current picks.
        changeBtnText();
        return;
    }
    if (SelectedImageModel::sharedSelectedImageModel().selectedArrayItemCount() > 0) changeBtnText();
    fillTiles();
}

// Appends to assets_ and viewArray_ in step, so that index i means the same photo in both: the row
// count is taken from the first and the row contents from the second.
void PersonalChosePhotoViewController::fillTiles() {
    if (!assetsGroup) return;
    titleLab_->setText(assetsGroup->name());
    auto self = std::static_pointer_cast<PersonalChosePhotoViewController>(shared_from_this());
    const double side = tileSide();
    const bool anyPicked = SelectedImageModel::sharedSelectedImageModel().selectedArrayItemCount() > 0;
    int k = 0;
    for (auto& asset : assetsGroup->assets()) {
        assets_.push_back(asset);
        std::shared_ptr<PersonalChPhCellView> tile;
        // A picked photo must keep the tile the selection holds. A second tile for it would start
        // without the pick, and toggling it would hand the model a different object.
        if (anyPicked) tile = findViewInChosedArray(*asset);
        if (!tile) {
            tile = PersonalChPhCellView::initWithFrame(Rect{0, 0, side, side});
            tile->updateAsset(asset, false);
        }
        // The tag is the tile's index in viewArray_, which openBrowserAt reads back. A reused tile
        // may still carry the index and controller of another album's grid, so both are set for
        // every tile, new or not.
        tile->setTag(k++);
        tile->setChosePhotoViewController(self);
        viewArray_.push_back(std::move(tile));
    }
    tableView_->reloadData();
    // Laid out before the offset is read, so that the maximum offset reflects the rows just
    // loaded.
    tableView_->layoutIfNeeded();
    // The last photos of the album show first.
    tableView_->setContentOffset(tableView_->maximumContentOffset());
}

// The model has to change first, because changeBtnText reads the count back from it.
void PersonalChosePhotoViewController::changeChoseImage(const std::shared_ptr<PersonalChPhCellView>& tile) {
    SelectedImageModel::sharedSelectedImageModel().changeChoseItem(tile);
    changeBtnText();
}

// Compares URLs rather than pointers, so a match does not depend on both albums sharing one asset
// object. Empty entries and tiles without an asset are skipped. The search is linear and runs once
// per asset while the grid fills.
std::shared_ptr<PersonalChPhCellView> PersonalChosePhotoViewController::findViewInChosedArray(
    const LibraryAsset& asset) const {
    for (const auto& tile : SelectedImageModel::sharedSelectedImageModel().selectedArray())
        if (tile && tile->asset() && tile->asset()->url() == asset.url()) return tile;
    return nullptr;
}

// Does nothing before viewDidLoad has run; the test of sureBtn_ stands for the label and the
// preview button too, as all three are made there.
void PersonalChosePhotoViewController::changeBtnText() {
    if (!sureBtn_) return;
    const int64_t n = SelectedImageModel::sharedSelectedImageModel().selectedArrayItemCount();
    photopicker::showCount(*chosedNumLab_, n);
    photopicker::enableButtons(previewBtn_.get(), *sureBtn_, n);
}

void PersonalChosePhotoViewController::openBrowserAt(const PersonalChPhCellView& tile) {
    // Set before the browser is pushed, so the start position is ready when the browser asks this
    // controller for it.
    startNumber = tile.tag();
    auto browser = std::make_shared<PreviewImageViewController>();
    browser->setChosePhotoController(std::static_pointer_cast<PersonalChosePhotoViewController>(shared_from_this()));
    browser->setViewArray(viewArray_);
    browser->isPreview = false;
    browser->activityModel = activityModel;
    if (auto nav = navigationController()) nav->pushViewController(browser, true);
}

// Shows the picks themselves, in the selection's order and possibly from several albums, whereas
// openBrowserAt shows this album's tiles. isPreview tells the two uses apart, and startNumber is
// left as it was.
void PersonalChosePhotoViewController::perviewMethod() {
    const auto& picks = SelectedImageModel::sharedSelectedImageModel().selectedArray();
    if (picks.empty()) return;
    auto preview = std::make_shared<PreviewImageViewController>();
    preview->setChosePhotoController(std::static_pointer_cast<PersonalChosePhotoViewController>(shared_from_this()));
    preview->setViewArray(picks);
    preview->isPreview = true;
    preview->activityModel = activityModel;
    if (auto nav = navigationController()) nav->pushViewController(preview, true);
}

void PersonalChosePhotoViewController::sureMethod() {
    // A crop made in the preview is not used from here.
    photopicker::confirmPicks(*this, false, activityModel);
}

void PersonalChosePhotoViewController::back() {
    if (auto nav = navigationController()) nav->popViewController(true);
}

// Rounds up to whole rows: 9 photos give (9 + 3) / 4 = 3 rows, 8 give 2 and none give 0.
int PersonalChosePhotoViewController::numberOfRowsInSection(TableView&, int) {
    return static_cast<int>((assets_.size() + 3) / 4);
}

std::shared_ptr<TableViewCell> PersonalChosePhotoViewController::cellForRowAtIndexPath(TableView& table,
                                                                                       const IndexPath& indexPath) {
    const int r = indexPath.row;
    // One cell per row, made once: a row never shows another row's tiles.
    const std::string identifier = "PersonalChosePhotoViewController" + std::to_string(r);
    // The identifier contains the row number, so a dequeued cell already holds this row's tiles
    // and needs no refilling. This relies on viewArray_ staying unchanged once the rows are made.
    if (auto cell = table.dequeueReusableCellWithIdentifier(identifier)) return cell;
    auto cell = std::make_shared<PersonalChPhCell>(identifier);
    // Row 2 takes the indexes 8 to 11; with 9 tiles the bound on viewArray_ stops it after tile 8,
    // which leaves a short last row.
    for (size_t i = static_cast<size_t>(r) * 4; i < viewArray_.size() && i < static_cast<size_t>(r) * 4 + 4; ++i)
        cell->viewArray.push_back(viewArray_[i]);
    cell->updateViewFrame();
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    return cell;
}

// The tile plus its top margin, 79 for a side of 75. The gap below a row is the top margin of the
// next one.
double PersonalChosePhotoViewController::heightForRowAtIndexPath(TableView&, const IndexPath&) {
    return tileSide() + 4;
}

}  // namespace qv
