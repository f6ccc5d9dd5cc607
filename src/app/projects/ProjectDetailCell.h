/*
 * Declares the table rows that show a project's clips, together with the delegates through which
 * taps on them reach the page. A page dequeues or creates a ProjectDetailCell, gives it a delegate
 * and a row index, and then fills it through customDataToCell with a clip and its project, both
 * kept as shared pointers. Button actions, sheet and alert answers and movie view calls arrive at
 * the cell, which holds its delegate weakly for whatever the page has to decide. NoVideoCell
 * follows the same pattern with a delegate of its own and a project alone.
 */
#pragma once
// The rows of the project (diary) pages: one clip of a project's timeline
// with its date band, inline movie, label strip, foldable description and
// button bar (ProjectDetailCell); the date band itself (ProjectDateView);
// and the placeholder row of a project without clips (NoVideoCell), which
// the user pages show.
#include <cstdint>
#include <memory>
#include <string>

#include "app/feeds/QVMovieView.h"
#include "app/feeds/VideoCellParts.h"
#include "platform/base/ObserverToken.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TableViewCell.h"

namespace qv {

class AddLabelModel;
class Button;
class Control;
class ImageView;
class Label;
class ProjectDetailCell;
class ProjectListModel;
class QWLabel;
class VideoModel;
struct Notification;

// The bodies are empty rather than pure, so an implementer overrides just the calls it answers. No
// call passes a row number: clips arrive as a model, a cell or IDs, so an index that went stale
// after a deletion can't lead the page to the wrong clip.
class ProjectDetailCellDelegate {
public:
    virtual ~ProjectDetailCellDelegate() = default;
    virtual void reportVideo(const std::string& /*videoID*/, const std::string& /*projectID*/) {}
    // The project page looks the clip up by pointer or by non-empty videoID, and ignores a null
    // model or a clip it no longer lists.
    virtual void deleteVideoWithModel(const std::shared_ptr<VideoModel>&) {}
    // Names no row, because the project page answers by reloading the whole table, which makes it
    // ask for the row heights again.
    virtual void changeProjectDetailCellHeight() {}
    // The project page answers this call and the next by opening the login prompt; it changes no
    // praise state itself.
    virtual void pjDetailCellButtonPraiseClick(ProjectDetailCell&) {}
    virtual void pjDetailCellButtonMoreClick(ProjectDetailCell&) {}
    virtual void pjDetailVCToActivityVCWithAddLabelModel(const std::shared_ptr<AddLabelModel>&) {}
    virtual void pjDetailViewButtonCommentClick(const std::shared_ptr<VideoModel>&) {}
};

// The 45-point band above a clip: the timeline dot, "第 N 天" and the
// publish time.
class ProjectDateView : public View {
public:
    // The project page's heightForRowAtIndexPath works with literal numbers and reads neither this
    // height nor kBarHeight, so a change to either does not reach the row height by itself.
    static constexpr double kHeight = 45;
    static std::shared_ptr<ProjectDateView> create(const Rect& frame);
    explicit ProjectDateView(const Rect& frame);
    std::string className() const override { return "ProjectDateView"; }
    // Lays out the two labels after their texts changed.
    void resizeDaylabelFrame();
    const std::shared_ptr<Label>& dayLabel() const { return dayLabel_; }
    const std::shared_ptr<Label>& timeLabel() const { return timeLabel_; }
    const std::shared_ptr<ImageView>& iDotView() const { return iDotView_; }

private:
    void build();
    std::shared_ptr<ImageView> iDotView_;
    std::shared_ptr<Label> dayLabel_;
    std::shared_ptr<Label> timeLabel_;
    std::shared_ptr<View> bgLine_;
};

// One object plays four delegate roles for the controls it contains, so their answers arrive where
// the clip and project they concern are already held. The cell is reused for different clips, so
// whatever must outlast scrolling belongs in the models and not here.
class ProjectDetailCell : public TableViewCell,
                          public QVMovieViewDelegate,
                          public ActionSheetDelegate,
                          public AlertViewDelegate,
                          public VideoCellLabelActivitityDelegate {
public:
    static constexpr const char* kDeleteTitle = "删除该视频";
    static constexpr const char* kReportTitle = "举报该视频";
    static constexpr const char* kDeleteAlertTitle = "确定删除该视频吗？";
    static constexpr double kBarHeight = 46;
    static constexpr float kPulseDuration = 0.4f;

    // The default identifier equals the one the project page dequeues with. A cell created under
    // another identifier would not be found again by that dequeue.
    static std::shared_ptr<ProjectDetailCell> create(const std::string& reuseIdentifier = "CellIdentifier");
    explicit ProjectDetailCell(const std::string& reuseIdentifier);
    ~ProjectDetailCell() override;
    std::string className() const override { return "ProjectDetailCell"; }

    // The project page calls this last, after setDelegate and setListArrIndex, each time it hands
    // out the cell, whether new or reused.
    void customDataToCell(const std::shared_ptr<VideoModel>& video, const std::shared_ptr<ProjectListModel>& project);
    // False pauses the clip; the project page uses stopVideo instead when the list is replaced or
    // the page goes away.
    void playVideo(bool play);
    void stopVideo();
    void cancelVideoDownload();

    int64_t listArrIndex() const { return listArrIndex_; }
    // Has to be set on each reuse, since the same cell comes back for another row and rows move up
    // when a clip is deleted.
    void setListArrIndex(int64_t index) { listArrIndex_ = index; }
    void setDelegate(std::weak_ptr<ProjectDetailCellDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<ProjectDateView>& pjDateView() const { return pjDateView_; }
    // Swaps the held pointer alone: the old view is not taken out of its superview and the new one
    // is not added to any.
    void setPjDateView(std::shared_ptr<ProjectDateView> view) { pjDateView_ = std::move(view); }

    // Actions of the row's controls.
    void foldBtnPress(Control&);
    void praiseAction(Control&);
    void buttonCommentAction(Control&);
    void shareAction(Control&);
    void moreAction(Control&);

    // QVMovieViewDelegate, ActionSheetDelegate, AlertViewDelegate,
    // VideoCellLabelActivitityDelegate.
    void qvMovieViewPlayAgainAddCount(QVMovieView&) override;
    // The two overloads differ in their first parameter alone, so the type of the control that
    // calls decides whether a sheet's or an alert's button index is meant. Index 0 need not mean
    // the same in both.
    void clickedButtonAtIndex(ActionSheet& sheet, int index) override;
    void clickedButtonAtIndex(AlertView& alert, int index) override;
    void videoCellLabelActivitityToActivitityVC(VideoCellLabelActivitity&,
                                                const std::shared_ptr<AddLabelModel>& label) override;

    // What the row shows.
    const std::shared_ptr<QVMovieView>& qvMovieView() const { return qvMovieView_; }
    const std::shared_ptr<VideoCellLabelActivitity>& labelActivity() const { return videoCellLabelActivity_; }
    const std::shared_ptr<View>& descriptionBgView() const { return descriptionBgView_; }
    const std::shared_ptr<Label>& descriptionLabel() const { return descriptionLabel_; }
    const std::shared_ptr<Button>& foldButton() const { return foldButton_; }
    const std::shared_ptr<ImageView>& functionBar() const { return function_bg_; }
    const std::shared_ptr<Button>& praiseButton() const { return praiseBtn_; }
    const std::shared_ptr<Label>& praiseLabel() const { return praiseLabel_; }
    const std::shared_ptr<Button>& commentButton() const { return buttonComment_; }
    const std::shared_ptr<Button>& shareButton() const { return shareBtn_; }
    const std::shared_ptr<Button>& moreButton() const { return moreBtn_; }
    const std::shared_ptr<Label>& playCountLabel() const { return labelPlayCount_; }
    const std::shared_ptr<Label>& playCountTextLabel() const { return labelPlayCountText_; }
    const std::shared_ptr<View>& separatorLine() const { return separatorLine_; }
    const std::shared_ptr<View>& separatorLineSecond() const { return separatorLineSecond_; }
    const std::shared_ptr<View>& separatorLineThird() const { return separatorLineThird_; }
    const std::shared_ptr<VideoModel>& currentVideoModel() const { return currentVideoModel_; }
    const std::shared_ptr<ProjectListModel>& pjListModel() const { return pjListModel_; }
    bool isPraiseAnimation() const { return isPraiseAnimation_; }
    // The sheet or alert shown last (tests answer it).
    const std::shared_ptr<ActionSheet>& actionSheet() const { return actionSheet_; }
    const std::shared_ptr<AlertView>& alertView() const { return alertView_; }

private:
    void build();
    void observe();
    void setPraisebutton();
    void setShareButtonState();
    void setCommentBtn();
    void setMoreButton();
    void setVideoTime();
    void setDayCountLab();
    void changeFrame();
    void setPlayCount();
    void setLabelActivityView();
    void deleteVideo();
    void apiNotificationResult(const Notification& n);
    // Yields null once the delegate is gone, so the result needs a test before use; while held, it
    // keeps the delegate alive for the length of the call.
    std::shared_ptr<ProjectDetailCellDelegate> owner() const { return delegate_.lock(); }
    std::shared_ptr<ProjectDetailCell> self();

    std::shared_ptr<View> descriptionBgView_;
    std::shared_ptr<Label> descriptionLabel_;
    std::shared_ptr<Button> foldButton_;
    std::shared_ptr<View> bgTopLine_;
    std::shared_ptr<QVMovieView> qvMovieView_;
    std::shared_ptr<View> funcTopLine_;
    std::shared_ptr<ImageView> function_bg_;
    std::shared_ptr<Button> praiseBtn_, shareBtn_, moreBtn_;
    std::shared_ptr<Label> praiseLabel_;
    std::shared_ptr<Label> labelPlayCount_, labelPlayCountText_;
    std::shared_ptr<VideoCellLabelActivitity> videoCellLabelActivity_;
    std::shared_ptr<ProjectListModel> pjListModel_;
    // The same object as in the page's list, not a copy. The page reads isOpenDesc from it to
    // compute the row height, so the fold state outlasts the reuse of this cell.
    std::shared_ptr<VideoModel> currentVideoModel_;
    int64_t listArrIndex_ = 0;
    bool isPraiseAnimation_ = false;
    std::shared_ptr<View> separatorLine_, separatorLineSecond_, separatorLineThird_;
    std::shared_ptr<Button> buttonComment_;
    // Weak because the page owns the table and, through it, the cells; a strong pointer back would
    // close a cycle and keep the page alive.
    std::weak_ptr<ProjectDetailCellDelegate> delegate_;
    std::shared_ptr<ProjectDateView> pjDateView_;
    std::shared_ptr<ActionSheet> actionSheet_;
    std::shared_ptr<AlertView> alertView_;
    // Held as members so that the registrations they stand for are tied to the lifetime of the
    // cell.
    ObserverToken resultObserver_, playsObserver_;
};

// Kept apart from ProjectDetailCellDelegate, so a page that lists projects need not know the calls
// about single clips.
class NoVideoCellDelegate {
public:
    virtual ~NoVideoCellDelegate() = default;
    virtual void noVideoCellToCameraVC(const std::shared_ptr<ProjectListModel>&) {}
};

// The 78-point row of a project without clips.
class NoVideoCell : public TableViewCell {
public:
    static constexpr double kHeight = 78;
    static constexpr const char* kNoVideoTitle = "还没上传过视频>_<";
    static constexpr const char* kEndedTitle = "该日记已过期=_=";
    static constexpr const char* kUploadingToast = "该日记正在上传视频";

    // Differs from ProjectDetailCell's default identifier, so a table showing both kinds of row
    // keeps them in separate reuse queues and never dequeues one for the other.
    static std::shared_ptr<NoVideoCell> create(const std::string& reuseIdentifier = "CellTableIdentifier_NoVideoCell");
    explicit NoVideoCell(const std::string& reuseIdentifier);
    std::string className() const override { return "NoVideoCell"; }

    // The row's height: the same for every name and either privacy.
    static double GetCellHeight(const std::string& projectName, bool isPrivate);
    void customDataToCell(const std::shared_ptr<ProjectListModel>& project);
    void setDelegate(std::weak_ptr<NoVideoCellDelegate> d) { delegate_ = std::move(d); }
    void resetCellFrame() {}
    // The camera button's unused action: a toast while the project uploads,
    // else the delegate.
    void cameraAction(Control&);

    const std::shared_ptr<QWLabel>& projectNameLab() const { return projectNameLab_; }
    const std::shared_ptr<Button>& cameraBtn() const { return cameraBtn_; }
    const std::shared_ptr<ImageView>& userinfoBg() const { return userinfo_bg_; }
    const std::shared_ptr<ProjectListModel>& pjListModel() const { return pjListModel_; }

private:
    void build();
    std::shared_ptr<ImageView> userinfo_bg_;
    std::shared_ptr<QWLabel> projectNameLab_;
    std::shared_ptr<Button> cameraBtn_;
    std::shared_ptr<ProjectListModel> pjListModel_;
    // Weak for the same reason as in ProjectDetailCell: the row must not keep its page alive.
    std::weak_ptr<NoVideoCellDelegate> delegate_;
};

}  // namespace qv
