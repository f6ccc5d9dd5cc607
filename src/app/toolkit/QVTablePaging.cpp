#include "app/toolkit/QVTablePaging.h"

#include "app/toolkit/QVTableView.h"
#include "platform/base/Bundle.h"

namespace qv {

void QVTablePaging::reset() {
    pageNum_ = 0;
    isLoadAllData_ = false;
    loadFailed_ = false;
}

void QVTablePaging::showStateOn(QVTableView& table) const {
    if (loadFailed_) {
        table.showLoadFailure(Bundle::main().localizedString("NetErrorTryLater"));
    } else {
        table.hideLoadFailure();
    }
}

bool QVTablePaging::beginFirstPage(QVTableView& table, const std::function<void()>& dropMore) {
    if (table.loadingRefresh()) return false;
    table.setLoadingRefresh(true);
    // The line over kept rows said the last try failed; this is a new one.
    if (const auto& line = table.loadFailureLine()) line->setHidden(true);
    if (table.abandonLoadMore() && dropMore) dropMore();
    return true;
}

bool QVTablePaging::firstPageReceived(QVTableView& table, std::optional<size_t> delivered) {
    return firstPageReceived(table, !delivered, delivered);
}

bool QVTablePaging::firstPageReceived(QVTableView& table, bool failed, std::optional<size_t> delivered) {
    table.setLoadingRefresh(false);
    table.refreshDoneLoading();
    loadFailed_ = failed && !delivered;
    showStateOn(table);
    if (!delivered) return false;
    pageNum_ = 0;
    isLoadAllData_ = *delivered < fullPage_;
    // What failed at the end of the old list says nothing of the new one.
    table.setLoadMoreHeld(false);
    showEnd(table, *delivered > 0);
    return true;
}

bool QVTablePaging::beginFurtherPage(QVTableView& table) {
    if (!table.mayLoadMore(isLoadAllData_)) return false;
    table.setIsLoadingMore(true);
    pageNum_ += 1;
    return true;
}

bool QVTablePaging::furtherPageReceived(QVTableView& table, bool failed, std::optional<size_t> delivered) {
    // A reload dropped this page (its cancelled request still answers): it
    // belongs to the list replaced and changes nothing.
    if (!table.isLoadingMore()) return false;
    table.loadMoreDoneLoading(failed);
    if (failed) {
        pageNum_ -= 1;
        return false;
    }
    if (!delivered) {
        table.setLoadMoreHeld(true);
        return false;
    }
    isLoadAllData_ = *delivered < fullPage_;
    showEnd(table, true);
    return true;
}

void QVTablePaging::showEnd(QVTableView& table, bool hasRows) const {
    if (hasRows && isLoadAllData_) {
        table.noMoreLoading();
    } else {
        table.hideFootView();
    }
}

}  // namespace qv
