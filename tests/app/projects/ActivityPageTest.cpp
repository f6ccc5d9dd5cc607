// The activity page and the past activities against the service stand-in:
// the header of a running activity, a finished one and a plain label,
// joining by recording or by photos, and the past list's paging (10 a page,
// tagged first and further pages, nothing further while a reload runs).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/capture/QVRecorderViewController.h"
#include "app/core/CommonToolsMethods.h"
#include "app/data/ActivityModel.h"
#include "app/data/AddLabelModel.h"
#include "app/editing/PersonalChosePhotoMainViewController.h"
#include "app/feeds/VideoView.h"
#include "app/personal/PersonalScreenFixture.h"
#include "app/projects/ActivityView.h"
#include "app/projects/ActivityViewController.h"
#include "app/projects/PastActivityViewController.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "app/toolkit/QVTableView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/Contrast.h"

namespace qv {
namespace {

constexpr const char* kDetailsPath = "api/activity/getdetails";
constexpr const char* kVideosPath = "api/activity/list/getvideos";
constexpr const char* kFinishedPath = "api/activity/getfinish";

Json activity(int id, bool finished, const std::string& description = "第一行说明") {
    return {{"id", id},
            {"name", "活动" + std::to_string(id)},
            {"picture", ""},
            {"description", description},
            {"isfinish", finished ? 1 : 0}};
}

Json finishedPage(int count, int first) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back(activity(first + i, true));
    return list;
}

class ActivityPageTest : public PersonalScreenTest {
protected:
    bool settle(const std::function<bool()>& done) {
        return RunLoop::main().runUntil(
            [&] {
                HeadlessHost::runFor(0.05);
                return done();
            },
            20);
    }
    std::shared_ptr<ActivityViewController> open(std::shared_ptr<ActivityModel> model) {
        auto page = std::make_shared<ActivityViewController>();
        page->setActivityModel(std::move(model));
        push(page);
        return page;
    }
};

// Guards against a header of the wrong height or without its parts, a join
// button on a finished activity, "往期活动" where it must not be, and a
// label page that asks for details.
TEST_F(ActivityPageTest, HeaderAndButtonsFollowTheKindOfPage) {
    const std::string description(400, 'x');
    auto running = ActivityModel::initWithJsonDict(activity(101, false));
    // The details are held until the page has been seen without them.
    service.script(
        {{"path", kDetailsPath}, {"resultcode", 200}, {"data", activity(101, false, description)}, {"hold", true}});
    service.script({{"path", kVideosPath}, {"resultcode", 200}, {"data", Json::array()}});
    auto page = open(running);
    EXPECT_EQ(page->navigationItem().title(), "活动101");
    auto header = page->activityDetailView();
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->isHidden()) << "invisible until the details arrive";
    service.release(kDetailsPath);
    ASSERT_TRUE(settle([&] { return !header->isHidden(); }));
    EXPECT_EQ(service.requests(kDetailsPath).at(0)["params"].value("id", ""), "101");
    // The clip list is asked beside the details: its request may land after them.
    ASSERT_TRUE(settle([&] { return !service.requests(kVideosPath).empty(); }));
    EXPECT_EQ(service.requests(kVideosPath).at(0)["params"].value("pagesize", ""), "6");
    const double descriptionHeight = CommonToolsMethods::sizeOfLabel(*header->descriptionLabel()).height;
    EXPECT_GT(descriptionHeight, 15);
    EXPECT_EQ(header->frame().height(), descriptionHeight + 204);
    EXPECT_EQ(page->videoView()->tableView()->tableHeaderView(), header);
    EXPECT_FALSE(header->joinButton()->isHidden());
    EXPECT_EQ(header->joinButton()->titleForState(ControlStateNormal), "参与");
    EXPECT_EQ(header->titleLabel()->text(), "活动说明");
    EXPECT_EQ(header->descriptionLabel()->text(), description);
    ASSERT_TRUE(page->pastActivityBtn());
    EXPECT_FALSE(page->pastActivityBtn()->isHidden());
    ASSERT_TRUE(settle([&] { return !page->videoView()->tableView()->loadingRefresh(); }));
    EXPECT_FALSE(page->emptyView()->isHidden()) << "an activity without clips shows its own placeholder";

    // "拍摄" presents the recording screen carrying the page's record.
    header->joinActivityAction();
    ASSERT_TRUE(header->joinSheet());
    EXPECT_EQ(header->joinSheet()->buttonTitleAtIndex(0), "拍摄");
    EXPECT_EQ(header->joinSheet()->buttonTitleAtIndex(1), "动感相册");
    header->clickedButtonAtIndex(*header->joinSheet(), 0);
    HeadlessHost::runFor(0.5);
    auto presented = std::dynamic_pointer_cast<NavigationController>(page->presentedViewController());
    ASSERT_TRUE(presented);
    auto recorder = std::dynamic_pointer_cast<QVRecorderViewController>(presented->viewControllers().front());
    ASSERT_TRUE(recorder);
    EXPECT_EQ(recorder->activityModel(), running);
    page->dismissViewController(false);
    HeadlessHost::runFor(0.5);
    // "动感相册": the album picker, 6 photos at most, with the same record.
    page->joinActivityByAlbum(header->activityModel());
    HeadlessHost::runFor(0.5);
    presented = std::dynamic_pointer_cast<NavigationController>(page->presentedViewController());
    ASSERT_TRUE(presented);
    auto picker = std::dynamic_pointer_cast<PersonalChosePhotoMainViewController>(presented->viewControllers().front());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->chosePhotoMaxSize(), 6);
    EXPECT_EQ(picker->activityModel(), running);
    page->dismissViewController(false);
    HeadlessHost::runFor(0.5);
    navigation->popToRootViewController(false);
    HeadlessHost::runFor(0.5);

    // Finished, from the past list: no "参与", no "往期活动".
    auto finished = ActivityModel::initWithJsonDict(activity(102, true));
    service.script({{"path", kDetailsPath}, {"resultcode", 200}, {"data", activity(102, true)}});
    page = open(finished);
    ASSERT_TRUE(settle([&] { return page->activityDetailView() && !page->activityDetailView()->isHidden(); }));
    EXPECT_TRUE(page->activityDetailView()->joinButton()->isHidden());
    EXPECT_TRUE(page->pastActivityBtn()->isHidden());
    ASSERT_TRUE(settle([&] { return !page->videoView()->tableView()->loadingRefresh(); }));
    navigation->popToRootViewController(false);
    HeadlessHost::runFor(0.5);

    // A plain label: no header, no "往期活动", no details asked.
    service.clearLog();
    AddLabelModel label;
    label.labelId = 9;
    label.labelName = "萌宠";
    label.type = 1;
    page = open(ActivityModel::initWithLabelModel(label));
    auto askedFor = [&](const char* path) {
        size_t n = 0;
        for (const auto& r : service.requests(path)) n += r["params"].value("id", "") == "9";
        return n;
    };
    ASSERT_TRUE(settle([&] { return askedFor(kVideosPath) == 1; }));
    ASSERT_TRUE(settle([&] { return !page->videoView()->tableView()->loadingRefresh(); }));
    EXPECT_EQ(page->navigationItem().title(), "萌宠");
    EXPECT_FALSE(page->activityDetailView());
    EXPECT_FALSE(page->pastActivityBtn());
    EXPECT_FALSE(page->videoView()->tableView()->tableHeaderView());
    EXPECT_EQ(askedFor(kDetailsPath), 0u);
    EXPECT_FALSE(page->videoView()->viewEmpty()->isHidden()) << "a label shows the list's own empty view";
}

// Guards against wrong page numbers, a list that does not end on a short
// page, a failed page that is skipped, a further page asked during a
// reload, and a row that opens a page still marked running.
TEST_F(ActivityPageTest, PastActivitiesPageByTen) {
    auto runQuiet = [] { RunLoop::main().runUntil([] { return false; }, 0.3); };
    service.script({{"path", kFinishedPath}, {"resultcode", 200}, {"data", finishedPage(10, 1)}});
    auto past = std::make_shared<PastActivityViewController>();
    push(past);
    auto table = past->tableView();
    ASSERT_TRUE(settle([&] { return past->activityList().size() == 10; }));
    EXPECT_EQ(past->navigationItem().title(), "往期活动");
    EXPECT_TRUE(past->emptyView()->isHidden());

    service.script({{"path", kFinishedPath}, {"resultcode", 200}, {"data", finishedPage(10, 11)}});
    past->loadMoreTableView(*table);
    ASSERT_TRUE(settle([&] { return !table->isLoadingMore(); }));
    service.script({{"path", kFinishedPath}, {"status", 500}, {"body", "broken"}});
    past->loadMoreTableView(*table);
    ASSERT_TRUE(settle([&] { return !table->isLoadingMore(); }));
    service.script({{"path", kFinishedPath}, {"resultcode", 200}, {"data", finishedPage(5, 21)}});
    past->loadMoreTableView(*table);
    ASSERT_TRUE(settle([&] { return !table->isLoadingMore(); }));
    EXPECT_EQ(past->activityList().size(), 25u);
    EXPECT_TRUE(past->isLoadAllData());
    past->loadMoreTableView(*table);
    runQuiet();
    std::vector<std::string> pages;
    for (const auto& r : service.requests(kFinishedPath)) {
        pages.push_back(r["params"].value("pagenum", ""));
        EXPECT_EQ(r["params"].value("pagesize", ""), "10");
    }
    EXPECT_EQ(pages, (std::vector<std::string>{"0", "1", "2", "2"}));

    // A reload: a bottom reach meanwhile sends nothing, and the reload's
    // reply replaces the list (it is not taken for a further page).
    service.clearLog();
    service.script({{"path", kFinishedPath}, {"resultcode", 200}, {"data", finishedPage(10, 40)}, {"delay", 0.5}});
    past->refreshTableView(*table);
    past->loadMoreTableView(*table);
    ASSERT_TRUE(settle([&] { return !table->loadingRefresh(); }));
    runQuiet();
    ASSERT_EQ(service.requests(kFinishedPath).size(), 1u);
    EXPECT_EQ(service.requests(kFinishedPath)[0]["params"].value("pagenum", ""), "0");
    ASSERT_EQ(past->activityList().size(), 10u);
    EXPECT_EQ(past->activityList()[0]->activityId, 40);
    EXPECT_EQ(past->page(), 0);

    // A further page under way when a reload starts does not land on it.
    service.clearLog();
    // (Its reply is held until the reload has landed.)
    service.script({{"path", kFinishedPath}, {"resultcode", 200}, {"data", finishedPage(10, 60)}, {"hold", true}});
    service.script({{"path", kFinishedPath}, {"resultcode", 200}, {"data", finishedPage(10, 80)}});
    past->loadMoreTableView(*table);
    ASSERT_TRUE(service.waitForRequests(kFinishedPath, 1, 20));
    past->refreshTableView(*table);
    ASSERT_TRUE(settle([&] { return !table->loadingRefresh(); }));
    service.release(kFinishedPath);
    RunLoop::main().runUntil([] { return false; }, 0.8);
    ASSERT_EQ(past->activityList().size(), 10u);
    EXPECT_EQ(past->activityList()[0]->activityId, 80);

    // A row opens the activity page, marked finished.
    past->didSelectRowAtIndexPath(*table, IndexPath::forRow(0, 0));
    HeadlessHost::runFor(0.5);
    auto page = std::dynamic_pointer_cast<ActivityViewController>(navigation->topViewController());
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->activityModel()->isFinished);
    EXPECT_TRUE(past->activityList()[0]->isFinished);
}

// Guards against a further page that fails being asked again at every move
// of the same drag: one request per drag, and the footer says it failed.
TEST_F(ActivityPageTest, FailedPastPageIsAskedOncePerDrag) {
    service.script({{"path", kFinishedPath}, {"resultcode", 200}, {"data", finishedPage(10, 1)}});
    auto past = std::make_shared<PastActivityViewController>();
    push(past);
    auto& table = *past->tableView();
    ASSERT_TRUE(settle([&] { return past->activityList().size() == 10 && !table.loadingRefresh(); }));
    host->runUntilAtRest(5);
    service.clearLog();
    service.script({{"path", kFinishedPath}, {"status", 500}, {"body", "broken"}, {"times", 100}});
    table.setContentOffset({0, table.contentSize().height - table.frame().height() - 20});
    for (int drags = 1; drags <= 2; ++drags) {
        SCOPED_TRACE(drags);
        dragUp(table);
        const auto sent = service.requests(kFinishedPath);
        EXPECT_EQ(sent.size(), static_cast<size_t>(drags));
        for (const auto& r : sent) EXPECT_EQ(r["params"].value("pagenum", ""), "1");
        auto footer =
            std::dynamic_pointer_cast<Label>(table.tableFooterView()->viewWithTag(QVTableView::kFooterLabelTag));
        ASSERT_TRUE(footer);
        EXPECT_FALSE(footer->isHidden());
        EXPECT_EQ(footer->text(), localized("NetErrorTryLater"));
        EXPECT_EQ(past->activityList().size(), 10u);
        EXPECT_EQ(past->page(), 0);
    }
    service.resetScripts();
}

// Guards against "正在加载…" with a turning spinner left under the past
// activities with nothing asked: hidden once a page is in, "正在加载…" while
// the next page is asked (held back by the stand-in to look at it), the
// end text once the last page is in, and nothing asked after it.
TEST_F(ActivityPageTest, PastActivitiesFooterFollowsItsStates) {
    auto footer = [](QVTableView& table) {
        auto label =
            std::dynamic_pointer_cast<Label>(table.tableFooterView()->viewWithTag(QVTableView::kFooterLabelTag));
        auto spinner = std::dynamic_pointer_cast<ActivityIndicatorView>(
            table.tableFooterView()->viewWithTag(QVTableView::kFooterSpinnerTag));
        EXPECT_TRUE(label && spinner);
        const std::string line = label && !label->isHidden() ? label->text() : std::string();
        return std::make_pair(line, spinner && spinner->isAnimating());
    };
    service.script({{"path", kFinishedPath}, {"resultcode", 200}, {"data", finishedPage(10, 1)}});
    auto past = std::make_shared<PastActivityViewController>();
    push(past);
    auto& table = *past->tableView();
    ASSERT_TRUE(settle([&] { return past->activityList().size() == 10 && !table.loadingRefresh(); }));
    host->runUntilAtRest(5);
    EXPECT_EQ(footer(table), std::make_pair(std::string(), false)) << "a full first page is in";

    const Rect t = table.convertRectTo(table.bounds(), nullptr);
    auto reachEnd = [&] {
        table.setContentOffset({0, std::max(0.0, table.contentSize().height - table.frame().height())});
        host->dragBy({t.midX(), t.maxY() - 60}, {0, -150});
        HeadlessHost::runFor(0.05);
    };
    service.script({{"path", kFinishedPath}, {"resultcode", 200}, {"data", finishedPage(10, 11)}, {"hold", true}});
    reachEnd();
    const bool asking = table.isLoadingMore();
    const auto whileAsked = footer(table);
    // The drag glides to its end before the page lands, as it would under
    // a page that takes its time; then the page is let go.
    host->runUntilAtRest(5);
    service.release(kFinishedPath);
    ASSERT_TRUE(asking) << "the page is held: still on its way";
    EXPECT_EQ(whileAsked, std::make_pair(localized("LoadingMore"), true));
    ASSERT_TRUE(settle([&] { return !table.isLoadingMore(); }));
    EXPECT_EQ(past->activityList().size(), 20u);
    EXPECT_EQ(footer(table), std::make_pair(std::string(), false)) << "a full further page is in";

    service.script({{"path", kFinishedPath}, {"resultcode", 200}, {"data", finishedPage(3, 21)}});
    host->runUntilAtRest(5);
    reachEnd();
    ASSERT_TRUE(settle([&] { return !table.isLoadingMore() && past->activityList().size() == 23; }));
    EXPECT_EQ(footer(table), std::make_pair(localized("NoMoreContent"), false)) << "the last page is in";

    const size_t asked = service.requests(kFinishedPath).size();
    host->runUntilAtRest(5);
    reachEnd();
    host->runUntilAtRest(5);
    EXPECT_EQ(service.requests(kFinishedPath).size(), asked);
    EXPECT_EQ(footer(table), std::make_pair(localized("NoMoreContent"), false));
}

// Guards against an empty past list without its placeholder.
TEST_F(ActivityPageTest, NoPastActivityShowsThePlaceholder) {
    service.script({{"path", kFinishedPath}, {"resultcode", 200}, {"data", Json::array()}});
    auto past = std::make_shared<PastActivityViewController>();
    push(past);
    ASSERT_TRUE(
        settle([&] { return !service.requests(kFinishedPath).empty() && !past->tableView()->loadingRefresh(); }));
    HeadlessHost::runFor(0.5);
    EXPECT_FALSE(past->emptyView()->isHidden());
    EXPECT_TRUE(past->activityList().empty());
}

// Guards against bar titles that cannot be read: the pink "往期活动" and the
// white activity name stand out from the navigation bar by at least 3:1.
TEST_F(ActivityPageTest, BarTitlesReadOnTheBar) {
    service.script({{"path", kDetailsPath}, {"resultcode", 200}, {"data", activity(101, false)}});
    service.script({{"path", kVideosPath}, {"resultcode", 200}, {"data", Json::array()}});
    auto page = open(ActivityModel::initWithJsonDict(activity(101, false)));
    ASSERT_TRUE(page->pastActivityBtn());
    ASSERT_TRUE(settle([&] { return !page->pastActivityBtn()->isHidden(); }));
    std::string error;
    EXPECT_TRUE(host->snapshot(test::snapshotFile("activity-bar.png"), &error)) << error;
    EXPECT_GE(test::buttonTitleContrast(*window, *page->pastActivityBtn()), 3.0);
    auto titles = host->findViewsByText("活动101");
    ASSERT_FALSE(titles.empty());
    EXPECT_GE(test::titleContrastOnScreen(*window, *titles.front(), Color::whiteColor()), 3.0);
}

}  // namespace
}  // namespace qv
