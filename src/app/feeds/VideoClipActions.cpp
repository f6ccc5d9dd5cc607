/*
 * Turns app-wide notifications and button taps into calls on the owner, for the clip the owner
 * shows at that moment. Results are matched by id, written into the owner's model objects, and
 * then the owner is told to refresh the part concerned. The menu runs from the sheet to either a
 * report or a confirming alert and a deletion, and sharing goes through a presenter whose callback
 * does the counting. The object must be held by a shared pointer, since the observers and menu
 * delegates are made from it, and observe() has to be called before notifications arrive.
 */
#include "app/feeds/VideoClipActions.h"

#include <any>

#include "app/accounts/QVLoginManager.h"
#include "app/accounts/ShareInfoBuilder.h"
#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/core/ScreenOpeners.h"
#include "app/data/APIResultNotiModel.h"
#include "app/data/GlobalData.h"
#include "app/data/ProjectListModel.h"
#include "app/data/ShareInfoModel.h"
#include "app/data/VideoModel.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/View.h"

namespace qv {

std::shared_ptr<VideoClipActions> VideoClipActions::create(std::weak_ptr<VideoClipActionsOwner> owner) {
    return std::make_shared<VideoClipActions>(std::move(owner));
}

void VideoClipActions::observe() {
    // The callbacks hold a weak pointer, so being registered does not keep this object alive. It
    // would be empty inside the constructor, which is why registering is a separate call after
    // create().
    std::weak_ptr<VideoClipActions> weak = weak_from_this();
    auto& center = NotificationCenter::defaultCenter();
    // Dropping the old tokens first makes a second observe() harmless: without it a notification
    // could be handled twice.
    stopObserving();
    resultObserver_ = center.addObserver(NOTIFICATIONVIDEOCELLAPIRESULT, [weak](const Notification& n) {
        if (auto self = weak.lock()) self->apiResult(n);
    });
    followObserver_ = center.addObserver(NotificationHomePageAttentionSucess, [weak](const Notification& n) {
        // The 1 here and the 0 below are the values followChanged stores in isConcerned.
        if (auto self = weak.lock()) self->followChanged(n, 1);
    });
    unfollowObserver_ = center.addObserver(NotificationHomePageCancelAttentionSucess, [weak](const Notification& n) {
        if (auto self = weak.lock()) self->followChanged(n, 0);
    });
    commentsObserver_ = center.addObserver(NotificationVideoCommentCounterChanged, [weak](const Notification& n) {
        if (auto self = weak.lock()) self->commentCounterChanged(n);
    });
    playsObserver_ = center.addObserver(NotificationVideoPlayCountTakenBack, [weak](const Notification& n) {
        if (auto self = weak.lock()) self->playCountTakenBack(n);
    });
}

void VideoClipActions::stopObserving() {
    resultObserver_.reset();
    followObserver_.reset();
    unfollowObserver_.reset();
    commentsObserver_.reset();
    playsObserver_.reset();
}

// --- results ---

void VideoClipActions::apiResult(const Notification& n) {
    const APIResultNotiModel* outcome = APIResultNotiModel::from(n);
    if (!outcome) return;
    const APIResultNotiModel& result = *outcome;
    // The result refers to its models weakly, so either may be gone by now. One is enough to go
    // on; the branches below check the one they need.
    auto video = result.videoModel.lock();
    auto project = result.projectModel.lock();
    if (!video && !project) return;
    // A refusal is told by every observer, whichever clip it concerns; the
    // toast is one shared overlay.
    if (result.hasError && result.errorType == APIErrorType_ResultCode) ProgressHUD::showText(result.errorMessage);
    auto o = owner();
    if (!o) return;
    auto model = o->clipActionsModel();
    if (!model) return;
    if (result.type == APIResultType_Follow) {
        // Both ids must match, because one author can have several projects: a result for project
        // 7 of a user must not settle a row that shows project 8 of the same user.
        if (!project || project->userID != model->userID || project->projectID != model->projectID) return;
        o->clipActionsFollowSettled(!result.hasError, project->userID);
    } else if (result.type == APIResultType_Praise || result.type == APIResultType_UnPraise) {
        auto shown = o->clipActionsVideo();
        if (!video || !shown || video->videoID != shown->videoID) return;
        // The result may carry another object for the same clip, so the values are copied into the
        // shown one. They are taken on failure too, which keeps the bar in line with the state the
        // result's clip ended up with.
        shown->praiseCount = video->praiseCount;
        shown->isPraised = video->isPraised;
        o->clipActionsBarChanged();
    }
}

void VideoClipActions::playCountTakenBack(const Notification& n) {
    // The pointer form of any_cast gives null for a payload of another type instead of throwing,
    // so such a notification is simply ignored.
    const auto* videoID = std::any_cast<std::string>(&n.object);
    auto o = owner();
    if (!videoID || !o) return;
    auto video = o->clipActionsVideo();
    if (video && video->videoID == *videoID) o->clipActionsBarChanged();
}

void VideoClipActions::commentCounterChanged(const Notification& n) {
    auto* held = std::any_cast<std::shared_ptr<VideoModel>>(&n.object);
    auto o = owner();
    if (!held || !*held || !o) return;
    const VideoModel& told = **held;
    // Every clip of the row with that id (the shown one may be another).
    bool changed = false;
    auto take = [&](const std::shared_ptr<VideoModel>& video) {
        // The told clip already has the new count and needs no copy. Other objects with its id are
        // separate copies of the same clip and must be brought up to date.
        if (!video || video.get() == &told || video->videoID != told.videoID) return;
        if (video->commentCounter == told.commentCounter) return;
        video->commentCounter = told.commentCounter;
        changed = true;
    };
    if (auto model = o->clipActionsModel()) {
        for (const auto& video : model->videosArr) take(video);
    }
    auto shown = o->clipActionsVideo();
    // The shown clip may also be in the list above. Then its count is already equal, take() does
    // nothing, and the earlier change still stands in the flag.
    take(shown);
    if (changed && shown && shown->videoID == told.videoID) o->clipActionsBarChanged();
}

void VideoClipActions::followChanged(const Notification& n, int32_t concerned) {
    auto* user = std::any_cast<std::string>(&n.object);
    auto o = owner();
    if (!user || !o) return;
    auto model = o->clipActionsModel();
    // The author alone decides here: following concerns a user, so the project id plays no part.
    if (!model || *user != model->userID) return;
    model->isConcerned = concerned;
    o->clipActionsFollowChanged();
}

// --- more menu ---

void VideoClipActions::moreTapped() {
    auto o = owner();
    if (!o) return;
    if (!AppSetting::isLogin()) {
        o->clipActionsNeedLogin();
        return;
    }
    auto video = o->clipActionsVideo();
    if (!video) return;
    // The sheet gets a weak delegate made from this pointer. shared_from_this() throws if no
    // shared pointer owns the object.
    auto self = shared_from_this();
    if (AppSetting::getUserID() == video->userID) {
        actionSheet_ = std::make_shared<ActionSheet>("", std::weak_ptr<ActionSheetDelegate>(self), "取消",
                                                     std::string(kDeleteTitle), std::vector<std::string>{});
        actionSheet_->setTag(kDeleteSheetTag);
    } else {
        actionSheet_ = std::make_shared<ActionSheet>("", std::weak_ptr<ActionSheetDelegate>(self), "取消", std::nullopt,
                                                     std::vector<std::string>{kReportTitle});
        actionSheet_->setTag(kReportSheetTag);
    }
    if (auto host = o->clipActionsSheetHost()) actionSheet_->showInView(host);
}

void VideoClipActions::clickedButtonAtIndex(ActionSheet& sheet, int index) {
    // Both sheets have a single action, which is handled at index 0; another index, such as
    // cancelling, ends here. The tag then tells which sheet was answered.
    if (index != 0) return;
    auto o = owner();
    if (!o) return;
    if (sheet.tag() == kDeleteSheetTag) {
        alertView_ =
            std::make_shared<AlertView>(kDeleteAlertTitle, "", std::weak_ptr<AlertViewDelegate>(shared_from_this()),
                                        "取消", std::vector<std::string>{"确定"});
        alertView_->show();
    } else if (sheet.tag() == kReportSheetTag) {
        if (auto video = o->clipActionsVideo()) o->clipActionsReport(video->videoID, video->projectID);
    }
}

void VideoClipActions::clickedButtonAtIndex(AlertView&, int index) {
    // Index 1 is the confirming button, the one title passed besides the cancel title. Nothing is
    // deleted on another answer.
    if (index != 1) return;
    if (auto o = owner()) o->clipActionsDelete();
}

// --- share ---

void VideoClipActions::shareTapped() {
    // Sharing needs no signed-in user.
    auto o = owner();
    if (!o) return;
    auto model = o->clipActionsModel();
    if (!model) return;
    auto& global = GlobalData::sharedInstance();
    // The payload is one object shared through GlobalData. It is created on first use and then
    // refilled for each share, so it must be filled before the presenter runs.
    if (!global.shareModel()) global.setShareModel(std::make_shared<ShareInfoModel>());
    ShareInfoBuilder::CopyWithProjectModel(*global.shareModel(), *model);
    const auto& presenter = ScreenOpeners::shared().sharePresenter;
    if (!presenter) {
        reportMissingHook("share sheet", "nothing is shared");
        return;
    }
    std::weak_ptr<VideoClipActions> weak = weak_from_this();
    // The clip is fixed at the tap, so a share that finishes after the owner has moved to another
    // clip still counts for the right one. It is held weakly, and a clip that is gone by then is
    // not counted.
    std::weak_ptr<VideoModel> shared = o->clipActionsVideo();
    presenter([weak, shared] {
        auto video = shared.lock();
        if (!video) return;
        video->shareCount += 1;
        // Just the bar refresh depends on this object and its owner. The count, say from 4 to 5,
        // and the record are made even when the row has gone away in the meantime.
        if (auto self = weak.lock()) {
            if (auto o = self->owner()) o->clipActionsBarChanged();
        }
        QVLoginManager::shareInstance().ShareRecord(*video);
    });
}

}  // namespace qv
