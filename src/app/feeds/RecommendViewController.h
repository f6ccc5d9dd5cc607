#pragma once
// The root screen of the Find tab: the hot and the newest feed, each a
// paged clip list with inline playback, switched by a two-title bar in the
// navigation bar; the hot feed carries the banner of running activities as
// its table header; a search button opens the search page. The lists'
// navigation requests push the project, user, activity, clip detail and
// report screens.
#include <memory>
#include <string>

#include "app/core/DoubleClickResponder.h"
#include "app/feeds/ActivityImageView.h"
#include "app/feeds/ActivityTopBarView.h"
#include "app/feeds/VideoDetailViewController.h"
#include "app/feeds/VideoView.h"
#include "platform/ui/ViewController.h"

namespace qv {

class Button;

class RecommendViewController : public ViewController,
                                public DoubleClickResponder,
                                public VideoDetailViewControllerDelegate,
                                public VideoViewDelegate,
                                public ActivityTopBarViewDelegate,
                                public ActivityTopBarViewDataSource,
                                public ActivityImageViewDelegate {
public:
    static constexpr const char* kTitle = "发现";
    static constexpr const char* kHotTitle = "热门";
    static constexpr const char* kNewestTitle = "最新";

    RecommendViewController();
    std::string className() const override { return "RecommendViewController"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The Find tab selected while selected: the shown list's animated reload.
    void doubleClick() override;
    // How many times the re-selection of the tab reloaded the shown list.
    int reloadCount() const { return reloadCount_; }
    void videoDetaiVCDataChanged() override;

    int findType() const { return findType_; }
    void setFindType(int type);
    // The shown list: the hot one unless it is hidden.
    std::shared_ptr<VideoView> visibleList() const;
    const std::shared_ptr<VideoView>& videoView() const { return videoView_; }
    const std::shared_ptr<VideoView>& newestVideoView() const { return newestVideoView_; }
    const std::shared_ptr<ActivityTopBarView>& topBarView() const { return topBarView_; }
    const std::shared_ptr<ActivityImageView>& activityImageView() const { return activityImageView_; }
    const std::shared_ptr<Button>& searchButton() const { return searchButton_; }
    void searchAction();

    // Title bar.
    void topBarView(ActivityTopBarView& bar, std::vector<std::string>& titles) override;
    void topBarViewDidSelectIndex(ActivityTopBarView& bar, int index) override;
    // Banner.
    void activityViewToActivityController(const std::shared_ptr<ActivityModel>& activity) override;
    void activityViewDataReceived(ActivityImageView& banner) override;
    // Lists.
    void videoViewToActivitityVC(VideoView& list, const std::shared_ptr<AddLabelModel>& label) override;
    void videoViewToProjectDetailVC(const std::shared_ptr<ProjectListModel>& project) override;
    void videoViewToMineVC(const std::string& userID) override;
    void videoViewToLoginVC() override;
    void videoViewToReportVC(const std::string& videoID, const std::string& projectID) override;
    void videoViewRefreshData(VideoView& list) override;
    void videoViewToVideoDetailVCWithModel(const std::shared_ptr<ProjectListModel>& project) override;
    void videoViewRefreshDataResult(VideoView& list, ServerConnection& sender) override;

private:
    std::shared_ptr<VideoView> makeList(int category);
    // The lists are as tall as the screen less the navigation bar, so their
    // end lies under the tab bar; a bottom inset of what the bar covers lets
    // the last row and the footer rest above it.
    void keepListsAboveTabBar();
    void reLoadAllTableViewData();
    void push(const std::shared_ptr<ViewController>& screen);

    std::shared_ptr<VideoView> videoView_, newestVideoView_;
    std::shared_ptr<ActivityTopBarView> topBarView_;
    std::shared_ptr<ActivityImageView> activityImageView_;
    std::shared_ptr<Button> searchButton_;
    int findType_ = 0;
    bool needFreshData_ = false;
    int reloadCount_ = 0;
};

}  // namespace qv
