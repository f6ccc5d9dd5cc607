/*
 * Shows the More menu as a table for which the view itself is both data source and delegate.
 * Section and row are first turned into one flat index, which picks the title, icon, count and tap
 * route, so these must agree on the same order. Counts are read while a row is built, and taps go
 * out through a weakly held delegate. A failure line can sit above the menu when the counts could
 * not be fetched.
 */
#include "app/personal/MoreView.h"

#include "app/data/GlobalData.h"
#include "app/data/QVStatistics.h"
#include "app/personal/MoreCell.h"
#include "app/toolkit/EmptyView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

namespace qv {
namespace {
constexpr const char* kCellId = "cellIndetifier";
}  // namespace

// Both arrays are indexed by the result of cellIndexAt, so an entry moved in one must move in the
// other and in the switches.
MoreView::MoreView(const Rect& frame)
    : View(frame),
      mArrayInfo_{"草稿箱", "日记设置", "关注", "粉丝", "设置"},
      arrayImages_{"more_draft_icon", "more_pjsetting_icon", "more_attentions_icon", "more_funs_icon",
                   "more_setting_icon"} {}

// Must run after a shared_ptr owns the view, because shared_from_this cannot work inside the
// constructor. A second call changes nothing.
void MoreView::setUp() {
    if (tableView_) return;
    tableView_ = View::make<TableView>(bounds(), TableViewStyle::Plain);
    tableView_->setBackgroundColor(Color::clearColor());
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    auto self = std::static_pointer_cast<MoreView>(shared_from_this());
    tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    addSubview(tableView_);
}

// Does nothing before setUp. An earlier line is removed first, so repeated failures never stack
// up.
void MoreView::showCountsFailure(const std::string& text, std::function<void()> retry) {
    if (!tableView_) return;
    if (failureLine_) failureLine_->removeFromSuperview();
    failureLine_ = EmptyView::lineWithFailureText(text, {0, 0, bounds().width(), 30}, std::move(retry));
    addSubview(failureLine_);
    // The menu moves down under the line rather than hiding its first row.
    tableView_->setContentInset({failureLine_->frame().height(), 0, 0, 0});
    // With the 30-point line, an offset of -30 puts the top of the content at y = 30, just below
    // it.
    tableView_->setContentOffset({0, -failureLine_->frame().height()});
}

// Returning early when no line is shown keeps the user's scroll position, which the reset below
// would otherwise send to the top.
void MoreView::hideCountsFailure() {
    if (!failureLine_) return;
    failureLine_->removeFromSuperview();
    failureLine_.reset();
    if (tableView_) {
        tableView_->setContentInset({});
        tableView_->setContentOffset({0, 0});
    }
}

void MoreView::reloadCellData() {
    if (tableView_) tableView_->reloadData();
}

// Section 2 is the one with two separate entries: its row 0 gives 2 and its other rows give 3, so
// section 3 maps to 4.
int MoreView::cellIndexAt(const IndexPath& indexPath) {
    switch (indexPath.section) {
        case 0: return 0;
        case 1: return 1;
        case 2: return indexPath.row == 0 ? 2 : 3;
        default: return 4;
    }
}

std::shared_ptr<View> MoreView::viewForHeaderInSection(TableView&, int) {
    auto clear = View::make<View>(Rect{0, 0, Screen::mainScreen().bounds().width(), 20});
    clear->setBackgroundColor(Color::clearColor());
    return clear;
}

std::shared_ptr<TableViewCell> MoreView::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<MoreCell>(table.dequeueReusableCellWithIdentifier(kCellId));
    if (!cell) cell = std::make_shared<MoreCell>(TableViewCellStyle::Default, kCellId);
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    const int index = cellIndexAt(indexPath);
    int64_t count = 0;
    // The drafts counted without reading their fields.
    if (index == 0) count = static_cast<int64_t>(GlobalData::sharedInstance().draftList().size());
    if (index == 2) count = attentionCount_;
    if (index == 3) count = fansCount_;
    // This call writes the count as a number, so the blanking of unknown counts has to come after
    // it.
    cell->setMoreCellWithString(mArrayInfo_[index], index == 2 || index == 3, count, index,
                                Image::named(arrayImages_[index]));
    // A count not fetched is not a zero.
    if ((index == 2 || index == 3) && !countsKnown_) cell->detailLabel()->setText("");
    return cell;
}

// The click on row 1 is recorded before the delegate check, so it counts even when no delegate is
// left.
void MoreView::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    const int index = cellIndexAt(indexPath);
    if (index == 1) QVStatistics::defaultStatistics().setStatisticsClick("5001", "500100043");
    auto d = delegate_.lock();
    if (!d) return;
    switch (index) {
        case 0:
            d->moreViewToDraftVC(*this);
            // The table may have no cell to give for this row, hence the null check. Hiding the
            // dot lasts as long as this cell object does.
            if (auto cell = std::dynamic_pointer_cast<MoreCell>(table.cellForRowAtIndexPath(indexPath))) {
                cell->hideDraftDotImage();
            }
            break;
        case 1: d->moreViewToProjectSettingVC(*this); break;
        case 2: d->moreViewToAttentionVC(*this); break;
        case 3: d->moreViewToFunsVC(*this); break;
        default: d->moreViewToSettingVC(*this); break;
    }
}

}  // namespace qv
