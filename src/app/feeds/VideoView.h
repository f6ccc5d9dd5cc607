#pragma once
// The paged list of projects with inline playback: the hot and newest
// feeds of the Find tab and the clips of one activity or label. Pages of 6
// rows from the video service, pull-to-refresh, load-more at the bottom,
// an empty view, the rows' navigation requests handed to the owner, and the
// auto-play rule (VideoAutoPlay) deciding which row plays.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/data/ServerConnection.h"
#include "app/feeds/VideoAutoPlay.h"
#include "app/feeds/VideoCell.h"
#include "app/toolkit/QVTablePaging.h"
#include "app/toolkit/QVTableView.h"
#include "platform/ui/View.h"

namespace qv {

class ActivityModel;
class AddLabelModel;
class API;
class ReplyRelay;
class ProjectListModel;
class VideoView;
class ViewController;

class VideoViewDelegate {
public:
    virtual ~VideoViewDelegate() = default;
    virtual void videoViewToActivitityVC(VideoView&, const std::shared_ptr<AddLabelModel>& /*label*/) {}
    virtual void videoViewToProjectDetailVC(const std::shared_ptr<ProjectListModel>& /*project*/) {}
    virtual void videoViewToMineVC(const std::string& /*userID*/) {}
    virtual void videoViewToLoginVC() {}
    virtual void videoViewToReportVC(const std::string& /*videoID*/, const std::string& /*projectID*/) {}
    // A pull-to-refresh begins.
    virtual void videoViewRefreshData(VideoView&) {}
    // Source 3 of a real activity has no rows (true) or has rows (false).
    virtual void videoViewActivityListIsNone(bool /*none*/) {}
    virtual void videoViewToVideoDetailVCWithModel(const std::shared_ptr<ProjectListModel>& /*project*/) {}
    // A first page arrived without error flag.
    virtual void videoViewRefreshDataResult(VideoView&, ServerConnection& /*sender*/) {}
    // A next page arrived without error flag.
    virtual void videoViewLoadingMoreDataResult(VideoView&, ServerConnection& /*sender*/) {}
};

class VideoView : public View,
                  public TableViewDataSource,
                  public TableViewDelegate,
                  public QVTableViewDelegate,
                  public VideoCellDelegate,
                  public ServerConnectionDelegate {
public:
    enum Category : int { kRecommend = 1, kNewest = 2, kActivity = 3 };
    static constexpr int kPageSize = 6;
    // The programmatic pull: 65 points above the resting offset.
    static constexpr double kPullDistance = 65;
    static constexpr double kPullDuration = 0.3;
    static constexpr const char* kCellIdentifier = "CellTableIdentifier";

    // initWithFrame:withContentOffset: (frame, top inset).
    static std::shared_ptr<VideoView> create(const Rect& frame, double contentOffset);
    VideoView(const Rect& frame, double contentOffset);
    ~VideoView() override;
    std::string className() const override { return "VideoView"; }

    int vlCategory() const { return vlCategory_; }
    void setVlCategory(int category) { vlCategory_ = category; }
    void setDelegate(std::weak_ptr<VideoViewDelegate> d) { delegate_ = std::move(d); }
    void setViewController(std::weak_ptr<ViewController> vc);
    const std::shared_ptr<ActivityModel>& activityModel() const { return activityModel_; }
    void setActivityModel(std::shared_ptr<ActivityModel> model) { activityModel_ = std::move(model); }
    double findContentOffset() const { return findContentOffset_; }

    // Programmatic pull-to-refresh (animated reload).
    void loadDataWhenSwitchVC();
    void refreshDataAfterLogin() { loadDataWhenSwitchVC(); }
    // Reloads the first page without animation.
    void loadData();
    void loadMoreData();
    void setIsVCHidden(bool hidden) { autoPlay_.setIsVCHidden(hidden); }
    bool isVCHidden() const { return autoPlay_.isVCHidden(); }
    void playVideo();
    void stopVideo();
    void pauseVideo();
    void cancelVideoDownload();
    bool isHasData() const { return !listArr_.empty(); }
    void reloadVideoViewData();

    const std::shared_ptr<QVTableView>& tableView() const { return tableView_; }
    const std::vector<std::shared_ptr<ProjectListModel>>& listArr() const { return listArr_; }
    const std::shared_ptr<View>& viewEmpty() const { return viewEmpty_; }
    int pageNum() const { return paging_.pageNum(); }
    bool isLoadAllData() const { return paging_.isLoadAllData(); }
    VideoAutoPlay& autoPlay() { return autoPlay_; }
    int currentIndex() const { return autoPlay_.currentIndex(); }

    // Replies.
    void dataGetListReceived(ServerConnection& api, const Json* obj);
    void dataGetMoreListReceived(ServerConnection& api, const Json* obj);

    // Table.
    int numberOfRowsInSection(TableView&, int) override { return static_cast<int>(listArr_.size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    void scrollViewWillBeginDragging(ScrollView& scrollView) override;
    void scrollViewDidScroll(ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ScrollView& scrollView, bool decelerate) override;
    void scrollViewWillBeginDecelerating(ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(ScrollView& scrollView) override;
    void refreshTableView(QVTableView& table) override;
    void loadMoreTableView(QVTableView& table) override;

    // Rows.
    void videoCellToChangeFollow(VideoCell&, const std::string& userID) override;
    void videoCellToProjectDetailVC(VideoCell&, const std::shared_ptr<ProjectListModel>& model) override;
    void videoCellToHomeVC(VideoCell&, const std::string& userID) override;
    void videoCellToLoginVC(VideoCell&) override;
    void videoCellToActivitityVC(VideoCell&, const std::shared_ptr<AddLabelModel>& label) override;
    void videoCellreportVideo(VideoCell&, const std::string& videoID, const std::string& projectID) override;
    void videoCellDeleteVideo(VideoCell&, const std::shared_ptr<ProjectListModel>& model) override;
    void videoCellFrameChange(VideoCell&) override;
    void VideoCellStartToPlay(VideoCell& cell, bool playing) override;
    void videoCellToVideoDetailVC(VideoCell&, const std::shared_ptr<ProjectListModel>& model) override;

private:
    void build();
    void askPage(API& api, int page);
    void appendRows(const Json& data);
    void showOrHideEmptyView();
    std::shared_ptr<VideoViewDelegate> owner() const { return delegate_.lock(); }

    std::shared_ptr<QVTableView> tableView_;
    std::vector<std::shared_ptr<ProjectListModel>> listArr_;
    std::shared_ptr<API> apiList_, apiMoreList_;
    // What the requests hold instead of this object (see WeakReceiver.h).
    std::shared_ptr<ReplyRelay> relay_;
    int vlCategory_ = 0;
    QVTablePaging paging_{kPageSize};
    std::shared_ptr<View> viewEmpty_;
    double findContentOffset_ = 0;
    std::weak_ptr<VideoViewDelegate> delegate_;
    std::weak_ptr<ViewController> viewController_;
    std::shared_ptr<ActivityModel> activityModel_;
    VideoAutoPlay autoPlay_;
};

}  // namespace qv
