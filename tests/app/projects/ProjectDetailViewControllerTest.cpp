// The project page against the service stand-in: its paging by the last
// clip's id and the end of the list, the pull-to-refresh icon, deleting
// clips and the project, the report, the login gate and the full-title
// panel.
#include <gtest/gtest.h>

#include <cmath>

#include "ProjectFormFixture.h"
#include "app/accounts/LoginEngine.h"
#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/data/ActivityModel.h"
#include "app/data/AddLabelModel.h"
#include "app/data/ProjectListModel.h"
#include "app/data/VideoModel.h"
#include "app/feeds/QVPlayer.h"
#include "app/feeds/VideoDetailViewController.h"
#include "app/personal/FeedBackViewController.h"
#include "app/projects/ActivityViewController.h"
#include "app/projects/ProjectDetailHeadView.h"
#include "app/projects/ProjectDetailViewController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "support/AutoPlayRows.h"
#include "support/ManualTime.h"

namespace qv {
namespace {

class Opener : public ViewController, public ProjectDetailVCDelegate {
public:
    void projectDetailVCDeleteProject() override { ++refreshes; }
    int refreshes = 0;
};

Json videos(int first, int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        const int id = first + i;
        list.push_back({{"videoid", std::to_string(id)},
                        {"projectid", "5"},
                        {"userid", "77"},
                        {"description", "第" + std::to_string(id) + "段"},
                        {"createtime", 1700000000000LL}});
    }
    return list;
}

class ProjectPageTest : public ProjectFormTest {
protected:
    // The page of project 5 of user 77, opened by a user page that wants
    // the refresh notice; its first page is the scripted reply.
    std::shared_ptr<ProjectDetailViewController> open(const Json& firstPage, const std::string& name = "跑步",
                                                      const std::string& owner = "77") {
        service.script({{"path", "api/video/getlist"}, {"resultcode", 200}, {"data", firstPage}});
        opener = std::make_shared<Opener>();
        push(opener);
        model = std::make_shared<ProjectListModel>();
        model->projectID = "5";
        model->userID = owner;
        model->projectName = name;
        model->durationDay = 21;
        model->currentDay = 7;
        auto page = std::make_shared<ProjectDetailViewController>();
        page->setDelegate(std::static_pointer_cast<ProjectDetailVCDelegate>(opener));
        page->setDataToPjDetailVCWithPjModel(model);
        push(page);
        EXPECT_TRUE(settle([&] { return !page->qvView()->loadingRefresh(); }));
        idle();
        return page;
    }
    size_t listRequests() const { return service.requests("api/video/getlist").size(); }
    Json lastListParams() const { return service.requests("api/video/getlist").back()["params"]; }

    std::shared_ptr<Opener> opener;
    std::shared_ptr<ProjectListModel> model;
};

// Guards against a wrong first request, pages keyed by number instead of
// the last clip, a load-more after the end, and the new project values not
// reaching the shared model and the header.
TEST_F(ProjectPageTest, PagesByTheLastClipUntilAShortPage) {
    logIn();
    auto page =
        open({{"durationday", 21}, {"portrait", ""}, {"isperfect", 1}, {"status", 1}, {"videos", videos(1, 6)}});
    Json first = lastListParams();
    EXPECT_EQ(first["projectid"], "5");
    EXPECT_EQ(first["friendid"], "77");
    EXPECT_EQ(first["offset"], "0");
    EXPECT_EQ(first["pagesize"], "6");
    ASSERT_EQ(page->videos().size(), 6u);
    EXPECT_FALSE(page->isLoadAllData());
    EXPECT_EQ(model->status, 1);
    EXPECT_TRUE(model->isPerfect);
    EXPECT_FALSE(page->headerView()->iFinishIcon()->isHidden());
    EXPECT_TRUE(page->emptyView()->isHidden());

    service.script({{"path", "api/video/getlist"}, {"resultcode", 200}, {"data", {{"videos", Json::array()}}}});
    page->loadMoreData();
    ASSERT_TRUE(service.waitForRequests("api/video/getlist", 2));
    EXPECT_EQ(lastListParams()["offset"], "6");
    ASSERT_TRUE(settle([&] { return !page->qvView()->isLoadingMore(); }));
    EXPECT_TRUE(page->isLoadAllData());
    EXPECT_EQ(page->videos().size(), 6u);

    page->loadMoreData();
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(listRequests(), 2u);
    EXPECT_FALSE(page->qvView()->isLoadingMore());
}

// The footer under the clips says where the list ends: nothing under a
// full page, the end text once a short page is in, and a pull while a
// further page is on its way drops that page, whose late reply adds
// nothing to the list the pull brought.
TEST_F(ProjectPageTest, FooterShowsTheEndAndAPullDropsAFurtherPage) {
    auto footer = [](QVTableView& table) {
        auto label =
            std::dynamic_pointer_cast<Label>(table.tableFooterView()->viewWithTag(QVTableView::kFooterLabelTag));
        EXPECT_TRUE(label);
        return label && !label->isHidden() ? label->text() : std::string();
    };
    logIn();
    auto page = open({{"videos", videos(1, 6)}});
    auto& table = *page->qvView();
    EXPECT_EQ(footer(table), "") << "a full page: more may follow";

    service.script(
        {{"path", "api/video/getlist"}, {"resultcode", 200}, {"data", {{"videos", videos(7, 6)}}}, {"hold", true}});
    page->loadMoreData();
    ASSERT_TRUE(service.waitForRequests("api/video/getlist", 2));
    ASSERT_TRUE(table.isLoadingMore());
    service.script({{"path", "api/video/getlist"}, {"resultcode", 200}, {"data", {{"videos", videos(50, 2)}}}});
    page->loadData();
    EXPECT_FALSE(table.isLoadingMore()) << "the pull ends the further page";
    ASSERT_TRUE(settle([&] { return !table.loadingRefresh(); }));
    service.release("api/video/getlist");
    idle(1);
    ASSERT_EQ(page->videos().size(), 2u);
    EXPECT_EQ(page->videos()[0]->videoID, "50");
    EXPECT_TRUE(page->isLoadAllData());
    EXPECT_EQ(footer(table), localized("NoMoreContent"));

    // Complete: a further bottom reach asks nothing and keeps the end.
    const size_t before = listRequests();
    page->loadMoreData();
    idle(1);
    EXPECT_EQ(listRequests(), before);
    EXPECT_EQ(footer(table), localized("NoMoreContent"));
}

// A load-more on an empty list has nothing to page from: it must end the
// load-more state instead of spinning for ever.
TEST_F(ProjectPageTest, LoadMoreOnAnEmptyListEnds) {
    logIn();
    // A first page without a clip list leaves the list empty and its end
    // unknown.
    auto page = open({{"durationday", 21}});
    EXPECT_TRUE(page->videos().empty());
    EXPECT_FALSE(page->emptyView()->isHidden());
    EXPECT_FALSE(page->isLoadAllData());
    page->qvView()->setIsLoadingMore(false);
    page->loadMoreData();
    EXPECT_FALSE(page->qvView()->isLoadingMore());
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(listRequests(), 1u);
}

// Guards against the refresh icon off its track or turning the wrong way.
TEST_F(ProjectPageTest, RefreshIconFollowsThePull) {
    logIn();
    auto page = open({{"videos", videos(1, 2)}});
    idle(1);
    for (double y : {-10.0, -30.0, -49.0}) {
        SCOPED_TRACE(y);
        page->qvView()->setContentOffset({0, y});
        page->scrollViewDidScrollRefreshIcon();
        const auto& icon = *page->refreshIconView();
        EXPECT_FALSE(icon.isHidden());
        // The top as laid out before the turn: the centre sits 8.5 below it.
        EXPECT_NEAR(icon.center().y - 8.5, -static_cast<double>(2.28f) * y - 20, 1e-6);
        const double angle = std::atan2(icon.transform().b, icon.transform().a);
        EXPECT_NEAR(angle, -2 * M_PI * y / 140, 1e-6);
    }
}

// Guards against a deletion that leaves the page on an empty list, misses
// the opener's refresh, or acts once per cell that reports it.
TEST_F(ProjectPageTest, DeletingClips) {
    logIn();
    // The only clip of a complete list: back at once, the opener refreshed.
    auto page = open({{"videos", videos(1, 1)}});
    ASSERT_TRUE(page->isLoadAllData());
    auto only = page->videos()[0];
    page->deleteVideoWithModel(only);
    page->deleteVideoWithModel(only);  // the same result from a second cell
    idle();
    EXPECT_EQ(top(), opener.get());
    EXPECT_EQ(opener->refreshes, 1);

    // With pages left, the list is pulled again instead.
    navigation->popToRootViewController(false);
    idle();
    page = open({{"videos", videos(10, 6)}});
    ASSERT_FALSE(page->isLoadAllData());
    const size_t before = listRequests();
    auto stranger = std::make_shared<VideoModel>();
    stranger->videoID = "999";
    page->deleteVideoWithModel(stranger);
    EXPECT_EQ(page->videos().size(), 6u);
    EXPECT_FALSE(page->isNeedRefreshHome());
    service.script({{"path", "api/video/getlist"}, {"resultcode", 200}, {"data", {{"videos", videos(20, 2)}}}});
    for (auto video : std::vector<std::shared_ptr<VideoModel>>(page->videos())) page->deleteVideoWithModel(video);
    idle();
    ASSERT_TRUE(service.waitForRequests("api/video/getlist", before + 1));
    ASSERT_TRUE(settle([&] { return page->videos().size() == 2; }));
    EXPECT_EQ(top(), page.get());
    EXPECT_TRUE(page->isNeedRefreshHome());
    // A right swipe leaves without the notice; the back button sends it.
    ASSERT_TRUE(host->tap(*leftButton(*page)));
    idle();
    EXPECT_EQ(top(), opener.get());
    EXPECT_EQ(opener->refreshes, 1);
}

// Guards against the owner's deletion not reaching the stored list, a 207
// treated as a failure, and a report that carries a clip id.
TEST_F(ProjectPageTest, MoreMenuDeletesForTheOwnerAndReportsForOthers) {
    const auto account = logIn();
    for (int code : {200, 207}) {
        SCOPED_TRACE(code);
        navigation->popToRootViewController(false);
        idle(2);
        auto stored = std::make_shared<ProjectListModel>();
        stored->projectID = "5";
        AppSetting::saveProjectList(std::vector<std::shared_ptr<ProjectListModel>>{stored});
        auto page = open({{"videos", videos(1, 2)}}, "跑步", account.uid);
        service.script({{"path", "api/project/remove"}, {"resultcode", code}});
        ASSERT_TRUE(host->tap(*rightButton(*page)));
        auto sheets = host->findViewsOfClass<ActionSheet>();
        ASSERT_EQ(sheets.size(), 1u);
        ASSERT_TRUE(host->tap(*buttonTitled(sheets[0], ProjectDetailViewController::kDeleteTitle)));
        idle();
        auto alerts = host->findViewsOfClass<AlertView>();
        ASSERT_EQ(alerts.size(), 1u);
        ASSERT_TRUE(host->tap(*buttonTitled(alerts[0], "确定")));
        ASSERT_TRUE(settle([&] { return top() == opener.get(); }));
        EXPECT_EQ(*toast(), code == 200 ? std::string(ProjectDetailViewController::kDeletedText)
                                        : localized("ProjectWasDeleted"));
        EXPECT_TRUE(AppSetting::getProjectList<ProjectListModel>().empty());
        EXPECT_EQ(opener->refreshes, 1);
        EXPECT_EQ(service.requests("api/project/remove").back()["params"]["projectid"], "5");
    }

    navigation->popToRootViewController(false);
    idle(2);
    auto page = open({{"videos", videos(1, 2)}}, "别人的", "77");
    ASSERT_TRUE(host->tap(*rightButton(*page)));
    auto sheets = host->findViewsOfClass<ActionSheet>();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_FALSE(buttonTitled(sheets[0], ProjectDetailViewController::kDeleteTitle));
    ASSERT_TRUE(host->tap(*buttonTitled(sheets[0], ProjectDetailViewController::kReportTitle)));
    idle();
    auto report = std::dynamic_pointer_cast<FeedBackViewController>(navigation->viewControllers().back());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->inputTextViewType(), InputTextViewType_Report);
    EXPECT_EQ(report->reportProjectID(), "5");
    EXPECT_TRUE(report->reportVideoID().empty());
}

// Signed out, the more menu opens the login gate; after the login the list
// reloads and no menu shows by itself.
TEST_F(ProjectPageTest, SignedOutMoreOpensTheLoginGate) {
    auto page = open({{"videos", videos(1, 2)}});
    const size_t before = listRequests();
    ASSERT_TRUE(host->tap(*rightButton(*page)));
    EXPECT_TRUE(LoginEngine::shareInstance().isLoginAlertShown());
    EXPECT_TRUE(host->findViewsOfClass<ActionSheet>().empty());
    logIn();
    LoginEngine::shareInstance().dismissLoginAlert();
    NotificationCenter::defaultCenter().post(NotificationRegisterOrLoginSucceed);
    idle();
    ASSERT_TRUE(service.waitForRequests("api/video/getlist", before + 1));
    EXPECT_TRUE(host->findViewsOfClass<ActionSheet>().empty());
}

// Guards against the wrong panel height and against hiding the panel by
// Guards against a clip's comment button or label that opens nothing, or
// the detail page of another clip.
TEST_F(ProjectPageTest, CommentsAndLabelsOpenTheirPages) {
    auto page = open(Json::array());
    auto video = std::make_shared<VideoModel>();
    video->videoID = "401";
    page->pjDetailViewButtonCommentClick(video);
    idle();
    auto detail = std::dynamic_pointer_cast<VideoDetailViewController>(navigation->viewControllers().back());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->videoId(), "401");
    EXPECT_TRUE(detail->hidesBottomBarWhenPushed());
    navigation->popViewController(false);

    auto label = std::make_shared<AddLabelModel>();
    label->labelId = 12;
    label->labelName = "早餐";
    label->type = 2;
    page->pjDetailVCToActivityVCWithAddLabelModel(label);
    idle();
    auto activity = std::dynamic_pointer_cast<ActivityViewController>(navigation->viewControllers().back());
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity->activityModel()->activityId, 12);
    EXPECT_FALSE(activity->activityModel()->isLabelOrActivity);
    navigation->popToRootViewController(false);
}

// removing whatever view lies on top instead of the shade button.
TEST_F(ProjectPageTest, FullTitlePanel) {
    logIn();
    const double w = Screen::mainScreen().bounds().width();
    const size_t limit = static_cast<size_t>(std::floor((2 * w - 20) / 26));
    const std::string longName(limit + 1, 'a');
    auto page = open({{"videos", videos(1, 2)}}, longName);
    ASSERT_TRUE(host->tap(*page->titleButton()));
    ASSERT_TRUE(page->titlePanel());
    EXPECT_DOUBLE_EQ(page->titlePanel()->frame().height(), 50);
    auto shade = page->shadeView();
    ASSERT_TRUE(shade);
    // Something else lands on top of the page meanwhile.
    auto other = View::make<View>(Rect{0, 0, 10, 10});
    page->view()->addSubview(other);
    ASSERT_TRUE(host->tap(*shade));
    idle();
    EXPECT_FALSE(page->titlePanel());
    EXPECT_FALSE(shade->superview());
    EXPECT_EQ(other->superview(), page->view());

    navigation->popToRootViewController(false);
    idle();
    page = open({{"videos", videos(1, 2)}}, std::string(limit, 'b'));
    page->checkShowOrHide();
    EXPECT_DOUBLE_EQ(page->titlePanel()->frame().height(), 30);
    page->checkShowOrHide();
    EXPECT_FALSE(page->titlePanel());
    EXPECT_FALSE(page->shadeView());
}

// Guards against the project page playing by the feeds' rule: of the first
// two visible rows the one whose top lies nearer the page's top plays (tops
// 10 points above and 200 below: the upper one; equal distances: the first),
// a lone row plays however low it lies, and a row that is not a clip row
// becomes no playing row.
TEST(ProjectPagePlayRule, ChoosesByTheTopsTable) {
    test::ManualTime time;
    Sandbox::useTemporaryRoot();
    AppSetting::saveAutoPlaySettingNum(AutoPlaySetting_WiFiOnly);
    AppSetting::saveCurrentNetStatus(NetStatus_WiFi);
    QVPlayer::sharedPlayer()->resetPlayer();
    struct Case {
        const char* name;
        std::vector<double> heights;
        double header;
        double offset;
        int chosen;
        bool clipRows;
    };
    const std::vector<Case> cases = {
        {"tops -10 and 200", {210, 300, 300}, 0, 10, 0, true},
        {"tops 10 and 200", {190, 300, 300}, 0, -10, 0, true},
        {"equal tops -100 and 100", {200, 300, 300}, 0, 100, 0, true},
        {"tops -101 and 99", {200, 300, 300}, 0, 101, 1, true},
        {"tops -200.5 and 199.5: nearer by half a point", {400, 300}, 0, 200.5, 1, true},
        {"a lone row low in the page", {1000}, 350, 0, 0, true},
        {"a row that is no clip row", {300, 300}, 0, 0, 0, false},
    };
    test::AutoPlayRows page;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool clipRows = c.clipRows;
        page.build(ProjectDetailViewController::autoPlayRule(), c.heights, c.header,
                   [clipRows](int) -> std::shared_ptr<TableViewCell> {
                       if (clipRows) return ProjectDetailCell::create();
                       return View::make<TableViewCell>(TableViewCellStyle::Default, "other");
                   });
        page.scrollTo(c.offset);
        page.autoPlay->makeVisiableCellPlay();
        EXPECT_EQ(page.autoPlay->currentIndex(), c.chosen);
        if (c.clipRows) {
            EXPECT_EQ(page.told, std::vector<std::string>{"play " + std::to_string(c.chosen)});
        } else {
            EXPECT_TRUE(page.told.empty());
            EXPECT_FALSE(page.autoPlay->currentPlayingCell());
        }
    }
    // No row in sight: the row number is forgotten.
    page.scrollTo(5000);
    page.autoPlay->makeVisiableCellPlay();
    EXPECT_EQ(page.autoPlay->currentIndex(), -1);
    QVPlayer::sharedPlayer()->resetPlayer();
}

// Guards against a page whose rows never take turns: resting with the
// second clip's top just under the page's top makes it the playing row.
TEST_F(ProjectPageTest, TheClipRestingNearestTheTopPlays) {
    logIn();
    auto page = open({{"videos", videos(1, 3)}});
    ASSERT_EQ(page->videos().size(), 3u);
    EXPECT_EQ(page->currentIndex(), 0);
    auto& table = *page->qvView();
    const double second = table.rectForRowAtIndexPath(IndexPath::forRow(1, 0)).y();
    page->scrollViewWillBeginDragging(table);
    table.setContentOffset({0, second - 5});
    table.layoutIfNeeded();
    page->scrollViewDidEndDragging(table, false);
    EXPECT_EQ(page->currentIndex(), 1);
    auto playing = page->currentPlayingCell();
    ASSERT_TRUE(playing);
    EXPECT_EQ(table.indexPathForCell(*playing)->row, 1);
}

}  // namespace
}  // namespace qv
