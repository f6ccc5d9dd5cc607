/*
 * Draws a video's row on a project page (date strip, player, label strip, folding description,
 * action bar) and the plain row of a project without videos. customDataToCell stores the models,
 * registers the observers and runs the set methods, which read currentVideoModel_ and
 * pjListModel_. Presses go to GlobalAPI or to the owner, and API results come back as
 * notifications that refill the row or pass a deletion on. The unfolded state and the loading
 * flags sit on the VideoModel, so they stay with the video when the cell is given another one.
 */
#include "app/projects/ProjectDetailCell.h"

#include <any>
#include <cstdio>

#include "app/accounts/ShareInfoBuilder.h"
#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/core/CommonToolsMethods.h"
#include "app/data/APIResultNotiModel.h"
#include "app/data/DBManager.h"
#include "app/data/GlobalAPI.h"
#include "app/data/GlobalData.h"
#include "app/data/ProjectListModel.h"
#include "app/data/ShareInfoModel.h"
#include "app/data/VideoModel.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/QWLabel.h"
#include "app/toolkit/UIButtonTitle.h"
#include "app/toolkit/UIImageEffects.h"
#include "app/toolkit/UIImageViewNetworking.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"

namespace qv {

namespace {

Color rgb(int r, int g, int b) { return Color::rgba(r / 255.0, g / 255.0, b / 255.0); }
const Color kZeroGrey = rgb(108, 105, 124);
const Color kCountBlue = rgb(120, 135, 243);
const Color kHairline = rgb(209, 211, 212);
const Color kSeparator = rgb(230, 230, 230);

std::shared_ptr<View> line(const Rect& frame, const Color& colour) {
    auto v = View::make<View>(frame);
    v->setBackgroundColor(colour);
    return v;
}

std::string decimal(int64_t n) {
    // The longest int64_t takes 20 characters with its sign, so 24 bytes hold it and the
    // terminator.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(n));
    return buffer;
}

std::shared_ptr<Button> barButton(const Rect& frame, const char* title, const char* image, const char* pressed) {
    auto b = View::make<Button>(frame);
    b->setExclusiveTouch(true);
    b->setBackgroundColor(Color::clearColor());
    // A null title or pressed image leaves that part unset; the "more" button passes null for both
    // and shows its icon alone.
    if (title) b->setTitle(std::string(title), ControlStateNormal);
    b->setTitleColor(kZeroGrey, ControlStateNormal);
    b->setTitleColor(rgb(33, 33, 33), ControlStateHighlighted);
    b->setImage(Image::named(image), ControlStateNormal);
    if (pressed) b->setImage(Image::named(pressed), ControlStateHighlighted);
    return b;
}

}  // namespace

// --- ProjectDateView ---

std::shared_ptr<ProjectDateView> ProjectDateView::create(const Rect& frame) {
    auto view = View::make<ProjectDateView>(frame);
    view->build();
    return view;
}

ProjectDateView::ProjectDateView(const Rect& frame) : View(frame) {}

void ProjectDateView::build() {
    const double W = screenWidth();
    auto dot = Image::named("timeline_dot");
    // Without the picture a 9 by 9 size stands in, so the column keeps a width and the rest of the
    // layout does not depend on the image being found.
    const Size dotSize = dot ? dot->size() : Size{9, 9};
    iDotView_ = View::make<ImageView>(Rect(32, -2, dotSize.width, 47));
    // The second cap is two points less than the image height, 7 for a height of 9, so the dot
    // drawn in the picture is kept apart from the part that fills the 47-point column.
    if (dot) iDotView_->setImage(dot->stretchable(0, static_cast<int>(dotSize.height) - 2));
    iDotView_->setBackgroundColor(Color::clearColor());
    addSubview(iDotView_);
    dayLabel_ = View::make<Label>(Rect(50, 19, 100, 16));
    dayLabel_->setBackgroundColor(Color::clearColor());
    dayLabel_->setTextColor(rgb(120, 120, 120));
    dayLabel_->setFont(Font::systemFont(13));
    dayLabel_->setTextAlignment(TextAlignment::Left);
    addSubview(dayLabel_);
    timeLabel_ = View::make<Label>(Rect(160, 18, 150, 15));
    timeLabel_->setBackgroundColor(Color::clearColor());
    timeLabel_->setTextColor(rgb(120, 120, 120));
    timeLabel_->setFont(Font::systemFont(12));
    timeLabel_->setTextAlignment(TextAlignment::Right);
    addSubview(timeLabel_);
    bgLine_ = line(Rect(0, bounds().height() - 0.5, W, 0.5), kHairline);
    addSubview(bgLine_);
}

void ProjectDateView::resizeDaylabelFrame() {
    const Size day = CommonToolsMethods::sizeOfLabelOneLine(*dayLabel_);
    dayLabel_->setFrame(Rect(50, 19, day.width, day.height));
    const Size time = CommonToolsMethods::sizeOfLabelOneLine(*timeLabel_);
    // The bottom edge stays at y 33 whatever the text height: a height of 15 gives y 18, the place
    // build chose. The width stays 150 because the text is right-aligned and must end at x 310.
    timeLabel_->setFrame(Rect(160, 33 - time.height, 150, time.height));
}

// --- ProjectDetailCell ---

std::shared_ptr<ProjectDetailCell> ProjectDetailCell::create(const std::string& reuseIdentifier) {
    auto cell = std::make_shared<ProjectDetailCell>(reuseIdentifier);
    // build needs self, and shared_from_this works only once a shared_ptr owns the cell, so this
    // cannot move into the constructor. A cell made without create has no subviews, and the set
    // methods would dereference null pointers.
    cell->build();
    return cell;
}

ProjectDetailCell::ProjectDetailCell(const std::string& reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, reuseIdentifier) {}

ProjectDetailCell::~ProjectDetailCell() = default;

std::shared_ptr<ProjectDetailCell> ProjectDetailCell::self() {
    return std::static_pointer_cast<ProjectDetailCell>(shared_from_this());
}

void ProjectDetailCell::build() {
    // The parts are stacked from top to bottom, each starting at the maxY of the one above, so
    // they have to be created in this order. The label strip and the description start with no
    // height; changeFrame gives them their real one when a video is set.
    const double W = screenWidth();
    auto me = self();
    setBackgroundColor(Color::clearColor());
    setSelectionStyle(TableViewCellSelectionStyle::None);
    setUserInteractionEnabled(true);
    isPraiseAnimation_ = false;

    pjDateView_ = ProjectDateView::create(Rect(0, 0, W, ProjectDateView::kHeight));
    addSubview(pjDateView_);
    qvMovieView_ = View::make<QVMovieView>(Rect(0, ProjectDateView::kHeight, W, W));
    qvMovieView_->imageView()->setBackgroundColor(rgb(251, 251, 251));
    qvMovieView_->setClipsToBounds(true);
    // The cell owns the player, so the player gets a weak pointer back; a strong one would make a
    // cycle and neither would be freed. The label strip below follows the same rule.
    qvMovieView_->setDelegate(std::weak_ptr<QVMovieViewDelegate>(me));
    addSubview(qvMovieView_);
    videoCellLabelActivity_ = VideoCellLabelActivitity::create(Rect(0, qvMovieView_->frame().maxY(), W, 0));
    videoCellLabelActivity_->setDelegate(std::weak_ptr<VideoCellLabelActivitityDelegate>(me));
    addSubview(videoCellLabelActivity_);
    bgTopLine_ = line(Rect(0, 0, W, 0.5), kHairline);
    videoCellLabelActivity_->addSubview(bgTopLine_);

    descriptionBgView_ = View::make<View>(Rect(0, videoCellLabelActivity_->frame().maxY(), W, 0));
    descriptionBgView_->setBackgroundColor(rgb(245, 245, 245));
    descriptionBgView_->setClipsToBounds(true);
    addSubview(descriptionBgView_);
    descriptionLabel_ = View::make<Label>(Rect(11, 13.5, W - 35, 0));
    descriptionLabel_->setBackgroundColor(Color::clearColor());
    descriptionLabel_->setTextColor(rgb(88, 95, 105));
    descriptionLabel_->setFont(Font::systemFont(15));
    descriptionLabel_->setLineBreakMode(LineBreakMode::WordWrap);
    descriptionLabel_->setNumberOfLines(0);
    descriptionBgView_->addSubview(descriptionLabel_);
    foldButton_ = View::make<Button>(Rect(W - 30, descriptionLabel_->frame().maxY() - 20, 30, 28));
    // Hidden until changeFrame finds a text of more than two lines.
    foldButton_->setHidden(true);
    foldButton_->addTarget(me, &ProjectDetailCell::foldBtnPress, ControlEventTouchUpInside);
    descriptionBgView_->addSubview(foldButton_);

    function_bg_ = View::make<ImageView>(Rect(0, descriptionBgView_->frame().maxY(), W, kBarHeight));
    function_bg_->setBackgroundColor(Color::whiteColor());
    function_bg_->setContentMode(ContentMode::ScaleAspectFill);
    // The action buttons are children of this image view, so it has to accept touches itself for
    // theirs to arrive.
    function_bg_->setUserInteractionEnabled(true);
    addSubview(function_bg_);
    funcTopLine_ = line(Rect(0, 0, W, 0.5), kHairline);
    function_bg_->addSubview(funcTopLine_);

    labelPlayCount_ = View::make<Label>(Rect(10, 0, 45, kBarHeight));
    labelPlayCount_->setBackgroundColor(Color::clearColor());
    labelPlayCount_->setTextColor(rgb(222, 52, 135));
    labelPlayCount_->setFont(Font::systemFont(14));
    function_bg_->addSubview(labelPlayCount_);
    labelPlayCountText_ = View::make<Label>(Rect(labelPlayCount_->frame().maxX() + 5, 0, 30, kBarHeight));
    labelPlayCountText_->setBackgroundColor(Color::clearColor());
    labelPlayCountText_->setText("播放");
    labelPlayCountText_->setTextColor(rgb(108, 115, 124));
    labelPlayCountText_->setFont(Font::systemFont(14));
    function_bg_->addSubview(labelPlayCountText_);

    auto praiseImage = Image::named("videoCell_praise_icon");
    const Size icon = praiseImage ? praiseImage->size() : Size{18, 18};
    // Centres the icon in the bar and then lowers it by two points. The praise label and the
    // separators take their top from this value as well, so changing it moves them together.
    const double praiseTop = (kBarHeight - icon.height) / 2 + 2;
    praiseBtn_ = View::make<Button>(Rect(W - 215, praiseTop, icon.width, icon.height));
    praiseBtn_->setExclusiveTouch(true);
    praiseBtn_->setBackgroundColor(Color::clearColor());
    praiseBtn_->setImage(praiseImage, ControlStateNormal);
    praiseBtn_->setImage(Image::named("videoCell_praised_icon"), ControlStateSelected);
    praiseBtn_->setImageEdgeInsets(EdgeInsets{-1, 0, 0, 0});
    praiseBtn_->setAccessibilityLabel("赞");
    praiseBtn_->addTarget(me, &ProjectDetailCell::praiseAction, ControlEventTouchUpInside);
    function_bg_->addSubview(praiseBtn_);
    // Icon, gap and label share 50 points: an 18-point icon leaves 46 - 18 = 28 for the label. The
    // label therefore ends at W - 165, five points before the first separator, for each icon width
    // below 46.
    praiseLabel_ = View::make<Label>(
        Rect(praiseBtn_->frame().maxX() + 4, praiseTop + 1, 46 - icon.width, kBarHeight - 2 * praiseTop));
    praiseLabel_->setBackgroundColor(Color::clearColor());
    praiseLabel_->setText("赞");
    praiseLabel_->setTextColor(rgb(108, 105, 124));
    praiseLabel_->setFont(Font::systemFont(14));
    function_bg_->addSubview(praiseLabel_);

    separatorLine_ = line(Rect(W - 160, praiseTop, 0.5, 20), kSeparator);
    function_bg_->addSubview(separatorLine_);
    // From here each item starts where the one before it ends. On a 320-point screen the first
    // separator is at 160, comment runs from 160.5 to 220.5 and share from 221 to 281.
    buttonComment_ = barButton(Rect(separatorLine_->frame().maxX(), 0, 60, kBarHeight), "评论",
                               "videoCell_control_comment", "videoCell_control_comment_pressed");
    buttonComment_->titleLabel()->setFont(Font::systemFont(13));
    buttonComment_->setTitleEdgeInsets(EdgeInsets{0, 8, 0, 0});
    buttonComment_->setImageEdgeInsets(EdgeInsets{2, -2, 0, 0});
    buttonComment_->addTarget(me, &ProjectDetailCell::buttonCommentAction, ControlEventTouchUpInside);
    function_bg_->addSubview(buttonComment_);
    separatorLineSecond_ = line(Rect(buttonComment_->frame().maxX(), praiseTop, 0.5, 20), kSeparator);
    function_bg_->addSubview(separatorLineSecond_);
    shareBtn_ = barButton(Rect(separatorLineSecond_->frame().maxX(), 0, 60, kBarHeight), "分享", "videoCell_share_icon",
                          "videoCell_share_icon_selected");
    shareBtn_->titleLabel()->setFont(Font::systemFont(14));
    shareBtn_->setTitleEdgeInsets(EdgeInsets{0, 8, 0, 0});
    shareBtn_->setImageEdgeInsets(EdgeInsets{-1, -2, 0, 0});
    shareBtn_->addTarget(me, &ProjectDetailCell::shareAction, ControlEventTouchUpInside);
    function_bg_->addSubview(shareBtn_);
    separatorLineThird_ = line(Rect(shareBtn_->frame().maxX(), praiseTop, 0.5, 20), kSeparator);
    function_bg_->addSubview(separatorLineThird_);
    moreBtn_ = barButton(Rect(shareBtn_->frame().maxX(), 0, 50, kBarHeight), nullptr, "videoCell_more_icon", nullptr);
    moreBtn_->setImageEdgeInsets(EdgeInsets{0, 0, 0, 10});
    moreBtn_->setAccessibilityLabel("更多");
    moreBtn_->addTarget(me, &ProjectDetailCell::moreAction, ControlEventTouchUpInside);
    function_bg_->addSubview(moreBtn_);
    function_bg_->addSubview(line(Rect(0, 45, W, 1), rgb(200, 201, 207)));

    setFrame(Rect(0, 0, W, function_bg_->frame().maxY()));
}

void ProjectDetailCell::observe() {
    // Re-registering replaces the earlier registration: one per cell however
    // often it is filled.
    resultObserver_.reset();
    // The observers hold the cell weakly, so a registration does not keep a dropped cell alive;
    // each handler locks the pointer and does nothing once the cell is gone.
    std::weak_ptr<ProjectDetailCell> weak = self();
    resultObserver_ =
        NotificationCenter::defaultCenter().addObserver(NOTIFICATIONVIDEOCELLAPIRESULT, [weak](const Notification& n) {
            if (auto cell = weak.lock()) cell->apiNotificationResult(n);
        });
    // A play shown at once and then refused by the database is taken back here too.
    playsObserver_ = NotificationCenter::defaultCenter().addObserver(
        NotificationVideoPlayCountTakenBack, [weak](const Notification& n) {
            auto cell = weak.lock();
            // The pointer form of any_cast gives null for another type instead of throwing, so a
            // notification with a different object is ignored. The ID check matters because each
            // filled cell listens, whichever video it shows.
            const auto* videoID = std::any_cast<std::string>(&n.object);
            if (cell && videoID && cell->currentVideoModel_ && cell->currentVideoModel_->videoID == *videoID)
                cell->setPlayCount();
        });
}

void ProjectDetailCell::customDataToCell(const std::shared_ptr<VideoModel>& video,
                                         const std::shared_ptr<ProjectListModel>& project) {
    // Runs before the null check, so a cell given no video is registered as well; the handlers
    // therefore test currentVideoModel_ themselves. With a null video the method stops after
    // storing both models and the views keep their contents.
    observe();
    pjListModel_ = project;
    currentVideoModel_ = video;
    if (!video) return;
    // Label and icon name what a press would do and not the present state: an open description
    // offers "收起", a folded one "展开".
    foldButton_->setAccessibilityLabel(video->isOpenDesc ? "收起" : "展开");
    if (video->isOpenDesc) {
        foldButton_->setImage(Image::named("videoCell_fold_icon.png"), ControlStateNormal);
        foldButton_->setImage(Image::named("videoCell_fold_icon_selected.png"), ControlStateHighlighted);
    } else {
        foldButton_->setImage(Image::named("videoCell_unfold_icon.png"), ControlStateNormal);
        foldButton_->setImage(Image::named("videoCell_unfold_icon_selected.png"), ControlStateHighlighted);
    }
    setPraisebutton();
    setShareButtonState();
    setCommentBtn();
    setMoreButton();
    setVideoTime();
    setDayCountLab();
    setPlayCount();
    setLabelActivityView();
    const double W = screenWidth();
    // The placeholder is a grey square of the same W by W size as the player, so the area is
    // filled before the thumbnail arrives.
    UIImageViewNetworking::setImageWithURL(qvMovieView_->imageView(), video->thumbUrl,
                                           UIImageEffects::sharedImageWithColor(rgb(233, 233, 233), Size{W, W}));
    qvMovieView_->setPlayerURL(video->videoUrl);
}

void ProjectDetailCell::setPraisebutton() {
    // A missing project counts as public; only an isPublic of 0 hides the controls.
    const bool isPrivate = pjListModel_ && pjListModel_->isPublic == 0;
    // The loop sets the flag both ways, so a cell reused from a private project for a public one
    // gets its controls back. The casts give the list a single element type. The play count and
    // the "more" button are left out and stay visible; the share button has its own method.
    for (const std::shared_ptr<View>& v :
         {std::static_pointer_cast<View>(praiseBtn_), std::static_pointer_cast<View>(praiseLabel_), separatorLine_,
          separatorLineSecond_, separatorLineThird_, std::static_pointer_cast<View>(buttonComment_)}) {
        v->setHidden(isPrivate);
    }
    if (isPrivate || !currentVideoModel_) return;
    praiseBtn_->setSelected(currentVideoModel_->isPraised != 0);
    // While a praise request is marked as running on the model the button stays disabled, also in
    // another cell that is filled with the same model.
    praiseBtn_->setEnabled(!currentVideoModel_->isPraisedLoading);
    if (currentVideoModel_->praiseCount == 0) {
        praiseLabel_->setText("赞");
        praiseLabel_->setTextColor(rgb(108, 105, 124));
    } else {
        // Praise shows every digit, unlike the other counts.
        praiseLabel_->setText(decimal(currentVideoModel_->praiseCount));
        praiseLabel_->setTextColor(kCountBlue);
    }
}

void ProjectDetailCell::setShareButtonState() {
    const bool isPrivate = pjListModel_ && pjListModel_->isPublic == 0;
    shareBtn_->setHidden(isPrivate);
    if (isPrivate || !currentVideoModel_) return;
    const bool zero = currentVideoModel_->shareCount == 0;
    // The count goes through decimal, so 12345 appears with all five digits, as the praise count
    // does.
    commonTitle(*shareBtn_, zero ? std::string("分享") : decimal(currentVideoModel_->shareCount));
    shareBtn_->setTitleColor(zero ? kZeroGrey : kCountBlue, ControlStateNormal);
}

// Sets title and colour only; whether the button is visible is decided in setPraisebutton.
void ProjectDetailCell::setCommentBtn() {
    if (!currentVideoModel_) return;
    if (currentVideoModel_->commentCounter == 0) {
        buttonComment_->setTitle("评论", ControlStateNormal);
        buttonComment_->setTitleColor(kZeroGrey, ControlStateNormal);
    } else {
        buttonComment_->setTitle(CommonToolsMethods::convertToNSStringWithCount(currentVideoModel_->commentCounter),
                                 ControlStateNormal);
        buttonComment_->setTitleColor(kCountBlue, ControlStateNormal);
    }
}

void ProjectDetailCell::setMoreButton() {
    // Keeps the button off while a deletion is running; moreAction tests the same flag again
    // before it opens a sheet.
    if (currentVideoModel_) moreBtn_->setEnabled(!currentVideoModel_->isDeleteLoading);
}

void ProjectDetailCell::setVideoTime() {
    if (!currentVideoModel_ || currentVideoModel_->publishTime == 0) return;
    pjDateView_->timeLabel()->setText(
        CommonToolsMethods::timeWithDateIntervalNoSecond(static_cast<double>(currentVideoModel_->publishTime)));
}

void ProjectDetailCell::setDayCountLab() {
    // Needs a current video, which customDataToCell has checked before it calls here.
    pjDateView_->dayLabel()->setText("第 " + decimal(currentVideoModel_->currentDay) + " 天");
    pjDateView_->resizeDaylabelFrame();
    // The label takes the text once framed for it: a label of no height yet
    // and no line limit would lay out the whole of a long text.
    changeFrame();
    descriptionLabel_->setText(currentVideoModel_->videoDes);
}

// Computes the heights of label strip and description and moves the action bar below them. It runs
// on each fill and each press of the fold button. The cell's own frame is left alone: the row
// height is the table's business, which is why foldBtnPress also tells the owner.
void ProjectDetailCell::changeFrame() {
    const double W = screenWidth();
    const double A = VideoCellLabelActivitity::GetLabelActivitityHeight(currentVideoModel_.get());
    videoCellLabelActivity_->setFrame(Rect(0, qvMovieView_->frame().maxY(), W, A));
    const double stripBottom = videoCellLabelActivity_->frame().maxY();
    const std::string& text = currentVideoModel_ ? currentVideoModel_->videoDes : descriptionLabel_->text();
    // The code takes a true result as "there is text to lay out"; on false the description
    // collapses to no height and the bar sits directly under the label strip.
    if (CommonToolsMethods::stringIsNullAndSoOn(text)) {
        foldButton_->setHidden(false);
        const Font& font = descriptionLabel_->font();
        // A limit of 10000 points keeps the sample letter on one line, so its height is the line
        // height of the label's font.
        const double oneLine = CommonToolsMethods::sizeOfLabelWithString("A", font, 10000).height;
        const double twoLines = 2 * oneLine;
        // Three lines tell a text longer than the two it folds to: only an
        // unfolded one is measured whole.
        Size size = CommonToolsMethods::sizeOfLabelWithString(text, font, W - 35, 3);
        const bool open = currentVideoModel_ && currentVideoModel_->isOpenDesc;
        // With lines of 18 points the limit is 36. A five-line text first measures 54; folded it
        // is cut to 36, open it is measured again without a line limit and gets 90.
        if (size.height > twoLines && open) size = CommonToolsMethods::sizeOfLabelWithString(text, font, W - 35);
        if (size.width > W - 35) size.width = W - 35;
        double height = size.height;
        // A text of exactly two lines is not over the limit: it is shown in full and needs no
        // button.
        if (size.height <= twoLines) {
            foldButton_->setHidden(true);
        } else {
            height = open ? size.height : twoLines;
        }
        Rect label = descriptionLabel_->frame();
        label.size = Size{size.width, height};
        descriptionLabel_->setFrame(label);
        // The 26 points are the margins around the label, 13.5 above and 12.5 below. A folded text
        // of 36 thus makes a box of 62, and the bar starts right beneath it.
        descriptionBgView_->setFrame(Rect(0, stripBottom, W, height + 26));
        // The button follows the last visible line: its top is 20 points above the label's bottom
        // edge and its own bottom 8 points below it.
        foldButton_->setFrame(Rect(W - 30, label.maxY() - 20, 30, 28));
        function_bg_->setFrame(Rect(0, descriptionBgView_->frame().maxY(), W, kBarHeight));
    } else {
        descriptionBgView_->setFrame(Rect(0, stripBottom, W, 0));
        function_bg_->setFrame(Rect(0, stripBottom, W, kBarHeight));
        foldButton_->setHidden(true);
    }
}

void ProjectDetailCell::setPlayCount() {
    // Adds the plays stored on this device to the playCount of the model: 3 stored and 120 on the
    // model show as 123. A current video is required; the callers check for one first.
    const int64_t plays =
        DBManager::readVideoCountWithVideoID(currentVideoModel_->videoID) + currentVideoModel_->playCount;
    labelPlayCount_->setText(CommonToolsMethods::convertToNSStringWithCount(plays));
    const Size size = CommonToolsMethods::sizeOfLabelOneLine(*labelPlayCount_);
    Rect f = labelPlayCount_->frame();
    f.size.width = size.width;
    labelPlayCount_->setFrame(f);
    Rect t = labelPlayCountText_->frame();
    // The word "播放" moves with the width of the number: a number 30 points wide ends at x 40 and
    // the word starts at 45.
    t.origin.x = f.maxX() + 5;
    labelPlayCountText_->setFrame(t);
}

void ProjectDetailCell::setLabelActivityView() {
    const double W = screenWidth();
    // The strip gets its height before its content, from the same calculation changeFrame uses, so
    // both agree on where the description begins.
    videoCellLabelActivity_->setFrame(
        Rect(0, qvMovieView_->frame().maxY(), W,
             VideoCellLabelActivitity::GetLabelActivitityHeight(currentVideoModel_.get())));
    videoCellLabelActivity_->setVideoCellLabelActivitity(currentVideoModel_);
}

void ProjectDetailCell::playVideo(bool play) {
    if (play) qvMovieView_->play();
    else qvMovieView_->pause();
}

void ProjectDetailCell::stopVideo() { qvMovieView_->stop(); }
void ProjectDetailCell::cancelVideoDownload() { qvMovieView_->cancelCurrentDownload(); }

void ProjectDetailCell::foldBtnPress(Control&) {
    if (!currentVideoModel_) return;
    // The owner may rebuild its rows in the callback and drop this cell; the local pointer keeps
    // it alive until the method returns.
    auto keep = self();
    // The state is flipped on the model first because changeFrame reads it there. Icon and
    // accessibility label are chosen in customDataToCell, so they change when the row is next
    // filled.
    currentVideoModel_->isOpenDesc = !currentVideoModel_->isOpenDesc;
    changeFrame();
    if (auto d = owner()) d->changeProjectDetailCellHeight();
}

void ProjectDetailCell::praiseAction(Control&) {
    // Presses during the pulse are dropped. A second pulse would take the enlarged transform as
    // its starting point and restore to that instead of the original.
    if (isPraiseAnimation_) return;
    isPraiseAnimation_ = true;
    auto keep = self();
    const AffineTransform t = praiseBtn_->transform();
    std::weak_ptr<ProjectDetailCell> weak = keep;
    View::animate(
        kPulseDuration, [this, t] { praiseBtn_->setTransform(AffineTransform::makeScale(1.5, 1.5).concat(t)); },
        [weak, t](bool) {
            // The cell may be gone when the pulse ends, hence the weak pointer. The saved
            // transform is put back without animation, and only then is the next press let
            // through.
            auto cell = weak.lock();
            if (!cell) return;
            View::performWithoutAnimation([&] { cell->praiseBtn_->setTransform(t); });
            cell->isPraiseAnimation_ = false;
        });
    // The pulse plays for everybody, but only a logged-in user sends a request; otherwise the
    // press goes to the owner. A value of 1 in isPraised means the press takes the praise back.
    if (AppSetting::isLogin()) {
        if (!currentVideoModel_) return;
        if (currentVideoModel_->isPraised == 1) GlobalAPI::unPraiseVideo(currentVideoModel_);
        else GlobalAPI::praiseVideo(currentVideoModel_);
        // Marking the model and refreshing the button disables it at once, so one press leads to
        // one request. The row is refilled when the result arrives in apiNotificationResult.
        currentVideoModel_->isPraisedLoading = true;
        setPraisebutton();
    } else if (auto d = owner()) {
        d->pjDetailCellButtonPraiseClick(*this);
    }
}

void ProjectDetailCell::buttonCommentAction(Control&) {
    if (auto d = owner()) d->pjDetailViewButtonCommentClick(currentVideoModel_);
}

void ProjectDetailCell::shareAction(Control&) {
    if (!pjListModel_ || !currentVideoModel_) return;
    auto payload = GlobalData::sharedInstance().shareModel();
    // The share data is one object held by GlobalData. It is created on first use and afterwards
    // overwritten in place, so whoever holds the pointer sees the latest video shared.
    if (!payload) {
        payload = std::make_shared<ShareInfoModel>();
        GlobalData::sharedInstance().setShareModel(payload);
    }
    ShareInfoBuilder::CopyWithProjectModel(*payload, *pjListModel_, *currentVideoModel_);
}

void ProjectDetailCell::moreAction(Control&) {
    if (!currentVideoModel_ || currentVideoModel_->isDeleteLoading) return;
    auto me = self();
    if (!AppSetting::isLogin()) {
        if (auto d = owner()) d->pjDetailCellButtonMoreClick(*this);
        return;
    }
    // The author of a video is offered deletion, everybody else the report. The tag, 3 or 2, is
    // how clickedButtonAtIndex tells the two sheets apart, so both places must change together.
    const bool own = AppSetting::getUserID() == currentVideoModel_->userID;
    if (own) {
        actionSheet_ = std::make_shared<ActionSheet>("", std::weak_ptr<ActionSheetDelegate>(me), "取消",
                                                     std::string(kDeleteTitle), std::vector<std::string>{});
        actionSheet_->setTag(3);
    } else {
        actionSheet_ = std::make_shared<ActionSheet>("", std::weak_ptr<ActionSheetDelegate>(me), "取消", std::nullopt,
                                                     std::vector<std::string>{kReportTitle});
        actionSheet_->setTag(2);
    }
    actionSheet_->showInView(me);
}

void ProjectDetailCell::clickedButtonAtIndex(ActionSheet& sheet, int index) {
    // Each sheet has one action besides cancel, and it is button 0: the delete title in one, the
    // report title in the other.
    if (index != 0 || !currentVideoModel_) return;
    auto me = self();
    if (sheet.tag() == 3) {
        // Deleting takes a second confirmation, whereas a report goes straight to the owner.
        alertView_ = std::make_shared<AlertView>(kDeleteAlertTitle, "", std::weak_ptr<AlertViewDelegate>(me), "取消",
                                                 std::vector<std::string>{"确定"});
        alertView_->show();
    } else if (sheet.tag() == 2) {
        if (auto d = owner()) d->reportVideo(currentVideoModel_->videoID, currentVideoModel_->projectID);
    }
}

void ProjectDetailCell::clickedButtonAtIndex(AlertView&, int index) {
    // Button 0 is "取消" and button 1 is "确定", so only the latter deletes.
    if (index == 1) deleteVideo();
}

void ProjectDetailCell::deleteVideo() {
    if (!currentVideoModel_) return;
    // Playback stops before the request goes out, and the flag blocks a second deletion meanwhile.
    // The row itself stays until the result notification reaches the owner.
    qvMovieView_->stop();
    currentVideoModel_->isDeleteLoading = true;
    setMoreButton();
    GlobalAPI::deleteVideoInPjDetail(currentVideoModel_);
}

void ProjectDetailCell::qvMovieViewPlayAgainAddCount(QVMovieView&) {
    if (!currentVideoModel_) return;
    // Saving comes first because setPlayCount reads the stored number back; the other way round
    // the label would be one play behind.
    DBManager::saveVideoPlayCountWithVideoID(currentVideoModel_->videoID);
    setPlayCount();
}

void ProjectDetailCell::videoCellLabelActivitityToActivitityVC(VideoCellLabelActivitity&,
                                                               const std::shared_ptr<AddLabelModel>& label) {
    if (auto d = owner()) d->pjDetailVCToActivityVCWithAddLabelModel(label);
}

void ProjectDetailCell::apiNotificationResult(const Notification& n) {
    const APIResultNotiModel* outcome = APIResultNotiModel::from(n);
    if (!outcome) return;
    const APIResultNotiModel& result = *outcome;
    // The notification holds its models weakly. If both have been freed, nobody is left to update
    // and the result is dropped.
    auto video = result.videoModel.lock();
    auto project = result.projectModel.lock();
    if (!video && !project) return;
    // deleteVideoWithModel may lead the owner to remove this very row, so the cell holds on to
    // itself until the method ends.
    auto keep = self();
    // Only errors of the result-code kind show their message here; for other kinds this cell stays
    // silent.
    if (result.hasError && result.errorType == APIErrorType_ResultCode) ProgressHUD::showText(result.errorMessage);
    if (result.type == APIResultType_DeleteInPjDetail) {
        // Every cell forwards the deletion, also one whose row scrolled away;
        // the page acts once.
        if (!result.hasError && video) {
            if (auto d = owner()) d->deleteVideoWithModel(video);
        }
    } else if (result.type == APIResultType_Praise || result.type == APIResultType_UnPraise) {
        // Results reach each listening cell, so the video ID decides whether this one is meant.
        // The refill uses the cell's own models, which redraws count, selection and enabled state
        // together.
        if (video && currentVideoModel_ && video->videoID == currentVideoModel_->videoID)
            customDataToCell(currentVideoModel_, pjListModel_);
    }
}

// --- NoVideoCell ---

std::shared_ptr<NoVideoCell> NoVideoCell::create(const std::string& reuseIdentifier) {
    auto cell = std::make_shared<NoVideoCell>(reuseIdentifier);
    cell->build();
    return cell;
}

NoVideoCell::NoVideoCell(const std::string& reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, reuseIdentifier) {}

double NoVideoCell::GetCellHeight(const std::string& /*projectName*/, bool /*isPrivate*/) {
    // The height is fixed, so both arguments are ignored: a long project name stays on one line
    // and cannot make the row taller.
    return ProjectListModel::kNoVideoCellHeight;
}

void NoVideoCell::build() {
    const double W = screenWidth();
    setFrame(Rect(0, 0, W, kHeight));
    setBackgroundColor(rgb(231, 233, 235));
    setSelectionStyle(TableViewCellSelectionStyle::None);
    setUserInteractionEnabled(true);
    userinfo_bg_ = View::make<ImageView>(Rect(0, 10, W, 68));
    // The stretchable copy keeps five-point caps, so the card can fill the screen width without
    // distorting its edges.
    if (auto card = Image::named("list_userinfo_bg")) userinfo_bg_->setImage(card->stretchable(5, 5));
    userinfo_bg_->setUserInteractionEnabled(true);
    addSubview(userinfo_bg_);
    projectNameLab_ = View::make<QWLabel>(Rect(11, 0, 298, 33));
    projectNameLab_->setBackgroundColor(Color::clearColor());
    projectNameLab_->setTextColor(rgb(222, 52, 135));
    projectNameLab_->setFont(Font::systemFont(14));
    projectNameLab_->setNumberOfLines(1);
    userinfo_bg_->addSubview(projectNameLab_);
    cameraBtn_ = View::make<Button>(Rect(0, 33, W, 35));
    cameraBtn_->setExclusiveTouch(true);
    cameraBtn_->setTitle(kNoVideoTitle, ControlStateNormal);
    cameraBtn_->setTitleColor(rgb(154, 154, 154), ControlStateNormal);
    cameraBtn_->setTitleColor(rgb(154, 154, 154), ControlStateDisabled);
    cameraBtn_->titleLabel()->setFont(Font::systemFont(12));
    cameraBtn_->setTitleEdgeInsets(EdgeInsets{1, 10, 0, 0});
    cameraBtn_->setImageEdgeInsets(EdgeInsets{0, 0, 0, 0});
    cameraBtn_->setBackgroundColor(rgb(245, 245, 245));
    // The button serves as a caption under the name: it is disabled here and again on each fill,
    // and the grey for the disabled state equals the normal one so that it does not look dimmed.
    cameraBtn_->setEnabled(false);
    userinfo_bg_->addSubview(cameraBtn_);
}

void NoVideoCell::customDataToCell(const std::shared_ptr<ProjectListModel>& project) {
    cameraBtn_->setEnabled(false);
    cameraBtn_->setTitle(kNoVideoTitle, ControlStateNormal);
    // The disabled state gets the title as well, since that is the state in which the button is
    // shown. Resetting both titles first clears the ended text a reused cell may still carry.
    cameraBtn_->setTitle(kNoVideoTitle, ControlStateDisabled);
    pjListModel_ = project;
    if (!project) return;
    if (project->status == 1) {
        cameraBtn_->setTitle(kEndedTitle, ControlStateNormal);
        cameraBtn_->setTitle(kEndedTitle, ControlStateDisabled);
    }
    // The label is set up again with its frame before each new text, so a reused cell does not
    // build on the previous project's name.
    projectNameLab_->initLabelWithFrame(Rect(11, 13, 298, 20));
    // A private project gets a bracketed image name in front of its own name; setTextAndImage
    // receives both as one string.
    const std::string prefix = project->isPublic == 0 ? "[/videoCell_private] " : "";
    projectNameLab_->setTextAndImage(prefix + project->projectName);
}

void NoVideoCell::cameraAction(Control&) {
    if (!pjListModel_) return;
    if (GlobalData::sharedInstance().ISUploadingWith(pjListModel_->projectID)) {
        ProgressHUD::showText(kUploadingToast);
        return;
    }
    if (auto d = delegate_.lock()) d->noVideoCellToCameraVC(pjListModel_);
}

}  // namespace qv
