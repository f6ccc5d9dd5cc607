/*
 * Shows finished activities as a paged list of pictures and opens the one that is tapped. A
 * refresh or a request for more rows first asks paging_ for permission, then calls the service
 * through one of two API objects; the reply goes back through paging_, which says whether its rows
 * may be used. A first page replaces activityList_, a further page is appended to it. The opening
 * load takes the same route by imitating a pull, which works only because the scroll events are
 * forwarded to the table.
 */
#include "app/projects/PastActivityViewController.h"

#include "app/data/API.h"
#include "app/data/ActivityModel.h"
#include "app/data/WeakReceiver.h"
#include "app/projects/ActivityViewController.h"
#include "app/toolkit/EmptyView.h"
#include "app/toolkit/UIImageViewNetworking.h"
#include "platform/base/Json.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace qv {

// Picture and bar together take 163 points, so the row height has to agree with that.
PastActivityTableViewCell::PastActivityTableViewCell(const std::string& reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, reuseIdentifier) {
    const double W = Screen::mainScreen().bounds().width();
    setBackgroundColor(Color::clearColor());
    setSelectionStyle(TableViewCellSelectionStyle::None);
    pictureView_ = View::make<ImageView>(Rect{0, 0, W, 160});
    pictureView_->setBackgroundColor(Color::clearColor());
    pictureView_->setContentMode(ContentMode::ScaleAspectFill);
    pictureView_->setClipsToBounds(true);
    contentView()->addSubview(pictureView_);
    auto bar = View::make<View>(Rect{0, 160, W, 3});
    bar->setBackgroundColor(Color::rgb255(41, 41, 41));
    contentView()->addSubview(bar);
}

void PastActivityTableViewCell::setDataForCell(const std::shared_ptr<ActivityModel>& activity) {
    activity_ = activity;
    // The row is its picture alone: it is named by its activity.
    setAccessibilityLabel(activity ? activity->activityName : std::string());
    // The placeholder goes in first, so a reused row drops the picture of its former activity, and
    // an activity without an address keeps the placeholder.
    pictureView_->setImage(Image::named("find_past_activity"));
    if (activity && !activity->pastActivityImageUrl.empty()) {
        UIImageViewNetworking::setImageWithURL(pictureView_, activity->pastActivityImageUrl,
                                               Image::named("find_past_activity"));
    }
}

// Detaches the table, which something else may still hold, and cancels both requests, so that
// neither calls back into a page that is gone.
PastActivityViewController::~PastActivityViewController() {
    if (tableView_) {
        tableView_->setDelegate({});
        tableView_->setDataSource({});
    }
    for (auto* api : {&apiList_, &apiMoreList_}) {
        if (*api) (*api)->cancel();
    }
}

void PastActivityViewController::viewDidLoad() {
    StackViewController::viewDidLoad();
    const Rect screen = Screen::mainScreen().bounds();
    const double W = screen.width();
    const double H = screen.height();
    auto self = std::static_pointer_cast<PastActivityViewController>(shared_from_this());
    navigationItem().setTitle(kTitle);
    addBackBtn();
    view()->setBackgroundColor(Color::whiteColor());
    tableView_ = View::make<QVTableView>(Rect{0, 0, W, H - 64});
    tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    tableView_->setQvDelegate(std::static_pointer_cast<QVTableViewDelegate>(self));
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    tableView_->setBackgroundColor(Color::clearColor());
    view()->addSubview(tableView_);
    // The empty view lives inside the table and scrolls with it. It must exist before the first
    // load, because showOrHideEmptyView uses it without a null check.
    emptyView_ = EmptyView::viewWithImageName("empty_nodata.png", 60, kEmptyText, "", tableView_->frame());
    emptyView_->setHidden(true);
    tableView_->addSubview(emptyView_);
    loadListDelay();
}

// Loads the first page by acting out a pull: the table slides down 65 points in 0.3 seconds, then
// the end of a drag is reported as if a finger had let go. The table then starts the refresh as it
// would for a real pull.
void PastActivityViewController::loadListDelay() {
    if (!tableView_) return;
    std::weak_ptr<ViewController> weak = weak_from_this();
    View::animate(
        0.3,
        [this] {
            tableView_->setContentOffset({0, -65});
        },
        [weak](bool) {
            // The page may have been closed during the animation; the weak pointer then gives null
            // and the pull is dropped.
            auto self = std::static_pointer_cast<PastActivityViewController>(weak.lock());
            if (self && self->tableView_) self->scrollViewDidEndDragging(*self->tableView_, false);
        });
}

void PastActivityViewController::refreshTableView(QVTableView&) {
    if (!tableView_) return;
    // Handed to paging_ to drop a further page still on its way; its rows belong to the old list
    // and would otherwise be appended after the new first page.
    auto dropMore = [this] {
        if (apiMoreList_) apiMoreList_->cancel();
        apiMoreList_.reset();
    };
    if (!paging_.beginFirstPage(*tableView_, dropMore)) return;
    if (!apiList_) {
        auto self = std::static_pointer_cast<PastActivityViewController>(shared_from_this());
        apiList_ = apiForWeakReceiver(self, &PastActivityViewController::receivedApiData, relay_);
    }
    apiList_->api_GetFinishedActivityListWithPageNum(0, kPageSize);
}

// Uses a request object of its own, so that a refresh can cancel it without touching the
// first-page request. The page number is read only after paging_ has agreed to load.
void PastActivityViewController::loadMoreTableView(QVTableView&) {
    if (!tableView_ || !paging_.beginFurtherPage(*tableView_)) return;
    if (!apiMoreList_) {
        auto self = std::static_pointer_cast<PastActivityViewController>(shared_from_this());
        apiMoreList_ = apiForWeakReceiver(self, &PastActivityViewController::receivedMoreApiData, relay_);
    }
    apiMoreList_->api_GetFinishedActivityListWithPageNum(paging_.pageNum(), kPageSize);
}

// Turns the reply into models and skips entries that yield none: 20 entries with one unusable give
// 19 rows. A body that is not an array gives an empty list.
std::vector<std::shared_ptr<ActivityModel>> PastActivityViewController::recordsOf(const ServerConnection& api) const {
    std::vector<std::shared_ptr<ActivityModel>> records;
    const Json& data = api.arr();
    if (!data.is_array()) return records;
    for (const Json& item : data) {
        if (auto record = ActivityModel::initWithJsonDict(item)) records.push_back(std::move(record));
    }
    return records;
}

// Replaces the rows only if paging_ accepts the page. After an error the old rows stay, and just
// the empty view is looked at again; a page refused without an error changes nothing here.
void PastActivityViewController::receivedApiData(ServerConnection& api, const Json*) {
    if (!tableView_) return;
    if (paging_.firstPageReceived(*tableView_, api.hasError(), api.deliveredPage())) {
        activityList_ = recordsOf(api);
        showOrHideEmptyView();
        tableView_->reloadData();
    } else if (api.hasError()) {
        showOrHideEmptyView();
    }
}

void PastActivityViewController::receivedMoreApiData(ServerConnection& api, const Json*) {
    if (!tableView_) return;
    // A page that did not come leaves the rows, and the footer says why.
    if (!paging_.furtherPageReceived(*tableView_, api.hasError(), api.deliveredPage())) return;
    auto records = recordsOf(api);
    activityList_.insert(activityList_.end(), records.begin(), records.end());
    showOrHideEmptyView();
    tableView_->reloadData();
}

// Call this after both activityList_ and paging_ have taken in the reply, since it reads the two
// together. The "none" picture appears only when the list is empty and the load did not fail.
void PastActivityViewController::showOrHideEmptyView() {
    // Activities that could not be fetched are not "none": the table shows
    // the failure and its 重试.
    emptyView_->setHidden(!activityList_.empty() || paging_.isLoadFailed());
    // Under rows the footer is the paging's: hidden, or the end of the list.
    if (activityList_.empty()) tableView_->hideFootView();
}

std::shared_ptr<TableViewCell> PastActivityViewController::cellForRowAtIndexPath(TableView& table,
                                                                                 const IndexPath& indexPath) {
    auto cell =
        std::dynamic_pointer_cast<PastActivityTableViewCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell) cell = View::make<PastActivityTableViewCell>(kCellIdentifier);
    // The sign is tested before the cast, because a negative row would turn into a huge unsigned
    // number.
    if (indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < activityList_.size()) {
        cell->setDataForCell(activityList_[static_cast<size_t>(indexPath.row)]);
    }
    return cell;
}

void PastActivityViewController::didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= activityList_.size()) return;
    auto activity = activityList_[static_cast<size_t>(indexPath.row)];
    // The flag is set before the page receives the activity. The list shares the same object, so
    // the flag also stays set in activityList_.
    activity->isFinished = true;
    auto page = std::make_shared<ActivityViewController>();
    page->setActivityModel(activity);
    if (auto nav = navigationController()) nav->pushViewController(page, true);
}

// This and the next three methods pass the scroll events on to the table, which needs them to
// follow a pull; without them, neither a real pull nor the one acted out in loadListDelay would
// load anything.
void PastActivityViewController::scrollViewWillBeginDragging(ScrollView& scrollView) {
    if (tableView_) tableView_->qvRefreshScrollViewBeginScroll(scrollView);
}

void PastActivityViewController::scrollViewDidScroll(ScrollView& scrollView) {
    if (tableView_) tableView_->qvRefreshScrollViewDidScroll(scrollView);
}

// The deceleration flag is ignored, so the false passed by loadListDelay has no effect.
void PastActivityViewController::scrollViewDidEndDragging(ScrollView& scrollView, bool) {
    if (tableView_) tableView_->qvRefreshScrollViewDidEndDragging(scrollView);
}

void PastActivityViewController::scrollViewDidEndDecelerating(ScrollView& scrollView) {
    if (tableView_) tableView_->qvRefreshScrollViewDidEndDecelerating(scrollView);
}

}  // namespace qv
