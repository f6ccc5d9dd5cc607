#pragma once
// The page of one activity or plain label: its name as the title, for an
// activity a header (picture, "参与", description) and "往期活动" in the
// navigation bar, and the paged list of the clips that carry it. Joining
// presents the recording screen or the album picker (6 photos), each in a
// navigation stack of its own, carrying the page's record.
#include <memory>
#include <string>

#include "app/feeds/VideoDetailViewController.h"
#include "app/feeds/VideoView.h"
#include "app/projects/ActivityView.h"
#include "app/toolkit/StackViewController.h"

namespace qv {

class ActivityModel;
class Button;

class ActivityViewController : public StackViewController,
                               public VideoDetailViewControllerDelegate,
                               public VideoViewDelegate,
                               public ActivityViewDelegate {
public:
    static constexpr const char* kPastActivityTitle = "往期活动";
    static constexpr const char* kEmptyText = "暂无视频哦";
    static constexpr int kAlbumPhotoLimit = 6;

    ActivityViewController() = default;
    std::string className() const override { return "ActivityViewController"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    const std::shared_ptr<ActivityModel>& activityModel() const { return activityModel_; }
    void setActivityModel(std::shared_ptr<ActivityModel> model) { activityModel_ = std::move(model); }
    const std::shared_ptr<VideoView>& videoView() const { return videoView_; }
    const std::shared_ptr<ActivityView>& activityDetailView() const { return activityDetailView_; }
    const std::shared_ptr<Button>& pastActivityBtn() const { return pastActivityBtn_; }
    const std::shared_ptr<View>& emptyView() const { return emptyView_; }

    void refreshDataAfterLogin();
    void refreshDataWhenSwitchVC();
    void pastActivity();
    void videoDetaiVCDataChanged() override;

    // Header.
    void joinActivityByShot(const std::shared_ptr<ActivityModel>& activity) override;
    void joinActivityByAlbum(const std::shared_ptr<ActivityModel>& activity) override;
    void videoViewIsPastActivity(bool finished) override;
    void setActivityViewFrame(const Rect& frame) override;
    // List.
    void videoViewRefreshData(VideoView& list) override;
    void videoViewActivityListIsNone(bool none) override;
    void videoViewToProjectDetailVC(const std::shared_ptr<ProjectListModel>& project) override;
    void videoViewToActivitityVC(VideoView&, const std::shared_ptr<AddLabelModel>&) override {}
    void videoViewToLoginVC() override;
    void videoViewToMineVC(const std::string& userID) override;
    void videoViewToReportVC(const std::string& videoID, const std::string& projectID) override;
    void videoViewToVideoDetailVCWithModel(const std::shared_ptr<ProjectListModel>& project) override;

private:
    void presentInOwnStack(const std::shared_ptr<ViewController>& root);

    std::shared_ptr<ActivityModel> activityModel_;
    std::shared_ptr<VideoView> videoView_;
    std::shared_ptr<ActivityView> activityDetailView_;
    std::shared_ptr<Button> pastActivityBtn_;
    std::shared_ptr<View> emptyView_;
    bool needRefreshWhenLunch_ = false;
};

}  // namespace qv
