/*
 * Shows a post's upload as a table row, keeping three overlaid views that are built once and
 * revealing the one that fits the state. initWithStyle builds the views and subscribes to
 * progress; setPostDataCell then binds a post, and notifications, retry and cancel work on that
 * shared PostModel. Progress is written back to the post, so a row bound to it later starts from
 * the last known fraction. Deleting goes to the delegate, cancelling to a notification, retrying
 * to GlobalData, and sharing to the account managers with a payload built from the post.
 */
#include "app/publishing/PostDataTableViewCell.h"

#include <algorithm>
#include <any>

#include "app/accounts/QVLoginManager.h"
#include "app/accounts/QVQQShareManager.h"
#include "app/accounts/QVWeiXinManager.h"
#include "app/accounts/QuelmoSDK.h"
#include "app/accounts/ShareInfoBuilder.h"
#include "app/accounts/ShareInfoModel.h"
#include "app/accounts/ShareKitConfig.h"
#include "app/core/AppNotifications.h"
#include "app/data/GlobalData.h"
#include "app/data/PostModel.h"
#include "app/data/QVStatistics.h"
#include "app/data/VideoModel.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/UIImageViewNetworking.h"
#include "app/toolkit/UIViewAddition.h"
#include "app/toolkit/UIImageEffects.h"
#include "platform/base/Notification.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/AffineTransform.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace qv {

namespace {

// An image stretched between caps of one point.
std::shared_ptr<const Image> capped(const std::string& name) {
    auto image = Image::named(name);
    return image ? image->stretchable(1, 1) : nullptr;
}

// The button starts with an empty frame, so the caller must set one, and the matching image
// insets, before it can be seen or tapped.
std::shared_ptr<Button> imageButton(const std::string& normal, const std::string& highlighted) {
    auto button = std::make_shared<Button>(Rect());
    button->setBackgroundColor(Color::clearColor());
    button->setImage(Image::named(normal), ControlStateNormal);
    button->setImage(Image::named(highlighted), ControlStateHighlighted);
    return button;
}

// std::any_cast matches the stored type exactly, so both int64_t and int are tried. A missing key
// or another type reads as 0, which APIUploadProgress takes as no known total.
int64_t int64Of(const std::map<std::string, std::any>& info, const char* key) {
    auto it = info.find(key);
    if (it == info.end()) return 0;
    if (const auto* v = std::any_cast<int64_t>(&it->second)) return *v;
    if (const auto* v = std::any_cast<int>(&it->second)) return *v;
    return 0;
}

// The share record of a published clip, once its share has gone out.
std::function<void()> recordShareOf(const std::shared_ptr<PostModel>& post) {
    // The closure holds the video model, not the cell or the post, so a share that finishes after
    // the row has been reused still records the clip it was started for.
    auto video = post->videoModel;
    return [video] {
        if (video) QVLoginManager::shareInstance().ShareRecord(*video);
    };
}

}  // namespace

PostDataTableViewCell::PostDataTableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {}

PostDataTableViewCell::~PostDataTableViewCell() { progressObserver_.reset(); }

// Cells must be made here and not by the constructor alone: drawMainUI calls shared_from_this(),
// which works only once a shared_ptr owns the object, and methods such as setUploadingState use
// the views it creates without testing them for null.
std::shared_ptr<PostDataTableViewCell> PostDataTableViewCell::initWithStyle(TableViewCellStyle style,
                                                                            const std::string& reuseIdentifier) {
    auto cell = std::make_shared<PostDataTableViewCell>(style, reuseIdentifier);
    cell->drawMainUI();
    cell->setBackgroundColor(Color::rgb255(233, 234, 236));
    // The callback holds the cell weakly; a strong pointer would keep the cell alive for as long
    // as the observer stayed registered.
    std::weak_ptr<PostDataTableViewCell> weak = cell;
    cell->progressObserver_.reset();
    cell->progressObserver_ =
        NotificationCenter::defaultCenter().addObserver(NotificationUploadVideoProgress, [weak](const Notification& n) {
            if (auto self = weak.lock()) self->APIUploadProgress(n);
        });
    return cell;
}

// The order matters: the cover comes first because drawSucceed lines its buttons up with the
// cover's frame, and setUploadingState comes last because it touches all three faces and gives the
// cover its first parent.
void PostDataTableViewCell::drawMainUI() {
    const double W = screenWidth();
    iVideo_ = std::make_shared<ImageView>(Rect(11, 9, 36, 36));
    iVideo_->setContentMode(ContentMode::ScaleAspectFill);
    iVideo_->setClipsToBounds(true);
    // The darkening mask is a child of the cover, so it follows the cover from one face to
    // another.
    maskView_ = std::make_shared<View>(iVideo_->bounds());
    maskView_->setBackgroundColor(Color::blackColor().withAlpha(0.5));
    auto mark = Image::named("share_sucess_icon");
    const Size markSize = imageSize(mark);
    auto markView = std::make_shared<ImageView>(Rect(0, 0, markSize.width, markSize.height));
    markView->setImage(mark);
    markView->setCenter(Point{iVideo_->bounds().width() / 2, iVideo_->bounds().height() / 2});
    maskView_->addSubview(markView);
    maskView_->setHidden(true);
    iVideo_->addSubview(maskView_);

    drawUploading(W);
    drawFailed(W);
    drawSucceed(W);
    setUploadingState(UploadStatusType_Uploading);
}

void PostDataTableViewCell::drawUploading(double W) {
    auto self = std::static_pointer_cast<PostDataTableViewCell>(shared_from_this());
    std::weak_ptr<PostDataTableViewCell> weak = self;
    viewUploading_ = std::make_shared<View>(Rect(0, 0, W, kRowHeight));
    viewUploading_->setBackgroundColor(Color::clearColor());
    contentView()->addSubview(viewUploading_);

    auto track = Image::named("upload_progress_bg");
    const double y = (kRowHeight - imageSize(track).height) / 2;
    // Starts at x 59, clear of the cover (11 to 47), and takes 219/320 of the width: 219 points at
    // a width of 320, about 257 at 375.
    iProgressViewBG_ = std::make_shared<ImageView>(Rect(59, y, W * 219 / 320, 15));
    iProgressViewBG_->setImage(capped("upload_progress_bg"));
    setRadius(*iProgressViewBG_, 2);
    viewUploading_->addSubview(iProgressViewBG_);
    // Starts with no width at the track's left edge; setProgressFrame later changes the width
    // alone.
    progressView_ = std::make_shared<ImageView>(Rect(iProgressViewBG_->frame().minX(), y, 0, 15));
    progressView_->setImage(capped("upload_progress"));
    setRadius(*progressView_, 2);
    viewUploading_->addSubview(progressView_);
    // What the bar alone cannot say: whether anything has gone yet, and that
    // a clip wholly handed over still waits for the service's answer.
    labelStatus_ = std::make_shared<Label>(Rect(iProgressViewBG_->frame().minX(), iProgressViewBG_->frame().maxY() + 2,
                                                iProgressViewBG_->frame().width(), 14));
    labelStatus_->setFont(Font::systemFont(11));
    labelStatus_->setTextColor(Color::rgb255(96, 96, 100));
    labelStatus_->setBackgroundColor(Color::clearColor());
    labelStatus_->setText(kWaitingText);
    viewUploading_->addSubview(labelStatus_);

    buttonCancel_ = imageButton("deleteBtn_normal.png", "deleteBtn_down.png");
    const Size cancel = imageSize(Image::named("deleteBtn_normal.png"));
    // The frame adds 20 by 18 points to the icon's size, so the touch area is larger than the
    // picture.
    buttonCancel_->setFrame(Rect(iProgressViewBG_->frame().maxX() + 3, 8, cancel.width + 20, cancel.height + 18));
    buttonCancel_->setImageEdgeInsets(EdgeInsets{9, 10, 9, 9});
    buttonCancel_->setAccessibilityLabel(kCancelLabel);
    // The cell owns the button and the button owns this action, so a strong pointer to the cell
    // would form a cycle and neither would be freed.
    buttonCancel_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto s = weak.lock()) s->buttonCancelClick();
    });
    viewUploading_->addSubview(buttonCancel_);
}

void PostDataTableViewCell::drawFailed(double W) {
    auto self = std::static_pointer_cast<PostDataTableViewCell>(shared_from_this());
    std::weak_ptr<PostDataTableViewCell> weak = self;
    viewFailed_ = std::make_shared<View>(Rect(0, 0, W, kRowHeight));
    viewFailed_->setBackgroundColor(Color::clearColor());
    contentView()->addSubview(viewFailed_);

    const Size del = imageSize(Image::named("deleteBtn_normal.png"));
    buttonDelete_ = imageButton("deleteBtn_normal.png", "deleteBtn_down.png");
    // The frame ends 20 points from the right edge and reaches 10 beyond the icon on each side,
    // which the insets take back. With a 20-point icon at width 320 it spans 260 to 300, and the
    // icon 270 to 290.
    buttonDelete_->setFrame(
        Rect(W - 20 - (del.width + 20), (kRowHeight - del.height) / 2 - 10, del.width + 20, del.height + 20));
    buttonDelete_->setImageEdgeInsets(EdgeInsets{10, 10, 10, 10});
    buttonDelete_->setAccessibilityLabel(kDeleteLabel);
    buttonDelete_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto s = weak.lock()) s->buttonDeleteClick();
    });
    viewFailed_->addSubview(buttonDelete_);

    const Size retry = imageSize(Image::named("upload_retry.png"));
    buttonRetry_ = imageButton("upload_retry.png", "upload_retry_selecter.png");
    // The retry frame ends exactly where the delete frame begins, so the touch areas do not
    // overlap: with a 20-point icon and delete at 260, it spans 220 to 260. Delete must therefore
    // be laid out first.
    buttonRetry_->setFrame(Rect(buttonDelete_->frame().minX() - 20 - retry.width, (kRowHeight - retry.height) / 2 - 10,
                                retry.width + 20, retry.height + 20));
    buttonRetry_->setImageEdgeInsets(EdgeInsets{10, 10, 10, 10});
    buttonRetry_->setAccessibilityLabel(kRetryLabel);
    buttonRetry_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto s = weak.lock()) s->buttonRetryClick();
    });
    viewFailed_->addSubview(buttonRetry_);

    // Fills the room between the cover and the retry button, so it has to follow that button's
    // layout.
    labelFailText_ = std::make_shared<Label>(Rect(59, 13, buttonRetry_->frame().minX() - 59, 30));
    labelFailText_->setFont(Font::systemFont(16));
    labelFailText_->setTextColor(Color::rgb255(67, 67, 67));
    labelFailText_->setBackgroundColor(Color::clearColor());
    labelFailText_->setText(kFailedText);
    viewFailed_->addSubview(labelFailText_);
}

// W plays no part until the final scale; positions before it are in the fixed kSucceedWidth space
// and must not be mixed with screen widths.
void PostDataTableViewCell::drawSucceed(double W) {
    auto self = std::static_pointer_cast<PostDataTableViewCell>(shared_from_this());
    std::weak_ptr<PostDataTableViewCell> weak = self;
    viewSucceed_ = std::make_shared<View>(Rect(0, 0, kSucceedWidth, kSucceedHeight));
    viewSucceed_->setBackgroundColor(Color::clearColor());
    contentView()->addSubview(viewSucceed_);

    labelShare_ = std::make_shared<Label>(Rect(11, 43, 75, 30));
    labelShare_->setFont(Font::systemFont(13));
    labelShare_->setTextAlignment(TextAlignment::Left);
    labelShare_->setTextColor(Color::rgb255(104, 106, 114));
    labelShare_->setBackgroundColor(Color::clearColor());
    labelShare_->setText(kShareText);
    viewSucceed_->addSubview(labelShare_);

    // One share target. The pointers to the button and label fields let the loop fill in the
    // cell's members, and the member function pointer serves both the button and its caption.
    struct Entry {
        const char* image;
        const char* caption;
        std::shared_ptr<Button>* button;
        std::shared_ptr<Label>* label;
        void (PostDataTableViewCell::*action)(Button&);
    };
    const Entry entries[] = {
        {"share_quelmo_icon_m", "Quelmo", &buttonShareQuelmo_, &labelShareQuelmo_,
         &PostDataTableViewCell::buttonShareClick},
        {"share_wxfriend_icon_m", "朋友圈", &buttonShareWXFriend_, &labelShareWXFriend_,
         &PostDataTableViewCell::buttonShareWXFriendClick},
        {"share_wxsession_icon_m", "微信", &buttonShareWeiXin_, &labelShareWeiXin_,
         &PostDataTableViewCell::buttonShareWeiXinClick},
        {"share_qzone_icon_m", "空间", &buttonShareQQZone_, &labelShareQQZone_,
         &PostDataTableViewCell::buttonShareQQZoneClick},
    };
    const double coverCentreY = iVideo_->frame().midY();
    const double captionCentreY = labelShare_->frame().midY();
    // The cover ends at 47, so the first centre is 109 and the next ones 159, 209 and 259, in the
    // order of the table.
    double x = iVideo_->frame().maxX() + 62;
    for (const Entry& e : entries) {
        auto normal = Image::named(e.image);
        const Size size = imageSize(normal);
        auto button = std::make_shared<Button>(Rect(0, 0, size.width, size.height));
        button->setBackgroundColor(Color::clearColor());
        button->setImage(normal, ControlStateNormal);
        // Despite its suffix, the "_enable" picture is the one shown while the button is disabled.
        button->setImage(Image::named(std::string(e.image) + "_enable"), ControlStateDisabled);
        button->setAccessibilityLabel(e.caption);
        button->setCenter(Point{x, coverCentreY});
        // The closure keeps the function pointer by value, since the table is local and gone by
        // the time of a tap.
        auto action = e.action;
        button->addAction(ControlEventTouchUpInside, [weak, action](Control& c) {
            if (auto s = weak.lock()) ((*s).*action)(static_cast<Button&>(c));
        });
        viewSucceed_->addSubview(button);
        // The buttons stand 50 apart: each caption takes those 50, so
        // neighbours never overlap and "Quelmo" is not cut.
        auto label = std::make_shared<Label>(Rect(0, 0, kCaptionWidth, 30));
        label->setFont(Font::systemFont(13));
        label->setTextAlignment(TextAlignment::Center);
        label->setTextColor(Color::rgb255(104, 104, 106));
        label->setBackgroundColor(Color::clearColor());
        label->setText(e.caption);
        label->setCenter(Point{x, captionCentreY});
        viewSucceed_->addSubview(label);
        addGesture(label, button, action);
        *e.button = button;
        *e.label = label;
        x += 50;
    }
    // "继续分享:" ends where the first caption begins.
    const Rect share = labelShare_->frame();
    // The first caption is 50 wide about x 109, so it begins at 84, and the share text starting at
    // 11 is narrowed from 75 to 73. This needs the loop to have created the Quelmo label.
    labelShare_->setFrame(Rect(share.minX(), share.minY(),
                               std::min(share.width(), labelShareQuelmo_->frame().minX() - share.minX()),
                               share.height()));

    const Size del = imageSize(Image::named("deleteBtn_normal.png"));
    buttonDeleteSuccess_ = imageButton("deleteBtn_normal.png", "deleteBtn_down.png");
    // Starting 10 above the Quelmo button, with an inset of 10, puts the icon's top level with
    // that button's top.
    buttonDeleteSuccess_->setFrame(Rect(kSucceedWidth - (del.width + 20), buttonShareQuelmo_->frame().minY() - 10,
                                        del.width + 20, del.height + 20));
    buttonDeleteSuccess_->setImageEdgeInsets(EdgeInsets{10, 10, 10, 10});
    buttonDeleteSuccess_->setAccessibilityLabel(kDeleteLabel);
    buttonDeleteSuccess_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto s = weak.lock()) s->buttonDeleteClick();
    });
    viewSucceed_->addSubview(buttonDeleteSuccess_);

    // Laid out at 320 by 76 and scaled about its centre to fill a row of
    // 76 x W / 320.
    const double scale = W / kSucceedWidth;
    viewSucceed_->setTransform(AffineTransform::makeScale(scale, scale));
    // Scaling keeps the centre in place, so the centre is moved to bring the scaled view's corner
    // to the row's origin. At width 375 the scale is 1.171875 and the height about 89; left
    // centred at 160, the view would begin at -27.5.
    viewSucceed_->setCenter(Point{W / 2, kSucceedHeight * scale / 2});
}

// Makes a caption act as its button by calling the same action with that button, so the action's
// own isEnabled() test covers the caption as well. Cell and button are both held weakly, and a tap
// after either is gone does nothing.
void PostDataTableViewCell::addGesture(const std::shared_ptr<View>& view, const std::shared_ptr<Button>& button,
                                       void (PostDataTableViewCell::*action)(Button&)) {
    std::weak_ptr<PostDataTableViewCell> weak = std::static_pointer_cast<PostDataTableViewCell>(shared_from_this());
    std::weak_ptr<Button> target = button;
    view->setUserInteractionEnabled(true);
    view->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak, target, action](GestureRecognizer& g) {
        if (g.state() != GestureRecognizerState::Ended) return;
        auto s = weak.lock();
        auto b = target.lock();
        if (s && b) ((*s).*action)(*b);
    }));
}

// ------------------------------------------------------------ showing

void PostDataTableViewCell::setPostDataCell(std::shared_ptr<PostModel> post) {
    // A null post unbinds the row but leaves the views as they were; cancel, retry and the share
    // buttons then return at once.
    postModel_ = std::move(post);
    if (!postModel_) return;
    // A reused row must not receive the remote cover of the post it showed before.
    UIImageViewNetworking::cancelImageRequestOperation(iVideo_);
    // The local cover goes in first, and an empty path clears the former post's picture. A
    // succeeded post with a thumbnail address then asks for the remote image on top of it.
    iVideo_->setImage(postModel_->localImagePath.empty() ? nullptr : Image::fromFile(postModel_->localImagePath));
    const bool succeeded = postModel_->uploadType == UploadStatusType_Succeeded;
    if (succeeded && postModel_->videoModel && !postModel_->videoModel->thumbUrl.empty()) {
        UIImageViewNetworking::setImageWithURL(iVideo_, postModel_->videoModel->thumbUrl);
    }
    setUploadingState(postModel_->uploadType);
    setProgressFrame(postModel_->progress);
    if (succeeded) setSucessButtonStatus();
}

// The three faces share one cover view, so it moves to the face being shown; inside viewSucceed_
// it is enlarged by that view's scale too. A state outside the three hides every face and leaves
// viewShow_ at the last one. Repeating the same state changes nothing, so APIUploadProgress can
// call this for each notification.
void PostDataTableViewCell::setUploadingState(int32_t state) {
    viewUploading_->setHidden(state != UploadStatusType_Uploading);
    viewFailed_->setHidden(state != UploadStatusType_Failed);
    viewSucceed_->setHidden(state != UploadStatusType_Succeeded);
    if (state == UploadStatusType_Uploading) viewShow_ = viewUploading_;
    else if (state == UploadStatusType_Failed) viewShow_ = viewFailed_;
    else if (state == UploadStatusType_Succeeded) viewShow_ = viewSucceed_;
    if (viewShow_ && iVideo_->superview() != viewShow_) {
        iVideo_->removeFromSuperview();
        viewShow_->addSubview(iVideo_);
    }
    maskView_->setHidden(state != UploadStatusType_Succeeded);
}

// Tests the post's own state, not the visible face, so uploadType must be set before this is
// called.
void PostDataTableViewCell::setProgressFrame(double fraction) {
    if (!postModel_ || postModel_->uploadType != UploadStatusType_Uploading) return;
    const Rect track = iProgressViewBG_->frame();
    Rect bar = progressView_->frame();
    // On a 219-point track a fraction of 0.5 gives 219 x 0.5 x 0.98, about 107 points, and 1 gives
    // about 215. The fraction is not clamped here.
    bar.size.width = track.width() * fraction * kBarShare;
    progressView_->setFrame(bar);
    labelStatus_->setText(statusText(fraction));
}

// The negated test also sends NaN to the waiting text. Between 0 and 1 the percentage is cut, not
// rounded: 0.456 reads 45% and 0.999 reads 99%, so 100% is not shown and a full upload gets the
// awaiting text.
std::string PostUploadStatus::statusText(double fraction) {
    if (!(fraction > 0)) return kWaitingText;
    if (fraction >= 1) return kAwaitingReplyText;
    return kSendingPrefix + std::to_string(static_cast<int>(fraction * 100)) + "%";
}

// Button and caption are switched together, so a caption does not look or act live beside a
// disabled button. Both WeChat targets depend on one installed application; the QQ zone pair is
// enabled without a check.
void PostDataTableViewCell::setSucessButtonStatus() {
    const bool messenger = QuelmoSDK::isQuelmoAppInstalled();
    const bool wechat = QVWeiXinManager::isWXAppInstalled();
    buttonShareQuelmo_->setEnabled(messenger);
    labelShareQuelmo_->setEnabled(messenger);
    labelShareQuelmo_->setUserInteractionEnabled(messenger);
    for (const auto& b : {buttonShareWXFriend_, buttonShareWeiXin_}) b->setEnabled(wechat);
    for (const auto& l : {labelShareWXFriend_, labelShareWeiXin_}) {
        l->setEnabled(wechat);
        l->setUserInteractionEnabled(wechat);
    }
    buttonShareQQZone_->setEnabled(true);
    labelShareQQZone_->setEnabled(true);
    labelShareQQZone_->setUserInteractionEnabled(true);
}

// Each cell made by initWithStyle hears the progress of other uploads too, and picks out its own
// by comparing recordTime with the int64_t in the notification's object. An object of another
// type, or a post without a video model, ends the call.
void PostDataTableViewCell::APIUploadProgress(const Notification& notification) {
    const auto* time = std::any_cast<int64_t>(&notification.object);
    if (!time || !postModel_ || !postModel_->videoModel || *time != postModel_->videoModel->recordTime) return;
    const int64_t expected = int64Of(notification.userInfo, "totalBytesExpectedToWrite");
    // A total of 0, also the result for a missing key, cannot be divided by, so the bar stays
    // where it was.
    if (expected == 0) return;
    const int64_t written = int64Of(notification.userInfo, "totalBytesWritten");
    // Both counts become doubles before the division; in whole numbers 3 of 4 would give 0 in
    // place of 0.75.
    const double fraction = static_cast<double>(written) / static_cast<double>(expected);
    setUploadingState(UploadStatusType_Uploading);
    setProgressFrame(fraction);
    // Kept in the shared post because buttonCancelClick compares it with kCancelLimit and
    // setPostDataCell redraws the bar from it.
    postModel_->progress = fraction;
}

// ------------------------------------------------------------ buttons

void PostDataTableViewCell::buttonCancelClick() {
    // Rows, jobs and their posts live on the main thread, so the test and
    // the post go together without a lock.
    if (!postModel_ || postModel_->progress > kCancelLimit) return;
    // A progress of exactly 0.8 still gets here; above it the tap does nothing. The std::any holds
    // the shared_ptr<PostModel> itself, so an observer has to cast to that type.
    NotificationCenter::defaultCenter().post(NotificationUploadVideoCancel, std::any(postModel_));
}

void PostDataTableViewCell::buttonRetryClick() {
    if (!postModel_) return;
    // uploadType has to change first, since setProgressFrame returns early for a post that is not
    // uploading and the bar would keep its old width.
    postModel_->uploadType = UploadStatusType_Uploading;
    setProgressFrame(0);
    setUploadingState(UploadStatusType_Uploading);
    GlobalData::sharedInstance().videoUploadRetry(postModel_);
}

void PostDataTableViewCell::buttonDeleteClick() { deleteCellRow(); }

// The delete buttons of both the failed and the succeeded face end up here. The cell removes
// nothing itself but hands the row to the delegate; with the delegate gone, the tap has no effect.
void PostDataTableViewCell::deleteCellRow() {
    if (auto d = delegate_.lock()) d->postDataViewCellDelete(*this);
}

// Unlike the other three shares, this one counts a click and records the share right after the
// data is handed over, without waiting for a callback.
void PostDataTableViewCell::buttonShareClick(Button& button) {
    if (!button.isEnabled() || !postModel_) return;
    QVStatistics::defaultStatistics().setStatisticsClick("5001", "500100019");
    auto payload = ShareInfoBuilder::modelWithPostModel(*postModel_);
    payload->setUrlWebSource(UrlWebSource_Quelmo);
    QuelmoSDK::shareInstance()->sendDataWithAppid(kQuelmoAppID, *payload);
    recordShareOf(postModel_)();
}

// The isEnabled() test is needed although a disabled button takes no taps, because a caption's tap
// calls this directly. The share record is passed along as a callback and not run here.
void PostDataTableViewCell::buttonShareWXFriendClick(Button& button) {
    if (!button.isEnabled() || !postModel_) return;
    auto payload = ShareInfoBuilder::modelWithPostModel(*postModel_);
    payload->setUrlWebSource(UrlWebSource_WeiXinTimeline);
    QVWeiXinManager::shareInstance()->shareVideoToTimeLine(*payload, recordShareOf(postModel_));
}

void PostDataTableViewCell::buttonShareWeiXinClick(Button& button) {
    if (!button.isEnabled() || !postModel_) return;
    auto payload = ShareInfoBuilder::modelWithPostModel(*postModel_);
    payload->setUrlWebSource(UrlWebSource_WeiXinSession);
    QVWeiXinManager::shareInstance()->shareVideoToSession(*payload, recordShareOf(postModel_));
}

// The button is enabled without an install check, so none stands before this call in the cell.
void PostDataTableViewCell::buttonShareQQZoneClick(Button& button) {
    if (!button.isEnabled() || !postModel_) return;
    auto payload = ShareInfoBuilder::modelWithPostModel(*postModel_);
    payload->setUrlWebSource(UrlWebSource_QZone);
    QVQQShareManager::shareInstance()->shareVideoToQQZone(*payload, recordShareOf(postModel_));
}

}  // namespace qv
