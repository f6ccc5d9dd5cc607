/*
 * Runs a screen with two clip lists, one shown at a time, chosen from a title bar set in the
 * navigation item. The first list is made in viewDidLoad() and carries the banner as its table
 * header; the second is made when its title is first chosen, so newestVideoView_ may be null until
 * then. Calls from the lists and the banner come back here and turn into pushed screens or
 * reloads. Appearing plays the visible list and starts the banner timer, and disappearing stops
 * them.
 */
#include "app/feeds/RecommendViewController.h"

#include "app/accounts/LoginEngine.h"
#include "app/core/AppSetting.h"
#include "app/core/ScreenOpeners.h"
#include "app/core/UIViewControllerPushVC.h"
#include "app/data/ActivityModel.h"
#include "app/data/AddLabelModel.h"
#include "app/data/ProjectListModel.h"
#include "app/data/VideoModel.h"
#include "app/toolkit/NavigationBarLook.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarController.h"

#include <algorithm>

namespace qv {

RecommendViewController::RecommendViewController() { navigationItem().setTitle(kTitle); }

// Needs the screen to be owned by a shared_ptr, so it cannot run in the constructor. On a 320 by
// 568 screen the list is 524 points high. A new list comes out visible and above the earlier one,
// so the caller has to hide the other.
std::shared_ptr<VideoView> RecommendViewController::makeList(int category) {
    const Rect screen = Screen::mainScreen().bounds();
    auto list = VideoView::create(Rect{0, 0, screen.width(), screen.height() - 44}, 64);
    auto self = std::static_pointer_cast<RecommendViewController>(shared_from_this());
    list->setDelegate(std::static_pointer_cast<VideoViewDelegate>(self));
    list->setViewController(std::static_pointer_cast<ViewController>(self));
    list->setVlCategory(category);
    list->setHidden(false);
    view()->addSubview(list);
    return list;
}

// Gives each table a bottom inset equal to the part the tab bar covers, so the last row can scroll
// clear of it. Both rectangles are converted to the same space first: a table ending at 568 under
// a bar starting at 519 gets 49. A table that ends above the bar would give a negative number,
// which becomes 0.
void RecommendViewController::keepListsAboveTabBar() {
    auto tabs = tabBarController();
    auto bar = tabs ? tabs->tabBar() : nullptr;
    for (auto* list : {&videoView_, &newestVideoView_}) {
        if (!*list) continue;
        auto table = (*list)->tableView();
        double covered = 0;
        if (bar && !bar->isHidden()) {
            const double barTop = bar->convertRectTo(bar->bounds(), nullptr).minY();
            covered = std::max(0.0, table->convertRectTo(table->bounds(), nullptr).maxY() - barTop);
        }
        EdgeInsets inset = table->contentInset();
        // An inset already right is left alone. With no bar, or a hidden one, covered is 0, which
        // takes back an earlier inset.
        if (inset.bottom == covered) continue;
        inset.bottom = covered;
        table->setContentInset(inset);
        EdgeInsets indicators = table->scrollIndicatorInsets();
        indicators.bottom = covered;
        table->setScrollIndicatorInsets(indicators);
    }
}

void RecommendViewController::viewDidLoad() {
    const double W = Screen::mainScreen().bounds().width();
    auto self = std::static_pointer_cast<RecommendViewController>(shared_from_this());
    view()->setBackgroundColor(Color::rgb255(228, 230, 233));
    topBarView_ =
        ActivityTopBarView::create(Rect{0, 0, W - 100, 44}, std::static_pointer_cast<ActivityTopBarViewDelegate>(self),
                                   std::static_pointer_cast<ActivityTopBarViewDataSource>(self));
    navigationItem().setTitleView(topBarView_);
    searchButton_ = View::make<Button>(Rect{0, 0, 20, 20});
    searchButton_->setImage(Image::named("find_search_icon"), ControlStateNormal);
    searchButton_->setAccessibilityLabel("搜索");
    // The screen owns the button, so a strong capture in its action would keep both alive for
    // good.
    std::weak_ptr<RecommendViewController> weak = self;
    searchButton_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto me = weak.lock()) me->searchAction();
    });
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(searchButton_));

    videoView_ = makeList(VideoView::kRecommend);
    // The first load waits for viewDidAppear(), which clears the flag, so coming back to the
    // screen does not load again.
    needFreshData_ = true;
    // Starts with no size; reLoadAllTableViewData() gives it its height once it has data.
    activityImageView_ = ActivityImageView::create(Rect{});
    activityImageView_->setDelegate(std::static_pointer_cast<ActivityImageViewDelegate>(self));
    videoView_->tableView()->setTableHeaderView(activityImageView_);
}

void RecommendViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    keepListsAboveTabBar();
    for (auto* list : {&videoView_, &newestVideoView_}) {
        if (*list) (*list)->setIsVCHidden(false);
    }
    if (activityImageView_) activityImageView_->startActivityTimer();
    if (auto nav = navigationController()) {
        // This look is set on each appearance because viewWillDisappear() undoes it; the bar
        // belongs to the navigation controller and is shared with the screens pushed on it.
        showNavigationBar(*nav->navigationBar());
        nav->navigationBar()->setTranslucent(true);
    }
}

void RecommendViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Repeated after viewWillAppear(), so that a bar or table that moved during the transition is
    // measured again.
    keepListsAboveTabBar();
    auto list = visibleList();
    if (!list) return;
    list->playVideo();
    if (needFreshData_) {
        list->loadDataWhenSwitchVC();
        needFreshData_ = false;
    }
}

void RecommendViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    for (auto* list : {&videoView_, &newestVideoView_}) {
        if (*list) (*list)->setIsVCHidden(true);
    }
    if (activityImageView_) activityImageView_->pauseActivityTimer();
    for (auto* list : {&videoView_, &newestVideoView_}) {
        if (*list) (*list)->stopVideo();
    }
    if (auto nav = navigationController()) {
        // Gives the shared bar back in the look and opacity the next screen works with, so changes
        // here and in viewWillAppear() must stay paired.
        customNavigationBar(*nav->navigationBar());
        nav->navigationBar()->setTranslucent(false);
    }
}

// The first list wins while it is not hidden. The fallback may be null if the second list was
// never made, so callers test the result.
std::shared_ptr<VideoView> RecommendViewController::visibleList() const {
    if (videoView_ && !videoView_->isHidden()) return videoView_;
    return newestVideoView_;
}

void RecommendViewController::doubleClick() {
    ++reloadCount_;
    if (auto list = visibleList()) list->loadDataWhenSwitchVC();
}

// Refreshes only the list on show; the hidden one keeps its content.
void RecommendViewController::videoDetaiVCDataChanged() {
    if (auto list = visibleList()) list->loadData();
}

// Values other than 0 and 1 change nothing. It only switches which list is visible; starting and
// stopping clips is left to topBarViewDidSelectIndex().
void RecommendViewController::setFindType(int type) {
    if (type != 0 && type != 1) return;
    findType_ = type;
    if (videoView_) videoView_->setHidden(type == 1);
    if (newestVideoView_) newestVideoView_->setHidden(type == 0);
}

void RecommendViewController::searchAction() { push(openScreen(ScreenOpeners::shared().findList, "find list")); }

void RecommendViewController::push(const std::shared_ptr<ViewController>& screen) {
    auto nav = navigationController();
    // A null screen is accepted and ignored, so callers can pass on the result of openScreen()
    // without a test of their own.
    if (!nav || !screen) return;
    screen->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(screen, true);
}

// --- title bar ---

void RecommendViewController::topBarView(ActivityTopBarView&, std::vector<std::string>& titles) {
    titles.push_back(kHotTitle);
    titles.push_back(kNewestTitle);
}

void RecommendViewController::topBarViewDidSelectIndex(ActivityTopBarView& bar, int index) {
    // The bar calls this before it moves its selection, so selectIndex() still gives the old title
    // here. Equal values mean a tap on the title already chosen, which must not restart the list.
    if (index == bar.selectIndex()) return;
    if (index != 0) {
        // Only the first choice of this title builds and loads the list; later ones show it again
        // with what it holds. It missed the inset pass made when the screen appeared, so that pass
        // is repeated.
        if (!newestVideoView_) {
            newestVideoView_ = makeList(VideoView::kNewest);
            keepListsAboveTabBar();
            if (videoView_) videoView_->setHidden(true);
            newestVideoView_->loadDataWhenSwitchVC();
        }
        if (activityImageView_) activityImageView_->pauseActivityTimer();
        // The list being left stops before the other plays, since the clips of both run on the one
        // shared player.
        if (videoView_) videoView_->stopVideo();
        newestVideoView_->playVideo();
        setFindType(1);
    } else {
        // The way back loads nothing: the first list has existed since viewDidLoad() and keeps its
        // rows.
        if (newestVideoView_) newestVideoView_->stopVideo();
        if (videoView_) videoView_->playVideo();
        if (activityImageView_) activityImageView_->startActivityTimer();
        setFindType(0);
    }
}

// --- banner ---

void RecommendViewController::activityViewToActivityController(const std::shared_ptr<ActivityModel>& activity) {
    if (!activity) return;
    push(openScreen(ScreenOpeners::shared().activityPage, "activity page", activity));
}

void RecommendViewController::activityViewDataReceived(ActivityImageView&) { reLoadAllTableViewData(); }

// Called when either the banner's data or a list's result arrives, in whatever order. If the
// banner comes first, the first list has no data yet and the call returns; the list's own result
// then runs it again and lays out both.
void RecommendViewController::reLoadAllTableViewData() {
    if (!videoView_ || !videoView_->isHasData()) return;
    videoView_->reloadVideoViewData();
    if (!activityImageView_) return;
    if (activityImageView_->isHasData()) {
        activityImageView_->setFrame({0, 0, Screen::mainScreen().bounds().width(), ActivityImageView::kBannerHeight});
        // The header is assigned again after its frame changes, so that the table takes up the new
        // height.
        videoView_->tableView()->setTableHeaderView(activityImageView_);
        activityImageView_->setActivityImageView();
    } else {
        // A banner without data leaves no empty strip above the rows.
        activityImageView_->setFrame(Rect{});
        videoView_->tableView()->setTableHeaderView(nullptr);
    }
}

// --- lists ---

void RecommendViewController::videoViewToActivitityVC(VideoView&, const std::shared_ptr<AddLabelModel>& label) {
    if (!label) return;
    // The label is wrapped in an activity model, so labels and banner entries open the same page.
    push(openScreen(ScreenOpeners::shared().activityPage, "activity page", ActivityModel::initWithLabelModel(*label)));
}

void RecommendViewController::videoViewToProjectDetailVC(const std::shared_ptr<ProjectListModel>& project) {
    goToProjectDetailVC(*this, *this, project);
}

void RecommendViewController::videoViewToMineVC(const std::string& userID) {
    // The user's own clips open no user page from here, and an empty id has no page to open.
    if (userID.empty() || userID == AppSetting::getUserID()) return;
    pushUserPage(*this, userID);
}

void RecommendViewController::videoViewToLoginVC() {
    // The login may finish after this screen is gone, so the callback holds it weakly. The cast of
    // an empty pointer stays empty, so one test is enough.
    std::weak_ptr<ViewController> weak = weak_from_this();
    LoginEngine::shareInstance().showLoginAlertFrom(shared_from_this(), [weak] {
        auto self = std::static_pointer_cast<RecommendViewController>(weak.lock());
        if (!self) return;
        // The list is looked up when the login completes, not when the alert opens, so the one on
        // show then is refreshed.
        if (auto list = self->visibleList()) list->refreshDataAfterLogin();
    });
}

void RecommendViewController::videoViewToReportVC(const std::string& videoID, const std::string& projectID) {
    goToFeedbackVC(*this, *this, videoID, projectID);
}

void RecommendViewController::videoViewRefreshData(VideoView&) {
    // The banner belongs to the first list and is reloaded under its title only. The selection
    // read here still has its old value while topBarViewDidSelectIndex() runs.
    if (activityImageView_ && topBarView_ && topBarView_->selectIndex() == 0) activityImageView_->loadData();
}

void RecommendViewController::videoViewToVideoDetailVCWithModel(const std::shared_ptr<ProjectListModel>& project) {
    if (!project) return;
    const int index = project->currentIndex;
    // With three videos the indices 0 to 2 pass; an empty project lets none through. Anything else
    // opens no page.
    if (index < 0 || static_cast<size_t>(index) >= project->videosArr.size()) return;
    auto page = std::make_shared<VideoDetailViewController>(project->videosArr[static_cast<size_t>(index)]->videoID);
    // Cast down to this class first and then up to the delegate type, because the two base classes
    // are unrelated and a static cast cannot go straight across.
    page->setDelegate(std::static_pointer_cast<VideoDetailViewControllerDelegate>(
        std::static_pointer_cast<RecommendViewController>(shared_from_this())));
    push(page);
}

void RecommendViewController::videoViewRefreshDataResult(VideoView&, ServerConnection&) { reLoadAllTableViewData(); }

}  // namespace qv
