/*
 * Builds the post form and keeps it in step with one post. Construction goes through
 * initWithFrame, which lays out the strip, cover, tab bar, two pages and buttons, then listens for
 * a newly created diary; the other methods use those subviews without checking them.
 * setPostVideoView stores a deep copy of the post and hands that same copy to both pages, so later
 * changes to project, label and text meet in postModel_. Tab bar and page offset drive each other,
 * and the buttons follow the page shown. Taps and page requests go on to the weakly held delegate
 * and are dropped once it is gone.
 */
#include "app/publishing/PostVideoView.h"

#include <any>

#include "app/capture/CommonCameraTool.h"
#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/core/CommonToolsMethods.h"
#include "app/core/StringFilterEmoji.h"
#include "app/core/Utf16Text.h"
#include "app/data/AddLabelModel.h"
#include "app/data/PostModel.h"
#include "app/data/ProjectListModel.h"
#include "app/data/VideoModel.h"
#include "app/publishing/PostVideoProgressView.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/UIImageEffects.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/MainQueue.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace qv {

namespace {

// The outer scroll view stops this far above the form's bottom, while the buttons start 15 points
// higher still and overlap it. With H = 568 the scroll view ends at 524 and the buttons run from
// 509 to 553.
constexpr double kBottomBar = 44;
// Taken off half the screen width for each button. On a 320-point screen a button is 144.67 wide:
// the left one spans 11 to 155.67 and the right one 165.75 to 310.42, which leaves about 10 points
// between them and at the right edge.
constexpr double kButtonWidthInset = 15.333333015441895;

// Both caps are half the image size cut to whole points, so the corners keep their shape when the
// picture is drawn wider: an image 31 points wide gets a cap of 15. A missing image gives null
// instead of being dereferenced.
std::shared_ptr<const Image> stretched(const std::string& name) {
    auto image = Image::named(name);
    if (!image) return nullptr;
    return image->stretchable(static_cast<int>(image->size().width / 2), static_cast<int>(image->size().height / 2));
}

// Normal and highlighted share one background, so a press does not swap the picture. The disabled
// picture is the same for both buttons, whatever background the caller names.
std::shared_ptr<Button> bottomButton(const Rect& frame, const std::string& background, const std::string& title) {
    auto button = std::make_shared<Button>(frame);
    button->setBackgroundImage(stretched(background), ControlStateNormal);
    button->setBackgroundImage(stretched(background), ControlStateHighlighted);
    button->setBackgroundImage(stretched("post_button_enable"), ControlStateDisabled);
    button->setTitle(title, ControlStateNormal);
    button->titleLabel()->setFont(Font::systemFont(15));
    return button;
}

}  // namespace

// Makes no subviews: shared_from_this, which drawMainUI needs, cannot be used until a shared_ptr
// owns the object.
PostVideoView::PostVideoView(const Rect& frame) : View(frame) {}

// Ends the diary observation before the members are destroyed.
PostVideoView::~PostVideoView() { diaryObserver_.reset(); }

// The order matters: the form must be owned by a shared_ptr before drawMainUI runs, and its
// subviews must exist before a notification can reach receiveProjectName. The observer holds the
// form weakly, so being registered does not keep it alive.
std::shared_ptr<PostVideoView> PostVideoView::initWithFrame(const Rect& frame) {
    auto form = std::make_shared<PostVideoView>(frame);
    form->setUserInteractionEnabled(true);
    form->drawMainUI();
    std::weak_ptr<PostVideoView> weak = form;
    form->diaryObserver_ = NotificationCenter::defaultCenter().addObserver(NotificationCreateDiarySucceedToPostView,
                                                                           [weak](const Notification& n) {
                                                                               if (auto self = weak.lock())
                                                                                   self->receiveProjectName(n);
                                                                           });
    return form;
}

// Creates the subviews from back to front, since a view added later lies over earlier ones. Called
// once, from initWithFrame; the heights that depend on the login are corrected later in
// layoutSubviews.
void PostVideoView::drawMainUI() {
    const double W = bounds().width(), H = bounds().height(), S = screenWidth();
    auto self = std::static_pointer_cast<PostVideoView>(shared_from_this());
    std::weak_ptr<PostVideoView> weak = self;

    scrollView_ = std::make_shared<ScrollView>(Rect(0, 0, W, H - kBottomBar));
    scrollView_->setBackgroundColor(Color::whiteColor());
    scrollView_->setTag(kOuterScrollTag);
    scrollView_->setDelegate(std::weak_ptr<ScrollViewDelegate>(self));
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setAlwaysBounceVertical(true);
    addSubview(scrollView_);

    // The heights below follow from this one. With 160 the cover square is 140, the tab bar runs
    // from 156 to 204 and the pages start at 204; with 140 the square is 120 and the pages start
    // at 184.
    const double stripHeight = CinUIDevice::isScreen960() ? 140 : 160;
    iVideo_ = std::make_shared<ImageView>(Rect(0, 0, W, stripHeight));
    iVideo_->setBackgroundColor(Color::clearColor());
    iVideo_->setContentMode(ContentMode::ScaleAspectFill);
    iVideo_->setClipsToBounds(true);
    iVideo_->setUserInteractionEnabled(true);
    iVideo_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& g) {
        auto s = weak.lock();
        // The handler acts on the ended state alone, so one tap sends one request even if the
        // recognizer reports other states.
        if (!s || g.state() != GestureRecognizerState::Ended) return;
        if (auto d = s->delegate()) d->postVideoViewVideoImageClick(*s);
    }));
    iVideo_->setAccessibilityLabel("播放视频");
    scrollView_->addSubview(iVideo_);

    // The cover is a square 20 points smaller than the strip's height. It is a sibling of the
    // strip, not a child, so it can take the strip's center directly and has its own tap handler.
    const double C = stripHeight - 20;
    imageViewChange_ = std::make_shared<ImageView>(Rect(0, 0, C, C));
    imageViewChange_->setCenter(iVideo_->center());
    imageViewChange_->setBackgroundColor(Color::clearColor());
    imageViewChange_->setContentMode(ContentMode::ScaleAspectFill);
    imageViewChange_->setClipsToBounds(true);
    imageViewChange_->setUserInteractionEnabled(true);
    imageViewChange_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& g) {
        auto s = weak.lock();
        if (!s || g.state() != GestureRecognizerState::Ended) return;
        if (auto d = s->delegate()) d->postVideoViewChangeImageClick(*s);
    }));
    imageViewChange_->setAccessibilityLabel(kCoverCaption);
    scrollView_->addSubview(imageViewChange_);

    // Covers the lowest 21 points of the cover square, the same rows as the caption below.
    auto band = std::make_shared<View>(Rect(0, C - 21, C, 21));
    // Dark enough that the white caption reads on any cover, a white one
    // included (a light band would vanish under it).
    band->setBackgroundColor(Color::blackColor().withAlpha(0.5));
    imageViewChange_->addSubview(band);
    auto editIcon = Image::named("postvideo_ivideo_edit");
    // A missing icon counts as zero size, and the caption then starts at 31 + 0 + 3 = 34. With an
    // icon 12 points wide the icon spans 31 to 43 and the caption starts at 46.
    const Size iconSize = editIcon ? editIcon->size() : Size{0, 0};
    auto icon = std::make_shared<ImageView>(Rect(0, 0, iconSize.width, iconSize.height));
    icon->setImage(editIcon);
    icon->setCenter(Point{iconSize.width / 2 + 31, C - 18 + iconSize.height / 2});
    imageViewChange_->addSubview(icon);
    // The label is as wide as the whole square and so reaches past its right edge; clipping on
    // imageViewChange_ cuts the excess off.
    auto caption = std::make_shared<Label>(Rect(icon->frame().maxX() + 3, C - 21, C, 21));
    caption->setText(kCoverCaption);
    caption->setFont(Font::systemFont(12));
    caption->setTextColor(Color::whiteColor());
    caption->setTextAlignment(TextAlignment::Left);
    imageViewChange_->addSubview(caption);

    // Starts 4 points above the strip's lower edge. It is created here because the pages are
    // placed under its frame, but added to the scroll view only after them, so it is drawn over
    // both strip and pages.
    topBar_ = std::make_shared<TopBarView>(Rect(0, iVideo_->frame().maxY() - 4, S, 48),
                                           std::weak_ptr<TopBarViewDelegate>(self),
                                           std::weak_ptr<TopBarViewDataSource>(self));

    scrollViewSub_ = std::make_shared<ScrollView>(Rect(0, topBar_->frame().maxY(), S, kPagesHeight));
    scrollViewSub_->setBackgroundColor(Color::clearColor());
    scrollViewSub_->setPagingEnabled(true);
    scrollViewSub_->setTag(kPagesTag);
    scrollViewSub_->setDelegate(std::weak_ptr<ScrollViewDelegate>(self));
    scrollViewSub_->setShowsVerticalScrollIndicator(false);
    scrollViewSub_->setShowsHorizontalScrollIndicator(false);
    scrollViewSub_->setScrollsToTop(false);
    // Swiping between pages is off: the page changes only through setContentOffset, from the tab
    // bar's callback or the login check below.
    scrollViewSub_->setScrollEnabled(false);
    scrollView_->addSubview(scrollViewSub_);

    sendNetView_ = SendToNetView::initWithFrame(Rect(0, 0, S, kPagesHeight));
    sendNetView_->setBackgroundColor(Color::whiteColor());
    sendNetView_->setDelegate(std::weak_ptr<SendToNetViewDelegate>(self));
    scrollViewSub_->addSubview(sendNetView_);
    // The friends page sits one screen width to the right, so offset 0 shows the publish page and
    // offset S this one.
    sendFriendView_ = SendToFriendView::initWithFrame(Rect(S, 0, S, kPagesHeight));
    sendFriendView_->setBackgroundColor(Color::whiteColor());
    sendFriendView_->setDelegate(std::weak_ptr<SendToFriendViewDelegate>(self));
    scrollViewSub_->addSubview(sendFriendView_);
    scrollView_->addSubview(topBar_);

    const double buttonWidth = S / 2 - kButtonWidthInset;
    buttonSaveDraft_ = bottomButton(Rect(11, H - kBottomBar - 15, buttonWidth, 44), "post_button_save", kSaveTitle);
    buttonSaveDraft_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto s = weak.lock()) s->buttonSaveToDraft();
    });
    // Added to the form and not to the scroll view, so the buttons stay in place while the content
    // scrolls.
    addSubview(buttonSaveDraft_);
    buttonSend_ = bottomButton(Rect(S / 2 + 5.75, buttonSaveDraft_->frame().minY(), buttonWidth, 44),
                               "post_button_send", kSendTitle);
    buttonSend_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto s = weak.lock()) s->buttonSend();
    });
    addSubview(buttonSend_);

    // Without a login the form opens on the friends page, with both buttons hidden. Offset and
    // button visibility are set directly here instead of being left to the callbacks of the tab
    // bar and scroll view.
    if (AppSetting::isLogin()) {
        topBar_->buttonSelectedAtIndex(0);
        setSendAndSaveButtonHidden(false);
    } else {
        topBar_->buttonSelectedAtIndex(1);
        scrollViewSub_->setContentOffset(Point{S, 0});
        setSendAndSaveButtonHidden(true);
    }
}

// Picks the page height from the kind of login each time, which is why refreshAfterLogin only has
// to ask for a new layout. The page container and both pages get the same height; positions and
// widths stay.
void PostVideoView::layoutSubviews() {
    View::layoutSubviews();
    const double S = screenWidth();
    const double pages = CommonToolsMethods::isLoginWithQuelmoOrPhone() ? kPagesHeight : kPagesHeightWithoutBesides;
    Rect f = scrollViewSub_->frame();
    scrollViewSub_->setFrame(Rect(f.minX(), f.minY(), f.width(), pages));
    for (const auto& page : std::initializer_list<std::shared_ptr<View>>{sendNetView_, sendFriendView_}) {
        Rect p = page->frame();
        page->setFrame(Rect(p.minX(), p.minY(), p.width(), pages));
    }
    scrollViewSub_->setContentSize(Size{2 * S, pages});
    const double H = bounds().height();
    // The content is at least as tall as the visible part. With H = 568 and pages starting at 204,
    // the taller page gives max(524, 574) = 574 and the shorter one max(524, 539) = 539.
    scrollView_->setContentSize(Size{bounds().width(), std::max(H - kBottomBar, scrollViewSub_->frame().maxY())});
}

// A null post leaves the form as it was. setIsFromDraftBox has to be called earlier, because the
// flag is handed to the publish page here, ahead of the post. Entries made on the form change the
// copy and not the caller's post, so whoever publishes or saves must read postModel().
void PostVideoView::setPostVideoView(const std::shared_ptr<PostModel>& post) {
    if (!post) return;
    postModel_ = post->deepCopy();
    showBlurredFirstPicture();
    refreshIVideo();
    sendNetView_->setIsFromDraftBox(isFromDraftBox_);
    sendNetView_->setSendToNetView(postModel_);
    sendFriendView_->setSendFriendView(postModel_);
    setNeedsLayout();
}

// Needs postModel_ to be set. The strip is cleared first, so the previous clip's picture does not
// stand in while the new one is made.
void PostVideoView::showBlurredFirstPicture() {
    // Reading the clip's first picture and blurring it hold a thread for
    // tens of milliseconds: a worker makes it, and the form shows it once
    // made, if the form still shows that clip.
    iVideo_->setImage(nullptr);
    // Each request takes the next number, and a result is shown only if its number is still the
    // latest. If requests 1 and 2 overlap and 1 finishes last, it finds the counter at 2 and is
    // dropped.
    const uint64_t asked = ++blurredAsked_;
    std::weak_ptr<PostVideoView> weak = std::static_pointer_cast<PostVideoView>(shared_from_this());
    // The path is copied into the task on the calling thread, so the worker never reads
    // postModel_, which the form may replace meanwhile.
    DispatchQueue::global()->async([weak, asked, path = postModel_->localVideoPath] {
        auto frame = CommonCameraTool::createThumbImageWithPath(path);
        std::shared_ptr<const Image> blurred = frame ? UIImageEffects::bluredImageWithRadius(frame, 5) : nullptr;
        // The comparison runs on the main queue, because the counter is a plain integer and views
        // are changed there. A clip without a readable frame arrives as null and leaves the strip
        // empty.
        dispatchMainAsync([weak, asked, blurred] {
            auto self = weak.lock();
            if (self && self->blurredAsked_ == asked) self->iVideo_->setImage(blurred);
        });
    });
}

// Only the share view is given the post again; calling setPostVideoView instead would take a new
// copy and fill both pages anew.
void PostVideoView::refreshAfterLogin() {
    if (postModel_) sendNetView_->viewShareTo()->setPostModel(postModel_);
    setNeedsLayout();
}

// The cover is hidden while disabled, not just made deaf to taps, which leaves the strip free for
// the overlay or the error text.
void PostVideoView::setButtonEnable(bool enabled) {
    iVideo_->setUserInteractionEnabled(enabled);
    imageViewChange_->setHidden(!enabled);
    buttonSaveDraft_->setEnabled(enabled);
    buttonSend_->setEnabled(enabled);
    sendFriendView_->setButtonEnable(enabled);
}

// The overlay takes the strip's bounds, not its frame, because it becomes the strip's child.
void PostVideoView::convertBegin() {
    progressView_ = std::make_shared<PostVideoProgressView>(iVideo_->bounds());
    progressView_->setPostVideoProgressView(postModel_, iVideo_);
    iVideo_->addSubview(progressView_);
}

void PostVideoView::setPostVideoProgress(double percent) {
    // The overlay is made and removed on the main thread; a value that
    // comes before or after it has nothing to show.
    if (auto overlay = progressView_) overlay->setPostVideoProgressView(percent);
}

// Takes the overlay off the strip but keeps the pointer, then loads the cover again, since the
// caller may have written a new cover file.
void PostVideoView::convertFinished(const Notification&) {
    if (progressView_ && progressView_->superview()) progressView_->removeFromSuperview();
    refreshIVideo();
}

// The overlay goes in either case, but the error label is made once; a repeated error finds it and
// returns.
void PostVideoView::convertError() {
    if (progressView_ && progressView_->superview()) progressView_->removeFromSuperview();
    if (errorLabel_) return;
    errorLabel_ = std::make_shared<Label>(Rect(0, 0, 230, 40));
    errorLabel_->setCenter(Point{iVideo_->bounds().width() / 2, iVideo_->bounds().height() / 2});
    errorLabel_->setBackgroundColor(Color::clearColor());
    errorLabel_->setTextAlignment(TextAlignment::Center);
    errorLabel_->setTextColor(Color::lightGrayColor());
    errorLabel_->setText(kBrokenVideoText);
    iVideo_->addSubview(errorLabel_);
}

// No post, or an empty image path, clears the cover. The picture is loaded only when this is
// called, so it has to be called after the file is rewritten.
void PostVideoView::refreshIVideo() {
    std::shared_ptr<Image> cover;
    if (postModel_ && !postModel_->localImagePath.empty()) cover = Image::fromFile(postModel_->localImagePath);
    imageViewChange_->setImage(cover);
}

void PostVideoView::refreshSelectProjectViewAndShareView() { sendNetView_->refreshSelectProjectViewAndShareView(); }

// Copies the fields into the post's own label model, creating it if absent, so the chooser's
// object is not shared. A null label does not remove the model but resets it to id 0, an empty
// name and type 0. The publish page is told last, once the model holds the new values.
void PostVideoView::setLabelName(const std::shared_ptr<AddLabelModel>& label) {
    if (postModel_ && postModel_->videoModel) {
        auto& model = postModel_->videoModel->labelModel;
        if (!model) model = std::make_shared<AddLabelModel>();
        model->labelId = label ? label->labelId : 0;
        model->labelName = label ? label->labelName : std::string();
        model->type = label ? label->type : 0;
    }
    sendNetView_->setLabelName();
}

// Emoji are refused before the length is looked at, so a text with both problems shows the emoji
// message. An absent or empty description passes.
bool PostVideoView::isValidPostModel() {
    const std::string description =
        postModel_ && postModel_->videoModel ? postModel_->videoModel->videoDes : std::string();
    if (containsEmoji(description)) {
        ProgressHUD::showText(kEmojiRefusal);
        return false;
    }
    // Length is counted in UTF-16 units, not bytes: 140 common Chinese characters are 420 bytes in
    // UTF-8 but 140 units and pass, while 141 are refused. A character outside the basic plane
    // counts as two.
    if (utf8ToUtf16(description).size() > kMaxDescriptionUnits) {
        ProgressHUD::showText(kTooLongRefusal);
        return false;
    }
    // Clears a refusal that may still be showing from an earlier try.
    ProgressHUD::dismiss();
    return true;
}

void PostVideoView::hiddenKeyboard() { sendNetView_->hiddenKeyboard(); }

// Does not validate; the delegate is expected to call isValidPostModel before it publishes.
void PostVideoView::buttonSend() {
    if (auto d = delegate()) d->postVideoViewToSend(*this);
}

void PostVideoView::buttonSaveToDraft() {
    if (auto d = delegate()) d->postVideoViewToSaveDraft(*this);
}

void PostVideoView::receiveProjectName(const Notification& notification) {
    // The pointer form of any_cast yields null for a different type instead of throwing, so a
    // notification carrying something else is ignored.
    const auto* project = std::any_cast<std::shared_ptr<ProjectListModel>>(&notification.object);
    if (!project || !*project || !postModel_ || !postModel_->videoModel) return;
    VideoModel& video = *postModel_->videoModel;
    video.projectName = (*project)->projectName;
    video.projectID = (*project)->projectID;
    video.isPublicProject = (*project)->isPublic != 0;
    // A project that is not public switches both share flags off. A public one leaves them alone,
    // so choosing it afterwards does not switch them on again.
    if (!video.isPublicProject) {
        postModel_->isShareToWeibo = false;
        postModel_->isShareToBesides = false;
    }
    refreshSelectProjectViewAndShareView();
}

void PostVideoView::setSendAndSaveButtonHidden(bool hidden) {
    buttonSaveDraft_->setHidden(hidden);
    buttonSend_->setHidden(hidden);
}

// The form is delegate to both scroll views, and the tag keeps the outer one from changing tabs.
// Only the two resting offsets count: on a 320-point screen 0 and 320 switch tab and buttons,
// while 100 changes nothing.
void PostVideoView::scrollViewDidScroll(ScrollView& scrollView) {
    if (scrollView.tag() != kPagesTag) return;
    const double x = scrollView.contentOffset().x;
    if (x == 0) {
        topBar_->buttonSelectedAtIndex(0);
        setSendAndSaveButtonHidden(false);
    } else if (x == screenWidth()) {
        topBar_->buttonSelectedAtIndex(1);
        setSendAndSaveButtonHidden(true);
    }
}

void PostVideoView::scrollViewWillBeginDragging(ScrollView&) { hiddenKeyboard(); }

// Moves the pages only if the other one is showing, which ends the loop with scrollViewDidScroll:
// selecting tab 1 moves the offset from 0 to S, the scroll callback selects tab 1 again, and this
// time x is already S. The buttons are left to that callback.
void PostVideoView::topBarViewDidSelectIndex(TopBarView&, int64_t index) {
    const double S = screenWidth();
    const double x = scrollViewSub_->contentOffset().x;
    if (index == 1) {
        hiddenKeyboard();
        if (x == 0) scrollViewSub_->setContentOffset(Point{S, 0});
    } else if (index == 0) {
        if (x == S) scrollViewSub_->setContentOffset(Point{0, 0});
    }
}

// The order gives the tabs their indexes: 0 for publishing and 1 for friends, as the selection and
// scroll callbacks assume.
void PostVideoView::topBarViewWithCotentMarray(TopBarView&, std::vector<std::string>& titles) {
    titles.push_back(kPublishTab);
    titles.push_back(kFriendsTab);
}

void PostVideoView::sendToNetViewToProjectListVC(SendToNetView&) {
    if (auto d = delegate()) d->postVideoViewToProjectListVC(*this);
}

void PostVideoView::sendToNetViewToPostVideoViewToAddLabelVC(SendToNetView&) {
    if (auto d = delegate()) d->postVideoViewToAddLabelVC(*this);
}

// Acts only on screens 480 points high, scrolling the clip strip out of view to make room for
// typing. The animation holds the scroll view itself, not the form.
void PostVideoView::sendToNetViewTextViewDidBeginEditing(SendToNetView&) {
    if (Screen::mainScreen().bounds().height() != 480) return;
    auto outer = scrollView_;
    const double strip = iVideo_->frame().height();
    View::animate(0.3, [outer, strip] { outer->setContentOffset(Point{0, strip}); });
}

// Uses the same height check as the begin callback, and goes back to the top whatever the offset
// was before editing began.
void PostVideoView::sendToNetViewTextViewDidEndEditing(SendToNetView&) {
    if (Screen::mainScreen().bounds().height() != 480) return;
    auto outer = scrollView_;
    View::animate(0.3, [outer] { outer->setContentOffset(Point{0, 0}); });
}

// The callback travels on to the delegate unopened; with no delegate it is dropped without being
// run.
void PostVideoView::sendToFriendViewNeedLogin(SendToFriendView&, std::function<void()> sucess) {
    if (auto d = delegate()) d->postVideoViewNeedLogin(*this, std::move(sucess));
}

}  // namespace qv
