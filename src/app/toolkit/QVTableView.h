#pragma once
// The list view under every paged list: a table with a pull-to-refresh band
// above its content and a load-more footer, and the rule that decides from
// the scroll position when to ask for the next page.
//
// The table loads nothing itself. Its owner is its data source, its table
// delegate and its qvDelegate; the owner forwards four scroll callbacks
// (will begin dragging, did scroll, did end dragging, did end decelerating)
// to the qvRefresh operations, keeps loadingRefresh and isLoadingMore, and
// reports the end of each request with refreshDoneLoading,
// loadMoreDoneLoading(failed) or noMoreLoading. QVTablePaging keeps the
// page bookkeeping that every paged owner shares.
#include <memory>
#include <string>

#include "platform/ui/TableView.h"

namespace qv {

class PLRRefreshTableHeaderView;
class QVTableView;

class QVTableViewDelegate {
public:
    virtual ~QVTableViewDelegate() = default;
    // The user pulled to refresh: reload the first page.
    virtual void refreshTableView(QVTableView& /*table*/) {}
    // The user reached the bottom: load the next page.
    virtual void loadMoreTableView(QVTableView& /*table*/) {}
};

class QVTableView : public TableView {
public:
    static constexpr int kFooterLabelTag = 10001;
    static constexpr int kFooterSpinnerTag = 10002;
    static constexpr double kFooterHeight = 50;
    // The line that says a refresh failed over the rows it kept.
    static constexpr double kFailureLineHeight = 30;

    // `contentOffset` is the top inset at which the owner lets the list rest
    // (under a translucent bar); the owner sets that inset itself.
    explicit QVTableView(const Rect& frame, double contentOffset = 0);
    ~QVTableView() override;
    std::string className() const override { return "QVTableView"; }

    void setQvDelegate(std::weak_ptr<QVTableViewDelegate> d) { qvDelegate_ = std::move(d); }
    std::shared_ptr<QVTableViewDelegate> qvDelegate() const { return qvDelegate_.lock(); }

    // Forwarded scroll callbacks.
    void qvRefreshScrollViewBeginScroll(ScrollView& scrollView);
    void qvRefreshScrollViewDidScroll(ScrollView& scrollView);
    void qvRefreshScrollViewDidEndDragging(ScrollView& scrollView);
    void qvRefreshScrollViewDidEndDecelerating(ScrollView& scrollView);

    // Reports from the owner.
    void refreshDoneLoading();
    // A failed page also holds load-more until the next drag begins.
    void loadMoreDoneLoading(bool failed);
    void noMoreLoading();
    void emptyFootView();

    // Footer states.
    void showFootView();
    void hideFootView();
    void loadMoreFailed();

    // A first page that did not come. A list without rows shows the failure
    // in place of its content, with a 重试 that pulls the list down again;
    // a list with rows keeps them and says so in a line pinned over them,
    // with the same 重试. Both go when a page comes (hideLoadFailure); the
    // line also goes when the next refresh begins.
    void showLoadFailure(const std::string& text);
    void hideLoadFailure();
    // The failure shows, in either form.
    bool isShowingLoadFailure() const;
    // The placeholder of a list without rows, and the line over kept rows
    // (null until first shown).
    const std::shared_ptr<View>& loadFailureView() const { return failureView_; }
    const std::shared_ptr<View>& loadFailureLine() const { return failureLine_; }
    // Pulls the list down from code, as a finger would: the band shows
    // loading and the owner is asked to refresh. Nothing while a refresh
    // runs; a list without the band asks its owner at once.
    void pullToRefresh();

    // The owner's gate before it asks the next page. False when nothing is
    // to be asked now: a complete list (`isLoadAllData`) shows its end, a
    // further page already on its way is left alone, and while a first
    // page is on its way the footer is put back, as that page decides what
    // follows. The owner sets isLoadingMore itself when it asks.
    bool mayLoadMore(bool isLoadAllData);
    // A first page is asked: a further page still on its way belongs to the
    // list being replaced. Ends the load-more state; true when one was on
    // its way, so that the owner cancels its request.
    bool abandonLoadMore();

    bool loadingRefresh() const { return loadingRefresh_; }
    void setLoadingRefresh(bool on) { loadingRefresh_ = on; }
    bool isLoadingMore() const { return loadingMore_; }
    void setIsLoadingMore(bool on) { loadingMore_ = on; }
    // A further page that did not come is not asked again by the same drag:
    // every move past the bottom would send it once more. Set by a failed
    // page, lifted when the next drag begins (or by the owner).
    bool isLoadMoreHeld() const { return loadMoreHeld_; }
    void setLoadMoreHeld(bool on) { loadMoreHeld_ = on; }
    bool isBanUploading() const { return banUploading_; }
    // Switches load-more off: the footer stays hidden and nothing is asked.
    void setIsBanUploading(bool on) { banUploading_ = on; }
    bool isBanRefreshloading() const { return banRefreshloading_; }
    // Switches pull-to-refresh off and hides the band (showing it when lifted).
    void setIsBanRefreshloading(bool on);
    const std::shared_ptr<PLRRefreshTableHeaderView>& refreshHeaderView() const { return refreshHeaderView_; }
    void setRefreshHeaderView(std::shared_ptr<PLRRefreshTableHeaderView> header);

    void setPullDownStr(const std::string& text);
    void setReleaseStr(const std::string& text);
    void setLoadingStr(const std::string& text);
    // The band with a clear background, in front of the rows.
    void changeStateOfPLR();
    // The rows of all sections together.
    int numberOfTableViewCells();
    // One section without rows, or no section at all.
    bool isCellEmpty();

    void layoutSubviews() override;

protected:
    void draggingWillBegin() override;
    void visibleRectChanged() override;

private:
    class HeaderBridge;
    void createTableFooter();
    void loadDataBegin();
    void loadDataEnd() { loadingMore_ = false; }
    void reloadTableViewDataSource();
    void doneLoadingTableViewData();
    std::shared_ptr<View> footerPart(int tag, const char* className) const;
    void setFooterText(const std::string& text, std::optional<bool> hidden);
    void stopFooterSpinner();
    bool footerSpinnerAnimating() const;
    void placeFailureLine();
    void placeFailureView();

    std::shared_ptr<PLRRefreshTableHeaderView> refreshHeaderView_;
    std::shared_ptr<HeaderBridge> bridge_;
    std::weak_ptr<QVTableViewDelegate> qvDelegate_;
    bool loadingRefresh_ = false;
    bool loadingMore_ = false;
    bool loadMoreHeld_ = false;
    bool banUploading_ = false;
    bool banRefreshloading_ = false;
    double floatLastheight_ = 0;
    std::shared_ptr<View> failureView_;
    std::shared_ptr<View> failureLine_;
};

}  // namespace qv
