#pragma once
// What a feed row and the video detail header do alike for the clip they
// show: they follow the praise and follow results of the action layer, the
// follow changes of user pages, the comment counts the detail page gets and
// the plays that could not be stored, they offer the more menu (delete one's
// own clip, report another's, the login gate when signed out), and they
// share the clip. Each owns one VideoClipActions and answers its owner
// interface; the actions hold the owner weakly, so a gone owner is never
// called.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/ObserverToken.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"

namespace qv {

class ProjectListModel;
class VideoModel;
class View;
struct Notification;

class VideoClipActionsOwner {
public:
    virtual ~VideoClipActionsOwner() = default;
    // The row or detail being shown and its current clip (either may be none).
    virtual std::shared_ptr<ProjectListModel> clipActionsModel() const = 0;
    virtual std::shared_ptr<VideoModel> clipActionsVideo() const = 0;
    // The view the more menu is shown in.
    virtual std::shared_ptr<View> clipActionsSheetHost() = 0;

    // A follow result for the shown project arrived (the follow state is in
    // the model); `followed` when it succeeded.
    virtual void clipActionsFollowSettled(bool followed, const std::string& userID) = 0;
    // A user page followed or unfollowed the shown author.
    virtual void clipActionsFollowChanged() = 0;
    // The shown clip's praise, share or comment count changed: fill the bar again.
    virtual void clipActionsBarChanged() = 0;
    // An action needs a signed-in user.
    virtual void clipActionsNeedLogin() = 0;
    virtual void clipActionsReport(const std::string& videoID, const std::string& projectID) = 0;
    // The deletion of the own clip was confirmed.
    virtual void clipActionsDelete() = 0;
};

class VideoClipActions : public ActionSheetDelegate,
                         public AlertViewDelegate,
                         public std::enable_shared_from_this<VideoClipActions> {
public:
    static constexpr const char* kDeleteTitle = "删除该视频";
    static constexpr const char* kReportTitle = "举报该视频";
    static constexpr const char* kDeleteAlertTitle = "确定删除该视频吗？";
    static constexpr int kDeleteSheetTag = 3;
    static constexpr int kReportSheetTag = 2;

    static std::shared_ptr<VideoClipActions> create(std::weak_ptr<VideoClipActionsOwner> owner);
    explicit VideoClipActions(std::weak_ptr<VideoClipActionsOwner> owner) : owner_(std::move(owner)) {}

    // (Re)registers the observers, each once.
    void observe();
    void stopObserving();

    // The more button: the login gate, or the sheet for the clip.
    void moreTapped();
    // The share button: fills the share payload from the model and shows
    // the share sheet (ScreenOpeners::sharePresenter); a successful share
    // counts and is recorded.
    void shareTapped();

    void clickedButtonAtIndex(ActionSheet& sheet, int index) override;
    void clickedButtonAtIndex(AlertView& alert, int index) override;

    const std::shared_ptr<ActionSheet>& actionSheet() const { return actionSheet_; }
    const std::shared_ptr<AlertView>& alertView() const { return alertView_; }

    // Observers (public for the owners' tests).
    void apiResult(const Notification& n);
    void followChanged(const Notification& n, int32_t concerned);
    void commentCounterChanged(const Notification& n);
    // A play of the shown clip was taken back: the bar shows the count again.
    void playCountTakenBack(const Notification& n);

private:
    std::shared_ptr<VideoClipActionsOwner> owner() const { return owner_.lock(); }

    std::weak_ptr<VideoClipActionsOwner> owner_;
    std::shared_ptr<ActionSheet> actionSheet_;
    std::shared_ptr<AlertView> alertView_;
    ObserverToken resultObserver_, followObserver_, unfollowObserver_, commentsObserver_, playsObserver_;
};

}  // namespace qv
