/*
 * Turns scroll positions into requests to a delegate: at or above the top a move goes to the
 * refresh band, which answers through a bridge object, and past the bottom it starts load-more.
 * Both ways end in qvDelegate_, held weakly, so without a live delegate nothing is asked. The
 * owner's loadingRefresh_ and loadingMore_ flags make did-scroll and end-of-drag handling return
 * early, and loadMoreHeld_ keeps a failed page from being asked again in the same drag. The
 * footer's label and spinner are found by tag for each change of state. Layout and scrolling put
 * the failure views back in place.
 */
#include "app/toolkit/QVTableView.h"

#include "app/core/DateFormatting.h"
#include "app/toolkit/EmptyView.h"
#include "app/toolkit/PLRRefreshTableHeaderView.h"
#include "platform/base/Bundle.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"

namespace qv {

// The table answers the band through this: the band holds its delegate
// weakly, and the table is not yet shared while it is being built.
class QVTableView::HeaderBridge : public PLRRefreshTableHeaderDelegate {
public:
    explicit HeaderBridge(QVTableView* table) : table_(table) {}
    // Called from the table's destructor: a bridge that someone still holds then reports no
    // loading and triggers nothing, instead of following a dangling pointer.
    void detach() { table_ = nullptr; }
    void plrRefreshTableHeaderDidTriggerRefresh(PLRRefreshTableHeaderView&) override {
        if (table_ && !table_->banRefreshloading_) table_->reloadTableViewDataSource();
    }
    bool plrRefreshTableHeaderDataSourceIsLoading(PLRRefreshTableHeaderView&) override {
        return table_ && table_->loadingRefresh_;
    }
    // Gives the present moment at each call; no time of a past refresh is stored.
    std::optional<double> plrRefreshTableHeaderDataSourceLastUpdated(PLRRefreshTableHeaderView&) override {
        return currentTimeSince1970();
    }

private:
    QVTableView* table_;
};

QVTableView::QVTableView(const Rect& frame, double contentOffset)
    : TableView(frame, TableViewStyle::Plain), bridge_(std::make_shared<HeaderBridge>(this)) {
    setSeparatorStyle(TableViewCellSeparatorStyle::None);
    const double w = frame.width(), h = frame.height();
    // The band is as tall as the table and ends where the content starts: in a 480-point table it
    // spans y -480 to 0, so only a pull brings it into view.
    refreshHeaderView_ = std::make_shared<PLRRefreshTableHeaderView>(Rect{0, -h, w, h}, contentOffset);
    refreshHeaderView_->setDelegate(bridge_);
    addSubview(refreshHeaderView_);
    refreshHeaderView_->refreshLastUpdatedDate();
    createTableFooter();
    hideFootView();
}

QVTableView::~QVTableView() { bridge_->detach(); }

void QVTableView::setRefreshHeaderView(std::shared_ptr<PLRRefreshTableHeaderView> header) {
    // Passing the band already in use must not remove it; null is accepted and leaves the table
    // without a band, which is why the other methods test the pointer.
    if (refreshHeaderView_ && refreshHeaderView_ != header) refreshHeaderView_->removeFromSuperview();
    refreshHeaderView_ = std::move(header);
    if (refreshHeaderView_) {
        refreshHeaderView_->setDelegate(bridge_);
        if (refreshHeaderView_->superviewPointer() != this) addSubview(refreshHeaderView_);
    }
}

void QVTableView::createTableFooter() {
    auto footer = std::make_shared<View>(Rect{0, 0, frame().width(), kFooterHeight});
    auto label = std::make_shared<Label>(Rect{0, 5, 150, 40});
    // Centring replaces the x of the frame above: in a footer 320 wide the label spans x 85 to
    // 235.
    label->setCenter({footer->bounds().midX(), footer->bounds().midY()});
    label->setTag(kFooterLabelTag);
    label->setFont(Font::systemFont(12));
    label->setTextColor(Color::rgb255(88, 95, 105));
    label->setBackgroundColor(Color::clearColor());
    label->setTextAlignment(TextAlignment::Center);
    label->setText(Bundle::main().localizedString("LoadingMore"));
    footer->addSubview(label);
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Gray);
    spinner->setFrame({109, 15, 20, 20});
    spinner->setTag(kFooterSpinnerTag);
    footer->addSubview(spinner);
    setTableFooterView(footer);
}

// The class name is compared as well as the tag because callers static-cast the result. A replaced
// footer, or another kind of view under the same tag, gives null and the footer change is skipped.
std::shared_ptr<View> QVTableView::footerPart(int tag, const char* className) const {
    const auto& footer = tableFooterView();
    if (!footer) return nullptr;
    auto part = footer->viewWithTag(tag);
    return part && part->className() == className ? part : nullptr;
}

// Without a value for hidden the label keeps its visibility and only the text changes, as
// emptyFootView needs.
void QVTableView::setFooterText(const std::string& text, std::optional<bool> hidden) {
    if (auto label = std::static_pointer_cast<Label>(footerPart(kFooterLabelTag, "Label"))) {
        label->setText(text);
        if (hidden) label->setHidden(*hidden);
    }
}

void QVTableView::stopFooterSpinner() {
    if (auto spinner =
            std::static_pointer_cast<ActivityIndicatorView>(footerPart(kFooterSpinnerTag, "ActivityIndicatorView")))
        if (spinner->isAnimating()) spinner->stopAnimating();
}

void QVTableView::showFootView() {
    setFooterText(Bundle::main().localizedString("LoadingMore"), false);
    if (auto spinner =
            std::static_pointer_cast<ActivityIndicatorView>(footerPart(kFooterSpinnerTag, "ActivityIndicatorView")))
        spinner->startAnimating();
}

void QVTableView::hideFootView() {
    if (auto label = footerPart(kFooterLabelTag, "Label")) label->setHidden(true);
    stopFooterSpinner();
}

void QVTableView::loadMoreFailed() {
    setFooterText(Bundle::main().localizedString("NetErrorTryLater"), false);
    stopFooterSpinner();
}

void QVTableView::showLoadFailure(const std::string& text) {
    // The retry closure ends up in views the table owns, so a strong pointer here would keep the
    // table alive through its own subviews.
    std::weak_ptr<View> weak = weak_from_this();
    auto retry = [weak] {
        if (auto self = std::static_pointer_cast<QVTableView>(weak.lock())) self->pullToRefresh();
    };
    // Only one form shows at a time: each branch hides the other form, then builds its own anew so
    // that text and hint are current.
    if (isCellEmpty()) {
        if (failureLine_) failureLine_->setHidden(true);
        if (failureView_) failureView_->removeFromSuperview();
        failureView_ =
            EmptyView::viewWithFailureText(text, banRefreshloading_ ? EmptyView::kTapHint : EmptyView::kPullHint,
                                           {0, 0, bounds().width(), 260}, retry);
        // Opaque, so that nothing the owner left under it (a footer line, a
        // placeholder) reads through.
        const auto own = backgroundColor();
        // A missing or translucent table colour is replaced by an opaque grey.
        failureView_->setBackgroundColor(own && own->alpha >= 1 ? *own : Color::rgb255(228, 230, 233));
        addSubview(failureView_);
        placeFailureView();
        // No footer under a list that holds nothing.
        hideFootView();
        return;
    }
    if (failureView_) failureView_->setHidden(true);
    if (failureLine_) failureLine_->removeFromSuperview();
    failureLine_ = EmptyView::lineWithFailureText(text, {0, 0, bounds().width(), kFailureLineHeight}, retry);
    addSubview(failureLine_);
    placeFailureLine();
}

void QVTableView::hideLoadFailure() {
    if (failureView_) failureView_->setHidden(true);
    if (failureLine_) failureLine_->setHidden(true);
}

bool QVTableView::isShowingLoadFailure() const {
    return (failureView_ && !failureView_->isHidden()) || (failureLine_ && !failureLine_->isHidden());
}

void QVTableView::pullToRefresh() {
    // A further page on its way is the owner's to drop when the first page
    // is asked (QVTablePaging::beginFirstPage).
    if (loadingRefresh_) return;
    // A list without the band (a search) is asked again straight away.
    if (banRefreshloading_) {
        reloadTableViewDataSource();
        return;
    }
    if (!refreshHeaderView_) return;
    // The table is moved to the band's trigger distance plus its resting offset, and the band is
    // then told directly that a drag ended there. Going through qvRefreshScrollViewDidEndDragging
    // would do nothing while a further page is loading.
    const double base = refreshHeaderView_->findContetnOffset();
    setContentOffset({0, -PLRRefreshTableHeaderView::kTriggerDistance - base});
    refreshHeaderView_->plrRefreshScrollViewDidEndDragging(*this);
}

void QVTableView::placeFailureView() {
    if (!failureView_ || failureView_->isHidden()) return;
    // Under the list's own header (a profile over its rows), where rows
    // would start.
    const auto& header = tableHeaderView();
    Rect f = failureView_->frame();
    // With a header ending at y 120 the panel starts at 120, without one at 0.
    f.origin = {0, header ? header->frame().maxY() : 0};
    // This runs inside layoutSubviews, so frame and order are touched only when they differ;
    // needless writes could ask for layout again.
    if (failureView_->frame() != f) failureView_->setFrame(f);
    if (subviews().back() != failureView_) bringSubviewToFront(failureView_.get());
}

void QVTableView::placeFailureLine() {
    if (!failureLine_ || failureLine_->isHidden()) return;
    // Pinned to the top of what shows, under a translucent bar's inset.
    Rect f = failureLine_->frame();
    // The offset is in content coordinates, so the line must move with each scroll: with a top
    // inset of 64 it sits at y 0 when the offset is -64, and at 164 when the offset is 100.
    f.origin = {0, contentOffset().y + contentInset().top};
    if (failureLine_->frame() != f) failureLine_->setFrame(f);
    if (subviews().back() != failureLine_) bringSubviewToFront(failureLine_.get());
}

void QVTableView::layoutSubviews() {
    TableView::layoutSubviews();
    placeFailureView();
    placeFailureLine();
}

void QVTableView::visibleRectChanged() {
    TableView::visibleRectChanged();
    placeFailureLine();
}

void QVTableView::noMoreLoading() {
    // Also ends the load-more state, so an owner may report the end of the list without calling
    // loadMoreDoneLoading.
    loadingMore_ = false;
    setFooterText(Bundle::main().localizedString("NoMoreContent"), false);
    stopFooterSpinner();
}

void QVTableView::emptyFootView() {
    setFooterText("", std::nullopt);
    stopFooterSpinner();
}

void QVTableView::loadMoreDoneLoading(bool failed) {
    loadDataEnd();
    if (failed) {
        // Without the hold, the next move past the bottom would send the failed page again, since
        // loadingMore_ is already false.
        loadMoreHeld_ = true;
        loadMoreFailed();
    } else {
        hideFootView();
    }
}

bool QVTableView::mayLoadMore(bool isLoadAllData) {
    // The complete list is tested first, so its end text shows even while a refresh runs.
    if (isLoadAllData) {
        noMoreLoading();
        return false;
    }
    if (loadingMore_) return false;
    if (loadingRefresh_) {
        // loadDataBegin has already shown the loading footer when the owner asks here, so it has
        // to be hidden again.
        loadMoreDoneLoading(false);
        return false;
    }
    return true;
}

bool QVTableView::abandonLoadMore() {
    if (!loadingMore_) return false;
    // Reported as not failed: a dropped page must neither show the error text nor hold load-more
    // for the new list.
    loadMoreDoneLoading(false);
    return true;
}

void QVTableView::refreshDoneLoading() { doneLoadingTableViewData(); }

// Only tells the band; loadingRefresh_ stays as it is, and the owner clears it, as QVTablePaging
// does just before.
void QVTableView::doneLoadingTableViewData() {
    if (banRefreshloading_ || !refreshHeaderView_) return;
    refreshHeaderView_->plrRefreshScrollViewDataSourceDidFinishedLoading(*this);
}

void QVTableView::reloadTableViewDataSource() {
    if (auto d = qvDelegate_.lock()) d->refreshTableView(*this);
}

void QVTableView::setIsBanRefreshloading(bool on) {
    banRefreshloading_ = on;
    if (refreshHeaderView_) refreshHeaderView_->setHidden(on);
}

void QVTableView::setPullDownStr(const std::string& text) {
    if (refreshHeaderView_) refreshHeaderView_->setPullDownStr(text);
}
void QVTableView::setReleaseStr(const std::string& text) {
    if (refreshHeaderView_) refreshHeaderView_->setReleaseStr(text);
}
void QVTableView::setLoadingStr(const std::string& text) {
    if (refreshHeaderView_) refreshHeaderView_->setLoadingStr(text);
}

void QVTableView::changeStateOfPLR() {
    if (!refreshHeaderView_) return;
    refreshHeaderView_->setBackgroundColor(Color::clearColor());
    bringSubviewToFront(refreshHeaderView_.get());
}

int QVTableView::numberOfTableViewCells() {
    auto source = dataSource();
    if (!source) return 0;
    int total = 0;
    const int sections = source->numberOfSectionsInTableView(*this);
    // A negative row count adds nothing instead of lowering the total.
    for (int s = 0; s < sections; ++s) total += std::max(0, source->numberOfRowsInSection(*this, s));
    return total;
}

bool QVTableView::isCellEmpty() {
    auto source = dataSource();
    if (!source) return true;
    const int sections = source->numberOfSectionsInTableView(*this);
    // Row counts are read only for a single section; a table of two or more sections counts as not
    // empty even when none has rows.
    if (sections == 1) return source->numberOfRowsInSection(*this, 0) <= 0;
    return sections <= 0;
}

void QVTableView::draggingWillBegin() {
    TableView::draggingWillBegin();
    loadMoreHeld_ = false;
}

void QVTableView::qvRefreshScrollViewBeginScroll(ScrollView& scrollView) {
    if (refreshHeaderView_) refreshHeaderView_->plrRefreshScrollViewBeginScroll(scrollView);
}

void QVTableView::qvRefreshScrollViewDidScroll(ScrollView& scrollView) {
    if (loadingRefresh_ || loadingMore_) return;
    const double y = scrollView.contentOffset().y;
    if (y <= 0) {
        if (!banRefreshloading_ && refreshHeaderView_) refreshHeaderView_->plrRefreshScrollViewDidScroll(scrollView);
        return;
    }
    if (isCellEmpty() || banUploading_) {
        hideFootView();
        return;
    }
    // m is the offset at which the content's end meets the table's lower edge; it is zero or less
    // when the content does not fill the table.
    const double m = scrollView.contentSize().height - scrollView.frame().height();
    const double over = y - m;
    // Asks only while the distance past the end does not shrink. With content 1000 and height 600,
    // m is 400: moving from y 404 to 410 takes over from 4 to 10 and asks, while springing back to
    // 405 gives 5 and does not.
    if (over - floatLastheight_ >= 0 && ((m > 0 && over > 0) || m <= 0)) loadDataBegin();
    floatLastheight_ = over;
}

void QVTableView::qvRefreshScrollViewDidEndDragging(ScrollView& scrollView) {
    if (loadingRefresh_ || loadingMore_ || banRefreshloading_) return;
    if (scrollView.contentOffset().y < 0 && refreshHeaderView_)
        refreshHeaderView_->plrRefreshScrollViewDidEndDragging(scrollView);
}

void QVTableView::qvRefreshScrollViewDidEndDecelerating(ScrollView&) {}

void QVTableView::loadDataBegin() {
    // The footer keeps what the held page left.
    if (loadMoreHeld_) return;
    showFootView();
    if (banUploading_) return;
    // The owner may set loadingMore_ during this call, or even end the page before it returns, so
    // the state is read again afterwards.
    if (auto d = qvDelegate_.lock()) d->loadMoreTableView(*this);
    // "Loading" is true only while a page is asked: an owner that asked
    // nothing and ended nothing (no pages, or none to ask now) leaves no
    // spinner turning under its rows.
    if (!loadingMore_ && footerSpinnerAnimating()) hideFootView();
}

// Tells a footer left on loading from one the owner has settled: noMoreLoading stops the spinner,
// so its end text is not hidden by loadDataBegin.
bool QVTableView::footerSpinnerAnimating() const {
    auto spinner =
        std::static_pointer_cast<ActivityIndicatorView>(footerPart(kFooterSpinnerTag, "ActivityIndicatorView"));
    return spinner && spinner->isAnimating();
}

}  // namespace qv
