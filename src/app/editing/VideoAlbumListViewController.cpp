/*
 * Fills a table with the library's albums as an asynchronous enumeration delivers them, and swaps
 * in each poster when its own decode ends. reloadData empties the rows and raises generation_; the
 * queued enumeration, the group callback and the poster callbacks compare the number they captured
 * with the current one, so results of an earlier load are dropped. assetsGroups_ gives the row
 * order, while posters_ holds the images by group address, and cellForRowAtIndexPath joins the
 * two. A tapped row pushes a grid, whose chosen asset travels back through this class to
 * selectedDelegate.
 */
#include "app/editing/VideoAlbumListViewController.h"

#include <algorithm>
#include <cctype>

#include "app/editing/VideoPickerController.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/QVUIFont.h"
#include "platform/base/Bundle.h"
#include "platform/base/MainQueue.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace qv {

namespace {

// The divisor is written 255.0 because the integer division 221 / 255 would give 0.
const Color kListBackground = Color::rgba(221 / 255.0, 225 / 255.0, 231 / 255.0, 1);
const Color kRowText = Color::rgba(98 / 255.0, 98 / 255.0, 98 / 255.0, 1);
const Color kRowLine = Color::rgba(221 / 255.0, 222 / 255.0, 224 / 255.0, 1);

// The saved photos, under either of the names the library gives them.
bool isCameraRoll(const std::string& name) {
    // Lowering the letters lets "Camera Roll" and "CAMERA ROLL" match alike. The Chinese name is
    // compared with the untouched string. The lambda takes unsigned char because tolower is
    // undefined for most negative values, which a plain char may hold.
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "camera roll" || name == "相机胶卷";
}

}  // namespace

VideoAlbumCell::VideoAlbumCell() : TableViewCell(TableViewCellStyle::Subtitle, kReuseIdentifier) {
    auto frame = std::make_shared<ImageView>(Rect(10, 0, 70, 70));
    frame->setImage(Image::named("Album-box-bg"));
    iconImageView_ = std::make_shared<ImageView>(Rect(10, 5, 70, 70));
    iconImageView_->setImage(Image::named("img-default"));
    // The frame is added first and so lies behind the poster. Aspect fill covers the whole 70x70
    // box, and clipping cuts off what a wide or tall poster has beyond it.
    for (const auto& v : {frame, iconImageView_}) {
        v->setClipsToBounds(true);
        v->setBackgroundColor(Color::clearColor());
        v->setContentMode(ContentMode::ScaleAspectFill);
        contentView()->addSubview(v);
    }
    const double x = 10 + 70 + 20;
    albumTitleLabel_ = std::make_shared<Label>(Rect(x, 20, 200, 25));
    albumTitleLabel_->setFont(QVUIFont::sharedQVUIFont().getF30Font());
    albumPhotoNumLabel_ = std::make_shared<Label>(Rect(x, 45, 200, 20));
    albumPhotoNumLabel_->setFont(QVUIFont::sharedQVUIFont().getF26Font());
    for (const auto& l : {albumTitleLabel_, albumPhotoNumLabel_}) {
        l->setBackgroundColor(Color::clearColor());
        l->setTextColor(kRowText);
        l->setText("");
        contentView()->addSubview(l);
    }
    // The list turns the table's own separators off, so the row draws one: at y 79 and 1 point
    // high it takes the last point of the 80-point row.
    auto line = std::make_shared<View>(Rect(0, 79, screenWidth(), 1));
    line->setBackgroundColor(kRowLine);
    contentView()->addSubview(line);
}

// The group is stored ahead of the null check, so a reused cell stops answering for its former
// album when posterDecoded compares group addresses.
void VideoAlbumCell::bind(const std::shared_ptr<AssetsGroup>& group) {
    assetsGroup_ = group;
    if (!group) return;
    iconImageView_->setImage(Image::named("img-default"));
    albumTitleLabel_->setText(group->name());
    albumPhotoNumLabel_->setText(std::to_string(group->numberOfAssets()));
    setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
}

// Points are pixels divided by scale, so a poster 210 pixels high gets scale 3 and one of 35
// pixels gets 0.5. A null poster sets the placeholder anew instead of leaving an earlier image.
void VideoAlbumCell::setPoster(const std::shared_ptr<Image>& poster) {
    // The poster shows at 70 points whatever its pixel size.
    if (poster) iconImageView_->setImage(poster->withScale(poster->pixelHeight() / 70.0));
    else iconImageView_->setImage(Image::named("img-default"));
}

VideoAlbumListViewController::VideoAlbumListViewController() = default;

// Null when the list does not sit in a VideoPickerController, so callers have to check the result.
std::shared_ptr<VideoPickerController> VideoAlbumListViewController::picker() const {
    return std::dynamic_pointer_cast<VideoPickerController>(navigationController());
}

// The receiver is held weakly: one that was set and has since been destroyed counts as not set,
// and the picker takes over. The result can still be null.
std::shared_ptr<VideoAlbumListViewControllerDelegate> VideoAlbumListViewController::selectedDelegate() const {
    if (auto d = selectedDelegate_.lock()) return d;
    return picker();
}

// The table must exist before reloadData at the end, because addGroup uses tableView_ unchecked.
// The bar is added after the table so that it lies over the rows scrolling beneath.
void VideoAlbumListViewController::viewDidLoad() {
    auto root = view();
    const double W = root->bounds().width();
    const double SW = screenWidth();
    std::weak_ptr<VideoAlbumListViewController> weak =
        std::static_pointer_cast<VideoAlbumListViewController>(shared_from_this());
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);

    tableView_ = std::make_shared<TableView>(root->bounds(), TableViewStyle::Plain);
    tableView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    // The inset starts the first row 2 points below the 44-point bar, while later scrolling may
    // still carry rows under it.
    tableView_->setContentInset({46, 0, 0, 0});
    tableView_->setBackgroundColor(kListBackground);
    tableView_->setRowHeight(kRowHeight);
    tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(weak.lock()));
    tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(weak.lock()));
    root->addSubview(tableView_);
    assetsGroups_.clear();

    topBar_ = std::make_shared<ImageView>(Rect(0, 0, W, 44));
    topBar_->setBackgroundColor(Color::clearColor());
    topBar_->setImage(Image::named("top.png"));
    topBar_->setUserInteractionEnabled(true);
    root->addSubview(topBar_);
    closeButton_ = Button::buttonWithType(ButtonType::Custom);
    closeButton_->setFrame({1, 0, 40, 44});
    closeButton_->setImage(Image::named("camera_close_btn"), ControlStateNormal);
    closeButton_->setImage(Image::named("camera_close_btn_hl"), ControlStateHighlighted);
    closeButton_->setExclusiveTouch(true);
    closeButton_->setAccessibilityLabel("关闭");
    // The screen owns the button and the button owns this action, so a strong capture would keep
    // both alive for good. The picker is looked up at the tap, and without one the tap does
    // nothing.
    closeButton_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        auto self = weak.lock();
        if (auto p = self ? self->picker() : nullptr) p->stackBackAction();
    });
    topBar_->addSubview(closeButton_);
    titleLabel_ = std::make_shared<Label>(Rect(140, 0, SW - 280, 44));
    titleLabel_->setBackgroundColor(Color::clearColor());
    titleLabel_->setTextColor(Color::whiteColor());
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setFont(Font::systemFont(18));
    titleLabel_->setAutoresizingMask(AutoresizingFlexibleHeight);
    titleLabel_->setText(Bundle::main().localizedString("Preview"));
    topBar_->addSubview(titleLabel_);

    reloadData();
}

// viewDidLoad runs once, but the list appears again after each pushed grid is popped, so the bar
// is hidden here too.
void VideoAlbumListViewController::viewWillAppear(bool) {
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
}

void VideoAlbumListViewController::reloadData() {
    assetsGroups_.clear();
    posters_.clear();
    // Dropping the label along with the footer matters, since listingEnded returns early while
    // emptyLabel_ is set and would not show it after a second load.
    if (emptyLabel_ && tableView_) tableView_->setTableFooterView(nullptr);
    emptyLabel_.reset();
    if (tableView_) tableView_->reloadData();
    // Callbacks of the first load carry 1; a second call makes the field 2, and their late groups
    // and posters no longer match.
    const unsigned generation = ++generation_;
    std::weak_ptr<VideoAlbumListViewController> weak =
        std::static_pointer_cast<VideoAlbumListViewController>(shared_from_this());
    dispatchMainAsync([weak, generation] {
        auto self = weak.lock();
        auto p = self ? self->picker() : nullptr;
        // Two calls to reloadData in one turn queue two of these blocks; the first finds its
        // number outdated and stops, so albums are not listed twice.
        if (!p || generation != self->generation_) return;
        p->assetsLibrary()->enumerateGroupsWithTypes(
            AssetsGroupAll,
            [weak, generation](std::shared_ptr<AssetsGroup> group) {
                auto screen = weak.lock();
                if (!screen || generation != screen->generation_) return;
                // The listing's closing call carries no group.
                if (group) screen->addGroup(group);
                else screen->listingEnded();
            },
            // Refused access leaves the list as it is: only the close button works.
            [](std::string) {});
    });
}

void VideoAlbumListViewController::addGroup(const std::shared_ptr<AssetsGroup>& group) {
    // The filter goes on before numberOfAssets is read by bind and listingEnded, which rely on the
    // filtered count.
    if (auto p = picker()) group->setAssetsFilter(p->assetsGroupFilter());
    // Albums arriving as A, B, Camera Roll end up as Camera Roll, A, B; the others keep the order
    // of arrival.
    if (isCameraRoll(group->name())) assetsGroups_.insert(assetsGroups_.begin(), group);
    else assetsGroups_.push_back(group);
    // The entry has to exist before the load begins, because posterDecoded drops a poster whose
    // group is not in the map.
    posters_[group.get()] = nullptr;
    // The poster decodes away from the main thread, once, and shows when it
    // comes back.
    std::weak_ptr<VideoAlbumListViewController> weak =
        std::static_pointer_cast<VideoAlbumListViewController>(shared_from_this());
    const unsigned generation = generation_;
    // The callback holds the group itself, so its address, which is the map's key, cannot pass to
    // another group while the decode runs.
    group->loadPosterImage([weak, generation, group](std::shared_ptr<Image> poster) {
        auto self = weak.lock();
        if (self && generation == self->generation_) self->posterDecoded(group.get(), std::move(poster));
    });
    tableView_->reloadData();
}

void VideoAlbumListViewController::listingEnded() {
    // Counts of 0, 0 and 3 return at the third album; 0 and 0, or no album at all, go on to the
    // label.
    for (const auto& group : assetsGroups_)
        if (group->numberOfAssets() > 0) return;
    if (emptyLabel_ || !tableView_) return;
    // Below the albums listed (each without a clip), or alone under the bar.
    emptyLabel_ = std::make_shared<Label>(Rect{0, 0, tableView_->bounds().width(), 40});
    emptyLabel_->setBackgroundColor(Color::clearColor());
    emptyLabel_->setFont(Font::systemFont(15));
    emptyLabel_->setTextColor(Color::rgb255(94, 98, 102));
    emptyLabel_->setTextAlignment(TextAlignment::Center);
    emptyLabel_->setText(kEmptyLibraryText);
    tableView_->setTableFooterView(emptyLabel_);
}

// Storing the poster serves rows that scroll in later, and the loop serves rows already on screen.
// Cells are matched by group, not by row number, because a camera roll inserted at the front
// shifts the rows.
void VideoAlbumListViewController::posterDecoded(const AssetsGroup* group, std::shared_ptr<Image> poster) {
    auto known = posters_.find(group);
    if (known == posters_.end()) return;
    known->second = poster;
    for (const auto& visible : tableView_->visibleCells()) {
        auto cell = std::dynamic_pointer_cast<VideoAlbumCell>(visible);
        if (cell && cell->assetsGroup().get() == group) cell->setPoster(poster);
    }
}

int VideoAlbumListViewController::numberOfRowsInSection(TableView&, int) {
    return static_cast<int>(assetsGroups_.size());
}

std::shared_ptr<TableViewCell> VideoAlbumListViewController::cellForRowAtIndexPath(TableView& table,
                                                                                   const IndexPath& indexPath) {
    // An empty reuse queue gives null, and then a new cell is built. A row outside the list
    // returns the cell unbound instead of indexing past the end.
    auto cell = std::dynamic_pointer_cast<VideoAlbumCell>(
        table.dequeueReusableCellWithIdentifier(VideoAlbumCell::kReuseIdentifier));
    if (!cell) cell = std::make_shared<VideoAlbumCell>();
    if (indexPath.row >= 0 && indexPath.row < static_cast<int>(assetsGroups_.size())) {
        const auto& group = assetsGroups_[indexPath.row];
        cell->bind(group);
        auto poster = posters_.find(group.get());
        cell->setPoster(poster == posters_.end() ? nullptr : poster->second);
    }
    return cell;
}

double VideoAlbumListViewController::heightForRowAtIndexPath(TableView&, const IndexPath&) { return kRowHeight; }

void VideoAlbumListViewController::didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    // reloadData empties the list at once, so the row is checked against the current size before
    // it is used as an index.
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(assetsGroups_.size())) return;
    auto grid = std::make_shared<VideoAlbumDetailViewController>();
    grid->setDelegate(std::static_pointer_cast<VideoAlbumDetailViewControllerDelegate>(
        std::static_pointer_cast<VideoAlbumListViewController>(shared_from_this())));
    grid->assetsGroup = assetsGroups_[indexPath.row];
    if (auto nav = navigationController()) nav->pushViewController(grid, true);
}

void VideoAlbumListViewController::assetsAlbumDetailViewControllerDidSelectAsset(
    VideoAlbumDetailViewController&, const std::shared_ptr<LibraryAsset>& asset) {
    if (auto d = selectedDelegate()) d->assetsAlbumListViewControllerDidSelectAsset(*this, asset);
}

}  // namespace qv
