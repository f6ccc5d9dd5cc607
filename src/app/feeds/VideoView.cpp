/*
 * Loads project rows page by page, shows them in a table and passes scroll and row events on to
 * the objects that act on them. create() builds the table and empty view; loadData() and
 * loadMoreData() then ask paging_ for leave, send a request through askPage() and get the answer
 * in the matching received method, which updates listArr_ and then the table. listArr_ backs the
 * row count, heights and cells, so a change to its rows has to be followed by a reload or an
 * insertion. The category, and for an activity its model, must be set before the first load.
 */
#include "app/feeds/VideoView.h"

#include <algorithm>

#include "app/data/API.h"
#include "app/data/APIResultNotiModel.h"
#include "app/data/ActivityModel.h"
#include "app/data/AddLabelModel.h"
#include "app/data/GlobalAPI.h"
#include "app/data/ProjectListModel.h"
#include "app/data/VideoModel.h"
#include "app/data/WeakReceiver.h"
#include "app/toolkit/EmptyView.h"
#include "platform/base/Bundle.h"
#include "platform/base/Json.h"
#include "platform/ui/Color.h"
#include "platform/ui/ProgressHUD.h"

namespace qv {

// Construction has two steps because build() needs shared_from_this(), which works only once a
// shared_ptr owns the object. A view made by the constructor alone has no table and no empty view.
std::shared_ptr<VideoView> VideoView::create(const Rect& frame, double contentOffset) {
    auto view = View::make<VideoView>(frame, contentOffset);
    view->build();
    return view;
}

VideoView::VideoView(const Rect& frame, double contentOffset) : View(frame), findContentOffset_(contentOffset) {
    setBackgroundColor(Color::rgb255(228, 230, 233));
}

// tableView() hands out shared ownership, so the table can outlive this view and must not keep
// calling it.
VideoView::~VideoView() {
    if (tableView_) {
        tableView_->setDelegate({});
        tableView_->setDataSource({});
    }
    for (auto* api : {&apiList_, &apiMoreList_}) {
        if (*api) (*api)->cancel();
    }
}

void VideoView::build() {
    auto self = std::static_pointer_cast<VideoView>(shared_from_this());
    tableView_ = View::make<QVTableView>(bounds(), findContentOffset_);
    tableView_->setBackgroundColor(Color::clearColor());
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    tableView_->setQvDelegate(std::static_pointer_cast<QVTableViewDelegate>(self));
    tableView_->setScrollsToTop(false);
    tableView_->setBackgroundView(nullptr);
    // The inset makes -findContentOffset_ the resting scroll offset, which is the position
    // loadDataWhenSwitchVC() counts from.
    tableView_->setContentInset({findContentOffset_, 0, 0, 0});
    addSubview(tableView_);

    autoPlay_ = VideoAutoPlay(tableView_, weak_from_this());

    viewEmpty_ = EmptyView::viewWithImageName("empty_nodata.png", 60, Bundle::main().localizedString("NoData"), "",
                                              tableView_->frame());
    viewEmpty_->setHidden(true);
    tableView_->addSubview(viewEmpty_);
}

void VideoView::setViewController(std::weak_ptr<ViewController> vc) {
    viewController_ = vc;
    autoPlay_.setViewController(std::move(vc));
}

void VideoView::loadDataWhenSwitchVC() {
    if (!tableView_) return;
    std::weak_ptr<View> weak = weak_from_this();
    // With an inset of 64 the list rests at -64 and the target is -65 - 64 = -129, as if pulled
    // down by 65 points.
    const double target = -kPullDistance - findContentOffset_;
    View::animate(
        kPullDuration,
        [this, target] {
            tableView_->setContentOffset({0, target});
        },
        [weak](bool) {
            auto self = std::static_pointer_cast<VideoView>(weak.lock());
            // Reports the end of a drag by hand, so the table's refresh logic gets the same call
            // as after a real pull. The weak pointer covers a view released during the animation.
            if (self && self->tableView_) self->scrollViewDidEndDragging(*self->tableView_, false);
        });
}

// Pages count from 0. vlCategory_ starts at 0, which matches no case and sends nothing, and an
// activity list without a model asks for id 0.
void VideoView::askPage(API& api, int page) {
    switch (vlCategory_) {
        case kRecommend: api.api_GetProjectListByRecommondWithPageNum(page, kPageSize); break;
        case kNewest: api.api_GetTheNewestViedoListWithPageNum(page, kPageSize); break;
        case kActivity:
            api.api_GetActivityVideoListWithId(activityModel_ ? activityModel_->activityId : 0, page, kPageSize);
            break;
        default: break;
    }
}

// Starts the list over from page 0. When paging_ refuses, no request is sent and the current rows
// stay.
void VideoView::loadData() {
    if (!tableView_) return;
    // Passed to paging_ so that a further page still under way can be dropped: its rows would
    // belong to the old list. Resetting the pointer makes the next loadMoreData() create a new
    // request object.
    auto dropMore = [this] {
        if (apiMoreList_) apiMoreList_->cancel();
        apiMoreList_.reset();
    };
    if (!paging_.beginFirstPage(*tableView_, dropMore)) return;
    // The request object is created once and reused for later refreshes; its reply arrives in
    // dataGetListReceived().
    if (!apiList_) {
        auto self = std::static_pointer_cast<VideoView>(shared_from_this());
        apiList_ = apiForWeakReceiver(self, &VideoView::dataGetListReceived, relay_);
    }
    askPage(*apiList_, 0);
}

void VideoView::loadMoreData() {
    if (!tableView_ || !paging_.beginFurtherPage(*tableView_)) return;
    if (!apiMoreList_) {
        auto self = std::static_pointer_cast<VideoView>(shared_from_this());
        apiMoreList_ = apiForWeakReceiver(self, &VideoView::dataGetMoreListReceived, relay_);
    }
    // The page number is read after beginFurtherPage() has agreed, so paging_ alone decides which
    // page comes next.
    askPage(*apiMoreList_, paging_.pageNum());
}

// Entries that are not objects, or that give no model, are skipped. listArr_ therefore holds no
// null pointers, which heightForRowAtIndexPath() and videoCellToChangeFollow() rely on, and a page
// may add fewer rows than it had entries.
void VideoView::appendRows(const Json& data) {
    if (!data.is_array()) return;
    for (const Json& item : data) {
        if (!item.is_object()) continue;
        if (auto model = ProjectListModel::initDataWithJsonDict(item)) listArr_.push_back(std::move(model));
    }
}

void VideoView::dataGetListReceived(ServerConnection& api, const Json*) {
    if (!tableView_) return;
    // Old rows are dropped only once paging_ accepts the reply, so a failed refresh leaves the
    // list readable. A reply that is neither accepted nor an error still reloads the table and
    // reaches the owner.
    if (paging_.firstPageReceived(*tableView_, api.hasError(), api.deliveredPage())) {
        listArr_.clear();
        // stopVideo() finds its cell through autoPlay_, so it runs before the chosen row is
        // forgotten.
        stopVideo();
        autoPlay_.forgetChosenRow();
        appendRows(api.arr());
    } else if (api.hasError()) {
        showOrHideEmptyView();
        return;
    }
    reloadVideoViewData();
    // Runs after the reload, since the choice of a row to play depends on the cells now on screen.
    autoPlay_.makeVisiableCellPlay();
    if (auto d = owner()) d->videoViewRefreshDataResult(*this, api);
}

void VideoView::dataGetMoreListReceived(ServerConnection& api, const Json*) {
    if (!tableView_) return;
    // The size before appending marks where the new rows start, and shows afterwards whether the
    // page added any.
    const size_t from = listArr_.size();
    if (paging_.furtherPageReceived(*tableView_, api.hasError(), api.deliveredPage())) {
        appendRows(api.arr());
    } else if (api.hasError()) {
        return;
    }
    // The page's rows are inserted at the end: the rows on screen keep their
    // cells (a playing clip goes on) and are not built again mid-scroll.
    if (listArr_.size() > from && tableView_->numberOfRowsInSection(0) == static_cast<int>(from)) {
        std::vector<IndexPath> added;
        for (size_t row = from; row < listArr_.size(); ++row)
            added.push_back(IndexPath::forRow(static_cast<int>(row), 0));
        tableView_->insertRowsAtIndexPaths(added, TableViewRowAnimation::None);
    } else {
        tableView_->reloadData();
    }
    if (auto d = owner()) d->videoViewLoadingMoreDataResult(*this, api);
}

void VideoView::reloadVideoViewData() {
    if (!tableView_) return;
    tableView_->reloadData();
    showOrHideEmptyView();
}

void VideoView::showOrHideEmptyView() {
    // True only for category 3 with a model whose isLabelOrActivity is false. In that case the
    // owner is told whether the list is empty, and viewEmpty_ is not shown here.
    const bool activity = vlCategory_ == kActivity && activityModel_ && !activityModel_->isLabelOrActivity;
    if (!listArr_.empty()) {
        if (activity) {
            if (auto d = owner()) d->videoViewActivityListIsNone(false);
        }
        // The footer is the paging's: hidden, or the end of a complete list.
        viewEmpty_->setHidden(true);
        return;
    }
    // A list whose first page did not come is not empty: the table shows
    // the failure and its 重试 instead.
    if (paging_.isLoadFailed()) {
        viewEmpty_->setHidden(true);
        if (activity) {
            // The owner hears false although there are no rows, because a failed load does not
            // prove the activity empty.
            if (auto d = owner()) d->videoViewActivityListIsNone(false);
        }
        return;
    }
    if (activity) {
        if (auto d = owner()) d->videoViewActivityListIsNone(true);
        return;
    }
    viewEmpty_->setHidden(false);
    tableView_->hideFootView();
}

void VideoView::playVideo() { autoPlay_.playChosen(); }

void VideoView::stopVideo() {
    // The cast gives null both when nothing is playing and when the cell is of another type, so
    // either case does nothing.
    if (auto* cell = dynamic_cast<VideoCell*>(autoPlay_.currentPlayingCell().get())) cell->stopVideo();
}

void VideoView::pauseVideo() { autoPlay_.pauseChosen(); }

// Besides the playing cell's download this cancels both list requests. The request objects are
// kept and can be used again.
void VideoView::cancelVideoDownload() {
    for (auto* api : {&apiList_, &apiMoreList_}) {
        if (*api) (*api)->cancel();
    }
    if (auto* cell = dynamic_cast<VideoCell*>(autoPlay_.currentPlayingCell().get())) cell->cancelVideoDownload();
}

// --- table ---

std::shared_ptr<TableViewCell> VideoView::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<VideoCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell) cell = VideoCell::create(kCellIdentifier);
    cell->setDelegate(
        std::static_pointer_cast<VideoCellDelegate>(std::static_pointer_cast<VideoView>(shared_from_this())));
    // A row outside listArr_ still returns a cell, as the table needs one, but no model is set on
    // it.
    if (indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < listArr_.size()) {
        cell->setVideoCell(listArr_[static_cast<size_t>(indexPath.row)]);
    }
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    return cell;
}

double VideoView::heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= listArr_.size()) return 0;
    return VideoCell::GetCellHeight(*listArr_[static_cast<size_t>(indexPath.row)]);
}

void VideoView::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
}

void VideoView::scrollViewWillBeginDragging(ScrollView& scrollView) {
    // The table's refresh handling gets the event before autoPlay_, here and in the other scroll
    // callbacks that serve both.
    if (tableView_) tableView_->qvRefreshScrollViewBeginScroll(scrollView);
    autoPlay_.scrollViewWillBeginDragging(scrollView);
}

void VideoView::scrollViewDidScroll(ScrollView& scrollView) {
    if (tableView_) tableView_->qvRefreshScrollViewDidScroll(scrollView);
    autoPlay_.scrollViewDidScroll(scrollView);
}

void VideoView::scrollViewDidEndDragging(ScrollView& scrollView, bool decelerate) {
    if (tableView_) tableView_->qvRefreshScrollViewDidEndDragging(scrollView);
    autoPlay_.scrollViewDidEndDragging(scrollView, decelerate);
}

void VideoView::scrollViewWillBeginDecelerating(ScrollView& scrollView) {
    autoPlay_.scrollViewWillBeginDecelerating(scrollView);
}

void VideoView::scrollViewDidEndDecelerating(ScrollView& scrollView) {
    if (tableView_) tableView_->qvRefreshScrollViewDidEndDecelerating(scrollView);
    autoPlay_.scrollViewDidEndDecelerating(scrollView);
}

void VideoView::refreshTableView(QVTableView&) {
    // The owner is told before loadData(), so it hears of the pull even when paging_ then refuses
    // to start a load.
    if (auto d = owner()) d->videoViewRefreshData(*this);
    loadData();
}

void VideoView::loadMoreTableView(QVTableView&) { loadMoreData(); }

// --- rows ---

void VideoView::videoCellToChangeFollow(VideoCell&, const std::string& userID) {
    // One user can own several rows, so the whole list is searched. Only the models change; no
    // reload is made here.
    for (auto& model : listArr_) {
        if (model->userID == userID) model->isConcerned = 1;
    }
}

void VideoView::videoCellToProjectDetailVC(VideoCell&, const std::shared_ptr<ProjectListModel>& model) {
    if (auto d = owner()) d->videoViewToProjectDetailVC(model);
}

void VideoView::videoCellToHomeVC(VideoCell&, const std::string& userID) {
    if (auto d = owner()) d->videoViewToMineVC(userID);
}

void VideoView::videoCellToLoginVC(VideoCell&) {
    if (auto d = owner()) d->videoViewToLoginVC();
}

void VideoView::videoCellToActivitityVC(VideoCell&, const std::shared_ptr<AddLabelModel>& label) {
    if (auto d = owner()) d->videoViewToActivitityVC(*this, label);
}

void VideoView::videoCellreportVideo(VideoCell&, const std::string& videoID, const std::string& projectID) {
    if (auto d = owner()) d->videoViewToReportVC(videoID, projectID);
}

void VideoView::videoCellToVideoDetailVC(VideoCell&, const std::shared_ptr<ProjectListModel>& model) {
    if (auto d = owner()) d->videoViewToVideoDetailVCWithModel(model);
}

void VideoView::videoCellFrameChange(VideoCell&) {
    // Row heights come from heightForRowAtIndexPath(), so a cell that changes its size needs the
    // table to ask again.
    if (tableView_) tableView_->reloadData();
}

void VideoView::VideoCellStartToPlay(VideoCell& cell, bool playing) { autoPlay_.cellStartedToPlay(cell, playing); }

void VideoView::videoCellDeleteVideo(VideoCell&, const std::shared_ptr<ProjectListModel>& model) {
    if (!model) return;
    const int index = model->currentIndex;
    // Checked before the flag is set or a request is sent, so a project without videos is left
    // alone.
    if (index < 0 || static_cast<size_t>(index) >= model->videosArr.size()) return;
    auto video = model->videosArr[static_cast<size_t>(index)];
    video->isDeleteLoading = true;
    std::weak_ptr<View> weak = weak_from_this();
    GlobalAPI::deleteVideo(
        video,
        [weak, model, video] {
            auto& videos = model->videosArr;
            // Removal goes by pointer, not by the index from above, because the project's videos
            // may have changed while the request ran. The model is updated even if the view is
            // gone.
            videos.erase(std::remove(videos.begin(), videos.end(), video), videos.end());
            auto self = std::static_pointer_cast<VideoView>(weak.lock());
            if (model->category != 1 && !videos.empty()) {
                // Keeps currentIndex inside the shortened list. Deleting the last of 3 videos at
                // index 2 leaves 2, and 2 < 3 moves the index to 1; deleting at index 0 leaves it
                // at 0, now the following video.
                if (static_cast<int>(videos.size()) < model->currentIndex + 1) model->currentIndex -= 1;
            } else if (self) {
                auto& rows = self->listArr_;
                // The whole row goes when the project has no videos left, or for category 1 after
                // any deletion.
                rows.erase(std::remove(rows.begin(), rows.end(), model), rows.end());
            }
            if (self) self->reloadVideoViewData();
        },
        [video](const std::shared_ptr<APIResultNotiModel>& result) {
            // The video stays in the list after a failure, so its loading mark must be taken off.
            // A message is shown only for errors of the result code type.
            video->isDeleteLoading = false;
            if (result && result->hasError && result->errorType == APIErrorType_ResultCode) {
                ProgressHUD::showText(result->errorMessage);
            }
        });
}

}  // namespace qv
