/*
 * Pages through a list of photo tiles, lets the photo shown be picked or unpicked and, in preview
 * mode, cropped. buildPages settles imageIndex_, the place in viewArray_ from which the size
 * label, pick mark and title are worked out. A page change moves imageIndex_, curMRZoonScrollView_
 * and currentContentOffset_ together, or the user would pick or crop a photo other than the one
 * seen. Picks live in the shared SelectedImageModel and crops on the tiles, so both are held
 * outside this screen. The opener sets the tiles, isPreview and the grid before the view loads,
 * since the build steps read them.
 */
#include "app/editing/PreviewImageViewController.h"

#include "app/editing/PersonalChPhCellView.h"
#include "app/editing/PersonalChosePhotoViewController.h"
#include "app/editing/PhotoCropperView.h"
#include "app/editing/PhotoPickerBar.h"
#include "app/editing/SelectedImageModel.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/CustomNaviBtn.h"
#include "app/toolkit/QVUIFont.h"
#include "platform/base/Bundle.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace qv {

namespace {
// The paging view's height: the screen's and 10 more, whole points.
double pagingH() { return static_cast<double>(static_cast<int64_t>(screenHeight() + 10)); }
}  // namespace

PreviewImageViewController::PreviewImageViewController() = default;

void PreviewImageViewController::viewDidLoad() {
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    buildPages();
    buildTopBar();
    buildBottomBar();
    // Taken after buildPages, which may have opened on a later page: this offset is the baseline
    // that tells the first swipe's direction.
    currentContentOffset_ = scrollView_->contentOffset();
    view()->setBackgroundColor(Color::blackColor());
    // Runs last because it needs the index from buildPages and the label and mark from
    // buildBottomBar.
    changeRightImage();
}

void PreviewImageViewController::viewWillAppear(bool) {
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    // Picks may have changed on the screens above.
    if (sureBtn_) {
        // sureBtn_ stands for the whole bottom bar here: once viewDidLoad has made it, the labels
        // and the mark these two calls write to exist as well.
        refreshCount();
        changeRightImage();
    }
}

// Makes a page for the one- and two-photo layouts. The caller adds it to the paging view and moves
// it if it is not the first.
std::shared_ptr<MRZoomScrollView> PreviewImageViewController::addMRzoomScrollView(
    const std::shared_ptr<PersonalChPhCellView>& tile) {
    auto page = MRZoomScrollView::initWithFrame({});
    page->setFrame(Rect{0, -10, screenWidth(), pagingH()});
    page->setTapDelegate(std::dynamic_pointer_cast<MRZoomScrollViewDelegate>(shared_from_this()));
    page->setTempView(tile);
    page->loadImage();
    // Pages are stored in photo order, so with two photos pages_[i] belongs to viewArray_[i]; the
    // page change handler relies on that.
    pages_.push_back(page);
    return page;
}

void PreviewImageViewController::buildPages() {
    const double W = screenWidth(), H = pagingH();
    // Starting 10 points above the top with 10 points more height, the view still ends at the
    // screen's bottom: on an 844 point screen it runs from -10 to 844.
    scrollView_ = std::make_shared<ScrollView>(Rect{0, -10, W, H});
    scrollView_->setPagingEnabled(true);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setDelegate(std::dynamic_pointer_cast<ScrollViewDelegate>(shared_from_this()));
    view()->addSubview(scrollView_);

    imageIndex_ = 0;
    // Only browse mode starts at the tapped photo; preview mode starts at the first pick. The grid
    // is held weakly, so if it is gone the index stays 0.
    if (!isPreview) {
        if (auto grid = chosePhotoController()) imageIndex_ = grid->startNumber;
    }
    const int64_t n = static_cast<int64_t>(viewArray_.size());
    // An empty list leaves no pages and a null curMRZoonScrollView_. The start index is not
    // range-checked on this path, which is why changeRightImage and choseOriginalMethod test it
    // themselves.
    if (n == 0) return;
    // A start number outside the list falls back to the first photo, so the indexing below stays
    // in bounds.
    if (imageIndex_ < 0 || imageIndex_ >= n) imageIndex_ = 0;
    if (n == 1) {
        auto page = addMRzoomScrollView(viewArray_[0]);
        scrollView_->addSubview(page);
        scrollView_->setContentSize(Size{W, H});
        curMRZoonScrollView_ = page;
    } else if (n == 2) {
        scrollView_->setContentSize(Size{2 * W, H});
        auto first = addMRzoomScrollView(viewArray_[0]);
        auto second = addMRzoomScrollView(viewArray_[1]);
        const Rect f = second->frame();
        second->setFrame(Rect{W, 0, f.width(), f.height()});
        scrollView_->addSubview(first);
        scrollView_->addSubview(second);
        if (imageIndex_ == 1) scrollView_->setContentOffset(Point{W, 0});
        curMRZoonScrollView_ = imageIndex_ == 1 ? second : first;
    } else {
        // m is the photo in the leftmost of the three pages. With five photos, index 0 gives m = 0
        // (photos 0 to 2), index 2 gives m = 1 (1 to 3) and index 4 gives m = 2 (2 to 4), so the
        // window never runs past either end.
        int64_t m = imageIndex_ - 1;
        if (imageIndex_ == 0) m = 0;
        else if (imageIndex_ == n - 1) m = imageIndex_ - 2;
        std::shared_ptr<MRZoomScrollView> made[3];
        for (int i = 0; i < 3; ++i) {
            auto page = MRZoomScrollView::initWithFrame({});
            page->setFrame(Rect{i * W, 0, scrollView_->frame().width(), scrollView_->frame().height()});
            page->setTapDelegate(std::dynamic_pointer_cast<MRZoomScrollViewDelegate>(shared_from_this()));
            page->setTempView(viewArray_[static_cast<size_t>(m + i)]);
            page->loadImage();
            scrollView_->addSubview(page);
            pages_.push_back(page);
            made[i] = page;
        }
        oneScrollView_ = made[0];
        twoScrollView_ = made[1];
        threeScrollView_ = made[2];
        // The first photo sits in the left page, the last in the right page and any other in the
        // middle one, matching the choice of m.
        if (imageIndex_ != 0) scrollView_->setContentOffset(Point{imageIndex_ == n - 1 ? 2 * W : W, 0});
        scrollView_->setContentSize(Size{3 * W, H});
        // The difference is the slot of the photo shown: 0 for the first photo, 2 for the last, 1
        // otherwise.
        curMRZoonScrollView_ = made[imageIndex_ - m];
    }
}

// Builds the buttons of both modes at once. imageStartEdit and endEditing then only swap which
// pair is hidden: back and crop, or close and finish.
void PreviewImageViewController::buildTopBar() {
    const double W = screenWidth();
    std::weak_ptr<ViewController> weakBase = weak_from_this();
    // Turns a member function into a button action that holds the screen weakly. The screen owns
    // its buttons, so a strong reference in an action would keep both alive.
    auto bind = [weakBase](void (PreviewImageViewController::*method)()) {
        return [weakBase, method](Control&) {
            if (auto self = std::static_pointer_cast<PreviewImageViewController>(weakBase.lock())) ((*self).*method)();
        };
    };
    topBar_ = std::make_shared<ImageView>(Rect{0, 0, view()->frame().width(), 44});
    topBar_->setImage(Image::named("navigation_bar_bg.png"));
    topBar_->setBackgroundColor(Color::clearColor());
    topBar_->setUserInteractionEnabled(true);
    view()->addSubview(topBar_);

    backBtn_ = CustomNaviBtn::topBarBackBtn([weakBase] {
        if (auto self = std::static_pointer_cast<PreviewImageViewController>(weakBase.lock())) self->back();
    });
    topBar_->addSubview(backBtn_);

    closeBtn_ = std::make_shared<Button>(Rect{1, 0, 40, 44});
    closeBtn_->setImage(Image::named("camera_close_btn"), ControlStateNormal);
    closeBtn_->setImage(Image::named("camera_close_btn_hl"), ControlStateHighlighted);
    closeBtn_->setAccessibilityLabel("关闭");
    closeBtn_->setExclusiveTouch(true);
    closeBtn_->addAction(ControlEventTouchUpInside, bind(&PreviewImageViewController::cancelEdit));
    closeBtn_->setHidden(true);
    topBar_->addSubview(closeBtn_);

    titleLab_ = std::make_shared<Label>(Rect{(W - 120) / 2, 0, 120, 44});
    titleLab_->setBackgroundColor(Color::clearColor());
    titleLab_->setTextColor(Color::whiteColor());
    titleLab_->setTextAlignment(TextAlignment::Center);
    titleLab_->setFont(Font::systemFont(18));
    titleLab_->setAutoresizingMask(AutoresizingFlexibleHeight);
    titleLab_->setText(Bundle::main().localizedString("Preview"));
    topBar_->addSubview(titleLab_);

    // The extra 3 points push the button past the right edge: on a 375 point screen it runs from
    // 318 to 378.
    startEditBtn_ = std::make_shared<Button>(Rect{W - 60 + 3, 0, 60, 44});
    startEditBtn_->setTitle(std::string(kCropTitle), ControlStateNormal);
    startEditBtn_->titleLabel()->setFont(Font::systemFont(17));
    startEditBtn_->setTitleColor(Color::rgb255(115, 130, 234), ControlStateNormal);
    startEditBtn_->setExclusiveTouch(true);
    startEditBtn_->addAction(ControlEventTouchUpInside, bind(&PreviewImageViewController::imageStartEdit));
    startEditBtn_->setHidden(!isPreview);
    topBar_->addSubview(startEditBtn_);

    finishEditBtn_ = std::make_shared<Button>(Rect{W - 44, 0, 40, 44});
    finishEditBtn_->setImage(Image::named("btn_finished_normal.png"), ControlStateNormal);
    finishEditBtn_->setImage(Image::named("btn_finished_hover.png"), ControlStateHighlighted);
    finishEditBtn_->setAccessibilityLabel("完成");
    finishEditBtn_->setExclusiveTouch(true);
    finishEditBtn_->addAction(ControlEventTouchUpInside, bind(&PreviewImageViewController::imageCroped));
    // Shares the right corner with startEditBtn_, so the two must not be visible together.
    finishEditBtn_->setHidden(true);
    topBar_->addSubview(finishEditBtn_);
}

void PreviewImageViewController::buildBottomBar() {
    const Rect bounds = view()->bounds();
    std::weak_ptr<ViewController> weakBase = weak_from_this();
    bottomView_ = std::make_shared<View>(Rect{0, bounds.height() - 50, bounds.width(), 50});
    bottomView_->setBackgroundColor(Color::rgba(0, 0, 0, 0.5));
    view()->addSubview(bottomView_);

    auto behind = std::make_shared<ImageView>(Rect{bounds.width() - 58, 0, 58, 50});
    behind->setImage(Image::named("bottom_p2.png"));
    bottomView_->addSubview(behind);

    auto mark = Image::named("Skin-ok");
    // Without the picture the mark still gets a 25 by 25 frame and can be tapped. At that height
    // the 12.5 offset centres it in the 50 point bar.
    const Size markSize = mark ? mark->size() : Size{25, 25};
    isSendSrcImage_ = std::make_shared<ImageView>(Rect{10, 12.5, markSize.width, markSize.height});
    // A starting picture only; changeRightImage replaces it with the state of the tile shown.
    isSendSrcImage_->setImage(mark);
    isSendSrcImage_->setUserInteractionEnabled(true);
    isSendSrcImage_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weakBase](GestureRecognizer& r) {
        // Acting on one state alone keeps a tap to a single toggle; a second call would undo the
        // pick.
        if (r.state() != GestureRecognizerStateRecognized) return;
        if (auto self = std::static_pointer_cast<PreviewImageViewController>(weakBase.lock()))
            self->choseOriginalMethod();
    }));
    bottomView_->addSubview(isSendSrcImage_);

    imageSizeLabel_ = std::make_shared<Label>(Rect{51, 10, 150, 30});
    imageSizeLabel_->setTextColor(Color::whiteColor());
    imageSizeLabel_->setFont(QVUIFont::sharedQVUIFont().getF24Font());
    imageSizeLabel_->setBackgroundColor(Color::clearColor());
    bottomView_->addSubview(imageSizeLabel_);

    sureBtn_ = photopicker::makeConfirmButton(bounds.width());
    sureBtn_->addAction(ControlEventTouchUpInside, [weakBase](Control&) {
        if (auto self = std::static_pointer_cast<PreviewImageViewController>(weakBase.lock())) self->sureMethod();
    });
    bottomView_->addSubview(sureBtn_);
    chosedNumLab_ = photopicker::makeCountLabel(bounds.width());
    bottomView_->addSubview(chosedNumLab_);
    // Comes after both the button and the count label exist, since it writes to each without a
    // null check.
    refreshCount();
}

void PreviewImageViewController::refreshCount() {
    const int64_t n = SelectedImageModel::sharedSelectedImageModel().selectedArrayItemCount();
    photopicker::showCount(*chosedNumLab_, n);
    // The comparison is strict: a count equal to kLeastPicksExcluded still leaves the button
    // disabled.
    sureBtn_->setEnabled(n > photopicker::kLeastPicksExcluded);
}

void PreviewImageViewController::changeRightImage() {
    if (imageIndex_ < 0 || imageIndex_ >= static_cast<int64_t>(viewArray_.size())) return;
    const auto& tile = viewArray_[static_cast<size_t>(imageIndex_)];
    // A tile without an asset is shown with a size of 0 bytes.
    const int64_t bytes = tile->asset() ? tile->asset()->defaultRepresentation().size() : 0;
    imageSizeLabel_->setText(Bundle::main().localizedString("pic_Original") + ":" + photopicker::sizeText(bytes));
    changeIsChoseOriginalMethod(tile->isChosed());
}

// Changes only the picture of the mark; the pick itself is changed in choseOriginalMethod.
void PreviewImageViewController::changeIsChoseOriginalMethod(bool chosed) {
    isSendSrcImage_->setImage(Image::named(chosed ? "Skin-ok" : "Skin-no"));
}

// Works out the direction by comparing the settled offset with the last one, then moves the index
// by one. With five photos, paging right from photo 1 settles at 2W: the index becomes 2, the
// offset goes back to W and the window is refilled with photos 1, 2 and 3. At the first or last
// photo the view stays on its outer page instead.
void PreviewImageViewController::scrollViewDidEndDecelerating(ScrollView& scroll) {
    const double x = scroll.contentOffset().x;
    const int64_t n = static_cast<int64_t>(viewArray_.size());
    // The same offset means the swipe fell back to the page it started from, so index and title
    // stay.
    if (x == currentContentOffset_.x || n == 0) return;
    if (x > currentContentOffset_.x) {
        // Already at the last photo: a further step would index past viewArray_.
        if (imageIndex_ == n - 1) return;
        ++imageIndex_;
    } else {
        if (imageIndex_ == 0) return;
        --imageIndex_;
    }
    // Counts from 1 for the user: index 2 of five photos reads "3/5".
    titleLab_->setText(std::to_string(imageIndex_ + 1) + "/" + std::to_string(n));
    if (imageIndex_ != 0 && imageIndex_ != n - 1) {
        const double W = screenWidth();
        // Recentring without animation hides the jump, because the middle page is about to show
        // the photo just reached. The baseline is read again afterwards, or the next swipe would
        // be measured from the old page.
        scrollView_->setContentOffset(Point{W, 0}, false);
        currentContentOffset_ = scrollView_->contentOffset();
        updateScrollViewImage(imageIndex_);
        changeRightImage();
        return;
    }
    std::shared_ptr<MRZoomScrollView> page;
    // Only the first or last photo gets here. With two photos both are ends, so their pages are
    // never recentred; a single photo has already returned above.
    if (n >= 3) page = imageIndex_ != 0 ? threeScrollView_ : oneScrollView_;
    else if (n == 2 && pages_.size() == 2) page = pages_[static_cast<size_t>(imageIndex_)];
    if (page) {
        page->setTempView(viewArray_[static_cast<size_t>(imageIndex_)]);
        page->loadImage();
        curMRZoonScrollView_ = page;
    }
    currentContentOffset_ = Point{x, 0};
    changeRightImage();
}

void PreviewImageViewController::updateScrollViewImage(int64_t i) {
    const int64_t n = static_cast<int64_t>(viewArray_.size());
    // The window needs a neighbour on each side, so i must lie between 1 and n - 2. twoScrollView_
    // is null when fewer than three photos were laid out.
    if (!twoScrollView_ || i < 1 || i + 1 >= n) return;
    twoScrollView_->setTempView(viewArray_[static_cast<size_t>(i)]);
    twoScrollView_->loadImage();
    curMRZoonScrollView_ = twoScrollView_;
    oneScrollView_->setTempView(viewArray_[static_cast<size_t>(i - 1)]);
    oneScrollView_->loadThumbImage();
    threeScrollView_->setTempView(viewArray_[static_cast<size_t>(i + 1)]);
    threeScrollView_->loadThumbImage();
}

void PreviewImageViewController::choseOriginalMethod() {
    if (imageIndex_ < 0 || imageIndex_ >= static_cast<int64_t>(viewArray_.size())) return;
    const auto& tile = viewArray_[static_cast<size_t>(imageIndex_)];
    auto& selection = SelectedImageModel::sharedSelectedImageModel();
    // A photo that cannot be decoded cannot be picked.
    if (!tile->isChosed() && !tile->isDecodable()) return;
    // The limit is asked about only when picking; unpicking must stay possible when the selection
    // is full.
    if (!tile->isChosed() && selection.judgeChosePhotoMaxSize()) return;
    // The tile's own mark in the grid follows.
    tile->setIsChosed(!tile->isChosed());
    changeIsChoseOriginalMethod(tile->isChosed());
    // The tile already carries its new state when the selection is told, and the count is read
    // only after that.
    selection.changeChoseItem(tile);
    refreshCount();
}

void PreviewImageViewController::callBackTap() {
    // During a crop the top bar holds the close and finish buttons and the bottom bar is hidden,
    // so a toggle would take away the first and bring back the second.
    if (editModle_) return;
    bottomView_->setHidden(!bottomView_->isHidden());
    topBar_->setHidden(!topBar_->isHidden());
}

void PreviewImageViewController::imageStartEdit() {
    if (!isPreview || !curMRZoonScrollView_ || !curMRZoonScrollView_->zoomImage()) return;
    editModle_ = true;
    finishEditBtn_->setHidden(false);
    closeBtn_->setHidden(false);
    startEditBtn_->setHidden(true);
    backBtn_->setHidden(true);
    scrollView_->setHidden(true);
    bottomView_->setHidden(true);
    // Bars hidden by a tap come back for the crop's buttons.
    topBar_->setHidden(false);
    const double W = screenWidth(), H = screenHeight();
    // The cropper starts below the 44 point top bar. The square is as wide as the screen and
    // centred in H - 88 points: for 375 by 667 its y is (667 - 88 - 375) / 2 = 102.
    cropperView_ = PhotoCropperView::initWithFrame(Rect{0, 44, W, H - 44}, curMRZoonScrollView_->zoomImage(),
                                                   Rect{0, (H - 88 - W) / 2, W, W}, kCropLimitRatio);
    titleLab_->setText(kCropTitle);
    view()->addSubview(cropperView_);
    // The cropper was added last and would otherwise lie above the bars.
    view()->bringSubviewToFront(topBar_.get());
    view()->bringSubviewToFront(bottomView_.get());
}

// Common end of finishing and cancelling. The crop must be read before the cropper is removed and
// released at the bottom.
void PreviewImageViewController::endEditing(bool keepCrop) {
    editModle_ = false;
    finishEditBtn_->setHidden(true);
    closeBtn_->setHidden(true);
    startEditBtn_->setHidden(false);
    backBtn_->setHidden(false);
    bottomView_->setHidden(false);
    titleLab_->setText(Bundle::main().localizedString("Preview"));
    if (keepCrop && cropperView_ && curMRZoonScrollView_) {
        // No crop image leaves the photo as it was. Otherwise the page shows the crop and the tile
        // keeps it, where back() looks for it.
        if (auto crop = cropperView_->getCroppedImage()) {
            curMRZoonScrollView_->setZoomImage(crop);
            if (auto tile = curMRZoonScrollView_->tempView()) tile->setCropedImage(crop);
        }
    }
    scrollView_->setHidden(false);
    if (cropperView_) cropperView_->removeFromSuperview();
    cropperView_.reset();
}

void PreviewImageViewController::imageCroped() { endEditing(true); }

void PreviewImageViewController::cancelEdit() { endEditing(false); }

void PreviewImageViewController::back() {
    // One cropped tile is enough to ask. The pop is then left to clickedButtonAtIndex, so the
    // screen stays until the user answers.
    for (const auto& tile : viewArray_) {
        if (!tile->cropedImage()) continue;
        auto alert = std::make_shared<AlertView>(kLeaveWithCropsTitle, "",
                                                 std::dynamic_pointer_cast<AlertViewDelegate>(shared_from_this()),
                                                 std::string(kCancelTitle), std::vector<std::string>{kOkTitle});
        alert->show();
        return;
    }
    if (auto nav = navigationController()) nav->popViewController(true);
}

void PreviewImageViewController::clickedButtonAtIndex(AlertView&, int index) {
    // Index 1 is kOkTitle, the button after cancel; any other answer keeps the screen and its
    // crops.
    if (index != 1) return;
    // The tiles are shared with the grid and outlive this screen, so the crops have to be cleared
    // from them here.
    for (const auto& tile : viewArray_) tile->setCropedImage(nullptr);
    if (auto nav = navigationController()) nav->popViewController(true);
}

void PreviewImageViewController::sureMethod() { photopicker::confirmPicks(*this, true, activityModel); }

}  // namespace qv
