#pragma once
// The banner of the running activities that heads the hot feed of the Find
// tab: one 160-point page per activity in a paging scroll view, endless in
// both directions (a copy of the last activity before the first and of the
// first after the last), dots, and a page turn every 5 seconds on the main
// loop. The timer holds the banner weakly and is invalidated when the
// banner goes.
#include <memory>
#include <vector>

#include "app/data/ServerConnection.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace qv {

class ActivityImageView;
class ActivityModel;
class API;
class ReplyRelay;
class PageControl;
class Timer;

class ActivityImageViewDelegate {
public:
    virtual ~ActivityImageViewDelegate() = default;
    virtual void activityViewToActivityController(const std::shared_ptr<ActivityModel>& /*activity*/) {}
    virtual void activityViewDataReceived(ActivityImageView& /*banner*/) {}
};

class ActivityImageView : public View, public ScrollViewDelegate, public ServerConnectionDelegate {
public:
    static constexpr double kBannerHeight = 160;
    static constexpr double kTurnInterval = 5.0;

    static std::shared_ptr<ActivityImageView> create(const Rect& frame);
    explicit ActivityImageView(const Rect& frame);
    ~ActivityImageView() override;
    std::string className() const override { return "ActivityImageView"; }

    void setDelegate(std::weak_ptr<ActivityImageViewDelegate> d) { delegate_ = std::move(d); }
    // Asks for the running activities.
    void loadData();
    bool isHasData() const { return !activityList_.empty(); }
    // Lays the pages out for the list (the owner has made room).
    void setActivityImageView();
    void startActivityTimer();
    void pauseActivityTimer();
    void nextImage();
    void tapAction();

    // The list with its two end copies (N + 2 entries for N >= 2).
    const std::vector<std::shared_ptr<ActivityModel>>& activityList() const { return activityList_; }
    const std::shared_ptr<ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<PageControl>& pageControl() const { return pageControl_; }
    bool hasTimer() const { return static_cast<bool>(timer_); }

    void apiDataReceived(ServerConnection& api, const Json* obj);

    void scrollViewDidScroll(ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ScrollView& scrollView, bool decelerate) override;

private:
    void build();
    void clear();
    double pageWidth() const;

    std::shared_ptr<ScrollView> scrollView_;
    std::shared_ptr<PageControl> pageControl_;
    std::shared_ptr<Timer> timer_;
    std::shared_ptr<API> api_;
    // What the requests hold instead of this object (see WeakReceiver.h).
    std::shared_ptr<ReplyRelay> relay_;
    std::vector<std::shared_ptr<ActivityModel>> activityList_;
    std::weak_ptr<ActivityImageViewDelegate> delegate_;
};

}  // namespace qv
