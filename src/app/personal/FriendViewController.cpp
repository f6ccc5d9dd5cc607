/*
 * Draws one user's follow list as table rows and turns taps on them into requests. Pages arrive
 * through two API objects, one for the first page and one for further pages; paging_ decides
 * whether a load may start and whether its reply counts, and listArr_ then holds the entries
 * behind the rows. A tap marks the shared entry as busy and queues its request, and the result
 * comes back as a notification that redraws the table. Kind and user must be set before
 * viewDidLoad, which creates the table and starts the first load. The cells keep no model of their
 * own and are filled again on each draw.
 */
#include "app/personal/FriendViewController.h"

#include <any>

#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/core/CommonToolsMethods.h"
#include "app/data/API.h"
#include "app/data/APIFriend.h"
#include "app/data/FriendModel.h"
#include "app/personal/MineViewController.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/EmptyView.h"
#include "app/toolkit/UIButtonLoading.h"
#include "app/toolkit/UIButtonTitle.h"
#include "app/toolkit/UIImageViewNetworking.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/OperationQueue.h"
#include "platform/base/MainQueue.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"

namespace qv {

// --- FriendCell ---

std::shared_ptr<FriendCell> FriendCell::create(const std::string& reuseIdentifier) {
    // Two steps, because shared_from_this cannot be used inside a constructor. A cell made by the
    // constructor alone has null subviews, which customCellWithModel would dereference.
    auto cell = std::make_shared<FriendCell>(reuseIdentifier);
    cell->build();
    return cell;
}

FriendCell::FriendCell(const std::string& reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, reuseIdentifier) {}

void FriendCell::build() {
    const double W = screenWidth();
    setFrame(Rect(0, 0, W, kHeight));
    setBackgroundColor(Color::clearColor());
    setSelectionStyle(TableViewCellSelectionStyle::None);
    // Radius 18 is half of the 36-point side, so clipping yields a circle. The 40-point ring
    // starts 2 points further up and left, which leaves an even 2-point rim, and it is added later
    // so that it lies on top.
    headIV_ = View::make<ImageView>(Rect(11, 11, 36, 36));
    headIV_->layer()->setCornerRadius(18);
    headIV_->setClipsToBounds(true);
    headIV_->setImage(Image::named("user_head_default"));
    addSubview(headIV_);
    auto ring = View::make<ImageView>(Rect(9, 9, 40, 40));
    ring->setImage(Image::named("mine_user_circle.png"));
    addSubview(ring);
    nameLab_ = View::make<Label>(Rect(58, 11, 180, 36));
    nameLab_->setBackgroundColor(Color::clearColor());
    nameLab_->setTextColor(Color::rgb255(51, 51, 51));
    nameLab_->setFont(Font::systemFont(15));
    addSubview(nameLab_);
    followBtn_ = View::make<Button>(Rect(W - 74, 14, 63, 29));
    followBtn_->setExclusiveTouch(true);
    followBtn_->setTitleColor(Color::rgb255(239, 103, 62), ControlStateNormal);
    // A grey dark enough to read on the light plate of the followed state.
    followBtn_->setTitleColor(Color::rgb255(110, 110, 115), ControlStateSelected);
    followBtn_->titleLabel()->setFont(Font::systemFont(13));
    followBtn_->setBackgroundImage(Image::named("list_unfollow_btn"), ControlStateNormal);
    followBtn_->setBackgroundImage(Image::named("list_followed_btn"), ControlStateSelected);
    addSubview(followBtn_);
    // 57.5 plus 0.5 ends exactly at kHeight, 58; a change of the row height has to move this line
    // too.
    auto separator = View::make<View>(Rect(11, 57.5, W - 11, 0.5));
    separator->setBackgroundColor(Color::rgb255(221, 223, 224));
    addSubview(separator);
}

// Cells are reused, so the call has to overwrite what an earlier row left behind. A null entry
// changes nothing. A busy entry gets its picture and name, then a disabled button in the loading
// state; the title and the selection are left for a later call, once isOperating is no longer 1.
void FriendCell::customCellWithModel(const std::shared_ptr<FriendModel>& entry) {
    if (!entry) return;
    UIImageViewNetworking::setImageWithURL(headIV_, entry->userPortrait, Image::named("user_head_default"));
    nameLab_->setText(entry->userName);
    if (entry->isOperating == 1) {
        loading(*followBtn_);
        followBtn_->setEnabled(false);
        return;
    }
    loadingCancel(*followBtn_);
    followBtn_->setEnabled(true);
    // The selected state set here is more than looks: followAction reads it to choose the request.
    // Status 2, for example, shows kMutualTitle and selects the button, so a tap on it unfollows;
    // status 0 leaves it unselected, so a tap follows.
    switch (entry->followStatus) {
        case 0:
            followBtn_->setTitle(std::string(kFollowTitle), ControlStateNormal);
            followBtn_->setAttributedTitle(
                CommonToolsMethods::getAttStrWithTotalStr(kFollowTitle, "关注", 14, 14, Color::rgb255(76, 76, 76),
                                                          Color::rgb255(222, 52, 135)),
                ControlStateNormal);
            followBtn_->setSelected(false);
            break;
        case 1:
        case 2:
            commonTitle(*followBtn_, entry->followStatus == 1 ? kFollowedTitle : kMutualTitle);
            // A reused cell may still carry the two-coloured title set for status 0, so it is
            // removed for both states before the plain title is to show.
            followBtn_->setAttributedTitle(std::nullopt, ControlStateNormal);
            followBtn_->setAttributedTitle(std::nullopt, ControlStateSelected);
            followBtn_->setSelected(true);
            break;
        default: break;  // the title stays as it was
    }
}

// --- FriendViewController ---

FriendViewController::FriendViewController() : operationQueue_(std::make_unique<OperationQueue>()) {
    operationQueue_->setMaxConcurrentOperationCount(kMaxFollowOperations);
}

FriendViewController::~FriendViewController() {
    // The observer goes first, so that no follow result is delivered to a list that is being torn
    // down.
    resultObserver_.reset();
    // Follow operations not yet started are dropped; running ones only hand
    // their request to the main loop, where a gone entry stops them.
    operationQueue_->cancelAllOperations();
    // Either pointer may be null, since each request object is created only on its first load.
    for (auto* api : {&api_list_, &api_moreList_}) {
        if (*api) (*api)->cancel();
    }
}

size_t FriendViewController::pendingOperations() const { return operationQueue_->operationCount(); }

// The order matters: the table must exist before drawEmptyView puts its view into it and before
// loadListDelay scrolls it. The list type is read here for the title and the empty view, so a
// later setListType changes neither.
void FriendViewController::viewDidLoad() {
    StackViewController::viewDidLoad();
    view()->setBackgroundColor(Color::rgb255(251, 251, 251));
    navigationItem().setTitle(listType_ == 0 ? "关注" : "粉丝");
    addBackBtn();
    addGestureRight();
    auto self = std::static_pointer_cast<FriendViewController>(shared_from_this());
    qvView_ = View::make<QVTableView>(Rect(0, 0, screenWidth(), screenHeight() - 20 - 44));
    qvView_->setBackgroundColor(Color::clearColor());
    qvView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    qvView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    qvView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    qvView_->setQvDelegate(std::static_pointer_cast<QVTableViewDelegate>(self));
    qvView_->setScrollsToTop(false);
    view()->addSubview(qvView_);
    drawEmptyView();
    loadListDelay();
    std::weak_ptr<FriendViewController> weak = self;
    // Assigning directly would register the new observer before the old token is released; the
    // reset keeps the two from existing side by side if this runs again.
    resultObserver_.reset();
    resultObserver_ = NotificationCenter::defaultCenter().addObserver(NotificationFriendVCFollowAndUnfollowApiResult,
                                                                      [weak](const Notification& n) {
                                                                          if (auto list = weak.lock())
                                                                              list->followResult(n);
                                                                      });
}

// Builds the empty view hidden, since nothing is known about the list before the first reply;
// showOrHideEmptyView reveals it later. The texts follow the list type, and the top edge starts at
// 60 and grows to 80, 100 or 120 for screen types 2 to 4.
void FriendViewController::drawEmptyView() {
    if (listType_ == 0)
        viewEmpty_ = EmptyView::viewWithImageName("empty_attentionlist", "快去“发现”看看", "那里有好多有趣的视频");
    else viewEmpty_ = EmptyView::viewWithImageName("empty_funlist", "暂无粉丝", "快去发视频，让小伙伴们来关注你吧");
    double top = 60;
    switch (CinUIDevice::mainScreenType()) {
        case 2: top = 80; break;
        case 3: top = 100; break;
        case 4: top = 120; break;
        default: break;
    }
    Rect f = viewEmpty_->frame();
    f.origin.y = top;
    viewEmpty_->setFrame(f);
    viewEmpty_->setHidden(true);
    qvView_->addSubview(viewEmpty_);
}

// Has to run after paging_ and listArr_ have taken in the reply, as it reads both. An empty list
// after a good reply shows the view; after a failed one the view stays hidden. The footer depends
// on the rows alone and is hidden in both cases.
void FriendViewController::showOrHideEmptyView() {
    const bool empty = listArr_.empty();
    // A list that could not be fetched shows the failure, not "none yet".
    viewEmpty_->setHidden(!empty || paging_.isLoadFailed());
    if (auto footer = qvView_->tableFooterView()) footer->setHidden(empty);
}

void FriendViewController::gestureRiht(GestureRecognizer&) {
    if (auto nav = navigationController()) nav->popViewController(true);
}

// --- Loading ---

void FriendViewController::loadListDelay() {
    // Starts the first load by imitating a pull: the table is moved to offset -65, then the end of
    // a drag is reported to the refresh handling, whose callback refreshTableView leads to
    // loadData. The completion runs after the animation, when the list may be gone, hence the weak
    // pointer.
    std::weak_ptr<FriendViewController> weak = std::static_pointer_cast<FriendViewController>(shared_from_this());
    View::animate(
        0.3,
        [this] {
            qvView_->setContentOffset(Point{0, -65});
        },
        [weak](bool) {
            if (auto list = weak.lock()) list->scrollViewDidEndDragging(*list->qvView_, false);
        });
}

void FriendViewController::loadData() {
    // Handed to paging_ so that a further page still under way can be dropped when the list starts
    // over; its entries would otherwise be appended to a list they don't belong to. The reset
    // makes loadMoreData build a new request object next time.
    auto dropMore = [this] {
        if (api_moreList_) api_moreList_->cancel();
        api_moreList_.reset();
    };
    // A false result means no load may start now, and no request is sent.
    if (!paging_.beginFirstPage(*qvView_, dropMore)) return;
    if (!api_list_) {
        api_list_ = API::initWithDelegate(std::static_pointer_cast<FriendViewController>(shared_from_this()),
                                          &FriendViewController::dataListReceived);
    }
    api_list_->api_GetConcernAndFollowListPageNum(0, kPageSize, listType_, userID_);
}

void FriendViewController::loadMoreData() {
    // The page number is read from paging_ only after it has agreed to the load; a refusal leaves
    // list and requests untouched.
    if (!paging_.beginFurtherPage(*qvView_)) return;
    if (!api_moreList_) {
        api_moreList_ = API::initWithDelegate(std::static_pointer_cast<FriendViewController>(shared_from_this()),
                                              &FriendViewController::dataMoreListReceived);
    }
    api_moreList_->api_GetConcernAndFollowListPageNum(paging_.pageNum(), kPageSize, listType_, userID_);
}

namespace {
// A reply without an array gives an empty vector, and items the model refuses are skipped. The
// result can thus be shorter than the page: 20 items with one refused give 19 entries.
std::vector<std::shared_ptr<FriendModel>> entriesOf(const ServerConnection& request) {
    std::vector<std::shared_ptr<FriendModel>> out;
    const Json& data = request.arr();
    if (!data.is_array()) return out;
    for (const Json& item : data) {
        if (auto entry = FriendModel::initWithFriendModelDict(item)) out.push_back(std::move(entry));
    }
    return out;
}
}  // namespace

void FriendViewController::dataListReceived(ServerConnection& request, const Json*) {
    // The first page replaces the list instead of extending it, and only if paging_ accepts the
    // reply. After an error the table is not reloaded, but the empty view is still updated,
    // because it depends on the failure.
    if (paging_.firstPageReceived(*qvView_, request.hasError(), request.deliveredPage())) listArr_ = entriesOf(request);
    if (!request.hasError()) qvView_->reloadData();
    showOrHideEmptyView();
}

// Three outcomes: an accepted page is appended, so 20 rows and 20 new entries make 40; an error
// leaves the table as it is; a reply that is neither adds nothing but still redraws.
void FriendViewController::dataMoreListReceived(ServerConnection& request, const Json*) {
    if (paging_.furtherPageReceived(*qvView_, request.hasError(), request.deliveredPage())) {
        auto more = entriesOf(request);
        listArr_.insert(listArr_.end(), more.begin(), more.end());
    } else if (request.hasError()) {
        return;
    }
    qvView_->reloadData();
}

// --- Rows ---

int FriendViewController::numberOfRowsInSection(TableView&, int) { return static_cast<int>(listArr_.size()); }

std::shared_ptr<TableViewCell> FriendViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<FriendCell>(table.dequeueReusableCellWithIdentifier("CellIdentifier"));
    // The action is attached only when a cell is created. Attached on each reuse, the actions
    // would pile up and one tap would call followAction several times. The weak pointer keeps the
    // cell, which the list's table holds, from keeping the list alive in turn.
    if (!cell) {
        cell = FriendCell::create("CellIdentifier");
        std::weak_ptr<FriendViewController> weak = std::static_pointer_cast<FriendViewController>(shared_from_this());
        cell->followBtn()->addAction(ControlEventTouchUpInside, [weak](Control& sender) {
            if (auto list = weak.lock()) list->followAction(sender);
        });
    }
    // A row outside the list still returns a cell, just not a freshly filled one.
    if (ip.row >= 0 && static_cast<size_t>(ip.row) < listArr_.size()) {
        cell->customCellWithModel(listArr_[static_cast<size_t>(ip.row)]);
        cell->followBtn()->setTag(ip.row);
    }
    return cell;
}

void FriendViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
    // Deselecting comes before the checks, so the highlight also goes when the tap opens nothing.
    table.deselectRowAtIndexPath(ip, true);
    if (ip.row < 0 || static_cast<size_t>(ip.row) >= listArr_.size()) return;
    const std::string id = listArr_[static_cast<size_t>(ip.row)]->userID;
    // The signed-in user's own row opens nothing.
    if (id.empty() || id == AppSetting::getUserID().value_or("")) return;
    auto nav = navigationController();
    if (!nav) return;
    auto page = std::make_shared<MineViewController>();
    page->setUserID(id);
    nav->pushViewController(page, true);
}

// Climbs from the button to the nearest enclosing cell and asks the table for that cell's current
// row. Null if there is no such cell, the table has no row for it, or the row is past the list.
std::shared_ptr<FriendModel> FriendViewController::entryForButton(const Control& sender) const {
    // The row is read from the button's cell at the time of the tap: a tag
    // from an earlier, longer list may point past the current one.
    for (auto view = sender.superview(); view; view = view->superview()) {
        auto* cell = dynamic_cast<TableViewCell*>(view.get());
        if (!cell) continue;
        auto ip = qvView_->indexPathForCell(*cell);
        if (!ip || ip->row < 0 || static_cast<size_t>(ip->row) >= listArr_.size()) return nullptr;
        return listArr_[static_cast<size_t>(ip->row)];
    }
    return nullptr;
}

void FriendViewController::followAction(Control& sender) {
    auto entry = entryForButton(sender);
    if (!entry || entry->isOperating == 1) return;
    // Set before the reload below, so the row is redrawn as busy with its button disabled; the
    // check above also turns away a second tap that comes in before that.
    entry->isOperating = 1;
    auto request = std::make_shared<APIFriend>();
    request->setFriendModel(entry);
    // Read now and captured by value, because the button may be refilled, even for another row,
    // before the queued block runs.
    const bool unfollow = sender.isSelected();
    // The operation hands the request to the main loop, where replies and
    // views live; a list that is gone by then has dropped its entries.
    operationQueue_->addOperation([request, unfollow] {
        dispatchMainAsync([request, unfollow] {
            if (unfollow) request->unfollowUser();
            else request->followUser();
        });
    });
    qvView_->reloadData();
}

void FriendViewController::followResult(const Notification& n) {
    // The pointer form of any_cast gives null for a payload of another type instead of throwing.
    // Only the two success values reach the delegate, while the reload happens for any outcome, so
    // that the rows show the current state of their entries.
    const auto* outcome = std::any_cast<int64_t>(&n.object);
    if (outcome && (*outcome == APIFriend::Followed || *outcome == APIFriend::Unfollowed)) {
        if (auto d = delegate_.lock()) d->friendVCChangeFollowNumWithType(*outcome == APIFriend::Unfollowed);
    }
    qvView_->reloadData();
}

// --- Scroll forwarding ---

void FriendViewController::scrollViewWillBeginDecelerating(ScrollView& s) {
    // The controller is the table's delegate and so receives its scroll events; this and the
    // methods below pass them on to the table's refresh handling, which pulling and loading more
    // rely on.
    qvView_->qvRefreshScrollViewBeginScroll(s);
}
void FriendViewController::scrollViewDidScroll(ScrollView& s) {
    // Guards against a scroll event while qvView_ is still null, as it is until viewDidLoad has
    // assigned it.
    if (qvView_) qvView_->qvRefreshScrollViewDidScroll(s);
}
void FriendViewController::scrollViewDidEndDragging(ScrollView& s, bool) {
    // Also called by loadListDelay, not just at the end of a real drag.
    qvView_->qvRefreshScrollViewDidEndDragging(s);
}
void FriendViewController::scrollViewDidEndDecelerating(ScrollView& s) {
    qvView_->qvRefreshScrollViewDidEndDecelerating(s);
}

}  // namespace qv
