// The Find tab against the service stand-in: the paged clip list (page 0 of
// 6 on each reload, then 1, 2; a short page ends it; a failed page is asked
// again; nothing further while a first page loads), the first appearance
// with its one animated reload and the banner as the hot list's header,
// and the switch between the hot and newest feeds.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/data/ActivityModel.h"
#include "app/toolkit/QVTableView.h"
#include "platform/base/Bundle.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "app/data/AddLabelModel.h"
#include "app/data/ProjectListModel.h"
#include "app/data/ServiceTestFixture.h"
#include "app/feeds/ActivityImageView.h"
#include "app/feeds/ActivityTopBarView.h"
#include "app/feeds/RecommendViewController.h"
#include "app/feeds/VideoCell.h"
#include "app/feeds/VideoView.h"
#include "app/projects/ActivityViewController.h"
#include "app/projects/FindListViewController.h"
#include "app/root/InstallScreenOpeners.h"
#include "app/toolkit/NavigationBarLook.h"
#include "platform/ui/Button.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "support/KeptRows.h"

namespace qv {
namespace {

constexpr const char* kHotPath = "api/v2/common/plist";
constexpr const char* kNewestPath = "api/new/plist";
constexpr const char* kUnderwayPath = "api/activity/getunderway";

Json projects(int count, int first = 1) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back({{"projectid", first + i},
                        {"projectname", "日记" + std::to_string(first + i)},
                        {"userid", 7},
                        {"username", "Ann"},
                        {"category", 0},
                        {"videos", Json::array()}});
    }
    return list;
}

// Diaries of one clip each (a row as tall as a clip's).
Json projectsWithAClip(int count, int first) {
    Json list = projects(count, first);
    for (auto& p : list) {
        p["videos"].push_back({{"videoid", p["projectid"]},
                               {"userid", 7},
                               {"projectid", p["projectid"]},
                               {"url_video", "http://127.0.0.1:1/none.mp4"},
                               {"currentday", 1}});
    }
    return list;
}

Json activities(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back({{"id", 101 + i},
                        {"name", "活动" + std::to_string(i + 1)},
                        {"picture", ""},
                        {"description", "说明"},
                        {"isfinish", 0}});
    }
    return list;
}

class FindTabTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        AppSetting::saveCurrentNetStatus(NetStatus_WiFi);
        // The tab opens the activity, search and user pages the root installs.
        installScreenOpeners();
    }
    void TearDown() override {
        host.reset();
        window->setRootViewController(nullptr);
        ServiceTest::TearDown();
    }
    std::vector<std::string> pagesAsked(const std::string& path) const {
        std::vector<std::string> pages;
        for (const auto& r : service.requests(path)) pages.push_back(r["params"].value("pagenum", ""));
        return pages;
    }
    bool settle(const std::function<bool()>& done) {
        return RunLoop::main().runUntil(
            [&] {
                HeadlessHost::runFor(0.05);
                return done();
            },
            20);
    }
    // Opens the Find tab's screen as the root of a navigation stack.
    std::shared_ptr<RecommendViewController> openFind() {
        auto find = std::make_shared<RecommendViewController>();
        navigation = std::make_shared<NavigationController>(find);
        customNavigationBar(*navigation->navigationBar());
        window->setRootViewController(navigation);
        host = std::make_unique<HeadlessHost>(window);
        HeadlessHost::runFor(0.5);
        window->layoutIfNeeded();
        return find;
    }
    // A list of one category in the window, its first page of six rows
    // loaded from `path`; null when the page never came.
    std::shared_ptr<VideoView> openListWithFirstPage(VideoView::Category category, const std::string& path) {
        auto list = VideoView::create(Rect{0, 0, 320, 524}, 64);
        list->setVlCategory(category);
        window->addSubview(list);
        service.script({{"path", path}, {"resultcode", 200}, {"data", projects(6)}});
        list->loadData();
        if (!settle([&] { return !list->tableView()->loadingRefresh(); })) return nullptr;
        return list;
    }

    std::shared_ptr<NavigationController> navigation;
    std::unique_ptr<HeadlessHost> host;
};

// What the load-more footer shows: its line (empty when hidden) and whether
// its spinner turns.
struct FooterSeen {
    std::string line;
    bool spinning = false;
};
FooterSeen footerOf(QVTableView& table) {
    FooterSeen seen;
    auto footer = table.tableFooterView();
    if (!footer) return seen;
    auto label = std::dynamic_pointer_cast<Label>(footer->viewWithTag(QVTableView::kFooterLabelTag));
    auto spinner =
        std::dynamic_pointer_cast<ActivityIndicatorView>(footer->viewWithTag(QVTableView::kFooterSpinnerTag));
    if (label && !label->isHidden()) seen.line = label->text();
    seen.spinning = spinner && spinner->isAnimating();
    return seen;
}

// Guards against "正在加载…" with a turning spinner left at the end of the
// hot, newest and activity lists with nothing asked: the footer is hidden
// once a page is in, says "正在加载…" only while the next page is asked (the
// reply is held back to look at it), gives the failure text after a failed
// page and the end text once the last page is in, and a bottom reach after
// the end asks nothing and changes nothing.
TEST_F(FindTabTest, LoadMoreFooterFollowsItsStates) {
    host = std::make_unique<HeadlessHost>(window);
    const std::string loading = Bundle::main().localizedString("LoadingMore");
    const std::string failed = Bundle::main().localizedString("NetErrorTryLater");
    const std::string ended = Bundle::main().localizedString("NoMoreContent");
    struct Case {
        VideoView::Category category;
        const char* path;
    };
    for (const Case& c : {Case{VideoView::kRecommend, kHotPath}, Case{VideoView::kNewest, kNewestPath},
                          Case{VideoView::kActivity, "api/activity/list/getvideos"}}) {
        SCOPED_TRACE(c.path);
        service.clearLog();
        auto list = VideoView::create(Rect{0, 0, 320, 524}, 64);
        list->setVlCategory(c.category);
        if (c.category == VideoView::kActivity) {
            auto activity = std::make_shared<ActivityModel>();
            activity->activityId = 101;
            list->setActivityModel(activity);
        }
        window->addSubview(list);
        auto& table = *list->tableView();
        EXPECT_EQ(footerOf(table).line, "") << "hidden at start";
        service.script({{"path", c.path}, {"resultcode", 200}, {"data", projects(6)}});
        list->loadData();
        ASSERT_TRUE(settle([&] { return !table.loadingRefresh(); }));
        ASSERT_EQ(list->listArr().size(), 6u);
        EXPECT_EQ(footerOf(table).line, "") << "a full first page is in";
        EXPECT_FALSE(footerOf(table).spinning);

        // A drag past the end asks page 1, held back by the stand-in.
        auto reachEnd = [&] {
            host->dragBy({160, 400}, {0, -200});
            HeadlessHost::runFor(0.05);
        };
        service.script({{"path", c.path}, {"resultcode", 200}, {"data", projects(6, 7)}, {"hold", true}});
        reachEnd();
        const bool asking = table.isLoadingMore();
        const auto whileAsked = footerOf(table);
        // The drag glides to its end before the page lands, as it would under
        // a page that takes its time; then the page is let go.
        host->runUntilAtRest(5);
        service.release(c.path);
        ASSERT_TRUE(asking) << "the page is held: still on its way";
        EXPECT_EQ(whileAsked.line, loading);
        EXPECT_TRUE(whileAsked.spinning);
        ASSERT_TRUE(settle([&] { return !table.isLoadingMore(); }));
        EXPECT_EQ(list->listArr().size(), 12u);
        EXPECT_EQ(footerOf(table).line, "") << "a full further page is in";
        EXPECT_FALSE(footerOf(table).spinning);

        service.script({{"path", c.path}, {"status", 500}, {"body", "broken"}});
        host->runUntilAtRest(5);
        reachEnd();
        ASSERT_TRUE(settle([&] { return !table.isLoadingMore(); }));
        EXPECT_EQ(footerOf(table).line, failed);
        EXPECT_FALSE(footerOf(table).spinning);

        service.script({{"path", c.path}, {"resultcode", 200}, {"data", projects(2, 13)}});
        host->runUntilAtRest(5);
        reachEnd();
        ASSERT_TRUE(settle([&] { return !table.isLoadingMore(); }));
        ASSERT_EQ(list->listArr().size(), 14u);
        EXPECT_TRUE(list->isLoadAllData());
        EXPECT_EQ(footerOf(table).line, ended) << "the last page is in";
        EXPECT_FALSE(footerOf(table).spinning);

        const size_t asked = service.requests(c.path).size();
        host->runUntilAtRest(5);
        reachEnd();
        host->runUntilAtRest(5);
        EXPECT_EQ(service.requests(c.path).size(), asked) << "nothing is asked after the end";
        EXPECT_EQ(footerOf(table).line, ended);
        EXPECT_FALSE(footerOf(table).spinning);
        list->cancelVideoDownload();
        list->removeFromSuperview();
    }
}

// Guards against a list that pages from the wrong number, keeps paging past
// a short page, skips a failed page, or lets a further page of the old list
// land on a reload.
TEST_F(FindTabTest, PagesOfSixFromTheLog) {
    auto list = openListWithFirstPage(VideoView::kRecommend, kHotPath);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->listArr().size(), 6u);
    EXPECT_FALSE(list->isLoadAllData());

    service.script({{"path", kHotPath}, {"resultcode", 200}, {"data", projects(6, 7)}});
    list->loadMoreData();
    ASSERT_TRUE(settle([&] { return !list->tableView()->isLoadingMore(); }));
    // A failed page is asked again at the next bottom reach.
    service.script({{"path", kHotPath}, {"status", 500}, {"body", "broken"}});
    list->loadMoreData();
    ASSERT_TRUE(settle([&] { return !list->tableView()->isLoadingMore(); }));
    EXPECT_EQ(list->pageNum(), 1);
    EXPECT_EQ(list->listArr().size(), 12u);
    service.script({{"path", kHotPath}, {"resultcode", 200}, {"data", projects(3, 13)}});
    list->loadMoreData();
    ASSERT_TRUE(settle([&] { return !list->tableView()->isLoadingMore(); }));
    EXPECT_EQ(list->listArr().size(), 15u);
    EXPECT_TRUE(list->isLoadAllData());
    // The short page ended the list: a bottom reach asks nothing.
    list->loadMoreData();
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(pagesAsked(kHotPath), (std::vector<std::string>{"0", "1", "2", "2"}));
    for (const auto& r : service.requests(kHotPath)) {
        EXPECT_EQ(r["params"].value("pagesize", ""), "6");
        EXPECT_EQ(r["params"].value("category", ""), "r");
    }

    // Every reload starts from page 0; a bottom reach meanwhile asks nothing.
    service.clearLog();
    service.script({{"path", kHotPath}, {"resultcode", 200}, {"data", projects(6, 30)}, {"delay", 0.5}});
    list->loadData();
    list->loadMoreData();
    ASSERT_TRUE(settle([&] { return !list->tableView()->loadingRefresh(); }));
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(pagesAsked(kHotPath), std::vector<std::string>{"0"});
    EXPECT_EQ(list->listArr().size(), 6u);
    EXPECT_EQ(list->listArr().front()->projectID, "30");
    EXPECT_FALSE(list->isLoadAllData());
}

// Guards against a further page that builds the rows on screen again: the
// page arrives while the list is being dragged, and every row in view was
// filled anew (labels, layout, its clip's place) for rows that had not
// changed. The rows in view keep what they show; the page's rows follow.
TEST_F(FindTabTest, AFurtherPageLeavesTheRowsOnScreenAsTheyAre) {
    auto list = VideoView::create(Rect{0, 0, 320, 524}, 64);
    list->setVlCategory(VideoView::kRecommend);
    window->addSubview(list);
    service.script({{"path", kHotPath}, {"resultcode", 200}, {"data", projectsWithAClip(6, 1)}});
    list->loadData();
    auto table = list->tableView();
    ASSERT_TRUE(settle([&] { return !table->loadingRefresh() && list->listArr().size() == 6; }));
    const auto shown = test::markShownVideoRows(*table);
    ASSERT_FALSE(shown.empty());
    service.script({{"path", kHotPath}, {"resultcode", 200}, {"data", projectsWithAClip(6, 7)}});
    list->loadMoreData();
    ASSERT_TRUE(settle([&] { return !table->isLoadingMore(); }));
    ASSERT_EQ(table->numberOfRowsInSection(0), 12);
    // The new rows are placed after the old ones, in order.
    test::expectMarkedRowsKept(*table, shown, 6);
    EXPECT_GE(table->contentSize().height, table->rectForRowAtIndexPath(IndexPath::forRow(11, 0)).maxY());
}

// Guards against a reload that fails and still starts the counter again:
// the rows held are pages 0 and 1, so the next bottom reach asks page 2,
// not page 1 a second time (its rows would be shown twice).
TEST_F(FindTabTest, FailedReloadKeepsPagingAfterTheRowsHeld) {
    auto list = openListWithFirstPage(VideoView::kNewest, kNewestPath);
    ASSERT_TRUE(list);
    service.script({{"path", kNewestPath}, {"resultcode", 200}, {"data", projects(6, 7)}});
    list->loadMoreData();
    ASSERT_TRUE(settle([&] { return !list->tableView()->isLoadingMore(); }));
    ASSERT_EQ(list->listArr().size(), 12u);

    service.script({{"path", kNewestPath}, {"status", 500}, {"body", "broken"}});
    list->loadData();
    ASSERT_TRUE(settle([&] { return !list->tableView()->loadingRefresh(); }));
    EXPECT_EQ(list->listArr().size(), 12u);
    service.script({{"path", kNewestPath}, {"resultcode", 200}, {"data", projects(6, 13)}});
    list->loadMoreData();
    ASSERT_TRUE(settle([&] { return !list->tableView()->isLoadingMore(); }));
    EXPECT_EQ(pagesAsked(kNewestPath), (std::vector<std::string>{"0", "1", "0", "2"}));
    std::vector<std::string> ids;
    for (const auto& row : list->listArr()) ids.push_back(row->projectID);
    EXPECT_EQ(ids.size(), 18u);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << "no row twice";
}

// Guards against the cancelled reply of a further page that a reload
// dropped being taken for a failed page: the counter would go back below
// the reload's page 0, and the next bottom reach would ask page 0 again.
TEST_F(FindTabTest, ReloadOverAFurtherPageKeepsTheCount) {
    auto list = openListWithFirstPage(VideoView::kNewest, kNewestPath);
    ASSERT_TRUE(list);
    // The further page is held until the reload has dropped it.
    service.script({{"path", kNewestPath}, {"resultcode", 200}, {"data", projects(6, 50)}, {"hold", true}});
    list->loadMoreData();
    ASSERT_TRUE(service.waitForRequests(kNewestPath, 2, 20));
    service.script({{"path", kNewestPath}, {"resultcode", 200}, {"data", projects(6, 20)}});
    list->loadData();
    ASSERT_TRUE(settle([&] { return !list->tableView()->loadingRefresh(); }));
    service.release(kNewestPath);
    HeadlessHost::runFor(0.3);
    service.script({{"path", kNewestPath}, {"resultcode", 200}, {"data", projects(6, 26)}});
    list->loadMoreData();
    ASSERT_TRUE(settle([&] { return !list->tableView()->isLoadingMore(); }));
    EXPECT_EQ(pagesAsked(kNewestPath), (std::vector<std::string>{"0", "1", "0", "1"}));
    ASSERT_EQ(list->listArr().size(), 12u);
    EXPECT_EQ(list->listArr().front()->projectID, "20");
    EXPECT_EQ(list->listArr().back()->projectID, "31");
}

// Guards against a first appearance that loads twice or not at all, a
// banner that is not placed over the first row, a return that reloads,
// and a switch to the newest feed that asks more than once.
TEST_F(FindTabTest, FirstAppearanceLoadsOnceAndSwitchingLoadsNewestOnce) {
    service.script({{"path", kUnderwayPath}, {"resultcode", 200}, {"data", activities(3)}});
    service.script({{"path", kHotPath}, {"resultcode", 200}, {"data", projects(6)}});
    auto find = openFind();
    ASSERT_TRUE(settle([&] { return find->videoView()->isHasData() && find->activityImageView()->isHasData(); }));
    HeadlessHost::runFor(0.5);
    EXPECT_EQ(service.requests(kHotPath).size(), 1u);
    EXPECT_EQ(service.requests(kUnderwayPath).size(), 1u);
    auto banner = find->activityImageView();
    EXPECT_EQ(find->videoView()->tableView()->tableHeaderView(), banner);
    EXPECT_EQ(banner->frame(), (Rect{0, 0, Screen::mainScreen().bounds().width(), 160}));
    EXPECT_EQ(banner->activityList().size(), 5u);
    ASSERT_TRUE(banner->pageControl());
    EXPECT_EQ(banner->pageControl()->numberOfPages(), 3);
    EXPECT_TRUE(banner->hasTimer());
    EXPECT_EQ(find->topBarView()->leftBtn()->titleForState(ControlStateNormal), "热门");
    EXPECT_EQ(find->topBarView()->rightBtn()->titleForState(ControlStateNormal), "最新");

    // The same title again does nothing.
    find->topBarView()->leftBtn()->sendActionsForControlEvents(ControlEventTouchUpInside);
    HeadlessHost::runFor(0.5);
    EXPECT_FALSE(find->newestVideoView());

    service.script({{"path", kNewestPath}, {"resultcode", 200}, {"data", projects(4, 50)}});
    find->topBarView()->rightBtn()->sendActionsForControlEvents(ControlEventTouchUpInside);
    ASSERT_TRUE(find->newestVideoView());
    EXPECT_FALSE(banner->hasTimer()) << "the banner stops on the newest feed";
    ASSERT_TRUE(settle([&] { return find->newestVideoView()->isHasData(); }));
    HeadlessHost::runFor(0.5);
    EXPECT_EQ(find->findType(), 1);
    EXPECT_TRUE(find->videoView()->isHidden());
    EXPECT_EQ(service.requests(kUnderwayPath).size(), 1u) << "the newest feed's reload leaves the banner";

    find->topBarView()->leftBtn()->sendActionsForControlEvents(ControlEventTouchUpInside);
    HeadlessHost::runFor(0.5);
    find->topBarView()->rightBtn()->sendActionsForControlEvents(ControlEventTouchUpInside);
    HeadlessHost::runFor(0.5);
    find->topBarView()->leftBtn()->sendActionsForControlEvents(ControlEventTouchUpInside);
    HeadlessHost::runFor(0.5);
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(find->findType(), 0);
    EXPECT_TRUE(banner->hasTimer());
    EXPECT_EQ(service.requests(kNewestPath).size(), 1u);
    EXPECT_EQ(service.requests(kHotPath).size(), 1u);

    // Re-selecting the tab reloads the shown feed with the animated pull.
    service.script({{"path", kUnderwayPath}, {"resultcode", 200}, {"data", Json::array()}});
    service.script({{"path", kHotPath}, {"resultcode", 200}, {"data", projects(6)}});
    find->doubleClick();
    HeadlessHost::runFor(0.5);
    ASSERT_TRUE(service.waitForRequests(kHotPath, 2, 20));
    ASSERT_TRUE(settle([&] { return !find->videoView()->tableView()->loadingRefresh(); }));
    RunLoop::main().runUntil([&] { return !banner->isHasData(); }, 5);
    HeadlessHost::runFor(0.5);
    // No running activity any more: no header.
    EXPECT_FALSE(find->videoView()->tableView()->tableHeaderView());

    // The search button opens the search page, without the tab bar.
    find->searchAction();
    HeadlessHost::runFor(0.5);
    auto search = std::dynamic_pointer_cast<FindListViewController>(navigation->topViewController());
    ASSERT_TRUE(search);
    EXPECT_TRUE(search->hidesBottomBarWhenPushed());
}

// Guards against the end of the Find lists lying under the tab bar: the
// lists are as tall as the screen less the navigation bar, which reaches
// past the top of the tab bar, so the end text sat partly under it. Each
// list, dragged to its end, rests with its footer right above the bar, also
// after its first reload's pull band has come and gone.
TEST_F(FindTabTest, TheListsEndAboveTheTabBar) {
    const std::string ended = Bundle::main().localizedString("NoMoreContent");
    service.script({{"path", kUnderwayPath}, {"resultcode", 200}, {"data", Json::array()}});
    service.script({{"path", kHotPath}, {"resultcode", 200}, {"data", projectsWithAClip(5, 1)}});
    service.script({{"path", kNewestPath}, {"resultcode", 200}, {"data", projectsWithAClip(5, 20)}});
    auto find = std::make_shared<RecommendViewController>();
    navigation = std::make_shared<NavigationController>(find);
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({navigation});
    window->setRootViewController(tabs);
    host = std::make_unique<HeadlessHost>(window);
    ASSERT_TRUE(settle([&] { return find->videoView()->isLoadAllData(); }));
    const auto bar = tabs->tabBar();
    const double barTop = bar->convertRectTo(bar->bounds(), nullptr).minY();
    ASSERT_LT(barTop, find->videoView()->convertRectTo(find->videoView()->bounds(), nullptr).maxY())
        << "the list reaches under the bar";

    for (const char* feed : {"热门", "最新"}) {
        SCOPED_TRACE(feed);
        if (std::string(feed) == "最新") {
            find->topBarView()->rightBtn()->sendActionsForControlEvents(ControlEventTouchUpInside);
            ASSERT_TRUE(find->newestVideoView());
            ASSERT_TRUE(settle([&] { return find->newestVideoView()->isLoadAllData(); }));
        }
        auto& table = *find->visibleList()->tableView();
        host->runUntilAtRest(5);
        ASSERT_GT(table.contentSize().height, table.bounds().height()) << "rows enough to reach the end";
        // Drags until the list moves no further.
        for (int i = 0; i < 30; ++i) {
            const double before = table.contentOffset().y;
            host->dragBy({160, 400}, {0, -300});
            host->runUntilAtRest(5);
            if (table.contentOffset().y == before) break;
        }
        ASSERT_EQ(footerOf(table).line, ended);
        const auto footer = table.tableFooterView();
        const double footerBottom = footer->convertRectTo(footer->bounds(), nullptr).maxY();
        EXPECT_LE(footerBottom, barTop + 0.01) << "the end lies above the bar";
        EXPECT_GE(footerBottom, barTop - 1) << "and right above it";
        EXPECT_EQ(table.scrollIndicatorInsets().bottom, table.contentInset().bottom);
    }
}

// Guards against a label strip opening the wrong kind of page.
TEST_F(FindTabTest, ALabelStripOpensTheActivityPageForItsKind) {
    auto find = openFind();
    struct Case {
        int type;
        bool label, finished;
    };
    for (const auto& c : std::vector<Case>{{1, true, true}, {2, false, false}, {0, false, false}}) {
        auto label = std::make_shared<AddLabelModel>();
        label->labelId = 9;
        label->labelName = "萌宠";
        label->type = c.type;
        find->videoViewToActivitityVC(*find->videoView(), label);
        HeadlessHost::runFor(0.5);
        auto page = std::dynamic_pointer_cast<ActivityViewController>(navigation->topViewController());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->activityModel()->activityId, 9);
        EXPECT_EQ(page->activityModel()->activityName, "萌宠");
        EXPECT_EQ(page->activityModel()->isLabelOrActivity, c.label);
        EXPECT_EQ(page->activityModel()->isFinished, c.finished);
        navigation->popToRootViewController(false);
        HeadlessHost::runFor(0.5);
    }
    // One's own user id opens nothing.
    AppSetting::saveUserID("7");
    find->videoViewToMineVC("7");
    find->videoViewToMineVC("");
    HeadlessHost::runFor(0.5);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

}  // namespace
}  // namespace qv
