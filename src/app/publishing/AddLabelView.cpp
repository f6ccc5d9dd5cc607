/*
 * Loads the labels and activities into two lists and shows them as a three-section table. A pull,
 * by the user or by loadListDelay, passes through the scroll callbacks to the table;
 * refreshTableView then starts loadData, and receivedApiData ends the refresh and refills the
 * lists. The table's loadingRefresh flag ties these steps together and keeps two loads from
 * overlapping. Row taps and label button taps both end in choose, which tells the delegate.
 */
#include "app/publishing/AddLabelView.h"

#include "app/data/API.h"
#include "app/data/AddLabelModel.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace qv {

namespace {
// The model's type decides which list an item joins; an item of another type is dropped.
constexpr int kTypeLabel = 1;
constexpr int kTypeActivity = 2;
}  // namespace

// Construction takes two steps because drawMainUI calls shared_from_this, which works only once a
// shared_ptr owns the view. A view built by the constructor alone has no table.
std::shared_ptr<AddLabelView> AddLabelView::initWithFrame(const Rect& frame) {
    auto view = View::make<AddLabelView>(frame);
    view->drawMainUI();
    return view;
}

AddLabelView::AddLabelView(const Rect& frame) : View(frame) {}

AddLabelView::~AddLabelView() {
    // The request is called off together with the view that would receive its reply.
    if (api_list_) api_list_->cancel();
}

void AddLabelView::drawMainUI() {
    // A second call changes nothing, so the table and the request object are created once.
    if (tableView_) return;
    auto self = std::static_pointer_cast<AddLabelView>(shared_from_this());
    api_list_ = API::initWithDelegate(self, &AddLabelView::receivedApiData);
    const Rect screen = Screen::mainScreen().bounds();
    tableView_ = View::make<QVTableView>(Rect{0, 0, screen.width(), screen.height() - 64});
    tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    tableView_->setQvDelegate(std::static_pointer_cast<QVTableViewDelegate>(self));
    tableView_->setIsBanUploading(true);
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    tableView_->setBackgroundColor(Color::rgb255(228, 230, 233));
    addSubview(tableView_);
}

// Moves the content to offset -65 within 0.3 s, then reports the end of a drag itself, because no
// finger is lifted in an animated pull. The completion holds the view weakly, as the page may have
// closed before the animation ends.
void AddLabelView::loadListDelay() {
    if (!tableView_) return;
    std::weak_ptr<View> weak = weak_from_this();
    View::animate(
        kPullDuration,
        [this] {
            tableView_->setContentOffset({0, kPullOffset});
        },
        [weak](bool) {
            auto self = std::static_pointer_cast<AddLabelView>(weak.lock());
            if (self && self->tableView_) self->scrollViewDidEndDragging(*self->tableView_, false);
        });
}

void AddLabelView::refreshTableView(QVTableView&) { loadData(); }

// A call during a running refresh is ignored. The flag goes up before the request is sent, so a
// further pull cannot send a second one.
void AddLabelView::loadData() {
    if (!tableView_ || tableView_->loadingRefresh()) return;
    tableView_->setLoadingRefresh(true);
    api_list_->api_GetLabelAndActivityList();
}

// The refresh is ended before the result is looked at, so a failed request also lowers the flag;
// if it stayed up, loadData would return early from then on.
void AddLabelView::receivedApiData(ServerConnection& api, const Json*) {
    if (!tableView_) return;
    if (tableView_->loadingRefresh()) {
        tableView_->setLoadingRefresh(false);
        tableView_->refreshDoneLoading();
    }
    // On failure the former rows stay on screen, since the lists are cleared only after this
    // check.
    if (api.hasError() || api.statusCode() != 200) return;
    labelList_.clear();
    activityList_.clear();
    const Json& data = api.arr();
    if (data.is_array()) {
        for (const Json& item : data) {
            // Items that yield no model are skipped, and the others keep the order of the reply
            // within their list.
            auto model = AddLabelModel::initDataWithJsonDict(item);
            if (!model) continue;
            if (model->type == kTypeLabel) {
                labelList_.push_back(std::move(model));
            } else if (model->type == kTypeActivity) {
                activityList_.push_back(std::move(model));
            }
        }
    }
    // The row counts come straight from the two lists, so the table is told after both are
    // complete.
    tableView_->reloadData();
}

int AddLabelView::numberOfRowsInSection(TableView&, int section) {
    switch (section) {
        case 0: return 1;
        case 1: return static_cast<int>(activityList_.size());
        // Rounds up, so an odd label gets a row of its own: 5 labels make 3 rows, and none makes
        // 0.
        case 2: return static_cast<int>((labelList_.size() + 1) / 2);
        default: return 0;
    }
}

std::shared_ptr<View> AddLabelView::viewForHeaderInSection(TableView& table, int section) {
    auto header =
        View::make<View>(Rect{0, 0, Screen::mainScreen().bounds().width(), heightForHeaderInSection(table, section)});
    header->setBackgroundColor(Color::clearColor());
    return header;
}

std::shared_ptr<TableViewCell> AddLabelView::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    auto cell =
        std::dynamic_pointer_cast<AddLabeTableViewCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell) cell = std::make_shared<AddLabeTableViewCell>(TableViewCellStyle::Default, kCellIdentifier);
    cell->setDelegate(std::static_pointer_cast<AddLabelTableViewCellDelegate>(
        std::static_pointer_cast<AddLabelView>(shared_from_this())));
    // A recycled cell may still show the parts of another row kind, so all are hidden before this
    // row's are shown.
    cell->defaultStatus();
    const int row = indexPath.row;
    if (indexPath.section == 0) {
        cell->noneLabel()->setText(AddLabeTableViewCell::kNoneText);
        cell->noneLabel()->setHidden(false);
    } else if (indexPath.section == 1 && row >= 0 && row < static_cast<int>(activityList_.size())) {
        cell->activityName()->setText(activityList_[row]->labelName);
        cell->activityName()->setHidden(false);
        cell->activityMark()->setHidden(false);
        // The last activity has no line below it.
        cell->bottomLine()->setHidden(row == static_cast<int>(activityList_.size()) - 1);
    } else if (indexPath.section == 2 && row >= 0 && 2 * static_cast<size_t>(row) < labelList_.size()) {
        // Row r holds labels 2r and 2r + 1. With 5 labels, row 2 takes label 4 with tag 1004;
        // label 5 does not exist, so the right button stays hidden.
        const size_t left = 2 * static_cast<size_t>(row);
        cell->labelBtn()->setTitle(labelList_[left]->labelName, ControlStateNormal);
        cell->labelBtn()->setTag(kLabelTagBase + static_cast<int>(left));
        cell->labelBtn()->setHidden(false);
        if (left + 1 < labelList_.size()) {
            cell->rightBtn()->setTitle(labelList_[left + 1]->labelName, ControlStateNormal);
            cell->rightBtn()->setTag(kLabelTagBase + static_cast<int>(left) + 1);
            cell->rightBtn()->setHidden(false);
        }
        cell->bottomLine()->setHidden(false);
        cell->middleLine()->setHidden(false);
    }
    return cell;
}

// Covers the first two sections. A tap on a label row chooses nothing here, because its two
// buttons report through selectLabelWithTag.
void AddLabelView::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section == 0) {
        choose(nullptr);
    } else if (indexPath.section == 1 && indexPath.row >= 0 && indexPath.row < static_cast<int>(activityList_.size())) {
        choose(activityList_[indexPath.row]);
    }
}

void AddLabelView::selectLabelWithTag(int64_t tag) {
    // Undoes the offset given in cellForRowAtIndexPath: tag 1004 is label 4. The range check drops
    // a tag that no longer fits after the list was replaced by a shorter one.
    const int64_t index = tag - kLabelTagBase;
    if (index < 0 || index >= static_cast<int64_t>(labelList_.size())) return;
    choose(labelList_[static_cast<size_t>(index)]);
}

// Both ways of choosing meet here; a null model means no label.
void AddLabelView::choose(const std::shared_ptr<AddLabelModel>& model) {
    if (auto d = delegate_.lock()) d->selectLabelOrActivity(model);
}

// This and the next three callbacks pass the scrolling on to the table's own refresh handling,
// which could not follow a pull without them.
void AddLabelView::scrollViewWillBeginDragging(ScrollView& scrollView) {
    if (tableView_) tableView_->qvRefreshScrollViewBeginScroll(scrollView);
}
void AddLabelView::scrollViewDidScroll(ScrollView& scrollView) {
    if (tableView_) tableView_->qvRefreshScrollViewDidScroll(scrollView);
}
void AddLabelView::scrollViewDidEndDragging(ScrollView& scrollView, bool) {
    if (tableView_) tableView_->qvRefreshScrollViewDidEndDragging(scrollView);
}
void AddLabelView::scrollViewDidEndDecelerating(ScrollView& scrollView) {
    if (tableView_) tableView_->qvRefreshScrollViewDidEndDecelerating(scrollView);
}

}  // namespace qv
