#pragma once
// The page bookkeeping of a paged list under a QVTableView, kept once for
// every owner: the number of the last page asked (page 0 on each reload,
// then 1, 2, ... one per bottom reach), whether the last page has come (a
// delivered page shorter than a full one), and the table's flags and footer
// around each request. The owner still sends its requests, reads their
// replies and keeps its rows; it tells this object what each reply brought
// and learns whether to replace its rows, append them, or leave them.
//
// A reply is described by the request's error flag and by the length of the
// page it delivered: no length when it delivered none (a failure, or a
// result code other than 200 that the request layer does not flag).
//
// A first page whose request failed is a failure the list shows (the
// table's load failure, with its 重试), never an empty list: the owner asks
// isLoadFailed() before it shows its own empty placeholder.
#include <cstddef>
#include <functional>
#include <optional>

namespace qv {

class QVTableView;

class QVTablePaging {
public:
    // A delivered page with fewer entries than `fullPage` is the last one.
    explicit QVTablePaging(size_t fullPage) : fullPage_(fullPage) {}

    // The last page asked: 0 once a first page has come.
    int pageNum() const { return pageNum_; }
    // The last page has come: load-more shows the end and asks nothing.
    bool isLoadAllData() const { return isLoadAllData_; }
    // A new list starts (another search): nothing known about its end.
    void reset();
    // The request of the last first page failed, and no page has come
    // since: the list's contents are unknown, not empty.
    bool isLoadFailed() const { return loadFailed_; }
    // Shows this list's state on a table that several lists share (one of
    // two tabs on one table): its failure, or none.
    void showStateOn(QVTableView& table) const;

    // Before a first page is asked. False when one is on its way already;
    // else the table is marked refreshing, and a further page still on its
    // way, which belongs to the list being replaced, is ended and `dropMore`
    // runs so that the owner cancels its request.
    bool beginFirstPage(QVTableView& table, const std::function<void()>& dropMore = {});
    // The first page's reply: ends the refresh and collapses the band. True
    // when a page came: the owner replaces its rows, the counter is back at
    // 0 and the list ends there when the page is short (the footer then
    // says so under the rows; otherwise it is hidden). Otherwise the rows
    // and the counter stay, so the next further page follows the rows held;
    // when the request failed (it could not be sent or answered, or the
    // service erred: the request's error flag) the table shows the failure
    // over the rows or in their place. A reply that answered without a page
    // (a list the service says is gone) is no failure: the list is empty.
    bool firstPageReceived(QVTableView& table, std::optional<size_t> delivered);
    bool firstPageReceived(QVTableView& table, bool failed, std::optional<size_t> delivered);

    // Before a further page is asked (the table reached its end). False when
    // nothing is to be asked now (see QVTableView::mayLoadMore); else the
    // table is marked loading more and the counter moves on: the owner asks
    // page pageNum().
    bool beginFurtherPage(QVTableView& table);
    // A further page's reply. True when a page came: the owner appends it,
    // and the list ends there when it is short (the footer says so, else it
    // is hidden). A failed page shows the
    // failure footer and is counted back, so it is asked again, once per
    // drag; a page that did not come for another reason is not asked again
    // by the same drag either. The reply of a page that a reload dropped
    // changes nothing.
    bool furtherPageReceived(QVTableView& table, bool failed, std::optional<size_t> delivered);

private:
    // The footer once a page is in: the end text under the rows of a
    // complete list, nothing otherwise (the next bottom reach asks on).
    void showEnd(QVTableView& table, bool hasRows) const;

    size_t fullPage_;
    int pageNum_ = 0;
    bool isLoadAllData_ = false;
    bool loadFailed_ = false;
};

}  // namespace qv
