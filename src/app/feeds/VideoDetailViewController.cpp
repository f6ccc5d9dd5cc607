/*
 * Runs the page of one clip: a comment list with the clip's header on top and a comment bar below.
 * viewDidLoad starts two independent requests, which fill pjModel_ and commentModelArray_. A sent
 * comment appears at once as a fake row, and commentResult later confirms or removes it. Unsent
 * text moves between the bar, the pair replyContent_ and replyedUserId_, and the UnsentComments
 * store, so it outlives both the keyboard and the page. Reply state must be set before the bar
 * takes focus, since keyboardWillShow reads it.
 */
#include "app/feeds/VideoDetailViewController.h"

#include <algorithm>
#include <any>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/accounts/LoginEngine.h"
#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/core/ScreenOpeners.h"
#include "app/core/UIViewControllerPushVC.h"
#include "app/data/API.h"
#include "app/data/APIResultNotiModel.h"
#include "app/data/ActivityModel.h"
#include "app/data/CommentModel.h"
#include "app/data/GlobalAPI.h"
#include "app/data/ProjectListModel.h"
#include "app/data/UserInfoModel.h"
#include "app/data/VideoModel.h"
#include "app/feeds/UnsentComments.h"
#include "app/toolkit/EmptyView.h"
#include "app/toolkit/NavigationBarLook.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/Bundle.h"
#include "platform/base/GccFalsePositive.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/AffineTransform.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"

namespace qv {

namespace {

// The integer value of a text, as the service's ids are compared.
long long intValue(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// The pointer form of any_cast gives null on a type mismatch instead of throwing. The type must
// match exactly: an int stored under a key that is read as double is not converted and yields the
// fallback.
template <class T>
T infoValue(const Notification& n, const char* key, T fallback) {
    auto it = n.userInfo.find(key);
    if (it == n.userInfo.end()) return fallback;
    if (auto* v = std::any_cast<T>(&it->second)) return *v;
    return fallback;
}

// Animation options for a keyboard curve (7 is the keyboard's own).
unsigned curveOptions(int curve) {
    // 0, 7 and any value not listed take ease-in-out, so the result is always a usable option.
    switch (curve) {
        case 1: return AnimationOptionCurveEaseIn;
        case 2: return AnimationOptionCurveEaseOut;
        case 3: return AnimationOptionCurveLinear;
        default: return AnimationOptionCurveEaseInOut;
    }
}

}  // namespace

// The id is moved into videoId_ first, and the draft lookup then uses the member; the parameter is
// no longer usable in the body.
VideoDetailViewController::VideoDetailViewController(std::string videoID) : videoId_(std::move(videoID)) {
    navigationItem().setTitle(kTitle);
    // The draft a page of this clip left comes back when the bar is opened.
    if (auto kept = UnsentComments::find(videoId_)) {
        replyContent_ = std::move(kept->text);
        replyedUserId_ = std::move(kept->replyedUserId);
        // The key returns with the text, so that sending the unchanged draft from this new page
        // can count as a repeat of the first try.
        commentKey_ = std::move(kept->key);
    }
}

void VideoDetailViewController::forgetUnsentComments() { UnsentComments::forgetAll(); }

// Works on copies and leaves the page's own draft members alone, so it can run several times: when
// the page disappears, when the program ends and in the destructor.
void VideoDetailViewController::keepUnsentComment() {
    std::string text = replyContent_;
    std::string target = replyedUserId_;
    // Left with the keyboard up: the bar's text is the newer draft.
    if (keyboardView_ && !keyboardView_->textView()->text().empty()) {
        text = keyboardView_->textView()->text();
        // An empty target marks a plain comment. keyboardWillShow compares it before it puts a
        // draft back, so a reply does not turn up as a plain comment.
        target = isReplyUser_ && selectedCommentModel_ ? selectedCommentModel_->commentUserId : std::string();
    }
    UnsentComments::keep(videoId_, UnsentComment{text, target, commentKey_});
}

// The table is held by shared pointers and may outlive the page, for example in an animation
// block, so its delegates are cleared here.
VideoDetailViewController::~VideoDetailViewController() {
    keepUnsentComment();
    if (tableView_) {
        tableView_->setDelegate(std::weak_ptr<TableViewDelegate>());
        tableView_->setQvDelegate(std::weak_ptr<QVTableViewDelegate>());
    }
    // Either pointer is still null if the view was never loaded.
    for (auto* api : {&api_getVideoDetail_, &api_getCommentList_}) {
        if (*api) (*api)->cancel();
    }
}

// Works only while a shared pointer owns the page, so it must not be called from the constructor
// or the destructor.
std::shared_ptr<VideoDetailViewController> VideoDetailViewController::self() {
    return std::dynamic_pointer_cast<VideoDetailViewController>(shared_from_this());
}

// --------------------------------------------------------------- building

void VideoDetailViewController::viewDidLoad() {
    addBackBtn();
    const Rect screen = Screen::mainScreen().bounds();
    const double W = screen.width(), H = screen.height();
    auto page = self();

    // The list runs under the comment bar and ends above it (keepListAboveBar).
    signedInCommenter_ = VideoCommentTableViewCell::signedInCommenter();
    tableView_ = View::make<QVTableView>(Rect(0, 0, W, H));
    tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(page));
    tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(page));
    tableView_->setQvDelegate(std::static_pointer_cast<QVTableViewDelegate>(page));
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    tableView_->setIsBanRefreshloading(true);
    tableView_->setIsBanUploading(false);
    tableView_->showFootView();
    view()->addSubview(tableView_);

    // Starts with height 0; refreshHeader gives the header its real height when the clip's details
    // arrive.
    headView_ = VideoDetailHeadView::create(Rect(0, 0, W, 0));
    headView_->setDelegate(std::static_pointer_cast<VideoDetailHeadViewDelegate>(page));
    tableView_->setTableHeaderView(headView_);

    // Added after the table, so the bar lies on top of it. On a screen 568 high its top is at 568
    // - 44 = 524.
    keyboardView_ = VideoDetailKeyboardView::initWithFrame(
        Rect(0, H - VideoDetailKeyboardView::kBarHeight, W, VideoDetailKeyboardView::kBarHeight));
    keyboardView_->setDelegate(std::static_pointer_cast<VideoDetailKeyboardViewDelegate>(page));
    view()->addSubview(keyboardView_);
    // Has to come after both views exist, because keepListAboveBar returns early if either is
    // missing.
    keepListAboveBar();
    addGestureRight();

    // The observers capture the page weakly. The notification center would otherwise keep a closed
    // page alive, and its destructor would never save the draft.
    std::weak_ptr<VideoDetailViewController> weak = page;
    auto& center = NotificationCenter::defaultCenter();
    showObserver_ = center.addObserver(kKeyboardWillShowNotification, [weak](const Notification& n) {
        if (auto s = weak.lock()) s->keyboardWillShow(n);
    });
    hideObserver_ = center.addObserver(kKeyboardWillHideNotification, [weak](const Notification& n) {
        if (auto s = weak.lock()) s->keyboardWillHide(n);
    });
    commentObserver_ = center.addObserver(NOTIFICATION_COMMENT_RESULT, [weak](const Notification& n) {
        if (auto s = weak.lock()) s->commentResult(n);
    });
    // A close ends the program with the page still open: what is typed is
    // kept as when the page is left.
    terminateObserver_ = center.addObserver(UIApplicationWillTerminateNotification, [weak](const Notification&) {
        if (auto s = weak.lock()) s->keepUnsentComment();
    });
    // What the person who signed out typed is not left for the next one.
    signedOutObserver_ = center.addObserver(NotificationLogoutTokenSucceed, [weak](const Notification&) {
        if (auto s = weak.lock()) s->forgetDraft();
    });

    // Added last, so that it covers the list and the bar when showOrHideEmptyView reveals it.
    emptyView_ = EmptyView::viewWithImageName("empty_nodata.png", 140, Bundle::main().localizedString("NoData"), "",
                                              view()->frame());
    emptyView_->setBackgroundColor(Color::rgb255(228, 230, 233));
    emptyView_->setHidden(true);
    view()->addSubview(emptyView_);

    // The request objects must exist before the first calls, since getVideoDetail and
    // getCommentList do nothing while their pointer is null.
    api_getVideoDetail_ = API::initWithDelegate(page, &VideoDetailViewController::videoDetailReceived);
    api_getCommentList_ = API::initWithDelegate(page, &VideoDetailViewController::commentListReceived);
    getVideoDetail();
    QV_GCC_FALSE_POSITIVE("-Wrestrict")  // std::string's inlined copy, GCC bug 105329
    offsetCommentId_ = "0";
    QV_GCC_FALSE_POSITIVE_END
    if (paging_.beginFurtherPage(*tableView_)) getCommentList();
}

void VideoDetailViewController::viewWillAppear(bool animated) {
    StackViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) {
        // Translucent first: showing the bar lays the page out, under the
        // bar only while the bar is translucent. Coming back from a screen
        // presented over the page (viewWillDisappear made the bar opaque),
        // nothing else lays it out again.
        navigation->navigationBar()->setTranslucent(true);
        navigation->setNavigationBarHidden(false, false);
        showNavigationBar(*navigation->navigationBar());
    }
}

void VideoDetailViewController::viewDidAppear(bool animated) {
    StackViewController::viewDidAppear(animated);
    // With automatic playback off, this pauses the clip instead of starting it.
    if (headView_) headView_->playVideo(AppSetting::getAutoPlayStatus());
}

void VideoDetailViewController::viewWillDisappear(bool animated) {
    StackViewController::viewWillDisappear(animated);
    // Saved here as well as in the destructor, because the page can live on under another screen
    // and the store should hold the current draft by then.
    keepUnsentComment();
    if (headView_) headView_->stopVideo();
    if (auto navigation = navigationController()) navigation->navigationBar()->setTranslucent(false);
}

void VideoDetailViewController::gestureRiht(GestureRecognizer&) {
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

// --------------------------------------------------------------- requests

void VideoDetailViewController::getVideoDetail() {
    // Also called after a comment is settled or deleted, so that the count shown comes from the
    // service again and not from local adding and subtracting.
    if (api_getVideoDetail_) api_getVideoDetail_->api_getVideoDetailWithVideoId(videoId_);
}

void VideoDetailViewController::getCommentList() {
    // The caller sets offsetCommentId_ first: "0" for the first page, otherwise the id of the last
    // confirmed comment.
    if (api_getCommentList_)
        api_getCommentList_->api_getVideoCommentListWithVideoId(videoId_, offsetCommentId_, std::to_string(kPageSize));
}

void VideoDetailViewController::videoDetailReceived(ServerConnection& api, const Json*) {
    // A failed request is given status 0, which is none of the accepted codes, so it takes the
    // same path as an unexpected answer such as 500.
    const int64_t status = api.hasError() ? 0 : api.statusCode();
    if (status != 200 && status != 207 && status != 209) {
        // A clip that could not be fetched is not a clip without content:
        // the page says so, with its 重试, and keeps the comment bar.
        if (!pjModel_ && tableView_) tableView_->showLoadFailure(Bundle::main().localizedString("NetErrorTryLater"));
        // Must follow showLoadFailure, because the empty view stays hidden only while the table
        // reports a failure. When a clip is already loaded, a failed refresh leaves it on the
        // page.
        showOrHideEmptyView();
        return;
    }
    // Cleared before the cases below run, since showOrHideEmptyView asks for this state.
    if (tableView_) tableView_->hideLoadFailure();
    switch (status) {
        case 200:
            // The model is replaced as a whole, so local changes to the old one end here. The
            // header still holds the old model until refreshHeader hands it the new one.
            pjModel_ = ProjectListModel::initDetailVCDataWithJsonDict(api.dict());
            refreshHeader();
            showOrHideEmptyView();
            // The rows that opened the page, or show the clip elsewhere, keep
            // the count the service has just given (after a send or a delete).
            if (!pjModel_->videosArr.empty())
                NotificationCenter::defaultCenter().post(NotificationVideoCommentCounterChanged,
                                                         pjModel_->videosArr.front(), {});
            break;
        // This case and the next leave pjModel_ as it was. The alert's button closes the page
        // through clickedButtonAtIndex.
        case 207:
            showOrHideEmptyView();
            showGoneAlert(kGoneTitle);
            break;
        case 209:
            showOrHideEmptyView();
            showGoneAlert(kPrivateTitle);
            break;
        default: break;
    }
}

// The frame is set before the model, and the header is given to the table again last, once its
// height is final. Without a model the header gets height 0.
void VideoDetailViewController::refreshHeader() {
    if (!headView_ || !tableView_) return;
    const double W = Screen::mainScreen().bounds().width();
    const double height = pjModel_ ? VideoDetailHeadView::GetCellHeight(*pjModel_) : 0;
    headView_->setFrame(Rect(0, 0, W, height));
    headView_->setModelToView(pjModel_);
    tableView_->setTableHeaderView(headView_);
}

// The empty view shows only when there is neither a clip nor a load failure, so the two messages
// never lie over each other.
void VideoDetailViewController::showOrHideEmptyView() {
    if (emptyView_) emptyView_->setHidden(pjModel_ != nullptr || (tableView_ && tableView_->isShowingLoadFailure()));
}

// A pull always asks for the clip's details again. The comments are asked for only when the list
// is empty and no page is on its way; rows already shown are kept.
void VideoDetailViewController::refreshTableView(QVTableView&) {
    getVideoDetail();
    if (!commentModelArray_.empty() || !tableView_ || tableView_->isLoadingMore()) return;
    // Without rows the list starts again from its first page.
    paging_.reset();
    if (!paging_.beginFurtherPage(*tableView_)) return;
    QV_GCC_FALSE_POSITIVE("-Wrestrict")  // std::string's inlined copy, GCC bug 105329
    offsetCommentId_ = "0";
    QV_GCC_FALSE_POSITIVE_END
    getCommentList();
}

// Sets no tag, and that is how clickedButtonAtIndex tells this alert from the delete question and
// closes the page.
void VideoDetailViewController::showGoneAlert(const char* title) {
    alertView_ = std::make_shared<AlertView>(title, "", std::weak_ptr<AlertViewDelegate>(self()), std::string("确定"),
                                             std::vector<std::string>{});
    alertView_->show();
}

void VideoDetailViewController::commentListReceived(ServerConnection& api, const Json*) {
    if (!tableView_) return;
    // A page the service answered with 200 is a page, what it holds aside.
    std::optional<size_t> delivered;
    const Json* data = nullptr;
    if (!api.hasError() && api.statusCode() == 200) {
        data = &api.arr();
        // Counts the items of the answer, not the rows made from them. With 20 items of which 2
        // give no comment, the paging is told 20 while 18 rows are added.
        delivered = data->is_array() ? data->size() : 0;
    }
    // The loop below dereferences data, which is set only for a 200 answer. It therefore relies on
    // this call returning false whenever delivered is empty.
    if (!paging_.furtherPageReceived(*tableView_, api.hasError(), delivered)) return;
    // The old row count is also the index of the first new row, so it has to be taken before
    // anything is appended.
    const size_t shown = commentModelArray_.size();
    if (data->is_array()) {
        for (const Json& item : *data) {
            if (auto comment = CommentModel::initWithJsonDict(item)) commentModelArray_.push_back(std::move(comment));
        }
    }
    showAppendedComments(shown);
}

// Finds the paging offset by walking back from the end of the list. With the ids 30, 21 and 14 it
// is 14; if a fake row followed 14, that row would be skipped and the offset would still be 14.
void VideoDetailViewController::loadMoreTableView(QVTableView&) {
    if (!tableView_) return;
    // Fake comments at the end have no id yet: the next page follows the
    // last comment the service has confirmed.
    std::string offset;
    for (auto it = commentModelArray_.rbegin(); it != commentModelArray_.rend(); ++it) {
        if (!(*it)->isFakeComment && !(*it)->commentId.empty()) {
            offset = (*it)->commentId;
            break;
        }
    }
    if (offset.empty() && !paging_.isLoadAllData()) {
        // Nothing to page from: no request goes out, so the state ends here.
        if (!tableView_->isLoadingMore()) tableView_->loadMoreDoneLoading(false);
        return;
    }
    if (!paging_.beginFurtherPage(*tableView_)) return;
    // Stored only after the paging has accepted the request, so a refused one leaves the offset
    // unchanged.
    offsetCommentId_ = offset;
    getCommentList();
}

// --------------------------------------------------------------- sending

void VideoDetailViewController::sendMessage(const std::string& text) {
    if (!AppSetting::isLogin()) {
        std::weak_ptr<VideoDetailViewController> weak = self();
        // The text is captured by value because hiding the keyboard empties the bar. The page is
        // captured weakly, since the login may finish after the page has closed.
        LoginEngine::shareInstance().showLoginAlertFrom(self(), [weak, text] {
            if (auto s = weak.lock()) s->insertComment(text);
        });
        if (keyboardView_) keyboardView_->textView()->resignFirstResponder();
        return;
    }
    insertComment(text);
}

// Shows the comment before the service has answered. The order matters: the comment is built from
// the reply state first, then the bar and that state are reset, and the request goes out once the
// row is in the array.
void VideoDetailViewController::insertComment(const std::string& text) {
    auto comment = std::make_shared<CommentModel>();
    comment->videoId = videoId_;
    if (auto profile = AppSetting::getUserInfoModel<UserInfoModel>()) {
        comment->commentUserId = profile->userID;
        comment->commentUserName = profile->userName;
        comment->commentUserPortraitUrl = profile->photoUrl;
    }
    const double now =
        std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    char buffer[64];
    // Writes the milliseconds since the epoch with six decimals, for example 1700000000000.000000.
    std::snprintf(buffer, sizeof buffer, "%f", now);
    comment->commentTime = buffer;
    if (isReplyUser_ && selectedCommentModel_) {
        comment->commentedUserName = selectedCommentModel_->commentUserName;
        comment->commentedUserId = selectedCommentModel_->commentUserId;
    } else {
        // A plain comment names the clip's owner but carries the target id "0", which restoreDraft
        // later reads as not being a reply.
        comment->commentedUserName = pjModel_ ? pjModel_->userName : std::string();
        QV_GCC_FALSE_POSITIVE("-Wrestrict")  // std::string's inlined copy, GCC bug 105329
        comment->commentedUserId = "0";
        QV_GCC_FALSE_POSITIVE_END
    }
    comment->commentContent = text;
    comment->isFakeComment = true;
    // Clip, target and text all go into the key, so the same words to another person count as
    // another comment: clip 12 and text hi give 12, 0, hi as a plain comment and 12, 7, hi as a
    // reply to user 7, joined by line breaks.
    comment->createKey = commentKey_.keyFor(videoId_ + '\n' + comment->commentedUserId + '\n' + text);
    // The running number tells apart two waiting comments with the same text; commentResult finds
    // its row by it.
    std::snprintf(buffer, sizeof buffer, "%d", numberForFakeComment_);
    comment->fakeCommentId = buffer;
    ++numberForFakeComment_;

    commentModelArray_.insert(commentModelArray_.begin(), comment);
    // Counts the comment at once; commentResult takes it back if the sending fails.
    if (headView_) headView_->setCommentCountPlusOrReduce(true);
    if (keyboardView_) {
        // The comment must be complete before this call, because hiding the keyboard leads to
        // leaveEditing, which resets isReplyUser_.
        keyboardView_->textView()->resignFirstResponder();
        keyboardView_->textView()->setText("");
        keyboardView_->setPlaceHolder(kCommentPlaceholder);
        // Called by hand because, as in UIKit, setting the text from code does not report a
        // change. It shrinks the bar, disables the send button and brings the placeholder back.
        keyboardView_->textViewDidChange(*keyboardView_->textView());
    }
    // Must come after the keyboard is dismissed: keyboardWillHide saves the text still in the bar
    // as a draft, and the comment just sent would otherwise return at the next opening.
    replyContent_.clear();
    isReplyUser_ = false;
    GlobalAPI::createComment(comment);
    reloadComments();
}

// Settles the fake row made by insertComment. Results for other clips, or for comments this list
// does not hold, are ignored.
void VideoDetailViewController::commentResult(const Notification& n) {
    const APIResultNotiModel* outcome = APIResultNotiModel::from(n);
    if (!outcome) return;
    const APIResultNotiModel& result = *outcome;
    auto posted = result.commentModel.lock();
    // Ids are compared as numbers, so "007" and "7" are the same clip.
    if (!posted || intValue(posted->videoId) != intValue(videoId_)) return;
    auto row = std::find_if(commentModelArray_.begin(), commentModelArray_.end(),
                            [&](const auto& c) { return c->fakeCommentId == posted->fakeCommentId; });
    if (row == commentModelArray_.end()) return;
    // Copies the shared pointer, because erase() below invalidates the iterator and restoreDraft
    // still needs the comment.
    auto comment = *row;
    // Unanswered, the service may hold the comment: a send again of the
    // same text keeps its key. Any answer ends the action.
    if (!result.hasError || result.errorType != APIErrorType_Transport) commentKey_.answered();
    if (result.hasError) {
        commentModelArray_.erase(row);
        if (headView_) headView_->setCommentCountPlusOrReduce(false);
        restoreDraft(*comment);
    } else {
        if (result.dict) {
            if (auto confirmed = CommentModel::initWithJsonDict(*result.dict)) {
                // The id is what paging and deleting need. Only id and text are taken from the
                // answer; name, portrait and time stay as insertComment set them.
                comment->commentId = confirmed->commentId;
                comment->commentContent = confirmed->commentContent;
            }
        }
        comment->isFakeComment = false;
        if (pjModel_ && !pjModel_->videosArr.empty()) pjModel_->videosArr.front()->commentCounter -= 1;
    }
    // Runs for success and failure alike, so the count settles on the service's number. The reload
    // is needed because a confirmed row may gain its delete button and with it another height.
    getVideoDetail();
    reloadComments();
}

// Gives the text of a failed comment back to the user: into the bar if that is open, empty and
// aimed at the same target, otherwise into the draft members, where it waits for the next
// keyboardWillShow.
void VideoDetailViewController::restoreDraft(const CommentModel& comment) {
    // A newer draft is not overwritten.
    if (!replyContent_.empty() || comment.commentContent.empty()) return;
    // The "0" of a plain comment reads as 0 and is no reply; an id such as "7" is.
    const bool reply = intValue(comment.commentedUserId) != 0;
    const std::string target = reply ? comment.commentedUserId : std::string();
    // The bar is open and empty for the same target: the text goes back now.
    if (keyboardView_ && Keyboard::firstResponder() == keyboardView_->textView() &&
        keyboardView_->textView()->text().empty()) {
        const bool sameTarget =
            reply ? (isReplyUser_ && selectedCommentModel_ &&
                     intValue(selectedCommentModel_->commentUserId) == intValue(comment.commentedUserId))
                  : !isReplyUser_;
        if (sameTarget) {
            keyboardView_->textView()->setText(comment.commentContent);
            keyboardView_->textViewDidChange(*keyboardView_->textView());
            // The draft members stay empty here; keyboardWillHide saves the text from the bar if
            // it is still unsent by then.
            return;
        }
    }
    replyContent_ = comment.commentContent;
    replyedUserId_ = target;
    // Lets keyboardWillShow look at the draft again, even if it has already done so for the
    // keyboard now up.
    isFirstCall_ = false;
}

// --------------------------------------------------------------- keyboard

void VideoDetailViewController::keepListAboveBar() {
    if (!tableView_ || !keyboardView_) return;
    // The bar's resting top (a raised keyboard lifts it by a transform,
    // which the keyboard's own handling answers).
    const double barTop = keyboardView_->center().y - keyboardView_->bounds().height() / 2;
    // On a screen 568 high the bar rests at 524 and covers 44. Grown to two lines it is 88 high
    // with its top at 502, so it covers 66. The lower limit of 0 keeps a bar below the list from
    // giving a negative inset.
    const double covered = std::max(0.0, tableView_->frame().maxY() - barTop);
    EdgeInsets inset = tableView_->contentInset();
    if (inset.bottom == covered) return;
    inset.bottom = covered;
    tableView_->setContentInset(inset);
    EdgeInsets indicators = tableView_->scrollIndicatorInsets();
    indicators.bottom = covered;
    tableView_->setScrollIndicatorInsets(indicators);
}

void VideoDetailViewController::keyboardViewDidResize(VideoDetailKeyboardView&) { keepListAboveBar(); }

// Lifts the bar, scrolls the row being answered into view, lays the dimming button over the list
// and puts a matching draft back. It can run again while the keyboard is up, so the button is
// created only once and the draft is looked at only once.
void VideoDetailViewController::keyboardWillShow(const Notification& n) {
    if (!keyboardView_ || !tableView_) return;
    // If the frame is missing, the empty rectangle gives height 0 and the bar is not lifted.
    const Rect end = infoValue<Rect>(n, kKeyboardFrameEndUserInfoKey, Rect());
    const double duration = infoValue<double>(n, kKeyboardAnimationDurationUserInfoKey, Keyboard::kAnimationDuration);
    const int curve = infoValue<int>(n, kKeyboardAnimationCurveUserInfoKey, Keyboard::kAnimationCurve);
    keyboardHeight_ = end.height();
    const double H = Screen::mainScreen().bounds().height();
    if (isReplyUser_ && replyIndexPath_) {
        // Brings the row's lower edge to the top of the lifted bar. With a screen of 568, a
        // keyboard of 216 and a row ending at 600, the visible part ends at 568 - 216 - 44 = 308,
        // so the offset is 600 - 308 = 292.
        offsetTarget_ = tableView_->rectForRowAtIndexPath(*replyIndexPath_).maxY() - (H - keyboardHeight_ - 44);
    }
    if (!overlayerView_) {
        overlayerView_ = View::make<Button>(view()->bounds());
        // A light dimming: the comments under it still read while one is typed.
        overlayerView_->setBackgroundColor(Color::rgba(0, 0, 0, 0.08));
        // The page owns the button and the button owns this closure, so a strong pointer to the
        // page would form a cycle.
        std::weak_ptr<VideoDetailViewController> weak = self();
        overlayerView_->addAction(ControlEventTouchUpInside, [weak](Control&) {
            if (auto s = weak.lock(); s && s->keyboardView_) s->keyboardView_->textView()->resignFirstResponder();
        });
        // Below the bar but above the list: the bar still takes touches, while a touch on the list
        // closes the keyboard.
        view()->insertSubviewBelow(overlayerView_, keyboardView_.get());
    }
    // Local copies let the block capture values and the two views instead of the page, so it does
    // not depend on the page still being alive.
    const bool reply = isReplyUser_;
    const double target = offsetTarget_, lift = keyboardHeight_;
    auto table = tableView_;
    auto bar = keyboardView_;
    View::animate(duration, 0, AnimationOptionBeginFromCurrentState | curveOptions(curve), [=] {
        if (reply) table->setContentOffset(Point{0, target});
        // A transform leaves the bar's centre and bounds alone, and keepListAboveBar computes the
        // resting top from those.
        bar->setTransform(AffineTransform::makeTranslation(0, -lift));
    });
    // isFirstCall_ is false until the draft has been looked at for this keyboard, and true from
    // then on; leaveEditing sets it back.
    if (!isFirstCall_ && !replyContent_.empty()) {
        bool restore;
        if (isReplyUser_) {
            // A draft written to user 7 returns only while user 7 is being answered. The test for
            // an empty id is needed because empty text also reads as 0.
            restore = selectedCommentModel_ &&
                      intValue(replyedUserId_) == intValue(selectedCommentModel_->commentUserId) &&
                      !replyedUserId_.empty();
        } else {
            restore = replyedUserId_.empty();
        }
        if (restore) {
            keyboardView_->textView()->setText(replyContent_);
            keyboardView_->textViewDidChange(*keyboardView_->textView());
        }
        // Set even when the draft did not match, so a later notification for the same keyboard
        // does not drop old text into the bar.
        isFirstCall_ = true;
    }
}

void VideoDetailViewController::keyboardWillHide(const Notification& n) {
    if (!keyboardView_ || !tableView_) return;
    const double duration = infoValue<double>(n, kKeyboardAnimationDurationUserInfoKey, Keyboard::kAnimationDuration);
    const int curve = infoValue<int>(n, kKeyboardAnimationCurveUserInfoKey, Keyboard::kAnimationCurve);
    const double H = Screen::mainScreen().bounds().height();
    auto table = tableView_;
    auto bar = keyboardView_;
    View::animate(duration, 0, curveOptions(curve), [=] {
        // A list shorter than the page rests at its top (below the bar
        // when the bar covers it), never above it.
        const double top = -table->contentInset().top;
        // The lowest resting offset. With a screen of 568 and content of 1000 it is 1000 - 524 =
        // 476, so an offset of 600 moves back to 476. Content of 300 would give -224, and the top
        // inset's limit is used instead.
        const double bottom = std::max(top, table->contentSize().height - (H - 44));
        if (table->contentOffset().y > bottom) table->setContentOffset(Point{0, bottom});
        else if (table->contentOffset().y < top) table->setContentOffset(Point{0, top});
        bar->setTransform(AffineTransform::identity());
    });
    // Read before leaveEditing, which empties the bar and resets isReplyUser_, the two things the
    // draft is made from.
    const std::string text = keyboardView_->textView()->text();
    if (!text.empty()) {
        replyedUserId_ = isReplyUser_ && selectedCommentModel_ ? selectedCommentModel_->commentUserId : std::string();
        replyContent_ = text;
    }
    leaveEditing();
}

// Clears the waiting draft, its key and the bar. The bar must be emptied too, because
// keepUnsentComment prefers its text to replyContent_ and would store it when the page is left.
void VideoDetailViewController::forgetDraft() {
    replyContent_.clear();
    replyedUserId_.clear();
    commentKey_.answered();
    if (keyboardView_ && !keyboardView_->textView()->text().empty()) {
        keyboardView_->textView()->setText("");
        keyboardView_->textViewDidChange(*keyboardView_->textView());
    }
}

// Returns the page to plain commenting. selectedCommentModel_ keeps the last row, so other code
// must test isReplyUser_ before using it. The caller has to make sure that keyboardView_ exists.
void VideoDetailViewController::leaveEditing() {
    isFirstCall_ = false;
    keyboardView_->textView()->setText("");
    keyboardView_->setPlaceHolder(kCommentPlaceholder);
    keyboardView_->textViewDidChange(*keyboardView_->textView());
    if (overlayerView_) {
        overlayerView_->removeFromSuperview();
        overlayerView_.reset();
    }
    isReplyUser_ = false;
}

// --------------------------------------------------------------- rows

std::shared_ptr<TableViewCell> VideoDetailViewController::cellForRowAtIndexPath(TableView& table,
                                                                                const IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<VideoCommentTableViewCell>(
        table.dequeueReusableCellWithIdentifier(VideoCommentTableViewCell::kReuseIdentifier));
    if (!cell) {
        cell = VideoCommentTableViewCell::initWithStyle(TableViewCellStyle::Default,
                                                        VideoCommentTableViewCell::kReuseIdentifier);
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    }
    // Set on every pass, so a reused cell also reports to this page.
    cell->setDelegate(std::static_pointer_cast<VideoCommentTableViewCellDelegate>(self()));
    if (indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < commentModelArray_.size()) {
        // Uses the same stored user id as the two height methods, so a row's delete line and its
        // height agree until reloadComments reads the id again.
        cell->setModelDataToCell(commentModelArray_[static_cast<size_t>(indexPath.row)], signedInCommenter_);
    }
    return cell;
}

double VideoDetailViewController::heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= commentModelArray_.size()) return 0;
    return VideoCommentTableViewCell::getCellHeightWithModel(*commentModelArray_[static_cast<size_t>(indexPath.row)],
                                                             signedInCommenter_);
}

// Takes the same comment and user id as heightForRowAtIndexPath, so the key changes with the
// inputs the height is computed from.
uint64_t VideoDetailViewController::heightKeyForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= commentModelArray_.size()) return 0;
    return VideoCommentTableViewCell::heightKeyWithModel(*commentModelArray_[static_cast<size_t>(indexPath.row)],
                                                         signedInCommenter_);
}

// from is the number of rows before the append. With from 20 and 38 comments, rows 20 to 37 are
// inserted. If the table does not show exactly 20 rows, the insertion would not add up, and the
// whole list is reloaded.
void VideoDetailViewController::showAppendedComments(size_t from) {
    if (!tableView_) return;
    // The rows above stay as they are unless the signed-in user changed
    // since (their delete buttons and heights follow it).
    if (VideoCommentTableViewCell::signedInCommenter() != signedInCommenter_ ||
        tableView_->numberOfRowsInSection(0) != static_cast<int>(from)) {
        reloadComments();
        return;
    }
    std::vector<IndexPath> added;
    for (size_t row = from; row < commentModelArray_.size(); ++row)
        added.push_back(IndexPath::forRow(static_cast<int>(row), 0));
    if (!added.empty()) tableView_->insertRowsAtIndexPaths(added, TableViewRowAnimation::None);
}

void VideoDetailViewController::reloadComments() {
    if (!tableView_) return;
    // Read before the reload, because the table asks for heights and cells with this id.
    signedInCommenter_ = VideoCommentTableViewCell::signedInCommenter();
    tableView_->reloadData();
}

// Starts a reply to the selected comment. The reply state and the index path are set before the
// bar takes focus, because keyboardWillShow uses them to scroll the row into view and to choose
// the draft.
void VideoDetailViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= commentModelArray_.size()) return;
    selectedCommentModel_ = commentModelArray_[static_cast<size_t>(indexPath.row)];
    keyboardView_->setPlaceHolder("@" + selectedCommentModel_->commentUserName);
    isReplyUser_ = true;
    replyIndexPath_ = indexPath;
    keyboardView_->textView()->becomeFirstResponder();
    // The table may have no cell for the row, for example when it is off screen, hence the test.
    if (auto cell = std::dynamic_pointer_cast<VideoCommentTableViewCell>(table.cellForRowAtIndexPath(indexPath))) {
        cell->removeHighlight();
    }
}

void VideoDetailViewController::jumpToUserPageWithUserId(const std::string& userId) { pushUserPage(*this, userId); }

void VideoDetailViewController::deleteCommentWithCommentId(const std::string& commentId) {
    // Kept beyond the alert: deleteComment sends it, and deleteCommentReceived finds the row by
    // it.
    preDeleteCommentId_ = commentId;
    alertView_ = std::make_shared<AlertView>(kDeleteCommentQuestion, "", std::weak_ptr<AlertViewDelegate>(self()),
                                             std::string("取消"), std::vector<std::string>{"确定"});
    alertView_->setTag(kDeleteCommentAlertTag);
    alertView_->show();
}

void VideoDetailViewController::clickedButtonAtIndex(AlertView& alert, int index) {
    if (alert.tag() == kDeleteCommentAlertTag) {
        // Button 0 is 取消 and button 1 is 确定. Both return here, so cancelling does not fall through
        // to closing the page.
        if (index == 1) deleteComment();
        return;
    }
    // The alerts of a gone or private clip close the page.
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

void VideoDetailViewController::deleteComment() {
    api_deleteComment_ = API::initWithDelegate(self(), &VideoDetailViewController::deleteCommentReceived);
    api_deleteComment_->api_deleteVideoCommentWithCommentId(preDeleteCommentId_);
    // Remembered so that deleteCommentReceived can recognise this very overlay later.
    deleteOverlay_ = ProgressHUD::showProgress(kDeletingText);
}

void VideoDetailViewController::deleteCommentReceived(ServerConnection& api, const Json*) {
    if (api.hasError()) return;
    if (api.statusCode() != 200) {
        ProgressHUD::showError(kDeleteFailedText);
        return;
    }
    const long long id = intValue(preDeleteCommentId_);
    // Rows without an id are passed over, because an empty id would read as 0. The ids are
    // compared as numbers.
    auto row = std::find_if(commentModelArray_.begin(), commentModelArray_.end(),
                            [id](const auto& c) { return !c->commentId.empty() && intValue(c->commentId) == id; });
    if (row != commentModelArray_.end()) {
        commentModelArray_.erase(row);
        ProgressHUD::showSuccess(kDeletedText);
        getVideoDetail();
    } else if (auto overlay = deleteOverlay_.lock(); overlay && ProgressHUD::current() == overlay) {
        // The row can be gone from the list by the time the answer comes. The overlay is hidden
        // only if it is still the current one, so a newer message stays up.
        overlay->hide();
    }
    reloadComments();
}

// --------------------------------------------------------------- header

void VideoDetailViewController::videoDetailHeadViewToHomeVC(VideoDetailHeadView&, const std::string& userID) {
    // The signed-in user's own page is not opened from here, nor one without an id.
    if (userID.empty() || AppSetting::getUserID() == userID) return;
    pushUserPage(*this, userID);
}

void VideoDetailViewController::videoDetailHeadViewToLoginVC(VideoDetailHeadView&) {
    // The check belongs here because the header's follow button asks for the login whatever the
    // state is.
    if (!AppSetting::isLogin()) LoginEngine::shareInstance().showLoginAlertFrom(self(), [] {});
}

void VideoDetailViewController::videoDetailHeadViewToActivitityVC(VideoDetailHeadView&,
                                                                  const std::shared_ptr<AddLabelModel>& label) {
    if (!label) return;
    auto navigation = navigationController();
    // Tested before the screen is built, so none is made that could not be shown.
    if (!navigation) return;
    auto page =
        openScreen(ScreenOpeners::shared().activityPage, "activity page", ActivityModel::initWithLabelModel(*label));
    if (!page) return;
    // Has to be set before the push, which is when the navigation controller reads it.
    page->setHidesBottomBarWhenPushed(true);
    navigation->pushViewController(page, true);
}

void VideoDetailViewController::videoDetailHeadViewReportVideo(VideoDetailHeadView&, const std::string& videoID,
                                                               const std::string& projectID) {
    goToFeedbackVC(*this, *this, videoID, projectID);
}

void VideoDetailViewController::videoDetailHeadViewDeleteVideo(VideoDetailHeadView&,
                                                               const std::shared_ptr<ProjectListModel>& model) {
    if (!model) return;
    // The clip comes from the header's current choice; the model passed in is only tested for
    // null.
    auto video = headView_ ? headView_->getCurrentVideoModel() : nullptr;
    if (!video) return;
    // Marks the clip while the request runs. The failure callback resets it; after a success the
    // page closes.
    video->isDeleteLoading = true;
    // Both captures are weak because the answer may come after the page or the clip is gone.
    std::weak_ptr<VideoDetailViewController> weak = self();
    std::weak_ptr<VideoModel> weakVideo = video;
    GlobalAPI::deleteVideo(
        video,
        [weak] {
            auto s = weak.lock();
            if (!s) return;
            ProgressHUD::showSuccess(kVideoDeletedText);
            // The listener hears of the change before the page is popped.
            if (auto d = s->delegate_.lock()) d->videoDetaiVCDataChanged();
            if (auto navigation = s->navigationController()) navigation->popViewController(true);
        },
        [weakVideo](const std::shared_ptr<APIResultNotiModel>& result) {
            if (auto v = weakVideo.lock()) v->isDeleteLoading = false;
            // Only a refusal by the service shows its message here; for other kinds of error this
            // callback just resets the flag.
            if (result && result->hasError && result->errorType == APIErrorType_ResultCode) {
                ProgressHUD::showText(result->errorMessage);
            }
        });
}

// Like refreshHeader, but without handing over the model: the header has already refreshed its
// strips, and only its outer height has to follow. A description that opens by 30 makes the header
// 30 higher.
void VideoDetailViewController::videoDetailHeadViewFrameChange(VideoDetailHeadView&) {
    if (!headView_ || !tableView_) return;
    const double W = Screen::mainScreen().bounds().width();
    headView_->setFrame(Rect(0, 0, W, pjModel_ ? VideoDetailHeadView::GetCellHeight(*pjModel_) : 0));
    tableView_->setTableHeaderView(headView_);
    reloadComments();
}

void VideoDetailViewController::videoDetailHeadViewCommentAction() {
    if (!keyboardView_) return;
    keyboardView_->textView()->becomeFirstResponder();
    keyboardView_->setPlaceHolder(kCommentPlaceholder);
}

// --------------------------------------------------------------- scrolling

void VideoDetailViewController::scrollViewWillBeginDragging(ScrollView& scrollView) {
    // The page is the table's delegate, so the table's refresh handling learns of scrolling only
    // through these forwarded calls.
    if (tableView_) tableView_->qvRefreshScrollViewBeginScroll(scrollView);
}

void VideoDetailViewController::scrollViewDidScroll(ScrollView& scrollView) {
    if (tableView_) tableView_->qvRefreshScrollViewDidScroll(scrollView);
}

void VideoDetailViewController::scrollViewDidEndDragging(ScrollView& scrollView, bool) {
    if (tableView_) tableView_->qvRefreshScrollViewDidEndDragging(scrollView);
    playWhileVisible();
}

void VideoDetailViewController::scrollViewDidEndDecelerating(ScrollView& scrollView) {
    if (tableView_) tableView_->qvRefreshScrollViewDidEndDecelerating(scrollView);
    playWhileVisible();
}

void VideoDetailViewController::playWhileVisible() {
    if (!pjModel_ || !headView_ || !headView_->getCurrentVideoModel()) return;
    // The header scrolls with the list, so the movie's frame is converted to the page's
    // coordinates first. A lower edge at y = 100 keeps the clip playing; one at 40 pauses it.
    const Rect movie = headView_->movieView()->convertRectTo(headView_->movieView()->bounds(), view().get());
    headView_->playVideo(movie.maxY() >= 64);
}

}  // namespace qv
