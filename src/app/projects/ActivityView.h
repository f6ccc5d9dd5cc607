#pragma once
// The header of an activity page: the picture with the "参与" button on it
// and the dark panel with "活动说明" and the description. It asks for the
// activity's details and tells its page the final size, whether the
// activity has ended, and which way the user joins.
#include <memory>

#include "app/data/ServerConnection.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/View.h"

namespace qv {

class ActivityModel;
class API;
class ReplyRelay;
class Button;
class Control;
class ImageView;
class Label;

class ActivityViewDelegate {
public:
    virtual ~ActivityViewDelegate() = default;
    virtual void joinActivityByShot(const std::shared_ptr<ActivityModel>& activity) = 0;
    virtual void joinActivityByAlbum(const std::shared_ptr<ActivityModel>& activity) = 0;
    virtual void videoViewIsPastActivity(bool finished) = 0;
    virtual void setActivityViewFrame(const Rect& frame) = 0;
};

class ActivityView : public View, public ActionSheetDelegate, public ServerConnectionDelegate {
public:
    static constexpr const char* kJoinTitle = "参与";
    static constexpr const char* kPanelTitle = "活动说明";
    static constexpr const char* kShot = "拍摄";
    static constexpr const char* kAlbum = "动感相册";
    static constexpr const char* kCancel = "取消";
    static constexpr double kPictureHeight = 160;
    // 160 + 12 + 15 + 7 + 10 around the description.
    static constexpr double kHeightAroundDescription = 204;

    // initWithActivityModel:
    static std::shared_ptr<ActivityView> create(std::shared_ptr<ActivityModel> activity);
    explicit ActivityView(std::shared_ptr<ActivityModel> activity);
    ~ActivityView() override;
    std::string className() const override { return "ActivityView"; }

    void setDelegate(std::weak_ptr<ActivityViewDelegate> d) { delegate_ = std::move(d); }
    // Asks for the activity's details.
    void loadData();
    void joinActivityAction();

    const std::shared_ptr<ActivityModel>& activityModel() const { return activityModel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<Button>& joinButton() const { return joinButton_; }
    const std::shared_ptr<View>& panel() const { return panel_; }
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<Label>& descriptionLabel() const { return descriptionLabel_; }
    const std::shared_ptr<ActionSheet>& joinSheet() const { return joinSheet_; }

    void apiDataGetActivityDetailReceived(ServerConnection& api, const Json* obj);
    void clickedButtonAtIndex(ActionSheet& sheet, int index) override;

private:
    void build();
    void setDataToView(const std::shared_ptr<ActivityModel>& activity);

    std::shared_ptr<ActivityModel> activityModel_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<Button> joinButton_;
    std::shared_ptr<View> panel_;
    std::shared_ptr<Label> titleLabel_, descriptionLabel_;
    std::shared_ptr<ActionSheet> joinSheet_;
    std::shared_ptr<API> api_;
    // What the requests hold instead of this object (see WeakReceiver.h).
    std::shared_ptr<ReplyRelay> relay_;
    std::weak_ptr<ActivityViewDelegate> delegate_;
};

}  // namespace qv
