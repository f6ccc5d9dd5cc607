#pragma once
// The page of one published clip ("视频详情"): the clip's header, its
// comments paged from the video service, and a comment bar at the bottom.
// Comments go out at once as local rows ("100000", "100001", ...) that
// their own results settle; a reply is begun by touching a row; the text
// left in the bar when the keyboard closes is kept as a draft of its target,
// and a page of the same clip opened again in the run takes it up.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data/IdempotencyKey.h"
#include "app/data/ServerConnection.h"
#include "app/feeds/VideoCommentTableViewCell.h"
#include "app/feeds/VideoDetailHeadView.h"
#include "app/feeds/VideoDetailKeyboardView.h"
#include "app/toolkit/QVTablePaging.h"
#include "app/toolkit/QVTableView.h"
#include "app/toolkit/StackViewController.h"
#include "platform/base/ObserverToken.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/IndexPath.h"

namespace qv {

class API;
class AddLabelModel;
class Button;
class CommentModel;
class ProgressHUD;
class ProjectListModel;
struct Notification;

class VideoDetailViewControllerDelegate {
public:
    virtual ~VideoDetailViewControllerDelegate() = default;
    // The clip has been deleted.
    virtual void videoDetaiVCDataChanged() = 0;
};

class VideoDetailViewController : public StackViewController,
                                  public TableViewDataSource,
                                  public TableViewDelegate,
                                  public QVTableViewDelegate,
                                  public VideoDetailHeadViewDelegate,
                                  public VideoDetailKeyboardViewDelegate,
                                  public VideoCommentTableViewCellDelegate,
                                  public AlertViewDelegate,
                                  public ServerConnectionDelegate {
public:
    static constexpr const char* kTitle = "视频详情";
    // Comments asked at a time; a shorter page is the last.
    static constexpr size_t kPageSize = 6;
    static constexpr int32_t kFirstFakeCommentId = 100000;
    static constexpr int kDeleteCommentAlertTag = 10001;
    static constexpr const char* kDeleteCommentQuestion = "确定要删除评论？";
    static constexpr const char* kDeletingText = "正在删除";
    static constexpr const char* kDeletedText = "删除成功";
    static constexpr const char* kDeleteFailedText = "删除失败";
    static constexpr const char* kVideoDeletedText = "删除成功！";
    static constexpr const char* kGoneTitle = "视频已删除";
    static constexpr const char* kPrivateTitle = "该视频已改为隐私状态";
    static constexpr const char* kCommentPlaceholder = "发表评论";

    explicit VideoDetailViewController(std::string videoID);
    ~VideoDetailViewController() override;
    std::string className() const override { return "VideoDetailViewController"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void gestureRiht(GestureRecognizer& recognizer) override;

    const std::string& videoId() const { return videoId_; }
    const std::shared_ptr<ProjectListModel>& pjModel() const { return pjModel_; }
    void setPjModel(std::shared_ptr<ProjectListModel> model) { pjModel_ = std::move(model); }
    void setDelegate(std::weak_ptr<VideoDetailViewControllerDelegate> d) { delegate_ = std::move(d); }

    const std::shared_ptr<QVTableView>& tableView() const { return tableView_; }
    const std::shared_ptr<VideoDetailHeadView>& headView() const { return headView_; }
    const std::shared_ptr<VideoDetailKeyboardView>& keyboardView() const { return keyboardView_; }
    const std::shared_ptr<View>& emptyView() const { return emptyView_; }
    const std::vector<std::shared_ptr<CommentModel>>& commentModelArray() const { return commentModelArray_; }
    const std::string& offsetCommentId() const { return offsetCommentId_; }
    bool isLoadAllData() const { return paging_.isLoadAllData(); }
    bool isReplyUser() const { return isReplyUser_; }
    const std::string& replyContent() const { return replyContent_; }
    const std::string& replyedUserId() const { return replyedUserId_; }
    const std::shared_ptr<Button>& overlayerView() const { return overlayerView_; }
    // Forgets the drafts pages left behind (tests).
    static void forgetUnsentComments();
    // The alert shown last (tests answer it).
    const std::shared_ptr<AlertView>& alertView() const { return alertView_; }

    // Requests.
    void getVideoDetail();
    void getCommentList();
    void videoDetailReceived(ServerConnection& api, const Json* obj);
    void commentListReceived(ServerConnection& api, const Json* obj);
    void deleteCommentReceived(ServerConnection& api, const Json* obj);

    // Header.
    void videoDetailHeadViewToHomeVC(VideoDetailHeadView&, const std::string& userID) override;
    void videoDetailHeadViewToLoginVC(VideoDetailHeadView&) override;
    void videoDetailHeadViewToActivitityVC(VideoDetailHeadView&, const std::shared_ptr<AddLabelModel>& label) override;
    void videoDetailHeadViewReportVideo(VideoDetailHeadView&, const std::string& videoID,
                                        const std::string& projectID) override;
    void videoDetailHeadViewDeleteVideo(VideoDetailHeadView&, const std::shared_ptr<ProjectListModel>& model) override;
    void videoDetailHeadViewFrameChange(VideoDetailHeadView&) override;
    void videoDetailHeadViewCommentAction() override;

    // Input bar and rows.
    void sendMessage(const std::string& text) override;
    void keyboardViewDidResize(VideoDetailKeyboardView& bar) override;
    void jumpToUserPageWithUserId(const std::string& userId) override;
    void deleteCommentWithCommentId(const std::string& commentId) override;
    void clickedButtonAtIndex(AlertView& alert, int index) override;

    // Table.
    int numberOfRowsInSection(TableView&, int) override { return static_cast<int>(commentModelArray_.size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    uint64_t heightKeyForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    double heightForHeaderInSection(TableView&, int) override { return 0; }
    double heightForFooterInSection(TableView&, int) override { return 0; }
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    void scrollViewWillBeginDragging(ScrollView& scrollView) override;
    void scrollViewDidScroll(ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ScrollView& scrollView, bool decelerate) override;
    void scrollViewDidEndDecelerating(ScrollView& scrollView) override;
    void loadMoreTableView(QVTableView& table) override;
    // The 重试 of a page whose clip could not be fetched: asks the clip
    // again, and the comments when none came.
    void refreshTableView(QVTableView& table) override;

private:
    // The list's bottom inset is the part of it the comment bar covers,
    // so its last row can be scrolled clear of the bar.
    void keepListAboveBar();
    void keyboardWillShow(const Notification& n);
    void keyboardWillHide(const Notification& n);
    void commentResult(const Notification& n);
    void insertComment(const std::string& text);
    void leaveEditing();
    void showOrHideEmptyView();
    void showGoneAlert(const char* title);
    void refreshHeader();
    // Reloads the comment rows, reading who is signed in once for them all.
    void reloadComments();
    // Shows the comments from `from` on, a page added at the end: only
    // their rows are measured and placed.
    void showAppendedComments(size_t from);
    void playWhileVisible();
    void deleteComment();
    // Puts a refused comment's text back as the draft of its target.
    void restoreDraft(const CommentModel& comment);
    // Leaves the draft, or the text still in the bar, for the next page of
    // the clip, in this run or after a close (none when there is no text).
    void keepUnsentComment();
    // Drops the draft and the text in the bar (a sign-out).
    void forgetDraft();
    std::shared_ptr<VideoDetailViewController> self();

    std::string videoId_;
    std::shared_ptr<ProjectListModel> pjModel_;
    std::weak_ptr<VideoDetailViewControllerDelegate> delegate_;
    std::shared_ptr<QVTableView> tableView_;
    std::shared_ptr<VideoDetailHeadView> headView_;
    std::shared_ptr<VideoDetailKeyboardView> keyboardView_;
    std::vector<std::shared_ptr<CommentModel>> commentModelArray_;
    // Whose comments show a delete button, as read at the last reload.
    std::string signedInCommenter_;
    std::string offsetCommentId_ = "0";
    // Every page of comments, the first included, is a further page
    // appended under the clip: the list has no pull-to-refresh.
    QVTablePaging paging_{kPageSize};
    int32_t numberForFakeComment_ = kFirstFakeCommentId;
    // The comment whose reply was lost is sent again as the same create.
    CreateActionKey commentKey_;
    bool isReplyUser_ = false;
    std::shared_ptr<CommentModel> selectedCommentModel_;
    std::optional<IndexPath> replyIndexPath_;
    double offsetTarget_ = 0;
    double keyboardHeight_ = 0;
    std::string replyContent_;
    std::string replyedUserId_;
    bool isFirstCall_ = false;
    std::string preDeleteCommentId_;
    std::shared_ptr<Button> overlayerView_;
    std::shared_ptr<View> emptyView_;
    std::shared_ptr<AlertView> alertView_;
    std::weak_ptr<ProgressHUD> deleteOverlay_;
    std::shared_ptr<API> api_getVideoDetail_, api_getCommentList_, api_deleteComment_;
    ObserverToken showObserver_, hideObserver_, commentObserver_, terminateObserver_, signedOutObserver_;
};

}  // namespace qv
