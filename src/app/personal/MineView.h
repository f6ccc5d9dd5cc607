#pragma once
// The body of a user page: one paged list with the user header as its table
// header. The own page offers "我的视频" (list 101, the signed-in user's
// projects) and "我关注的" (list 102, projects of followed users) and, while
// posts are on their way, the pending posts row on top of list 101; another
// user's page has list 101 only. It loads and pages the lists, shows the
// empty states, follows uploads, deletes, login and logout, and while the
// list moves drives the header's parallax, the page's bar, the refresh
// indicator, the snap under the bar, the stored offsets and the auto-play
// of the most visible row.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/data/ServerConnection.h"
#include "app/feeds/VideoAutoPlay.h"
#include "app/feeds/VideoCell.h"
#include "app/personal/MyUserInfoView.h"
#include "app/projects/ProjectDetailCell.h"
#include "app/publishing/PostDataView.h"
#include "app/toolkit/QVTablePaging.h"
#include "app/toolkit/QVTableView.h"
#include "platform/base/ObserverToken.h"
#include "platform/ui/View.h"

namespace qv {

class API;
class AddLabelModel;
class ImageView;
class MineView;
class ProjectListModel;
class UserInfoModel;
class ViewController;

enum UserPageListType : int { UserPageListType_MyVideo = 101, UserPageListType_MyAttention = 102 };

class MineViewDelegate {
public:
    virtual ~MineViewDelegate() = default;
    virtual void mineViewToProjectDetailVC(const std::shared_ptr<ProjectListModel>&) {}
    virtual void mineViewToReportVC(const std::string& /*videoID*/, const std::string& /*projectID*/) {}
    virtual void mineViewWithScrollViewOffset(MineView&, double /*y*/) {}
    virtual void mineViewTypeChange(MineView&) {}
    virtual void mineViewToLoginVC(MineView&) {}
    virtual void mineViewToActivitityVC(MineView&, const std::shared_ptr<AddLabelModel>&) {}
    virtual void mineViewToMineVC(MineView&, const std::string& /*userID*/) {}
    virtual void mineViewRefreshAttentionStatus(MineView&) {}
    virtual void videoViewToLoginVC() {}
    virtual void mineViewToVideoDetailVCWithModel(const std::shared_ptr<ProjectListModel>&) {}
};

class MineView : public View,
                 public ServerConnectionDelegate,
                 public TableViewDataSource,
                 public TableViewDelegate,
                 public QVTableViewDelegate,
                 public MyUserInfoViewDelegate,
                 public PostDataViewDelegate,
                 public NoVideoCellDelegate,
                 public VideoCellDelegate {
public:
    static constexpr int kPageSize = 6;
    static constexpr double kLoadOffset = -65;
    static constexpr double kSwitchRecheckDelay = 0.5;
    static constexpr double kIndicatorReturn = 0.5;
    static constexpr const char* kPostRowIdentifier = "cellPostDataView";
    static constexpr const char* kVideoRowIdentifier = "CellTableIdentifier2";
    static constexpr const char* kNoVideoRowIdentifier = "CellTableIdentifier_NoVideoCell";

    static std::shared_ptr<MineView> create(const Rect& frame, bool isSelfPage);
    MineView(const Rect& frame, bool isSelfPage);
    ~MineView() override;
    std::string className() const override { return "MineView"; }

    void setMineView(const std::string& userID);
    void refreshMineViewAnimated(bool animated);
    void reloadMineViewData() { refreshTableViewData(); }
    void viewDidAppear();
    void setShowType(int type);
    int showType() const { return showType_; }
    double offset() const;
    double headHeight() const { return myUserInfoView_->headerHeight(); }
    void setTitleViewHidden(bool hidden) { myUserInfoView_->setTitleViewHidden(hidden); }
    void mineViewBeginPostVideo();
    void mineViewLogoutSucess();
    void resetToTopPage();
    bool isVCHidden() const { return autoPlay_.isVCHidden(); }
    void setIsVCHidden(bool hidden) { autoPlay_.setIsVCHidden(hidden); }
    void playVideo();
    void stopVideo();
    // Cancels the four list requests (a cancelled request reports back as an
    // error reply).
    void cancelVideoDownload();

    // On the own page the signed-in id, else the page's user.
    std::string userID() const;
    bool isSelfPage() const { return isSelfPage_; }
    bool isHasDraft() const;
    std::shared_ptr<UserInfoModel> infoModel() const { return myUserInfoView_->infoModel(); }
    void setDelegate(std::weak_ptr<MineViewDelegate> d) { delegate_ = std::move(d); }
    void setViewController(std::weak_ptr<ViewController> vc) { autoPlay_.setViewController(std::move(vc)); }

    // Loading.
    void loadListDelay();
    void refreshData();
    void loadData();
    void loadAttention();
    void loadMoreData();
    void loadAttentionMore();
    void loadDataIfNeeded();
    void refreshTableViewData();
    void showEmpty();
    // Replies.
    void dataGetListReceived(ServerConnection& request, const Json* reply);
    void dataGetMoreListReceived(ServerConnection& request, const Json* reply);
    void dataAttentionReceived(ServerConnection& request, const Json* reply);
    void dataAttentionMoreReceived(ServerConnection& request, const Json* reply);

    // Auto-play: the feeds' rule with the user page's differences
    // (VideoAutoPlay::Rule::userPage), measured in this view.
    void makeVisiableCellPlay() { autoPlay_.makeVisiableCellPlay(); }
    void checkVisiableCell() { autoPlay_.checkVisiableCell(); }
    const VideoAutoPlay& autoPlay() const { return autoPlay_; }
    void refreshIconLoading();
    void refreshIconDisappear();

    // TableViewDataSource / TableViewDelegate (with the scroll callbacks).
    int numberOfRowsInSection(TableView&, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath&) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath&) override;
    void didSelectRowAtIndexPath(TableView&, const IndexPath&) override;
    void scrollViewDidScroll(ScrollView&) override;
    void scrollViewWillBeginDragging(ScrollView&) override;
    void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) override;
    void scrollViewWillBeginDecelerating(ScrollView&) override;
    void scrollViewDidEndDecelerating(ScrollView&) override;
    // QVTableViewDelegate.
    void refreshTableView(QVTableView&) override { refreshData(); }
    void loadMoreTableView(QVTableView&) override;
    // MyUserInfoViewDelegate.
    void myUserInfoViewFrameChanged(MyUserInfoView&) override { refreshTableViewData(); }
    void myUserInfoViewSelectIndex(MyUserInfoView&, int index) override;
    void myUserInfoViewToLoginVC(MyUserInfoView&) override;
    void myUserInfoViewRefreshAttentionStatus(MyUserInfoView&) override;
    // PostDataViewDelegate.
    void postDataViewAdjustFrame(PostDataView&) override { refreshTableViewData(); }
    // VideoCellDelegate.
    void videoCellToProjectDetailVC(VideoCell&, const std::shared_ptr<ProjectListModel>&) override;
    void videoCellToHomeVC(VideoCell&, const std::string& userID) override;
    void videoCellToLoginVC(VideoCell&) override;
    void videoCellToActivitityVC(VideoCell&, const std::shared_ptr<AddLabelModel>&) override;
    void videoCellreportVideo(VideoCell&, const std::string& videoID, const std::string& projectID) override;
    void videoCellDeleteVideo(VideoCell&, const std::shared_ptr<ProjectListModel>&) override;
    void videoCellFrameChange(VideoCell&) override { refreshTableViewData(); }
    void VideoCellStartToPlay(VideoCell&, bool playing) override;
    void videoCellToVideoDetailVC(VideoCell&, const std::shared_ptr<ProjectListModel>&) override;

    // What the page shows (tests and the controller read these).
    const std::shared_ptr<QVTableView>& tableView() const { return table_; }
    const std::shared_ptr<MyUserInfoView>& myUserInfoView() const { return myUserInfoView_; }
    const std::shared_ptr<PostDataView>& postDataView() const { return postDataView_; }
    const std::shared_ptr<ImageView>& refreshIconView() const { return refreshIconView_; }
    const std::vector<std::shared_ptr<ProjectListModel>>& listArr() const { return listArr_; }
    const std::vector<std::shared_ptr<ProjectListModel>>& listArrAttention() const { return listArrAttention_; }
    int pageNum() const { return pagingVideo_.pageNum(); }
    int pageNumAttention() const { return pagingAttention_.pageNum(); }
    bool isLoadAllDataVideo() const { return pagingVideo_.isLoadAllData(); }
    bool isLoadAllDataAttention() const { return pagingAttention_.isLoadAllData(); }
    // The empty state of a code 1 to 5 (null until first shown).
    std::shared_ptr<View> emptyView(int code) const;
    // The code of the empty state on show, 0 for none.
    int shownEmptyCode() const;
    int64_t currentIndex() const { return autoPlay_.currentIndex(); }
    std::shared_ptr<VideoCell> currentPlayingCell() const {
        return std::dynamic_pointer_cast<VideoCell>(autoPlay_.currentPlayingCell());
    }
    double myVideoOffset() const { return myVideoOffset_; }
    double myAttentionOffset() const { return myAttentionOffset_; }

private:
    void drawMainUI();
    void defaultInit();
    void addNotiForPost();
    void requestPage(int list, int page);
    void loadList(int list);
    void loadMoreOf(int list);
    QVTablePaging& paging(int list) { return list == UserPageListType_MyVideo ? pagingVideo_ : pagingAttention_; }
    std::shared_ptr<API> apiFor(int list, bool first);
    void firstPageReceived(int list, ServerConnection& request);
    void morePageReceived(int list, ServerConnection& request);
    std::vector<std::shared_ptr<ProjectListModel>>& rows(int list);
    std::shared_ptr<ProjectListModel> projectAt(int row) const;
    void showEmptyView(int code);
    double emptyViewTop() const;
    void ifNeedHeadFootNoMoreView();
    void scrollViewDidScrollRefreshIcon(double y);
    void didStopOrEndDragging(double y);
    std::shared_ptr<MineViewDelegate> owner() const { return delegate_.lock(); }
    std::weak_ptr<MineView> weakSelf();

    bool isSelfPage_;
    std::shared_ptr<QVTableView> table_;
    std::shared_ptr<MyUserInfoView> myUserInfoView_;
    std::shared_ptr<PostDataView> postDataView_;
    std::shared_ptr<API> api_list_, api_moreList_, apiAttention_, apiAttentionMore_;
    std::string userID_;
    int showType_ = UserPageListType_MyVideo;
    std::vector<std::shared_ptr<ProjectListModel>> listArr_, listArrAttention_;
    QVTablePaging pagingVideo_{kPageSize}, pagingAttention_{kPageSize};
    std::weak_ptr<MineViewDelegate> delegate_;
    std::shared_ptr<View> emptyViews_[6];
    bool emptyAdded_[6] = {};
    // Scrolling and playback.
    std::shared_ptr<ImageView> refreshIconView_;
    bool animated_ = false;
    VideoAutoPlay autoPlay_;
    double myVideoOffset_ = 0, myAttentionOffset_ = 0;
    // Where the list's drag began (the wheel's drag keeps the way it went).
    double dragFromY_ = 0;
    ObserverToken uploadSucceeded_, uploadFailed_;
};

}  // namespace qv
