#pragma once
// The page of one project (diary): a header with the owner, the day ring
// and the finished marks, and below it the project's clips as a timeline,
// newest first, loaded six at a time and keyed by the last clip's id, one
// row at a time playing inline. From the page the user reports or deletes
// the project, and reaches the owner's page and the clips' actions.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/data/ServerConnection.h"
#include "app/feeds/VideoAutoPlay.h"
#include "app/projects/ProjectDetailCell.h"
#include "app/projects/ProjectDetailHeadView.h"
#include "app/toolkit/QVTablePaging.h"
#include "app/toolkit/QVTableView.h"
#include "app/toolkit/StackViewController.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"

namespace qv {

class API;
class Button;
class ImageView;
class Label;
class ProjectListModel;
class VideoModel;

class ProjectDetailVCDelegate {
public:
    virtual ~ProjectDetailVCDelegate() = default;
    // The user left by the back button after a clip or the project was deleted.
    virtual void projectDetailVCDeleteProject() {}
};

class VideoDetailViewControllerDelegate;

class ProjectDetailViewController : public StackViewController,
                                    public TableViewDataSource,
                                    public TableViewDelegate,
                                    public QVTableViewDelegate,
                                    public ActionSheetDelegate,
                                    public AlertViewDelegate,
                                    public ProjectDetailHeadViewDelegate,
                                    public ProjectDetailCellDelegate,
                                    public ServerConnectionDelegate {
public:
    static constexpr int kPageSize = 6;
    static constexpr double kPullOffset = -65;
    static constexpr const char* kDeleteTitle = "删除该日记";
    static constexpr const char* kReportTitle = "举报该日记";
    static constexpr const char* kDeleteQuestion = "确定删除该日记吗？";
    static constexpr const char* kDeletedText = "删除日记成功";
    static constexpr const char* kEmptyText = "视频获取失败";

    ProjectDetailViewController();
    ~ProjectDetailViewController() override;
    std::string className() const override { return "ProjectDetailViewController"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Keeps the project to show and puts its name in the navigation bar.
    void setDataToPjDetailVCWithPjModel(std::shared_ptr<ProjectListModel> model);
    const std::shared_ptr<ProjectListModel>& projectModel() const { return pjModel_; }
    const std::shared_ptr<Button>& titleButton() const { return titleButton_; }
    void setDelegate(std::weak_ptr<ProjectDetailVCDelegate> d) { delegate_ = std::move(d); }

    const std::shared_ptr<QVTableView>& qvView() const { return qvView_; }
    const std::shared_ptr<ProjectDetailHeadView>& headerView() const { return pjDetailHeaderView_; }
    const std::vector<std::shared_ptr<VideoModel>>& videos() const { return pjDetailArr_; }
    const std::shared_ptr<ImageView>& refreshIconView() const { return refreshIconView_; }
    const std::shared_ptr<View>& emptyView() const { return emptyView_; }
    const std::shared_ptr<ImageView>& titlePanel() const { return imageView_; }
    const std::shared_ptr<Button>& shadeView() const { return shadeView_; }
    bool isLoadAllData() const { return paging_.isLoadAllData(); }
    bool isNeedRefreshHome() const { return isNeedRefreshHome_; }
    int64_t currentIndex() const { return autoPlay_.currentIndex(); }
    std::shared_ptr<ProjectDetailCell> currentPlayingCell() const {
        return std::dynamic_pointer_cast<ProjectDetailCell>(autoPlay_.currentPlayingCell());
    }

    void loadListDelay();
    void loadData();
    void loadMoreData();
    void refreshTableView(QVTableView&) override { loadData(); }
    void loadMoreTableView(QVTableView&) override { loadMoreData(); }
    void dataGetVideoDetailListReceived(ServerConnection& api, const Json* obj);
    void dataGetVideoDetailMoreListReceived(ServerConnection& api, const Json* obj);
    void dataDeletePjReceived(ServerConnection& api, const Json* obj);

    void checkShowOrHide();
    void showWholeTitleText();
    void hideWholeTitleText();
    void moreButtonPress(Control& sender) override;
    void stackBackAction() override;
    void gestureRiht(GestureRecognizer& recognizer) override;
    void deleteProject();
    void refreshDataAfterLogin();
    void clickedButtonAtIndex(ActionSheet& sheet, int index) override;
    void clickedButtonAtIndex(AlertView& alert, int index) override;

    // Playback of the chosen row, by the page's own rule: of the first two
    // visible rows the one whose top lies nearer the top of the page's view
    // (the first on a tie), a lone row always.
    static VideoAutoPlay::Rule autoPlayRule();
    void makeVisiableCellPlay() { autoPlay_.makeVisiableCellPlay(); }
    void checkVisiableCell() { autoPlay_.checkVisiableCell(); }
    void pauseVideo();
    void playVideo();
    void stopVideo();
    void cancelVideoDownload();
    void scrollViewDidScrollRefreshIcon();
    void refreshIconDisappear();

    // Header and cell calls.
    void projectDetailHeaderViewTapped(ProjectDetailHeadView& header) override;
    void reportVideo(const std::string& videoID, const std::string& projectID) override;
    void deleteVideoWithModel(const std::shared_ptr<VideoModel>& video) override;
    void changeProjectDetailCellHeight() override;
    void pjDetailCellButtonPraiseClick(ProjectDetailCell& cell) override;
    void pjDetailCellButtonMoreClick(ProjectDetailCell& cell) override;
    void pjDetailVCToActivityVCWithAddLabelModel(const std::shared_ptr<AddLabelModel>& label) override;
    void pjDetailViewButtonCommentClick(const std::shared_ptr<VideoModel>& video) override;

    // Table.
    int numberOfRowsInSection(TableView&, int) override { return static_cast<int>(pjDetailArr_.size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    void scrollViewDidScroll(ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ScrollView& scrollView, bool decelerate) override;
    void scrollViewWillBeginDecelerating(ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(ScrollView& scrollView) override;

private:
    // Answers the detail pages opened from here for this page.
    std::shared_ptr<VideoDetailViewControllerDelegate> detailDelegate_;
    void turnToLoginView();
    void updateEmptyView();
    std::shared_ptr<ProjectDetailViewController> self();

    std::shared_ptr<QVTableView> qvView_;
    std::shared_ptr<ProjectDetailHeadView> pjDetailHeaderView_;
    std::vector<std::shared_ptr<VideoModel>> pjDetailArr_;
    std::shared_ptr<ProjectListModel> pjModel_;
    std::shared_ptr<API> apiGetVideoDetailList_;
    std::shared_ptr<API> apiGetVideoDetailMoreList_;
    std::shared_ptr<API> deletePj_;
    VideoAutoPlay autoPlay_;
    bool isNeedRefreshHome_ = false;
    // Pages keyed by the last clip: the paging's counter goes unused.
    QVTablePaging paging_{static_cast<size_t>(kPageSize)};
    std::shared_ptr<Label> titleLabel_;
    bool isTitleLabelHidden_ = false;
    std::shared_ptr<Button> shadeView_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<ImageView> refreshIconView_;
    bool animated_ = false;
    std::shared_ptr<View> emptyView_;
    std::weak_ptr<ProjectDetailVCDelegate> delegate_;
    std::shared_ptr<Button> titleButton_;
};

}  // namespace qv
