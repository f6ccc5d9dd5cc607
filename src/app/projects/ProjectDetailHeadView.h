#pragma once
// The 238-point header of a project page: a background picture that
// stretches when the list is pulled down, the owner's round avatar and
// name, the day ring with the days done and the cycle length, and for an
// ended project its finished or perfectly-finished mark.
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace qv {

class ImageView;
class Label;
class ProjectDetailHeadView;
class ProjectListModel;
class ProjectProgressView;

class ProjectDetailHeadViewDelegate {
public:
    virtual ~ProjectDetailHeadViewDelegate() = default;
    virtual void projectDetailHeaderViewTapped(ProjectDetailHeadView& /*header*/) {}
};

class ProjectDetailHeadView : public View {
public:
    static constexpr double kHeight = 238;
    static constexpr const char* kPerfectText = "完美完成";
    static constexpr const char* kFinishedText = "完成";

    explicit ProjectDetailHeadView(const Rect& frame);
    std::string className() const override { return "ProjectDetailHeadView"; }
    // Builds the subviews; call once after creation.
    void drawMainUI();

    // Fills everything and draws and animates the ring.
    void setProjectDetailView(const std::shared_ptr<ProjectListModel>& model);
    // Fills everything but leaves the ring alone.
    void setProjectDetailViewNOAnimation(const std::shared_ptr<ProjectListModel>& model);
    // Stretches the background while the list is pulled down (offset ≤ 0).
    void setScrollViewOffset(double offset);
    void setDelegate(std::weak_ptr<ProjectDetailHeadViewDelegate> d) { delegate_ = std::move(d); }
    void jumpToGuestPage();

    const std::shared_ptr<ImageView>& imageViewBG() const { return imageViewBG_; }
    const std::shared_ptr<ImageView>& iphoto() const { return iphoto_; }
    const std::shared_ptr<Label>& labelName() const { return labelName_; }
    const std::shared_ptr<Label>& labelTotalCount() const { return labelTotalCount_; }
    const std::shared_ptr<ImageView>& iFinishIcon() const { return iFinishIcon_; }
    const std::shared_ptr<Label>& labelFinishStatus() const { return labelFinishStatus_; }
    const std::shared_ptr<Label>& labelHasFinish() const { return labelHasFinish_; }
    const std::shared_ptr<ProjectProgressView>& progressView() const { return progressView_; }

private:
    void fill(const std::shared_ptr<ProjectListModel>& model, bool withRing);
    void defaultStatus();
    void setHasFinishDay();
    void setFinishIcon();

    std::shared_ptr<ImageView> imageViewBG_;
    std::shared_ptr<ImageView> iphoto_;
    std::shared_ptr<Label> labelName_;
    std::shared_ptr<Label> labelTotalCount_;
    std::shared_ptr<ImageView> iFinishIcon_;
    std::shared_ptr<Label> labelFinishStatus_;
    std::shared_ptr<Label> labelHasFinish_;
    std::shared_ptr<ProjectProgressView> progressView_;
    std::shared_ptr<ProjectListModel> listModel_;
    std::weak_ptr<ProjectDetailHeadViewDelegate> delegate_;
};

}  // namespace qv
