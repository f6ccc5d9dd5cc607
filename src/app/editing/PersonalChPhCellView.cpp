/*
 * Keeps one tile's thumbnail, mark and picked flag in step. Handing over an asset puts the tile
 * into a loading state and sends the decode to a serial queue shared by the tiles; the result
 * returns to the main thread, where it settles the state and the mark. A tap on the mark flips the
 * flag and then tells the grid, or the shared selection when the tile has no grid, while a tap
 * elsewhere opens the browser.
 */
#include "app/editing/PersonalChPhCellView.h"

#include "app/editing/PersonalChosePhotoViewController.h"
#include "app/editing/SelectedImageModel.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/MainQueue.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace qv {

namespace {

const Color kUnavailableTile = Color::rgb255(238, 238, 238);
const Color kUnavailableTextColor = Color::rgb255(145, 149, 152);

}  // namespace

PersonalChPhCellView::PersonalChPhCellView(const Rect& frame) : View(frame) {
    myImageView_ = std::make_shared<ImageView>(Rect{0, 0, frame.width(), frame.height()});
    addSubview(myImageView_);

    // In a 100 point tile the button covers 60 to 100 on both axes, and the insets leave its image
    // 25 by 25 points, from 72 to 97.
    selectedImageView_ = std::make_shared<Button>(Rect{frame.width() - 40, frame.height() - 40, 40, 40});
    // The mark sits in the lower right corner; the touch area is larger.
    selectedImageView_->setContentEdgeInsets(EdgeInsets{12, 12, 3, 3});
    selectedImageView_->setExclusiveTouch(true);
    selectedImageView_->setAccessibilityLabel("选择");
    selectedImageView_->setImage(Image::named("Skin-no"), ControlStateNormal);
    selectedImageView_->setImage(Image::named("Skin-ok"), ControlStateHighlighted);
    selectedImageView_->setImage(Image::named("Skin-ok"), ControlStateSelected);
    selectedImageView_->setHidden(true);
    addSubview(selectedImageView_);

    // Added last, so when shown it covers both the picture and the mark.
    unavailableLabel_ = std::make_shared<Label>(Rect{0, 0, frame.width(), frame.height()});
    unavailableLabel_->setText(kUnavailableTileText);
    unavailableLabel_->setFont(Font::systemFont(12));
    unavailableLabel_->setTextColor(kUnavailableTextColor);
    unavailableLabel_->setTextAlignment(TextAlignment::Center);
    unavailableLabel_->setBackgroundColor(kUnavailableTile);
    unavailableLabel_->setUserInteractionEnabled(false);
    unavailableLabel_->setHidden(true);
    addSubview(unavailableLabel_);

    isChosed_ = false;
}

// Wires the taps after construction, because a weak pointer to the tile needs a shared one that
// owns it. The tile owns the button and the recognizer, so a strong capture in their closures
// would keep it alive for ever.
std::shared_ptr<PersonalChPhCellView> PersonalChPhCellView::initWithFrame(const Rect& frame) {
    auto tile = std::make_shared<PersonalChPhCellView>(frame);
    std::weak_ptr<PersonalChPhCellView> weak = tile;
    tile->selectedImageView_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) self->imageTapMethod();
    });
    tile->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& r) {
        if (r.state() != GestureRecognizerStateRecognized) return;
        if (auto self = weak.lock()) self->clickEvent();
    }));
    tile->setAccessibilityLabel("照片");
    return tile;
}

namespace {

// Thumbnails decode one at a time, away from the main thread: a grid of big
// photos neither blocks the screen nor holds several of them decoded at once.
const std::shared_ptr<DispatchQueue>& thumbnailQueue() {
    static const auto queue = DispatchQueue::serial("photo grid thumbnails");
    return queue;
}

}  // namespace

void PersonalChPhCellView::updateAsset(std::shared_ptr<LibraryAsset> asset, bool isSelected) {
    markHidden_ = isSelected;
    if (asset) {
        asset_ = std::move(asset);
        thumbnailState_ = ThumbnailState::Loading;
        // The old picture goes at once, so a reused tile does not show its former photo while the
        // new one decodes.
        myImageView_->setImage(nullptr);
        unavailableLabel_->setHidden(true);
        std::weak_ptr<PersonalChPhCellView> weak =
            std::static_pointer_cast<PersonalChPhCellView>(weak_from_this().lock());
        // A tile that no shared pointer owns cannot be found again from the queue, so its
        // thumbnail is decoded right here.
        if (weak.expired()) {
            thumbnailDecoded(asset_->thumbnail());
        } else {
            thumbnailQueue()->async([weak, asset = asset_] {
                // A tile that went away before its turn costs nothing.
                if (weak.expired()) return;
                auto image = asset->thumbnail();
                // The asset travels along so the result can be matched with the one the tile holds
                // by then.
                dispatchMainAsync([weak, asset, image = std::move(image)]() mutable {
                    auto self = weak.lock();
                    // A tile given another photo meanwhile waits for that one.
                    if (self && self->asset_ == asset) self->thumbnailDecoded(std::move(image));
                });
            });
        }
    }
    showMark();
}

void PersonalChPhCellView::thumbnailDecoded(std::shared_ptr<Image> image) {
    // A photo that cannot be decoded shows as unavailable, without a mark.
    thumbnailState_ = image ? ThumbnailState::Ready : ThumbnailState::Failed;
    // The state above is taken from the pointer before this move empties it; a null image also
    // clears the view.
    myImageView_->setImage(std::move(image));
    unavailableLabel_->setHidden(thumbnailState_ != ThumbnailState::Failed);
    showMark();
}

void PersonalChPhCellView::showMark() {
    // A tile without an asset is not waiting, so its mark follows markHidden_ alone.
    const bool waiting = asset_ && thumbnailState_ != ThumbnailState::Ready;
    selectedImageView_->setHidden(markHidden_ || waiting);
}

void PersonalChPhCellView::isChosed(bool chosed) { selectedImageView_->setSelected(chosed); }

void PersonalChPhCellView::setIsChosed(bool chosed) {
    if (chosed == isChosed_) return;
    isChosed_ = chosed;
    isChosed(chosed);
}

std::shared_ptr<const Image> PersonalChPhCellView::thumbnail() const { return myImageView_->image(); }

void PersonalChPhCellView::imageTapMethod() {
    if (!asset_ || !isDecodable()) return;
    auto& selection = SelectedImageModel::sharedSelectedImageModel();
    // The limit matters when picking only, so a picked photo can still be unpicked once it is
    // reached.
    if (!isChosed_ && selection.judgeChosePhotoMaxSize()) return;
    const bool chosed = !isChosed_;
    isChosed(chosed);
    setIsChosed(chosed);
    auto self = std::static_pointer_cast<PersonalChPhCellView>(shared_from_this());
    // The flag is already flipped here, so whoever is told reads the new state from the tile.
    if (auto grid = chosePhotoViewController()) {
        grid->changeChoseImage(self);
    } else {
        selection.changeChoseItem(self);
    }
}

void PersonalChPhCellView::clickEvent() {
    // A tile still loading passes this test and can open the browser; a failed decode is answered
    // with the message.
    if (isUnavailable()) {
        ProgressHUD::showText(kUnavailableText);
        return;
    }
    if (auto grid = chosePhotoViewController()) grid->openBrowserAt(*this);
}

}  // namespace qv
