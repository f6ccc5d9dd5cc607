#pragma once
// The pull-down-to-refresh band above the content of a paged list. It
// follows the drag of its scroll view, flips its arrow when the pull is deep
// enough, starts a refresh through its delegate when the finger lets go past
// the threshold, spins while the refresh runs and writes the time of the
// last refresh.
//
// Lists that rest under a translucent bar keep a top inset, the base offset
// b: every threshold is shifted by it. With y the content offset:
//   shown        y < -3 - b (while a drag goes on, or loading)
//   armed        y < -65 - b while dragging
//   triggered    y <= -65 - b on release
//   inset        b + 60 while loading, b at rest
// The band hides itself whenever it is idle, so it never shows through a
// translucent bar at rest.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/View.h"

namespace qv {

class Label;
class Layer;
class PLRRefreshTableHeaderView;
class ScrollView;

enum RefreshHeaderState { RefreshHeaderArmed = 0, RefreshHeaderIdle = 1, RefreshHeaderLoading = 2 };

class PLRRefreshTableHeaderDelegate {
public:
    virtual ~PLRRefreshTableHeaderDelegate() = default;
    // The finger let go past the threshold: start reloading.
    virtual void plrRefreshTableHeaderDidTriggerRefresh(PLRRefreshTableHeaderView& /*header*/) {}
    // A reload already runs: the band neither arms nor triggers.
    virtual bool plrRefreshTableHeaderDataSourceIsLoading(PLRRefreshTableHeaderView& /*header*/) { return false; }
    // The time (seconds since 1970) to show as the last refresh; nothing
    // clears the line.
    virtual std::optional<double> plrRefreshTableHeaderDataSourceLastUpdated(PLRRefreshTableHeaderView& /*header*/) {
        return std::nullopt;
    }
};

class PLRRefreshTableHeaderView : public View {
public:
    static constexpr double kShowDistance = 3;
    static constexpr double kTriggerDistance = 65;
    static constexpr double kLoadingInset = 60;
    static constexpr const char* kLastRefreshKey = "PLRRefreshTableView_LastRefresh";

    explicit PLRRefreshTableHeaderView(const Rect& frame, double contentOffset = 0);
    std::string className() const override { return "PLRRefreshTableHeaderView"; }

    void setDelegate(std::weak_ptr<PLRRefreshTableHeaderDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<PLRRefreshTableHeaderDelegate> delegate() const { return delegate_.lock(); }

    void refreshLastUpdatedDate();
    void setState(int state);
    int state() const { return state_; }
    double findContetnOffset() const { return base_; }

    // The owner forwards its scroll view's callbacks.
    void plrRefreshScrollViewBeginScroll(ScrollView& scrollView);
    void plrRefreshScrollViewDidScroll(ScrollView& scrollView);
    void plrRefreshScrollViewDidEndDragging(ScrollView& scrollView);
    void plrRefreshScrollViewDataSourceDidFinishedLoading(ScrollView& scrollView);
    // Starts a refresh at once, wherever the content is.
    void plrRefreshScrollViewDidEndDraggingWithRefreshButton(ScrollView& scrollView);

    const std::string& pullDownStr() const { return pullDownStr_; }
    void setPullDownStr(std::string s) { pullDownStr_ = std::move(s); }
    const std::string& releaseStr() const { return releaseStr_; }
    void setReleaseStr(std::string s) { releaseStr_ = std::move(s); }
    const std::string& loadingStr() const { return loadingStr_; }
    void setLoadingStr(std::string s) { loadingStr_ = std::move(s); }

    const std::shared_ptr<Label>& statusLabel() const { return statusLabel_; }
    const std::shared_ptr<Label>& lastUpdatedLabel() const { return lastUpdatedLabel_; }
    const std::shared_ptr<Layer>& arrowImage() const { return arrowImage_; }
    const std::shared_ptr<Layer>& loadingImage() const { return loadingImage_; }
    bool scrollEnd() const { return scrollEnd_; }

private:
    void turnArrow(double angle, bool animated);
    bool delegateIsLoading();

    int state_ = 0;
    std::shared_ptr<Label> lastUpdatedLabel_;
    std::shared_ptr<Label> statusLabel_;
    std::shared_ptr<Layer> arrowImage_;
    std::shared_ptr<Layer> loadingImage_;
    double base_ = 0;
    bool scrollEnd_ = false;
    std::weak_ptr<PLRRefreshTableHeaderDelegate> delegate_;
    std::string pullDownStr_, releaseStr_, loadingStr_;
};

}  // namespace qv
