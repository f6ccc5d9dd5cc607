/*
 * Shows a user's page as one table below a profile header, with two switchable lists of video
 * projects. A pull or loadListDelay leads through loadList and requestPage to firstPageReceived,
 * further pages end in morePageReceived, and both then update the rows and the table. Rows, paging
 * state and request objects are kept per list, while the table, the placeholders, the refresh icon
 * and auto-play are shared, so switching lists stops the clip and cancels list requests. On the
 * own page a row for pending posts can sit above the video list and shifts its row indexes by one.
 */
#include "app/personal/MineView.h"

#include <cmath>

#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/data/API.h"
#include "app/data/APIResultNotiModel.h"
#include "app/data/GlobalAPI.h"
#include "app/data/GlobalData.h"
#include "app/data/ProjectListModel.h"
#include "app/data/QVStatistics.h"
#include "app/data/UserInfoModel.h"
#include "app/data/VideoModel.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/EmptyView.h"
#include "app/toolkit/LayerSpin.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/MainQueue.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

namespace qv {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The rows of a reply's data array; items that are not objects are skipped.
std::vector<std::shared_ptr<ProjectListModel>> projectsOf(const ServerConnection& request) {
    std::vector<std::shared_ptr<ProjectListModel>> out;
    const Json& data = request.arr();
    // A reply without a data array counts as an empty list, so a first page of that kind leaves
    // the placeholder showing.
    if (!data.is_array()) return out;
    for (const Json& item : data) {
        if (!item.is_object()) continue;
        if (auto project = ProjectListModel::initDataWithJsonDict(item)) out.push_back(std::move(project));
    }
    return out;
}

}  // namespace

// The way to make this view: the setup calls shared_from_this, which works only once a shared_ptr
// owns the object and so cannot run in the constructor. drawMainUI must come before loadListDelay,
// which does nothing without a table.
std::shared_ptr<MineView> MineView::create(const Rect& frame, bool isSelfPage) {
    auto view = View::make<MineView>(frame, isSelfPage);
    view->defaultInit();
    view->drawMainUI();
    view->setUserInteractionEnabled(true);
    view->loadListDelay();
    if (isSelfPage) view->addNotiForPost();
    return view;
}

MineView::MineView(const Rect& frame, bool isSelfPage) : View(frame), isSelfPage_(isSelfPage) {}

MineView::~MineView() {
    for (auto* api : {&api_list_, &api_moreList_}) {
        if (*api) (*api)->cancel();
    }
}

std::weak_ptr<MineView> MineView::weakSelf() { return std::static_pointer_cast<MineView>(shared_from_this()); }

void MineView::defaultInit() {
    myVideoOffset_ = myAttentionOffset_ = 0;
    userID_.clear();
    listArr_.clear();
    listArrAttention_.clear();
    autoPlay_.forgetChosenRow();
    setShowType(UserPageListType_MyVideo);
}

void MineView::drawMainUI() {
    const double W = screenWidth();
    auto self = std::static_pointer_cast<MineView>(shared_from_this());
    table_ = View::make<QVTableView>(Rect(0, 0, W, bounds().height()));
    table_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    table_->setBackgroundColor(Color::clearColor());
    table_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    table_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    table_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    table_->setQvDelegate(std::static_pointer_cast<QVTableViewDelegate>(self));
    addSubview(table_);
    // Rows are measured in this view, the table's superview.
    autoPlay_ = VideoAutoPlay(table_, weakSelf());
    autoPlay_.setRule(VideoAutoPlay::Rule::userPage());
    const double H = isSelfPage_ ? MyUserInfoView::kSelfHeight : MyUserInfoView::kOtherHeight;
    myUserInfoView_ = MyUserInfoView::create(Rect(0, 0, table_->frame().width(), H), isSelfPage_);
    myUserInfoView_->setDelegate(std::static_pointer_cast<MyUserInfoViewDelegate>(self));
    table_->setTableHeaderView(myUserInfoView_);
    // At y -20 and 17 points high, the icon ends at -3, just above the view's top edge, until a
    // pull moves it down. It is added after the table and so lies over it.
    refreshIconView_ = View::make<ImageView>(Rect((W - 17) / 2, -20, 17, 17));
    refreshIconView_->setImage(Image::named("plr_refresh_loading"));
    addSubview(refreshIconView_);
    if (isSelfPage_) {
        // Made for the own page alone. isHasDraft is true on no other page, which is what lets the
        // row code use this view directly.
        postDataView_ = PostDataView::create(Rect(0, 0, W, 0));
        postDataView_->setDelegate(std::static_pointer_cast<PostDataViewDelegate>(self));
    }
}

void MineView::addNotiForPost() {
    auto weak = weakSelf();
    // A finished upload and a failed one are handled alike: the rows are redrawn at once for the
    // changed pending posts, then the header and the shown list are requested again. The weak
    // pointer keeps the registered closure from holding the view.
    auto reload = [weak](const Notification&) {
        if (auto self = weak.lock()) {
            self->refreshTableViewData();
            self->refreshData();
        }
    };
    auto& center = NotificationCenter::defaultCenter();
    uploadSucceeded_ = center.addObserver(NotificationUploadVideoSucess, reload);
    uploadFailed_ = center.addObserver(NotificationUploadDataError, reload);
}

// The own page asks for the signed-in account on each call, so it follows a login or logout by
// itself. An empty result means there is no user to show, and loadListDelay and most scroll
// handling then stop early.
std::string MineView::userID() const {
    if (isSelfPage_) return AppSetting::getUserID().value_or("");
    return userID_;
}

// Decides whether row 0 of the video list is the pending posts row. Row count, heights, cells and
// projectAt each ask again, so the table has to be redrawn whenever the answer changes, or its
// indexes are off by one.
bool MineView::isHasDraft() const {
    return isSelfPage_ && AppSetting::isLogin() && !GlobalData::sharedInstance().marrayVideos().empty();
}

// Stores the id and fills the header but requests no list; refreshMineViewAnimated or
// viewDidAppear can start that once the id is known.
void MineView::setMineView(const std::string& userID) {
    userID_ = userID;
    myUserInfoView_->setMyUserInfo(userID);
    myUserInfoView_->setDelegate(
        std::static_pointer_cast<MyUserInfoViewDelegate>(std::static_pointer_cast<MineView>(shared_from_this())));
    setNeedsLayout();
}

void MineView::refreshMineViewAnimated(bool animated) {
    if (animated) loadListDelay();
    else refreshData();
}

double MineView::offset() const { return table_ ? table_->contentOffset().y : 0; }

// --- Loading ---

void MineView::loadListDelay() {
    if (!table_) return;
    if (isSelfPage_ && !AppSetting::isLogin()) {
        // Signed out, the own page shows its login placeholder instead of moving the table for a
        // load.
        showEmpty();
        return;
    }
    // For another user's page, create gets here before setMineView has supplied an id, so that
    // first call ends without a request.
    if (userID().empty()) return;
    auto weak = weakSelf();
    View::animate(
        0.3,
        [this] {
            table_->setContentOffset(Point{0, kLoadOffset});
        },
        [weak](bool) {
            // The pull-down header reloads as if the user had pulled.
            if (auto self = weak.lock()) self->scrollViewDidEndDragging(*self->table_, false);
        });
}

// Loads without the pull animation, and fetches just the list on display; the other one waits
// until it is switched to.
void MineView::refreshData() {
    myUserInfoView_->refreshMyUserInfoView(userID());
    if (showType_ == UserPageListType_MyVideo) loadData();
    else loadAttention();
}

// Makes each request object on first use and keeps it. List and page kind have an object and a
// callback of their own, so the callback that runs already tells which list a reply belongs to and
// whether it replaces or extends the rows.
std::shared_ptr<API> MineView::apiFor(int list, bool first) {
    auto self = std::static_pointer_cast<MineView>(shared_from_this());
    if (list == UserPageListType_MyVideo) {
        auto& api = first ? api_list_ : api_moreList_;
        if (!api)
            api = API::initWithDelegate(self,
                                        first ? &MineView::dataGetListReceived : &MineView::dataGetMoreListReceived);
        return api;
    }
    auto& api = first ? apiAttention_ : apiAttentionMore_;
    if (!api)
        api = API::initWithDelegate(self,
                                    first ? &MineView::dataAttentionReceived : &MineView::dataAttentionMoreReceived);
    return api;
}

void MineView::requestPage(int list, int page) {
    // Page 0 goes out on the first-page object and later pages on the further-page one, which is
    // why loadList can cancel further pages without touching its own request.
    auto api = apiFor(list, page == 0);
    if (list == UserPageListType_MyVideo) api->api_getProjectListByFriendid(userID(), page, kPageSize);
    else api->api_GetConcernProjectListPageNum(page, kPageSize);
}

void MineView::loadList(int list) {
    if (!table_) return;
    // Both lists share the table: a further page on its way, of either, is dropped.
    auto dropMore = [this] {
        for (auto* api : {&api_moreList_, &apiAttentionMore_}) {
            if (*api) (*api)->cancel();
        }
    };
    // When the paging state refuses a new first page, neither the spinning icon nor a request is
    // started.
    if (!paging(list).beginFirstPage(*table_, dropMore)) return;
    refreshIconLoading();
    requestPage(list, 0);
}

void MineView::loadMoreOf(int list) {
    if (!table_ || !paging(list).beginFurtherPage(*table_)) return;
    requestPage(list, paging(list).pageNum());
}

void MineView::loadData() { loadList(UserPageListType_MyVideo); }
void MineView::loadAttention() { loadList(UserPageListType_MyAttention); }
void MineView::loadMoreData() { loadMoreOf(UserPageListType_MyVideo); }
void MineView::loadAttentionMore() { loadMoreOf(UserPageListType_MyAttention); }

void MineView::loadMoreTableView(QVTableView&) {
    if (showType_ == UserPageListType_MyVideo) loadMoreData();
    else loadAttentionMore();
}

// Cancels the list requests, first and further pages of both lists; clips being fetched are not
// dealt with here.
void MineView::cancelVideoDownload() {
    for (auto* api : {&api_list_, &api_moreList_, &apiAttention_, &apiAttentionMore_}) {
        if (*api) (*api)->cancel();
    }
}

// Fills an empty list when someone is signed in, and catches up with changes made elsewhere. A
// changed draft needs just a redraw, so its flag is cleared on the spot. A changed attention list
// needs a reload, and its flag is cleared in firstPageReceived once a page is delivered, so after
// a failed load the next call tries again.
void MineView::loadDataIfNeeded() {
    if (!table_) return;
    auto& global = GlobalData::sharedInstance();
    if (showType_ == UserPageListType_MyVideo) {
        if (listArr_.empty() && AppSetting::isLogin()) loadListDelay();
        if (global.isSelfPageDraftChanged()) {
            refreshTableViewData();
            global.setIsSelfPageDraftChanged(false);
        }
    } else if ((listArrAttention_.empty() && AppSetting::isLogin()) || global.isAttentionChanged()) {
        loadListDelay();
    }
}

// Hands out the list itself, not a copy, so callers can replace or extend it in place. Any value
// other than the video type selects the attention list.
std::vector<std::shared_ptr<ProjectListModel>>& MineView::rows(int list) {
    return list == UserPageListType_MyVideo ? listArr_ : listArrAttention_;
}

void MineView::dataGetListReceived(ServerConnection& r, const Json*) { firstPageReceived(UserPageListType_MyVideo, r); }
void MineView::dataAttentionReceived(ServerConnection& r, const Json*) {
    firstPageReceived(UserPageListType_MyAttention, r);
}
void MineView::dataGetMoreListReceived(ServerConnection& r, const Json*) {
    morePageReceived(UserPageListType_MyVideo, r);
}
void MineView::dataAttentionMoreReceived(ServerConnection& r, const Json*) {
    morePageReceived(UserPageListType_MyAttention, r);
}

void MineView::firstPageReceived(int list, ServerConnection& request) {
    // Holds the view until the method ends, in case something called from here lets go of the last
    // outside reference.
    auto keep = shared_from_this();
    const bool delivered = paging(list).firstPageReceived(*table_, request.hasError(), request.deliveredPage());
    refreshIconDisappear();
    if (delivered) {
        if (list == UserPageListType_MyAttention) GlobalData::sharedInstance().setIsAttentionChanged(false);
        // The clip is stopped while its row still exists; the next line replaces the projects that
        // the cells were showing.
        stopVideo();
        rows(list) = projectsOf(request);
    }
    // Runs after a failure too: the old rows stay, and showEmpty, called from here, puts the
    // list's failed state on the table.
    refreshTableViewData();
    if (!request.hasError()) makeVisiableCellPlay();
}

void MineView::morePageReceived(int list, ServerConnection& request) {
    auto keep = shared_from_this();
    auto& target = rows(list);
    const size_t from = target.size();
    // There are three outcomes: a delivered page is appended, an error leaves the table as it is,
    // and a reply with neither falls through with no new rows and ends in a full redraw.
    if (paging(list).furtherPageReceived(*table_, request.hasError(), request.deliveredPage())) {
        auto more = projectsOf(request);
        target.insert(target.end(), more.begin(), more.end());
    } else if (request.hasError()) {
        return;
    }
    // The page's rows are inserted after the shown ones, which keep their
    // cells (a playing clip goes on); the rest of a redraw as before.
    const int above = list == UserPageListType_MyVideo && isHasDraft() ? 1 : 0;
    // With the pending posts row and 20 loaded projects, above is 1 and shown is 21, so the first
    // new project goes to row 21.
    const int shown = above + static_cast<int>(from);
    // Inserting rows is right only if the table shows exactly the rows that were there before. If
    // the other list is on display, nothing was added or the table's count differs, the whole
    // table is redrawn instead.
    if (list != showType_ || target.size() == from || table_->numberOfRowsInSection(0) != shown) {
        refreshTableViewData();
        return;
    }
    myUserInfoView_->setMyUserInfoView();
    showEmpty();
    ifNeedHeadFootNoMoreView();
    std::vector<IndexPath> added;
    for (size_t row = from; row < target.size(); ++row)
        added.push_back(IndexPath::forRow(above + static_cast<int>(row), 0));
    table_->insertRowsAtIndexPaths(added, TableViewRowAnimation::None);
}

// Redraws header, placeholder, footer and rows from what is in memory, without asking for a list
// page, so it suits a deletion or a logout as well as a reply.
void MineView::refreshTableViewData() {
    if (!table_) return;
    myUserInfoView_->setMyUserInfoView();
    showEmpty();
    ifNeedHeadFootNoMoreView();
    table_->reloadData();
}

void MineView::ifNeedHeadFootNoMoreView() {
    if (rows(showType_).empty()) table_->emptyFootView();
}

// --- Empty states ---

double MineView::emptyViewTop() const {
    // Gives the placeholder's distance from the top of the footer, which showEmptyView also adds
    // to the footer's height. In the default case a 568-point screen gets 64 and other heights get
    // 25.
    switch (CinUIDevice::mainScreenType()) {
        case 3: return 95;
        case 4: return 115;
        default: return Screen::mainScreen().bounds().height() == 568 ? 64 : 25;
    }
}

void MineView::showEmpty() {
    if (!table_) return;
    // Hides whatever was shown before, so that the early return for a failed load leaves no
    // placeholder behind.
    showEmptyView(0);
    // Each list keeps its own state on the one table: a list whose first
    // page did not come shows the failure, never its empty placeholder.
    paging(showType_).showStateOn(*table_);
    if (paging(showType_).isLoadFailed()) return;
    // Code 5 is another user's page. On the own page, 1 and 2 are the video and attention lists
    // when signed in, 3 and 4 the same lists when signed out.
    int code = 5;
    if (isSelfPage_) {
        if (showType_ == UserPageListType_MyVideo) code = AppSetting::isLogin() ? 1 : 3;
        else code = AppSetting::isLogin() ? 2 : 4;
    }
    const auto& list = (code == 2 || code == 4) ? listArrAttention_ : listArr_;
    // The pending posts row is not counted here, so the video placeholder can appear in the footer
    // below it.
    if (list.empty()) showEmptyView(code);
}

// Hides every placeholder and then shows the one asked for; a code outside 1 to 5, such as the 0
// from showEmpty, just hides them. Placeholders are built when first needed and reused afterwards.
void MineView::showEmptyView(int code) {
    for (auto& v : emptyViews_) {
        if (v) v->setHidden(true);
    }
    if (code < 1 || code > 5) return;
    const double W = screenWidth();
    auto& view = emptyViews_[code];
    if (!view) {
        switch (code) {
            case 1:
                view = EmptyView::viewWithImageName("empty_myvideo", 0, "还没有拍摄视频？", "快快来一发！",
                                                    Rect(0, 0, W, 180), "empty_arrow_down", Point{W / 2 - 10, 130});
                break;
            case 2:
                view =
                    EmptyView::viewWithImageName("empty_attentionlist", 0, "快去“发现”看看", "关注志同道合的小伙伴吧",
                                                 Rect(0, 0, W, 180), "empty_arrow_rightDown", Point{214, 130});
                break;
            case 3:
            case 4:
                view = EmptyView::viewWithImageName("empty_otherhomepage", 0, "还没登录哦", "", Rect(0, 0, W, 120));
                break;
            default:
                view = EmptyView::viewWithImageName("empty_otherhomepage", 0, "这家伙很懒", "还没有上传过视频",
                                                    Rect(0, 0, W, 130));
                break;
        }
    }
    if (!emptyAdded_[code]) {
        emptyAdded_[code] = true;
        auto footer = table_->tableFooterView();
        if (footer) {
            const double top = emptyViewTop();
            Rect f = view->frame();
            f.origin.y = top;
            view->setFrame(f);
            footer->addSubview(view);
            Rect ff = footer->frame();
            // A placeholder 180 points high at top 95 makes the footer 275 points high.
            ff.size.height = top + f.height();
            footer->setFrame(ff);
            // The footer is set again after its resize so that the table takes the new height into
            // account.
            table_->setTableFooterView(footer);
        }
    }
    view->setHidden(false);
}

std::shared_ptr<View> MineView::emptyView(int code) const {
    return code >= 1 && code <= 5 ? emptyViews_[code] : nullptr;
}

// Reads the answer off the hidden flags; showEmptyView hides all placeholders before revealing
// one, so there is at most one match. 0 means none is showing.
int MineView::shownEmptyCode() const {
    for (int code = 1; code <= 5; ++code) {
        if (emptyViews_[code] && !emptyViews_[code]->isHidden()) return code;
    }
    return 0;
}

// --- Switching, appearance, login and logout ---

void MineView::setShowType(int type) {
    showType_ = type;
    QVStatistics::defaultStatistics().setStatisticsClick(
        "5001", type == UserPageListType_MyAttention ? "500100005" : "500100008");
    // defaultInit gets here before the table is made, so that call ends with the type stored and
    // the statistics sent.
    if (!table_) return;
    myUserInfoView_->refreshTitleHeadViewIndex(type);
    // Clip and requests are stopped before the redraw, which fills the same table with the other
    // list's rows.
    stopVideo();
    cancelVideoDownload();
    refreshTableViewData();
    auto weak = weakSelf();
    // The redraw brings new cells on screen, so auto-play takes another look at them after a short
    // delay, provided the view still exists.
    dispatchAfter(kSwitchRecheckDelay, [weak] {
        if (auto self = weak.lock()) {
            self->checkVisiableCell();
            self->makeVisiableCellPlay();
        }
    });
    loadDataIfNeeded();
    if (auto d = owner()) d->mineViewTypeChange(*this);
    // Goes back to where this list was last left, as recorded by didStopOrEndDragging. An offset
    // of 0 or less is not applied.
    const double stored = type == UserPageListType_MyAttention ? myAttentionOffset_ : myVideoOffset_;
    if (stored > 0) table_->setContentOffset(Point{0, stored}, false);
}

void MineView::viewDidAppear() {
    loadDataIfNeeded();
    // An offset of -64 is the height of the bar: the table has been pushed down by that much, so
    // it is put back to the top with an inset at the bottom alone.
    if (table_ && table_->contentOffset().y == -64) {
        table_->setContentOffset(Point{0, 0});
        table_->setContentInset(EdgeInsets{0, 0, 44, 0});
    }
}

void MineView::mineViewBeginPostVideo() {
    // The pending posts row belongs to the video list, so that list has to be on display for a new
    // post to be seen.
    setShowType(UserPageListType_MyVideo);
    refreshTableViewData();
}

void MineView::mineViewLogoutSucess() {
    listArr_.clear();
    listArrAttention_.clear();
    // The paging states go together with the rows; otherwise the next account's list would
    // continue from the previous one's page.
    pagingVideo_.reset();
    pagingAttention_.reset();
    userID_.clear();
    if (postDataView_) postDataView_->defaultInit();
    myUserInfoView_->defaultInit();
    refreshTableViewData();
}

void MineView::myUserInfoViewSelectIndex(MyUserInfoView&, int index) {
    if (index == 0) setShowType(UserPageListType_MyVideo);
    else if (index == 1) setShowType(UserPageListType_MyAttention);
}

void MineView::myUserInfoViewToLoginVC(MyUserInfoView&) {
    if (auto d = owner()) d->mineViewToLoginVC(*this);
}

void MineView::myUserInfoViewRefreshAttentionStatus(MyUserInfoView&) {
    if (auto d = owner()) d->mineViewRefreshAttentionStatus(*this);
}

// --- Rows ---

std::shared_ptr<ProjectListModel> MineView::projectAt(int row) const {
    const auto& list = showType_ == UserPageListType_MyVideo ? listArr_ : listArrAttention_;
    if (showType_ == UserPageListType_MyVideo && isHasDraft()) --row;
    // With a pending posts row, table row 3 is project 2 and row 0 becomes -1, for which there is
    // no project. The negative test must come before the cast, which would turn -1 into a huge
    // index.
    if (row < 0 || static_cast<size_t>(row) >= list.size()) return nullptr;
    return list[static_cast<size_t>(row)];
}

int MineView::numberOfRowsInSection(TableView&, int) {
    if (showType_ == UserPageListType_MyAttention) return static_cast<int>(listArrAttention_.size());
    return static_cast<int>(listArr_.size()) + (isHasDraft() ? 1 : 0);
}

double MineView::heightForRowAtIndexPath(TableView&, const IndexPath& ip) {
    if (showType_ == UserPageListType_MyVideo && isHasDraft() && ip.row == 0) return postDataView_->frameHeight();
    auto project = projectAt(ip.row);
    if (!project) return 0;
    return showType_ == UserPageListType_MyAttention ? project->getModelHeight()
                                                     : project->getModelHeightIsHomePage(false);
}

std::shared_ptr<TableViewCell> MineView::cellForRowAtIndexPath(TableView& table, const IndexPath& ip) {
    auto self = std::static_pointer_cast<MineView>(shared_from_this());
    if (showType_ == UserPageListType_MyVideo && isHasDraft() && ip.row == 0) {
        auto cell = table.dequeueReusableCellWithIdentifier(kPostRowIdentifier);
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kPostRowIdentifier);
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        // There is a single postDataView_ for the page, so it is taken out of the cell that held
        // it before it goes into this one.
        postDataView_->removeFromSuperview();
        postDataView_->setPostDataView();
        cell->addSubview(postDataView_);
        return cell;
    }
    auto project = projectAt(ip.row);
    // A project without clips, or a row without a project, gets the other kind of cell. The two
    // kinds use separate reuse identifiers, so a dequeued cell has the class the cast expects.
    if (project && !project->videosArr.empty()) {
        auto cell = std::dynamic_pointer_cast<VideoCell>(table.dequeueReusableCellWithIdentifier(kVideoRowIdentifier));
        if (!cell) {
            cell = VideoCell::create(kVideoRowIdentifier);
            cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        }
        cell->setDelegate(std::static_pointer_cast<VideoCellDelegate>(self));
        cell->setIsHomePage(showType_ == UserPageListType_MyVideo);
        cell->setVideoCell(project);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<NoVideoCell>(table.dequeueReusableCellWithIdentifier(kNoVideoRowIdentifier));
    if (!cell) {
        cell = NoVideoCell::create(kNoVideoRowIdentifier);
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    }
    cell->setDelegate(std::static_pointer_cast<NoVideoCellDelegate>(self));
    cell->customDataToCell(project);
    return cell;
}

void MineView::didSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
}

// --- Row callbacks ---

void MineView::videoCellToProjectDetailVC(VideoCell&, const std::shared_ptr<ProjectListModel>& project) {
    if (auto d = owner()) d->mineViewToProjectDetailVC(project);
}

void MineView::videoCellToHomeVC(VideoCell&, const std::string& userID) {
    if (auto d = owner()) d->mineViewToMineVC(*this, userID);
}

void MineView::videoCellToLoginVC(VideoCell&) {
    if (auto d = owner()) d->mineViewToLoginVC(*this);
}

void MineView::videoCellToActivitityVC(VideoCell&, const std::shared_ptr<AddLabelModel>& label) {
    if (auto d = owner()) d->mineViewToActivitityVC(*this, label);
}

void MineView::videoCellreportVideo(VideoCell&, const std::string& videoID, const std::string& projectID) {
    if (auto d = owner()) d->mineViewToReportVC(videoID, projectID);
}

void MineView::videoCellToVideoDetailVC(VideoCell&, const std::shared_ptr<ProjectListModel>& project) {
    if (auto d = owner()) d->mineViewToVideoDetailVCWithModel(project);
}

void MineView::videoCellDeleteVideo(VideoCell&, const std::shared_ptr<ProjectListModel>& project) {
    if (!project || project->currentIndex < 0 ||
        static_cast<size_t>(project->currentIndex) >= project->videosArr.size())
        return;
    auto video = project->videosArr[static_cast<size_t>(project->currentIndex)];
    // Marks the clip as being deleted until the reply. The failure handler takes the mark off
    // again, while success removes the clip itself.
    video->isDeleteLoading = true;
    auto weak = weakSelf();
    // Held weakly, so if a reload has replaced the rows and released the project in the meantime,
    // a successful reply changes nothing.
    std::weak_ptr<ProjectListModel> weakProject = project;
    std::weak_ptr<VideoModel> weakVideo = video;
    GlobalAPI::deleteVideo(
        video,
        [weak, weakProject, weakVideo] {
            auto self = weak.lock();
            auto p = weakProject.lock();
            auto v = weakVideo.lock();
            if (!self || !p || !v) return;
            std::erase(p->videosArr, v);
            if (p->category == 1 || p->videosArr.empty()) {
                if (p->category == 1) {
                    // A project of category 1 goes as a whole once one of its clips is deleted,
                    // and from both lists, as either may hold it.
                    std::erase(self->listArr_, p);
                    std::erase(self->listArrAttention_, p);
                }
            } else if (p->videosArr.size() < static_cast<size_t>(p->currentIndex) + 1) {
                // Keeps the index inside the shortened list: deleting the last of three clips
                // leaves two with the index at 2, so it becomes 1. Deleting the first leaves the
                // index at 0, which now names the clip that moved up.
                p->currentIndex -= 1;
            }
            // A project left without clips stays as an empty-project row.
            self->refreshTableViewData();
        },
        [weakVideo](const std::shared_ptr<APIResultNotiModel>& failure) {
            if (auto v = weakVideo.lock()) v->isDeleteLoading = false;
            // Just result-code errors are reported here; other failures merely take off the
            // deletion mark.
            if (failure && failure->hasError && failure->errorType == APIErrorType_ResultCode)
                ProgressHUD::showText(failure->errorMessage);
        });
}

// --- Scrolling ---

void MineView::scrollViewDidScroll(ScrollView& scrollView) {
    const double y = scrollView.contentOffset().y;
    myUserInfoView_->setMyuserInfoViewScrollView(y);
    // Without a user the header still follows the scroll, but the refresh icon, paging, the
    // owner's callback and auto-play are left out.
    if (userID().empty()) return;
    auto keep = shared_from_this();
    scrollViewDidScrollRefreshIcon(y);
    if (auto d = owner()) d->mineViewWithScrollViewOffset(*this, y);
    // With only the pending posts row there is nothing further to load.
    if (!(isHasDraft() && listArr_.empty() && y > 0)) table_->qvRefreshScrollViewDidScroll(scrollView);
    autoPlay_.scrollViewDidScroll(scrollView);
}

void MineView::scrollViewWillBeginDragging(ScrollView& scrollView) {
    // Kept for didStopOrEndDragging, which compares it with the final offset to tell which way a
    // wheel drag went.
    dragFromY_ = scrollView.contentOffset().y;
    if (userID().empty()) return;
    autoPlay_.scrollViewWillBeginDragging(scrollView);
}

void MineView::scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {
    if (userID().empty()) return;
    auto keep = shared_from_this();
    table_->qvRefreshScrollViewDidEndDragging(scrollView);
    autoPlay_.scrollViewDidEndDragging(scrollView, willDecelerate);
    // The offset is read after the two calls above, so a move made by them is counted. Snapping
    // comes last because it may start a scroll of its own.
    didStopOrEndDragging(scrollView.contentOffset().y);
}

void MineView::scrollViewWillBeginDecelerating(ScrollView& scrollView) {
    if (userID().empty()) return;
    table_->qvRefreshScrollViewBeginScroll(scrollView);
    autoPlay_.scrollViewWillBeginDecelerating(scrollView);
}

void MineView::scrollViewDidEndDecelerating(ScrollView& scrollView) {
    if (userID().empty()) return;
    auto keep = shared_from_this();
    table_->qvRefreshScrollViewDidEndDecelerating(scrollView);
    autoPlay_.scrollViewDidEndDecelerating(scrollView);
    // A flick passes through didStopOrEndDragging twice, on release and on coming to rest, and the
    // resting offset overwrites the earlier one.
    didStopOrEndDragging(scrollView.contentOffset().y);
}

void MineView::didStopOrEndDragging(double y) {
    const double H = headHeight();
    // Resting just below the bar: the header snaps so that 44 points of it
    // stay under the 64-point bar. The wheel moves the list by notches the
    // person chose: its drag snaps only the way it went (up), never back
    // against it, or a notch down into the band would be undone each time.
    const bool againstWheel = table_->isDraggedByWheel() && y > dragFromY_;
    // With a header of 300 points the band runs from 192 to 236: an offset of 200 moves to 192,
    // which leaves 300 - 192 = 108 points, the bar's 64 plus 44. A wheel drag from 180 to 200
    // stays put, one from 250 to 200 snaps.
    if (y > H - 108 && y < H - 64 && !againstWheel)
        table_->setContentOffset(Point{table_->contentOffset().x, H - 108}, true);
    if (showType_ == UserPageListType_MyAttention) myAttentionOffset_ = y;
    else myVideoOffset_ = y;
}

void MineView::resetToTopPage() {
    if (table_) table_->setContentOffset(Point{0, 0}, false);
}

// --- Refresh indicator ---

void MineView::scrollViewDidScrollRefreshIcon(double y) {
    refreshIconView_->setHidden(y >= 30);
    refreshIconView_->setTransform(AffineTransform::identity());
    // The icon follows the finger only during a pull: not while a refresh runs, not once the list
    // is scrolled up, and not while it is still moving back to its resting place.
    if (table_->loadingRefresh() || y > 0 || animated_) return;
    refreshIconView_->layer()->removeAllAnimations();
    Rect f = refreshIconView_->frame();
    if (y > -50) {
        // The icon comes down with the pull: at y -30 it stands at 10, and as y nears -50 it nears
        // 30.
        f.origin.y = std::fabs(y) - 20;
        refreshIconView_->setFrame(f);
    } else if (y < -50 && f.minY() < 30) {
        // A quick pull can jump past -50 between two scroll events, so the icon is put at its
        // lowest position directly.
        f.origin.y = 30;
        refreshIconView_->setFrame(f);
    }
    // A pull of 140 points is one full turn, so 35 points turn the icon by a quarter.
    refreshIconView_->setTransform(AffineTransform::makeRotation(std::fabs(y) / 140 * 2 * kPi));
}

void MineView::refreshIconLoading() { spinArrowImage(*refreshIconView_->layer()); }

void MineView::refreshIconDisappear() {
    refreshIconView_->layer()->removeAllAnimations();
    animated_ = false;
    Rect target = refreshIconView_->frame();
    target.origin.y = -20;
    // Set until the animation completes, so that scroll events arriving meanwhile do not pull the
    // icon away from its path.
    animated_ = true;
    auto weak = weakSelf();
    View::animate(
        kIndicatorReturn, [this, target] { refreshIconView_->setFrame(target); },
        [weak](bool) {
            if (auto self = weak.lock()) self->animated_ = false;
        });
}

// --- Auto-play ---

void MineView::playVideo() {
    if (autoPlay_.mayStart()) autoPlay_.makeVisiableCellPlay();
}

void MineView::stopVideo() {
    if (auto cell = currentPlayingCell()) cell->stopVideo();
    // The chosen row is forgotten along with the stop because callers go on to change the rows,
    // after which the same row number may stand for another project.
    autoPlay_.forgetChosenRow();
}

void MineView::VideoCellStartToPlay(VideoCell& cell, bool playing) { autoPlay_.cellStartedToPlay(cell, playing); }

}  // namespace qv
