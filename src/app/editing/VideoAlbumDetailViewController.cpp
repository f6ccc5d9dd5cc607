/*
 * Lists one album's assets in a grid and passes a tapped video of acceptable length to the trim
 * screen. Each appearance starts a fresh enumeration that fills the asset list and the two counts;
 * its end reloads the grid, whose cells and footer read from them. A tap measures the file itself
 * before the trim screen is pushed with this screen as its delegate. The asset chosen there comes
 * back through assetsPlayerViewControllerDidSelectAsset and goes on to this screen's own delegate.
 */
#include "app/editing/VideoAlbumDetailViewController.h"

#include <cmath>
#include <cstdio>

#include "app/core/NSDateUtils.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/CustomNaviBtn.h"
#include "platform/base/Log.h"
#include "platform/base/Bundle.h"
#include "platform/media/MediaAsset.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextLayout.h"

namespace qv {

namespace {

const Color kAlbumGridBackground = Color::rgba(221 / 255.0, 225 / 255.0, 231 / 255.0, 1);
// The count under the grid, a muted grey that still reads on the grid's grey.
const Color kFooterText = Color::rgba(112 / 255.0, 116 / 255.0, 126 / 255.0, 1);

// The toast of a file whose length cannot be read: the trim step could do
// nothing with it either.
std::string unreadableText() { return VideoPlayerViewController::kNoVideoTrackText; }

}  // namespace

// ---- cell ----------------------------------------------------------------

VideoAlbumDeatilCell::VideoAlbumDeatilCell() : CollectionViewCell(Rect(0, 0, 78, 78)) { setOpaque(true); }

// Cells are reused, so every field is overwritten, also for a null asset, which leaves an empty
// photo cell. The redraw is requested because drawRect paints straight from these fields and no
// subview would update by itself.
void VideoAlbumDeatilCell::bind(const std::shared_ptr<LibraryAsset>& asset) {
    asset_ = asset;
    image_ = asset ? asset->thumbnail() : nullptr;
    type_ = asset ? asset->type() : LibraryAssetType::Photo;
    title_ = asset ? NSDateUtils::videoTimeOfTimeInterval(asset->duration()) : "";
    // Assistive technology reads a video by its caption.
    setAccessibilityLabel(type_ == LibraryAssetType::Video ? title_ : "");
    setNeedsDisplay();
}

void VideoAlbumDeatilCell::setSelected(bool selected) {
    CollectionViewCell::setSelected(selected);
    setNeedsDisplay();
}

void VideoAlbumDeatilCell::drawRect(GraphicsContext& context, const Rect&) {
    const Rect b = bounds();
    const double w = b.width(), h = b.height();
    // The cell's drawing stays within the cell, as its own bitmap would.
    context.clipToRect(b);
    // The thumbnail is stretched to the fixed 78-point square, whatever its own proportions.
    if (image_) context.drawImage(*image_, {0, 0, 78, 78});
    if (type_ != LibraryAssetType::Video) return;
    // A band darkening towards the bottom, under the caption and the mark.
    context.drawLinearGradient({Color::rgba(0, 0, 0, 0), Color::rgba(0, 0, 0, 0.8)}, {0, 0.75},
                               {w / 2, h - kTitleHeight}, {w / 2, h}, GradientDrawsNone);
    TextLayoutOptions options;
    options.font = Font::systemFont(12);
    options.color = Color::whiteColor();
    options.maxWidth = 78;
    options.numberOfLines = 1;
    options.lineBreakMode = LineBreakMode::TruncateTail;
    TextLayout caption(title_, options);
    const Size size = caption.size();
    // The caption's line centred on the 12-point box below the band's top.
    const double boxTop = h - kTitleHeight + (kTitleHeight - 12) / 2;
    caption.draw(context, {w - size.width - 2, boxTop + (12 - size.height) / 2, size.width + 1, size.height});
    if (auto icon = Image::named(kVideoIconName)) {
        const Size s = icon->size();
        // In a 78-point cell the mark's top is at 58 + 8 = 66. It is drawn at its natural size, so
        // a missing image leaves just the caption.
        context.drawImage(*icon, {2, h - kTitleHeight + (kTitleHeight - 4) / 2, s.width, s.height});
    }
}

// ---- footer --------------------------------------------------------------

SupplementaryView::SupplementaryView() : CollectionReusableView(Rect(0, 0, 320, 44)) {
    sectionLabel_ = std::make_shared<Label>(bounds().insetBy(8, 8));
    sectionLabel_->setFont(Font::systemFont(14));
    sectionLabel_->setTextColor(kFooterText);
    sectionLabel_->setTextAlignment(TextAlignment::Center);
    sectionLabel_->setBackgroundColor(Color::clearColor());
    addSubview(sectionLabel_);
}

// The constructor's 320-point width is provisional; the label is fitted again here to whatever
// width the grid gives the footer, 8 points in from each side.
void SupplementaryView::layoutSubviews() { sectionLabel_->setFrame(bounds().insetBy(8, 8)); }

void SupplementaryView::setNumberOfPhotos(int64_t photos, int64_t videos) {
    const std::string word = Bundle::main().localizedString("General_Video");
    // snprintf cuts the text at 127 characters plus the terminator, so a long translated word
    // cannot run past the buffer.
    char text[128];
    if (videos > 0 && photos > 0)
        std::snprintf(text, sizeof text, "%lld Photos, %lld %s", static_cast<long long>(photos),
                      static_cast<long long>(videos), word.c_str());
    else if (videos > 0) std::snprintf(text, sizeof text, "%lld %s", static_cast<long long>(videos), word.c_str());
    else std::snprintf(text, sizeof text, "%lld %s", static_cast<long long>(photos), word.c_str());
    sectionLabel_->setText(text);
}

// ---- screen --------------------------------------------------------------

VideoAlbumDetailViewController::VideoAlbumDetailViewController() = default;

std::optional<std::string> VideoAlbumDetailViewController::refusalForDuration(double seconds) {
    // This test must come first: every comparison with NaN is false, so an unreadable length would
    // pass both limits below and be accepted.
    if (std::isnan(seconds)) return unreadableText();
    // Both comparisons are strict, so exactly 2.0 and 60.0 seconds are accepted, while 1.9 and
    // 60.1 are refused.
    if (seconds > kMaximumDuration) return Bundle::main().localizedString("OnlySupportTenMinute");
    if (seconds < kMinimumDuration) return Bundle::main().localizedString("OnlySupportTwoSeconds");
    return std::nullopt;
}

void VideoAlbumDetailViewController::viewDidLoad() {
    auto root = view();
    const double W = root->bounds().width();
    const double SW = screenWidth();
    // shared_from_this needs the screen to be owned by a shared_ptr already, so the view must not
    // be loaded from the constructor.
    auto self = std::static_pointer_cast<VideoAlbumDetailViewController>(shared_from_this());
    std::weak_ptr<VideoAlbumDetailViewController> weak = self;
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);

    CollectionViewFlowLayout layout;
    // On a 320-point screen four cells fit in a row: 4 * 78 + 3 * 2 = 318.
    layout.itemSize = {kItemSide, kItemSide};
    layout.sectionInset = {2, 0, 0, 0};
    layout.minimumInteritemSpacing = 2;
    layout.minimumLineSpacing = 2;
    layout.footerReferenceSize = {0, 44};
    collectionView_ = std::make_shared<CollectionView>(root->bounds(), layout);
    collectionView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    // The top bar lies over the grid, which fills the whole view; the inset of 44, the bar's
    // height, lets the first row start below it.
    collectionView_->setContentInset({44, 0, 0, 0});
    collectionView_->setBackgroundColor(kAlbumGridBackground);
    collectionView_->setAllowsMultipleSelection(true);
    collectionView_->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(self));
    collectionView_->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(self));
    // Both classes must be registered under these identifiers before the grid asks for its first
    // cell or footer, as the data source methods dequeue by them.
    collectionView_->registerClassForCell<VideoAlbumDeatilCell>(kCellIdentifier);
    collectionView_->registerClassForSupplementaryView<SupplementaryView>(CollectionElementKindSectionFooter,
                                                                          kFooterIdentifier);
    root->addSubview(collectionView_);

    topBar_ = std::make_shared<ImageView>(Rect(0, 0, W, 44));
    topBar_->setBackgroundColor(Color::clearColor());
    topBar_->setImage(Image::named("top.png"));
    // The back button is a subview of the bar, so the bar has to take touches for the button to
    // receive any.
    topBar_->setUserInteractionEnabled(true);
    root->addSubview(topBar_);
    // The screen owns the button and the button owns this closure; a strong reference here would
    // form a cycle and keep the screen alive after it is popped.
    backButton_ = CustomNaviBtn::topBarBackBtn([weak] {
        auto screen = weak.lock();
        if (auto nav = screen ? screen->navigationController() : nullptr) nav->popViewController(true);
    });
    topBar_->addSubview(backButton_);
    // A margin of 100 points on each side keeps the title centred and clear of the back button:
    // 120 points wide on a 320-point screen.
    TitleLab_ = std::make_shared<Label>(Rect(100, 0, SW - 200, 44));
    TitleLab_->setBackgroundColor(Color::clearColor());
    TitleLab_->setTextColor(Color::whiteColor());
    TitleLab_->setTextAlignment(TextAlignment::Center);
    TitleLab_->setFont(Font::systemFont(18));
    TitleLab_->setAutoresizingMask(AutoresizingFlexibleHeight);
    topBar_->addSubview(TitleLab_);
}

void VideoAlbumDetailViewController::viewWillAppear(bool) {
    // Hidden again on each appearance, since a screen pushed above this one may have shown the
    // bar.
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    loadAssets();
}

void VideoAlbumDetailViewController::loadAssets() {
    numberOfVideos_ = 0;
    numberOfPhotos_ = 0;
    TitleLab_->setText(assetsGroup ? assetsGroup->name() : "");
    assets_.clear();
    if (!assetsGroup) return;
    // Each load takes a new number, and callbacks carrying an older one are dropped. If load 1 is
    // still delivering when load 2 starts, its late assets would otherwise be mixed into the new
    // list and counted twice.
    const unsigned generation = ++generation_;
    std::weak_ptr<VideoAlbumDetailViewController> weak =
        std::static_pointer_cast<VideoAlbumDetailViewController>(shared_from_this());
    assetsGroup->enumerateAssetsUsingBlock([weak, generation](std::shared_ptr<LibraryAsset> asset, int) {
        auto self = weak.lock();
        if (!self || generation != self->generation_) return;
        if (asset) {
            self->assets_.push_back(asset);
            // An asset of any other type stays in the list and gets a cell, but enters neither
            // count.
            if (asset->type() == LibraryAssetType::Photo) ++self->numberOfPhotos_;
            else if (asset->type() == LibraryAssetType::Video) ++self->numberOfVideos_;
            return;
        }
        // A call without an asset marks the end of the enumeration. The grid is reloaded once here
        // instead of per asset, when the counts for the footer are complete too.
        if (self->assets_.empty()) return;
        self->collectionView_->reloadData();
        // The reload comes first so that the grid knows the row it is sent to: with 30 assets that
        // is item 29. An empty list would give -1, which the return above rules out.
        self->collectionView_->scrollToItemAtIndexPath(
            IndexPath::forItem(static_cast<int>(self->assets_.size()) - 1, 0), CollectionViewScrollPosition::Top, true);
    });
}

int VideoAlbumDetailViewController::numberOfItemsInSection(CollectionView&, int) {
    return static_cast<int>(assets_.size());
}

std::shared_ptr<CollectionViewCell> VideoAlbumDetailViewController::cellForItemAtIndexPath(CollectionView& view,
                                                                                           const IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<VideoAlbumDeatilCell>(
        view.dequeueReusableCellWithReuseIdentifier(kCellIdentifier, indexPath));
    // loadAssets empties the list before the grid is reloaded, so the grid can still ask for a row
    // that is gone; such a cell is returned unbound.
    if (cell && indexPath.item() >= 0 && indexPath.item() < static_cast<int>(assets_.size()))
        cell->bind(assets_[indexPath.item()]);
    return cell;
}

std::shared_ptr<CollectionReusableView> VideoAlbumDetailViewController::viewForSupplementaryElementOfKind(
    CollectionView& view, const std::string& kind, const IndexPath& indexPath) {
    auto footer = std::dynamic_pointer_cast<SupplementaryView>(
        view.dequeueReusableSupplementaryViewOfKind(kind, kFooterIdentifier, indexPath));
    if (footer) footer->setNumberOfPhotos(numberOfPhotos_, numberOfVideos_);
    return footer;
}

void VideoAlbumDetailViewController::didSelectItemAtIndexPath(CollectionView&, const IndexPath& indexPath) {
    // The same gap between emptying the list and reloading the grid can let a tap arrive for a row
    // that no longer exists.
    if (indexPath.item() < 0 || indexPath.item() >= static_cast<int>(assets_.size())) return;
    const auto asset = assets_[indexPath.item()];
    // The length as the file tells it now; not a number when it cannot be read.
    auto movie = MediaAsset::open(asset->defaultRepresentation().url());
    // The conditions run left to right, so a null movie is never dereferenced. A file that fails
    // any of them yields NaN, which refusalForDuration turns into the unreadable toast. The cell's
    // caption comes from the library's duration instead, so the two may differ.
    const double seconds =
        movie && movie->isReadable() && movie->duration().isValid() ? movie->duration().seconds() : std::nan("");
    if (auto refusal = refusalForDuration(seconds)) {
        if (std::isnan(seconds))
            logMessage(LogLevel::Warning,
                       "video import: " + asset->defaultRepresentation().url() + " is refused: it cannot be read");
        ProgressHUD::showText(*refusal);
        return;
    }
    auto trim = std::make_shared<VideoPlayerViewController>();
    // The asset and the delegate are set before the push, so they are in place when the trim
    // screen loads its view.
    trim->videoAsset = asset;
    // The first cast goes down to this class and the second up to the delegate interface; the
    // screen's base class and that interface are unrelated, so one static cast could not join
    // them.
    trim->videoSelectDelegate = std::static_pointer_cast<VideoPlayerViewControllerDelegate>(
        std::static_pointer_cast<VideoAlbumDetailViewController>(shared_from_this()));
    if (auto nav = navigationController()) nav->pushViewController(trim, true);
}

void VideoAlbumDetailViewController::assetsPlayerViewControllerDidSelectAsset(VideoPlayerViewController&,
                                                                              const LibraryAsset& asset) {
    auto d = delegate_.lock();
    if (!d) return;
    std::shared_ptr<LibraryAsset> shared;
    // The trim screen hands back a plain reference, while the delegate takes a shared pointer, so
    // the owner is looked up by address. If a reload has replaced the list's objects meanwhile,
    // none matches and a copy is passed on instead.
    for (const auto& a : assets_)
        if (a.get() == &asset) shared = a;
    if (!shared) shared = std::make_shared<LibraryAsset>(asset);
    d->assetsAlbumDetailViewControllerDidSelectAsset(*this, shared);
}

}  // namespace qv
