/*
 * Shows the library's albums as a three-column wall of covers, above a bar that follows the shared
 * selection. Loading the view starts one listing for each group type; a group that holds photos is
 * appended, gets its poster requested and causes a new layout, and the poster fills its cover when
 * it arrives. Tapping a cover pushes that album's grid. The picks live in the shared model, which
 * this screen reads whenever it appears and resets when it is destroyed. Groups and posters are
 * parallel lists and must grow together.
 */
#include "app/editing/PersonalChosePhotoMainViewController.h"

#include <iterator>

#include "app/editing/PersonalChosePhotoViewController.h"
#include "app/editing/PhotoPickerBar.h"
#include "app/editing/PreviewImageViewController.h"
#include "app/editing/SelectedImageModel.h"
#include "app/toolkit/RCSUIAlertView.h"
#include "platform/base/Bundle.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace qv {

namespace {
// The tip's count, in a deeper pink than the accent: it reads on the
// bottom bar's grey.
const Color kTipCount = Color::rgb255(224, 40, 140);

// The group types the chooser lists, one listing each, in this order.
constexpr AssetsGroupType kListedTypes[] = {AssetsGroupSavedPhotos, AssetsGroupPhotoStream, AssetsGroupAlbum,
                                            AssetsGroupEvent, AssetsGroupFaces};
}  // namespace

// Cover.

std::shared_ptr<ChosePhotoCoverView> ChosePhotoCoverView::init() {
    auto cover = std::make_shared<ChosePhotoCoverView>();
    std::weak_ptr<ChosePhotoCoverView> weak = cover;
    cover->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& r) {
        if (r.state() != GestureRecognizerStateRecognized) return;
        if (auto self = weak.lock()) self->tapped();
    }));
    return cover;
}

ChosePhotoCoverView::ChosePhotoCoverView() : View(Rect{0, 0, kWidth, kHeight}) {
    setBackgroundColor(Color::clearColor());
    auto box = Image::named("Album-box-bg");
    bgImage_ = std::make_shared<ImageView>(box);
    // Without the artwork the box falls back to 86 by 86 points, which ends where the title
    // begins, at y 86.
    const Size boxSize = box ? box->size() : Size{86, 86};
    bgImage_->setFrame(Rect{(kWidth - boxSize.width) / 2, 0, boxSize.width, boxSize.height});
    addSubview(bgImage_);
    photoImage_ = std::make_shared<ImageView>(Rect{0, 0, 72, 72});
    const Point c = bgImage_->center();
    // The photo hangs 3.5 points below the box's middle: with an 86 point box its centre is at y
    // 46.5 and it runs from 10.5 to 82.5.
    photoImage_->setCenter(Point{c.x, c.y + 3.5});
    addSubview(photoImage_);
    photoTitle_ = std::make_shared<Label>(Rect{0, 86, kWidth, 25});
    photoTitle_->setFont(Font::systemFont(14));
    photoTitle_->setTextAlignment(TextAlignment::Center);
    photoTitle_->setTextColor(Color::rgb255(104, 108, 112));
    photoTitle_->setBackgroundColor(Color::clearColor());
    addSubview(photoTitle_);
}

// Copies the public fields into the views; setting photo or title changes nothing on screen until
// this is called.
void ChosePhotoCoverView::update() {
    photoTitle_->setText(title);
    photoImage_->setImage(photo);
}

void ChosePhotoCoverView::tapped() {
    if (auto d = delegate.lock()) d->callBackTap(assetsGroup);
}

// Chooser.

PersonalChosePhotoMainViewController::PersonalChosePhotoMainViewController()
    : assetsLibrary_(PhotoLibrary::library()) {}

// Runs however the screen was left, so the picks of one visit do not carry over to the next, and
// the status bar is back even when cancel() was not the way out.
PersonalChosePhotoMainViewController::~PersonalChosePhotoMainViewController() {
    StatusBar::setHidden(false);
    SelectedImageModel::sharedSelectedImageModel().resetData();
}

void PersonalChosePhotoMainViewController::viewDidLoad() {
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    auto root = view();
    const double screenWidth = Screen::mainScreen().bounds().width();
    // The scroll view must exist before the listings start, since a reported group lays its covers
    // out in it.
    scrollView_ = std::make_shared<ScrollView>(Rect{0, 0, screenWidth, root->bounds().height()});
    scrollView_->setBackgroundColor(Color::rgb255(221, 225, 231));
    scrollView_->setContentInset(EdgeInsets{44, 0, 0, 0});
    root->addSubview(scrollView_);

    // A callback may outlast the screen, so each one locks the pointer anew and does nothing once
    // the chooser is gone.
    std::weak_ptr<ViewController> weakBase = weak_from_this();
    auto weakSelf = [weakBase] {
        return std::static_pointer_cast<PersonalChosePhotoMainViewController>(weakBase.lock());
    };
    for (const auto type : kListedTypes) {
        assetsLibrary_->enumerateGroupsWithTypes(
            type,
            [weakSelf](std::shared_ptr<AssetsGroup> group) {
                if (auto self = weakSelf()) self->groupReported(group);
            },
            [weakSelf](std::string error) {
                if (auto self = weakSelf()) self->libraryFailed(error);
            });
    }
    buildTopBar();
    buildBottomBars();
}

void PersonalChosePhotoMainViewController::groupReported(const std::shared_ptr<AssetsGroup>& group) {
    // The listing's closing call carries no group; when the last one ends
    // with nothing to show, the screen says so.
    if (!group) {
        // The increment stands first in the condition, so each closing call is counted. With five
        // types the label can appear at the fifth end, and then only if no group with photos was
        // kept.
        if (++listingsEnded_ == std::size(kListedTypes) && assetsGroups_.empty() && !emptyLabel_) {
            emptyLabel_ = std::make_shared<Label>(Rect{0, 40, scrollView_->frame().width(), 30});
            emptyLabel_->setBackgroundColor(Color::clearColor());
            emptyLabel_->setFont(Font::systemFont(15));
            emptyLabel_->setTextColor(Color::rgb255(94, 98, 102));
            emptyLabel_->setTextAlignment(TextAlignment::Center);
            emptyLabel_->setText(kEmptyLibraryText);
            scrollView_->addSubview(emptyLabel_);
        }
        return;
    }
    // The filter goes on before the count, so that the count and the cover's title speak of photos
    // alone. An empty group is dropped here, yet the end of its listing still counts above.
    group->setAssetsFilter(AssetsFilter::AllPhotos);
    if (group->numberOfAssets() < 1) return;
    assetsGroups_.push_back(group);
    // The empty slot keeps posters_ as long as assetsGroups_. It must be there before the load
    // starts, as a poster is stored at its group's index.
    posters_.push_back(nullptr);
    // Posters decode away from the main thread, each once, and show when
    // they come back.
    std::weak_ptr<ViewController> weak = weak_from_this();
    group->loadPosterImage([weak, group](std::shared_ptr<Image> poster) {
        if (auto self = std::static_pointer_cast<PersonalChosePhotoMainViewController>(weak.lock()))
            self->posterDecoded(group, std::move(poster));
    });
    layoutCovers();
}

void PersonalChosePhotoMainViewController::posterDecoded(const std::shared_ptr<AssetsGroup>& group,
                                                         std::shared_ptr<Image> poster) {
    for (size_t i = 0; i < assetsGroups_.size() && i < posters_.size(); ++i) {
        if (assetsGroups_[i] != group) continue;
        posters_[i] = poster;
        // If the load answers at once, the group has no cover yet; the poster then waits in
        // posters_ until layoutCovers() picks it up.
        if (i < covers_.size()) {
            covers_[i]->photo = std::move(poster);
            covers_[i]->update();
        }
        return;
    }
}

// Throws away and rebuilds the covers for each group added: three groups in a row build one, two
// and then three covers. Posters already decoded stay in posters_, so they are not loaded again.
void PersonalChosePhotoMainViewController::layoutCovers() {
    for (auto& cover : covers_) cover->removeFromSuperview();
    covers_.clear();
    auto self = std::dynamic_pointer_cast<ChosePhotoCoverViewDelegate>(shared_from_this());
    for (size_t i = 0; i < assetsGroups_.size(); ++i) {
        const auto& group = assetsGroups_[i];
        auto cover = ChosePhotoCoverView::init();
        cover->photo = posters_[i];
        cover->title = group->name() + "(" + std::to_string(group->numberOfAssets()) + ")";
        cover->assetsGroup = group;
        cover->delegate = self;
        cover->update();
        // Fills row by row from the left: index 4 gives column 1 and row 1, so that cover lies one
        // width in and one height down.
        cover->setFrame(Rect{static_cast<double>(i % 3) * ChosePhotoCoverView::kWidth,
                             static_cast<double>(i / 3) * ChosePhotoCoverView::kHeight, ChosePhotoCoverView::kWidth,
                             ChosePhotoCoverView::kHeight});
        scrollView_->addSubview(cover);
        covers_.push_back(std::move(cover));
    }
    // Needs at least one group, as n is unsigned; groupReported() calls this right after adding
    // one. Three groups give (3 - 1) / 3 + 1 = 1 row, four give 2.
    const size_t n = assetsGroups_.size();
    scrollView_->setContentSize(Size{Screen::mainScreen().bounds().width(),
                                     static_cast<double>((n - 1) / 3 + 1) * ChosePhotoCoverView::kHeight});
}

// Several listings may fail, so the first error is kept and later ones stay silent. An empty error
// is ignored and does not use up that one alert.
void PersonalChosePhotoMainViewController::libraryFailed(const std::string& error) {
    if (tempObject_ || error.empty()) return;
    tempObject_ = error;
    const auto& bundle = Bundle::main();
    auto alert = RCSUIAlertView::initWithTitle(bundle.localizedString("General_AccessFailed"),
                                               bundle.localizedString("General_PemissionAlbum"), nullptr,
                                               bundle.localizedString("General_Ok"));
    alert->show();
}

void PersonalChosePhotoMainViewController::buildTopBar() {
    auto root = view();
    const double screenWidth = Screen::mainScreen().bounds().width();
    auto topBar = std::make_shared<ImageView>(Rect{0, 0, root->frame().width(), 44});
    topBar->setImage(Image::named("top.png"));
    topBar->setBackgroundColor(Color::clearColor());
    topBar->setUserInteractionEnabled(true);
    root->addSubview(topBar);
    closeBtn_ = std::make_shared<Button>(Rect{1, 0, 40, 44});
    closeBtn_->setImage(Image::named("camera_close_btn"), ControlStateNormal);
    closeBtn_->setImage(Image::named("camera_close_btn_hl"), ControlStateHighlighted);
    closeBtn_->setAccessibilityLabel("关闭");
    closeBtn_->setExclusiveTouch(true);
    std::weak_ptr<ViewController> weak = weak_from_this();
    closeBtn_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = std::static_pointer_cast<PersonalChosePhotoMainViewController>(weak.lock())) self->cancel();
    });
    topBar->addSubview(closeBtn_);
    auto title = std::make_shared<Label>(Rect{(screenWidth - 40) / 2, 0, 40, 44});
    title->setBackgroundColor(Color::clearColor());
    title->setTextColor(Color::whiteColor());
    title->setTextAlignment(TextAlignment::Center);
    title->setFont(Font::systemFont(18));
    title->setAutoresizingMask(AutoresizingFlexibleHeight);
    title->setText(Bundle::main().localizedString("Chat_Album"));
    topBar->addSubview(title);
}

// Builds both bars at the same bottom edge, one with the tip and one with the buttons;
// viewWillAppear() decides which is seen.
void PersonalChosePhotoMainViewController::buildBottomBars() {
    auto root = view();
    const Rect frame = root->frame();
    bottomViewNoneSelected_ = std::make_shared<View>(Rect{0, frame.height() - 45, frame.width(), 45});
    bottomViewNoneSelected_->setBackgroundColor(Color::rgb255(241, 241, 241));
    root->addSubview(bottomViewNoneSelected_);
    auto tip = std::make_shared<Label>(Rect{17, 0, 200, 45});
    tip->setFont(Font::systemFont(15));
    tip->setTextColor(Color::rgb255(98, 98, 98));
    tip->setBackgroundColor(Color::clearColor());
    AttributedString tipText(Bundle::main().localizedString("ChosePhotoTips"),
                             {Font::systemFont(15), Color::rgb255(98, 98, 98), std::nullopt});
    // The coloured range is a fixed position in the tip, so a changed wording has to keep the
    // count there or change the range too.
    tipText.setColor(TextRange{4, 3}, kTipCount);
    tip->setAttributedText(std::move(tipText));
    bottomViewNoneSelected_->addSubview(tip);

    const Rect bounds = root->bounds();
    bottomViewSelected_ = std::make_shared<ImageView>(Rect{0, bounds.height() - 50, bounds.width(), 50});
    bottomViewSelected_->setImage(Image::named("bottom_p.png"));
    bottomViewSelected_->setUserInteractionEnabled(true);
    bottomViewSelected_->setHidden(true);
    root->addSubview(bottomViewSelected_);
    std::weak_ptr<ViewController> weak = weak_from_this();
    previewBtn_ = photopicker::makePreviewButton(Color::rgb255(255, 254, 254));
    previewBtn_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = std::static_pointer_cast<PersonalChosePhotoMainViewController>(weak.lock()))
            self->perviewMethod();
    });
    bottomViewSelected_->addSubview(previewBtn_);
    sureBtn_ = photopicker::makeConfirmButton(frame.width());
    sureBtn_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = std::static_pointer_cast<PersonalChosePhotoMainViewController>(weak.lock())) self->sureMethod();
    });
    bottomViewSelected_->addSubview(sureBtn_);
    chosedNumLab_ = photopicker::makeCountLabel(frame.width());
    bottomViewSelected_->addSubview(chosedNumLab_);
    changeBtnText();
}

// Before the bars are built there is nothing to update. At zero the label keeps its former number,
// while the buttons are still told the count.
void PersonalChosePhotoMainViewController::changeBtnText() {
    if (!sureBtn_) return;
    const int64_t n = SelectedImageModel::sharedSelectedImageModel().selectedArrayItemCount();
    if (n >= 1) photopicker::showCount(*chosedNumLab_, n);
    photopicker::enableButtons(previewBtn_.get(), *sureBtn_, n);
}

void PersonalChosePhotoMainViewController::viewWillAppear(bool) {
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    // Read anew each time, as the picks may have changed in a screen pushed on top. One of the two
    // bars stays visible: the tip at 0 picks, the buttons from 1 on.
    const int64_t n = SelectedImageModel::sharedSelectedImageModel().selectedArrayItemCount();
    bottomViewNoneSelected_->setHidden(n > 0);
    bottomViewSelected_->setHidden(n <= 0);
    if (n > 0) changeBtnText();
}

// Each tap makes a new grid, so the pick limit and the activity are handed on here every time.
void PersonalChosePhotoMainViewController::callBackTap(const std::shared_ptr<AssetsGroup>& group) {
    if (!group) return;
    auto grid = std::make_shared<PersonalChosePhotoViewController>();
    grid->setTitle(group->name());
    grid->assetsGroup = group;
    grid->chosePhotoMaxSize = chosePhotoMaxSize_;
    grid->activityModel = activityModel_;
    if (auto nav = navigationController()) nav->pushViewController(grid, true);
}

// Hands over the picked tiles themselves, so a change the preview makes to a tile is seen by the
// selection too.
void PersonalChosePhotoMainViewController::perviewMethod() {
    const auto& picks = SelectedImageModel::sharedSelectedImageModel().selectedArray();
    if (picks.empty()) return;
    auto preview = std::make_shared<PreviewImageViewController>();
    preview->setViewArray(picks);
    preview->isPreview = true;
    preview->activityModel = activityModel_;
    if (auto nav = navigationController()) nav->pushViewController(preview, true);
}

void PersonalChosePhotoMainViewController::sureMethod() {
    // The activity goes on with the photos whichever screen confirms.
    photopicker::confirmPicks(*this, false, activityModel_);
}

// Dismisses the navigation controller when that was the one presented, else this screen itself.
// The picks are not cleared here; the destructor does that.
void PersonalChosePhotoMainViewController::cancel() {
    StatusBar::setHidden(false);
    std::shared_ptr<ViewController> presented = navigationController();
    if (!presented || !presented->presentingViewController()) presented = shared_from_this();
    presented->dismissViewController(true);
}

}  // namespace qv
