// The user pages against the service stand-in: the header signed out and
// signed in, the two lists with their paging and empty states, the pending
// posts row, deletes, the follow button of another user's page, the badge,
// and the scrolling half on the manual clock (parallax, snap, stored
// offsets, refresh indicator, auto-play choice).
#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <functional>

#include "app/accounts/LoginEngine.h"
#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/data/APIResultNotiModel.h"
#include "app/data/ActivityModel.h"
#include "app/data/AddLabelModel.h"
#include "app/data/DBManager.h"
#include "app/data/GlobalData.h"
#include "app/data/PostModel.h"
#include "app/data/ProjectListModel.h"
#include "app/data/QVStatistics.h"
#include "app/data/QVStatisticsFileController.h"
#include "app/data/UserInfoModel.h"
#include "app/data/VideoModel.h"
#include "support/NetProxy.h"
#include "app/feeds/QVPlayer.h"
#include "app/feeds/VideoCell.h"
#include "app/feeds/VideoCellParts.h"
#include "app/feeds/VideoDetailHeadView.h"
#include "app/feeds/VideoDetailViewController.h"
#include "app/personal/MineViewController.h"
#include "app/personal/PersonalScreenFixture.h"
#include "app/root/InstallScreenOpeners.h"
#include "app/projects/ActivityViewController.h"
#include "app/projects/ProjectDetailViewController.h"
#include "app/toolkit/LayerSpin.h"
#include "platform/base/DeviceProfile.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "support/KeptRows.h"
#include "support/ScopedScreenOpeners.h"

namespace qv {
namespace {

Json projectJson(const std::string& id, const std::string& uid, int videos, int category = 0) {
    Json clips = Json::array();
    for (int i = 0; i < videos; ++i) {
        clips.push_back({{"videoid", id + "-v" + std::to_string(i)},
                         {"userid", uid},
                         {"projectid", id},
                         {"videourl", "http://127.0.0.1:1/none.mp4"},
                         {"currentday", i + 1}});
    }
    Json p = {{"projectid", id}, {"projectname", "日记" + id}, {"userid", uid},  {"username", "阿杰"},
              {"ispublic", 1},   {"category", category},       {"videos", clips}};
    return p;
}

Json page(int count, const std::string& uid, int videos = 1) {
    Json data = Json::array();
    for (int i = 0; i < count; ++i) data.push_back(projectJson("p" + std::to_string(i), uid, videos));
    return data;
}

class UserPageTest : public PersonalScreenTest {
protected:
    void SetUp() override {
        Sandbox::useTemporaryRoot();
        PersonalScreenTest::SetUp();
        GlobalData::sharedInstance().resetForTesting();
        DBManager::createDefaultTableList_2_2_0();
        installScreenOpeners();
        QVPlayer::sharedPlayer()->resetPlayer();
    }
    void TearDown() override {
        LoginEngine::shareInstance().dismissLoginAlert();
        pages.clear();
        GlobalData::sharedInstance().resetForTesting();
        PersonalScreenTest::TearDown();
    }
    std::shared_ptr<MineViewController> open(bool self, const std::string& uid) {
        auto vc = std::make_shared<MineViewController>();
        vc->setIsSelfPage(self);
        vc->setUserID(uid);
        push(vc);
        pages.push_back(vc);
        return vc;
    }
    // Runs the loop until the stand-in has been asked `count` requests on the
    // path and, when `shown` is given, until the page shows the reply (else a
    // short while: only for a reply that shows nothing, or one waited for
    // after).
    // Steps the manual clock (delayed loads, animations) while the real
    // replies come in.
    void settle(const std::string& path, size_t count, const std::function<bool()>& shown = {}) {
        bool seen = false;
        for (int i = 0; i < 200 && !seen; ++i) {
            RunLoop::main().advance(0.1);
            seen = RunLoop::main().runUntil([&] { return service.requests(path).size() >= count; }, 0.05);
        }
        ASSERT_TRUE(seen) << path;
        // A reply held at the stand-in (see firstPage) goes now.
        service.release(path);
        if (shown) EXPECT_TRUE(RunLoop::main().runUntil(shown, 20)) << "no reply shown for " << path;
        else RunLoop::main().runUntil([] { return false; }, 0.3);
        RunLoop::main().advance(0.6);
    }
    // The own page's first list, held until settle() has seen it asked. The
    // page asks for it twice, a frame apart, as it appears (the end of its
    // pull and its delayed first load); a reply that came in between those
    // would let the second ask again and take the stand-in's unscripted
    // answer.
    static Json firstPage(const Json& data) {
        return {{"path", "api/v2/project/list/byuid"}, {"resultcode", 200}, {"data", data}, {"hold", true}};
    }
    // The own page of the signed-in user `uid`, showing its first six clips.
    std::shared_ptr<MineViewController> openOwnPageOfSixClips(const std::string& uid) {
        service.script(firstPage(page(6, uid)));
        auto vc = open(true, uid);
        settle("api/v2/project/list/byuid", 1, [&] { return vc->mineView()->listArr().size() == 6; });
        return vc;
    }
    test::ScopedScreenOpeners keepOpeners;
    std::vector<std::shared_ptr<MineViewController>> pages;
};

// Guards against a signed-out own page that shows an old user or offers no
// way in, and another user's header that opens the login gate.
TEST_F(UserPageTest, SignedOutOwnPageInvitesToLogIn) {
    auto vc = open(true, "");
    auto& view = *vc->mineView();
    auto header = view.myUserInfoView();
    EXPECT_EQ(header->labelName()->text(), "点击登录");
    EXPECT_EQ(header->iPhoto()->image(), Image::named(MyUserInfoView::kPlaceholder));
    EXPECT_EQ(view.shownEmptyCode(), 3);
    auto texts = host->visibleTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "还没登录哦"), texts.end());
    EXPECT_FALSE(LoginEngine::shareInstance().isLoginAlertShown());
    header->tapClick(true);
    EXPECT_TRUE(LoginEngine::shareInstance().isLoginAlertShown());
    LoginEngine::shareInstance().dismissLoginAlert();

    auto other = MyUserInfoView::create(Rect(0, 0, 320, 197), false);
    other->tapClick(true);
    EXPECT_FALSE(LoginEngine::shareInstance().isLoginAlertShown());
    EXPECT_TRUE(service.requests("api/user/getinfo").empty());
}

// Guards against the profile asked twice, a list asked with the wrong page
// size or for the wrong user, and lists that do not end or do not retry.
TEST_F(UserPageTest, OwnPageLoadsProfileOnceAndPagesBySix) {
    auto me = logIn();
    service.script(firstPage(page(6, me.uid)));
    service.script({{"path", "api/user/getinfo"},
                    {"resultcode", 200},
                    {"data", {{"userid", me.uid}, {"username", "阿杰"}, {"portrait", "http://127.0.0.1:1/p.png"}}}});
    auto vc = open(true, me.uid);
    auto& view = *vc->mineView();
    settle("api/v2/project/list/byuid", 1, [&] { return view.listArr().size() == 6; });
    ASSERT_EQ(view.listArr().size(), 6u);
    EXPECT_FALSE(view.isLoadAllDataVideo());
    EXPECT_EQ(service.requests("api/user/getinfo").size(), 1u);
    auto first = service.requests("api/v2/project/list/byuid").at(0)["params"];
    EXPECT_FALSE(first.contains("friendid"));
    EXPECT_EQ(first["pagesize"], "6");
    EXPECT_EQ(first["pagenum"], "0");
    ASSERT_TRUE(AppSetting::getUserInfoModel<UserInfoModel>());

    // A failed further page is asked for again, then a short one ends the list.
    service.script({{"path", "api/v2/project/list/byuid"}, {"status", 500}});
    view.loadMoreData();
    settle("api/v2/project/list/byuid", 2, [&] { return !view.tableView()->isLoadingMore(); });
    EXPECT_EQ(view.pageNum(), 0);
    service.script({{"path", "api/v2/project/list/byuid"}, {"resultcode", 200}, {"data", page(5, me.uid)}});
    view.loadMoreData();
    settle("api/v2/project/list/byuid", 3, [&] { return view.listArr().size() == 11; });
    EXPECT_EQ(service.requests("api/v2/project/list/byuid").at(2)["params"]["pagenum"], "1");
    EXPECT_EQ(view.listArr().size(), 11u);
    EXPECT_TRUE(view.isLoadAllDataVideo());
    view.loadMoreData();
    RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(service.requests("api/v2/project/list/byuid").size(), 3u) << "a complete list asks nothing more";

    // "我关注的" asks its own request; switching back keeps list 101.
    view.setShowType(UserPageListType_MyAttention);
    settle("api/v2/project/list/byconcern", 1, [&] { return !view.tableView()->loadingRefresh(); });
    EXPECT_EQ(view.shownEmptyCode(), 2);
    view.setShowType(UserPageListType_MyVideo);
    EXPECT_EQ(view.listArr().size(), 11u);
    EXPECT_EQ(service.requests("api/user/getinfo").size(), 1u) << "a profile with name and photo is kept";
}

// Guards against a further page that builds the rows on screen again: it
// arrives while the page is being dragged, and every row in view was filled
// anew for projects that had not changed. The rows in view keep what they
// show; the page's rows follow them.
TEST_F(UserPageTest, AFurtherPageLeavesTheRowsOnScreenAsTheyAre) {
    auto me = logIn();
    auto vc = openOwnPageOfSixClips(me.uid);
    auto& view = *vc->mineView();
    auto table = view.tableView();
    const auto shown = test::markShownVideoRows(*table);
    ASSERT_FALSE(shown.empty());
    service.script({{"path", "api/v2/project/list/byuid"}, {"resultcode", 200}, {"data", page(6, me.uid)}});
    view.loadMoreData();
    settle("api/v2/project/list/byuid", 2, [&] { return view.listArr().size() == 12; });
    ASSERT_EQ(table->numberOfRowsInSection(0), 12);
    test::expectMarkedRowsKept(*table, shown, 6);
}

// Guards against the empty states of the wrong list, text or place.
TEST_F(UserPageTest, EmptyStatesAsATable) {
    struct Case {
        bool self, signedIn;
        int list;
        int code;
        const char* title;
        const char* detail;
    };
    const Case cases[] = {
        {true, true, 101, 1, "还没有拍摄视频？", "快快来一发！"},
        {true, true, 102, 2, "快去“发现”看看", "关注志同道合的小伙伴吧"},
        {true, false, 101, 3, "还没登录哦", ""},
        {true, false, 102, 4, "还没登录哦", ""},
        {false, true, 101, 5, "这家伙很懒", "还没有上传过视频"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        if (c.signedIn) AppSetting::saveUserID("424242");
        else AppSetting::removeUserID();
        auto view = MineView::create(Rect(0, 0, 320, 519), c.self);
        view->setMineView(c.self ? "" : "777");
        view->setShowType(c.list);
        view->showEmpty();
        EXPECT_EQ(view->shownEmptyCode(), c.code);
        auto empty = view->emptyView(c.code);
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->frame().minY(), 64) << "568-point screens put the state at 64";
        std::vector<std::string> texts;
        for (const auto& sub : empty->subviews()) {
            if (auto label = std::dynamic_pointer_cast<Label>(sub)) texts.push_back(label->text());
        }
        EXPECT_EQ(texts, (std::vector<std::string>{c.title, c.detail})) << "the title, then the detail";
        view->cancelVideoDownload();
    }
}

// Guards against an empty state placed for the wrong screen class: its top
// in the table's footer is 95 on class 3, 115 on class 4, 64 on a screen
// 568 points high and 25 on any other, and the footer grows to hold it.
TEST_F(UserPageTest, EmptyStateTopsByScreenClass) {
    AppSetting::saveUserID("424242");
    struct Case {
        double screenHeight;
        double top;
    };
    for (const Case& c : {Case{480, 25}, Case{568, 64}, Case{600, 25}, Case{667, 95}, Case{736, 115}, Case{812, 115}}) {
        SCOPED_TRACE(c.screenHeight);
        DeviceProfile profile;
        profile.screenHeight = c.screenHeight;
        DeviceProfile::setCurrent(profile);
        for (int list : {UserPageListType_MyVideo, UserPageListType_MyAttention}) {
            auto view = MineView::create(Rect(0, 0, 320, c.screenHeight - 49), true);
            view->setShowType(list);
            view->showEmpty();
            view->cancelVideoDownload();
            const int code = list == UserPageListType_MyVideo ? 1 : 2;
            ASSERT_EQ(view->shownEmptyCode(), code);
            auto empty = view->emptyView(code);
            EXPECT_EQ(empty->frame().minY(), c.top);
            auto footer = view->tableView()->tableFooterView();
            ASSERT_TRUE(footer);
            EXPECT_EQ(empty->superview(), footer);
            EXPECT_EQ(footer->frame().height(), c.top + empty->frame().height());
        }
    }
    DeviceProfile::reset();
}

// Guards against switching lists without its statistics click, or with the
// other list's: "我关注的" records "500100005", "我的视频" "500100008",
// whether switched by the header's tabs or by the page; other tab indexes
// switch nothing and record nothing.
TEST_F(UserPageTest, SwitchingListsRecordsItsClick) {
    AppSetting::saveUserID("424242");
    auto view = MineView::create(Rect(0, 0, 320, 519), true);
    auto count = [](const char* tid) { return QVStatistics::defaultStatistics().fileController().countsByTid()[tid]; };
    struct Step {
        const char* name;
        std::function<void(MineView&)> act;
        int shown;
        int64_t attention, video;  // clicks added
    };
    const std::vector<Step> steps = {
        {"tab 1", [](MineView& v) { v.myUserInfoViewSelectIndex(*v.myUserInfoView(), 1); }, 102, 1, 0},
        {"tab 0", [](MineView& v) { v.myUserInfoViewSelectIndex(*v.myUserInfoView(), 0); }, 101, 0, 1},
        {"tab 2", [](MineView& v) { v.myUserInfoViewSelectIndex(*v.myUserInfoView(), 2); }, 101, 0, 0},
        {"bar to 102", [](MineView& v) { v.setShowType(UserPageListType_MyAttention); }, 102, 1, 0},
        {"bar to 101", [](MineView& v) { v.setShowType(UserPageListType_MyVideo); }, 101, 0, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const int64_t attention = count("500100005");
        const int64_t video = count("500100008");
        step.act(*view);
        view->cancelVideoDownload();
        EXPECT_EQ(view->showType(), step.shown);
        EXPECT_EQ(count("500100005") - attention, step.attention);
        EXPECT_EQ(count("500100008") - video, step.video);
    }
}

// Guards against a pending post hidden by an empty list, or a load-more
// started by scrolling past the pending row.
TEST_F(UserPageTest, PendingPostsRowHostsTheListAboveTheEmptyState) {
    AppSetting::saveUserID("424242");
    auto post = std::make_shared<PostModel>();
    post->uploadType = UploadStatusType_Uploading;
    GlobalData::sharedInstance().marrayVideos().push_back(post);
    auto view = MineView::create(Rect(0, 0, 320, 519), true);
    view->refreshTableViewData();
    ASSERT_TRUE(view->isHasDraft());
    EXPECT_EQ(view->tableView()->numberOfRowsInSection(0), 1);
    auto row = view->tableView()->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(row);
    EXPECT_EQ(view->postDataView()->superview().get(), static_cast<View*>(row.get()));
    EXPECT_EQ(view->postDataView()->frame().height(), PostDataView::kRowHeight);
    EXPECT_EQ(view->shownEmptyCode(), 1);
    view->tableView()->setContentOffset(Point(0, 400));
    EXPECT_FALSE(view->tableView()->isLoadingMore());

    // Another user's page never shows the signed-in user's pending posts.
    auto other = MineView::create(Rect(0, 0, 320, 568), false);
    EXPECT_FALSE(other->isHasDraft());
    view->cancelVideoDownload();
}

// Guards against a deleted clip that stays, a one-clip entry that leaves an
// empty row, and a project without clips that disappears.
TEST_F(UserPageTest, DeletingTheLastClipRemovesOrEmptiesTheRow) {
    auto me = logIn();
    Json data = Json::array();
    data.push_back(projectJson("single", me.uid, 1, 1));
    data.push_back(projectJson("diary", me.uid, 1));
    service.script(firstPage(data));
    auto vc = open(true, me.uid);
    auto& view = *vc->mineView();
    settle("api/v2/project/list/byuid", 1, [&] { return view.listArr().size() == 2; });
    ASSERT_EQ(view.listArr().size(), 2u);
    auto single = view.listArr()[0];
    single->category = 1;
    auto diary = view.listArr()[1];
    auto cell = VideoCell::create();
    size_t deletes = 0;
    for (const auto& project : {single, diary}) {
        service.script({{"path", "api/video/delete"}, {"resultcode", 200}});
        view.videoCellDeleteVideo(*cell, project);
        EXPECT_TRUE(project->videosArr[0]->isDeleteLoading);
        settle("api/video/delete", ++deletes);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return project->videosArr.empty(); }, 10));
    }
    ASSERT_EQ(view.listArr().size(), 1u);
    EXPECT_EQ(view.listArr()[0], diary);
    auto row = std::dynamic_pointer_cast<NoVideoCell>(view.tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(row);
    EXPECT_EQ(view.tableView()->rectForRowAtIndexPath({0, 0}).height(), 78);
    EXPECT_EQ(row->cameraBtn()->titleForState(ControlStateNormal), NoVideoCell::kNoVideoTitle);
}

// Guards against a follow button that acts before the profile, sends the
// wrong request, or misses follows made elsewhere.
TEST_F(UserPageTest, FollowFromAnotherUsersPage) {
    auto other = service.login("13900000077");
    auto me = logIn();
    // The profile is held back (until settle() below), so the page is surely
    // without it at the first tap.
    service.script({{"path", "api/user/getinfo"}, {"hold", true}, {"times", 3}});
    auto vc = open(false, other.uid);
    auto button = vc->attentionButton();
    ASSERT_TRUE(button);
    // Before the profile arrived the tap does nothing.
    vc->buttonAttentionClick();
    EXPECT_TRUE(button->isEnabled());
    settle("api/user/getinfo", 1, [&] { return vc->userInfo().type == 1; });
    ASSERT_EQ(vc->userInfo().type, 1);
    EXPECT_EQ(button->titleForState(ControlStateNormal), MineViewController::kFollowTitle);

    std::vector<std::string> marked;
    auto token = NotificationCenter::defaultCenter().addObserver(
        NotificationHomePageAttentionSucess,
        [&](const Notification& n) { marked.push_back(*std::any_cast<std::string>(&n.object)); });
    vc->buttonAttentionClick();
    EXPECT_FALSE(button->isEnabled());
    settle("api/v2/user/concern", 1, [&] { return button->isEnabled(); });
    EXPECT_EQ(service.requests("api/v2/user/concern").at(0)["params"]["concerneduid"], other.uid);
    EXPECT_TRUE(button->isSelected());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->currentTitle(), MineViewController::kFollowedTitle);
    EXPECT_EQ(marked, std::vector<std::string>{other.uid});

    // Unfollow refused with 207: a toast, the relation stays.
    service.script({{"path", "api/user/cancelconcern"}, {"resultcode", 207}});
    vc->buttonAttentionClick();
    settle("api/user/cancelconcern", 1, [&] { return toast().has_value(); });
    EXPECT_EQ(toast(), Bundle::main().localizedString("DataHasDeleted"));
    EXPECT_TRUE(button->isSelected());

    // A follow from any row of that user turns the button without a request.
    vc->userInfo().type = 1;
    vc->refreshAttentionStatus();
    auto project = ProjectListModel::initDataWithJsonDict(projectJson("x", other.uid, 1));
    auto result = std::make_shared<APIResultNotiModel>();
    result->type = APIResultType_Follow;
    result->projectModel = project;
    NotificationCenter::defaultCenter().post(NOTIFICATIONVIDEOCELLAPIRESULT, std::any(result));
    EXPECT_TRUE(button->isSelected());
    EXPECT_EQ(service.requests("api/v2/user/concern").size(), 1u);

    // A right swipe goes back.
    vc->gestureRiht(*std::make_shared<GestureRecognizer>());
    HeadlessHost::runFor(0.5);
    EXPECT_NE(navigation->topViewController(), vc);
}

// Guards against a follow whose answer was lost being offered again when
// the service did it: the button stays busy while the page asks the
// service, and then shows what the service holds. The proxy loses the
// answer of a follow the service made; a scripted drop breaks one it never
// saw, and 关注 is offered again.
TEST_F(UserPageTest, AFollowWhoseAnswerWasLostShowsWhatTheServiceHolds) {
    auto other = service.login("13900000078");
    logIn();
    test::NetProxy proxy("127.0.0.1", service.port());
    setVideoServerBaseURL(proxy.origin() + "/snsvideo/");
    auto vc = open(false, other.uid);
    auto button = vc->attentionButton();
    ASSERT_TRUE(button);
    settle("api/user/getinfo", 1, [&] { return vc->userInfo().type == 1; });
    for (const bool done : {false, true}) {
        SCOPED_TRACE(done ? "the service followed" : "the service never saw it");
        service.clearLog();
        if (done) {
            proxy.setRules(test::NetProxy::Rules::replyLostOnce("GET /snsvideo/api/v2/user/concern"));
        } else {
            service.script({{"path", "api/v2/user/concern"}, {"drop", true}});
        }
        vc->buttonAttentionClick();
        EXPECT_FALSE(button->isEnabled());
        settle("api/user/getinfo", 1, [&] { return button->isEnabled(); });
        EXPECT_EQ(service.requests("api/v2/user/concern").size(), 1u);
        EXPECT_EQ(button->isSelected(), done);
        EXPECT_EQ(button->currentTitle(), done ? MineViewController::kFollowedTitle : MineViewController::kFollowTitle);
        EXPECT_EQ(vc->userInfo().type, done ? 2 : 1);
        ProgressHUD::dismiss();
    }
    proxy.setRules({});
}

// Guards against a user page that keeps showing a clip deleted on the
// project page it opened: leaving that page by its back button after the
// deletion reloads the user page's list.
TEST_F(UserPageTest, BackFromADeletionOnTheProjectPageReloadsTheList) {
    auto me = logIn();
    Json data = Json::array();
    data.push_back(projectJson("d1", me.uid, 1));
    service.script(firstPage(data));
    auto vc = open(true, me.uid);
    settle("api/v2/project/list/byuid", 1, [&] { return vc->mineView()->listArr().size() == 1; });
    ASSERT_EQ(vc->mineView()->listArr().size(), 1u);
    const auto project = vc->mineView()->listArr()[0];

    Json videos = Json::array();
    videos.push_back({{"videoid", "d1-v0"}, {"projectid", "d1"}, {"userid", me.uid}});
    service.script({{"path", "api/video/getlist"}, {"resultcode", 200}, {"data", {{"videos", videos}}}});
    vc->mineViewToProjectDetailVC(project);
    settle("api/video/getlist", 1, [&] {
        auto shown = std::dynamic_pointer_cast<ProjectDetailViewController>(navigation->topViewController());
        return shown && shown->videos().size() == 1;
    });
    auto page = std::dynamic_pointer_cast<ProjectDetailViewController>(navigation->topViewController());
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->hidesBottomBarWhenPushed());
    ASSERT_EQ(page->videos().size(), 1u);
    ASSERT_TRUE(page->isLoadAllData());

    // The only clip of a complete list goes: the page goes back by itself.
    service.script({{"path", "api/v2/project/list/byuid"}, {"resultcode", 200}, {"data", Json::array()}});
    page->deleteVideoWithModel(page->videos()[0]);
    settle("api/v2/project/list/byuid", 2, [&] { return vc->mineView()->listArr().empty(); });
    EXPECT_EQ(navigation->topViewController(), vc);
    EXPECT_TRUE(vc->mineView()->listArr().empty());
}

// Guards against a follow or unfollow on a user page that other screens
// never hear of: the feed rows of that user and the detail header of that
// user's clip take the new state, rows of other users keep theirs.
TEST_F(UserPageTest, FollowOnAUserPageMarksThatUsersRowsAndDetailHeader) {
    auto other = service.login("13900000079");
    auto third = service.login("13900000080");
    logIn();
    auto project = ProjectListModel::initDataWithJsonDict(projectJson("r1", other.uid, 1));
    auto shown = ProjectListModel::initDataWithJsonDict(projectJson("r2", other.uid, 1));
    auto stranger = ProjectListModel::initDataWithJsonDict(projectJson("r3", third.uid, 1));
    auto row = VideoCell::create();
    row->setVideoCell(project);
    auto strangerRow = VideoCell::create();
    strangerRow->setVideoCell(stranger);
    auto header = VideoDetailHeadView::create(Rect(0, 0, 320, 0));
    header->setModelToView(shown);
    ASSERT_FALSE(row->headView()->buttonFollow()->isHidden());

    auto vc = open(false, other.uid);
    settle("api/user/getinfo", 1, [&] { return vc->userInfo().type == 1; });
    ASSERT_EQ(vc->userInfo().type, 1);
    vc->buttonAttentionClick();
    settle("api/v2/user/concern", 1, [&] { return project->isConcerned == 1; });
    EXPECT_EQ(project->isConcerned, 1);
    EXPECT_EQ(shown->isConcerned, 1);
    EXPECT_TRUE(row->headView()->buttonFollow()->isHidden());
    EXPECT_EQ(stranger->isConcerned, 0);
    EXPECT_FALSE(strangerRow->headView()->buttonFollow()->isHidden());

    vc->buttonAttentionClick();
    settle("api/user/cancelconcern", 1, [&] { return project->isConcerned == 0; });
    EXPECT_EQ(project->isConcerned, 0);
    EXPECT_EQ(shown->isConcerned, 0);
    EXPECT_FALSE(row->headView()->buttonFollow()->isHidden());
}

// Guards against a badge that shows raw counts or grows without bound.
TEST_F(UserPageTest, BadgeWidthsAsATable) {
    auto vc = open(true, "");
    struct Case {
        int64_t count;
        bool hidden;
        const char* text;
    };
    for (const Case& c : {Case{0, true, ""}, Case{1, false, "1"}, Case{99, false, "99"}, Case{100, false, "99+"},
                          Case{123456789, false, "99+"}}) {
        vc->setMineMessageCount(c.count);
        EXPECT_EQ(vc->messDotImage()->isHidden(), c.hidden) << c.count;
        if (c.hidden) continue;
        EXPECT_EQ(vc->messageBadge()->text(), c.text);
        const double w = vc->messDotImage()->frame().width();
        EXPECT_LE(w, 42);
        if (c.count == 1) {
            EXPECT_EQ(w, 17);
        }
    }
    // A right swipe on the own page goes nowhere.
    vc->gestureRiht(*std::make_shared<GestureRecognizer>());
    EXPECT_EQ(navigation->topViewController(), vc);
}

// Guards against the header, the snap, the stored offsets and the
// indicator drifting from the list's position.
TEST_F(UserPageTest, ScrollingOnTheManualClock) {
    AppSetting::saveUserID("424242");
    auto view = MineView::create(Rect(0, 0, 320, 519), true);
    view->cancelVideoDownload();
    view->tableView()->setLoadingRefresh(false);
    auto& table = *view->tableView();
    table.setContentSize(Size(320, 5000));
    auto header = view->myUserInfoView();
    const double H = MyUserInfoView::kSelfHeight;

    table.setContentOffset(Point(0, -65));
    EXPECT_NEAR(header->alphaBG()->alpha(), 0, 1e-9);
    EXPECT_EQ(header->imageViewBG()->frame().height(), H + 65);
    table.setContentOffset(Point(0, H / 2));
    EXPECT_NEAR(header->viewBG()->transform().a, 0.75, 1e-9);

    // Pull of 70: the indicator at 30, half a turn.
    table.setContentOffset(Point(0, -40));
    table.setContentOffset(Point(0, -70));
    EXPECT_EQ(view->refreshIconView()->frame().minY(), 30);
    EXPECT_NEAR(std::atan2(view->refreshIconView()->transform().b, view->refreshIconView()->transform().a), M_PI, 1e-6);
    view->refreshIconLoading();
    EXPECT_TRUE(view->refreshIconView()->layer()->animation(kSpinAnimationKey));
    view->refreshIconDisappear();
    EXPECT_FALSE(view->refreshIconView()->layer()->animation(kSpinAnimationKey));
    EXPECT_EQ(view->refreshIconView()->frame().minY(), -20);
    RunLoop::main().advance(0.5);

    // The snap: H - 90 rests at H - 108; H - 64 and H - 108 stay.
    struct Snap {
        double rest, expected;
    };
    for (const Snap& s : {Snap{H - 90, H - 108}, Snap{H - 64, H - 64}, Snap{H - 108, H - 108}}) {
        table.setContentOffset(Point(0, s.rest));
        view->scrollViewDidEndDecelerating(table);
        RunLoop::main().advance(0.4);
        EXPECT_EQ(table.contentOffset().y, s.expected) << s.rest;
    }

    // Stored offsets come back on switching.
    table.setContentOffset(Point(0, 500));
    view->scrollViewDidEndDecelerating(table);
    view->setShowType(UserPageListType_MyAttention);
    view->cancelVideoDownload();
    table.setLoadingRefresh(false);
    table.setContentSize(Size(320, 5000));
    table.setContentOffset(Point(0, 300));
    view->scrollViewDidEndDecelerating(table);
    view->setShowType(UserPageListType_MyVideo);
    EXPECT_EQ(table.contentOffset().y, 500);
    view->setShowType(UserPageListType_MyAttention);
    EXPECT_EQ(table.contentOffset().y, 300);
    EXPECT_EQ(view->myVideoOffset(), 500);
    view->cancelVideoDownload();
}

// Guards against a wheel that stops short on a user page: the header's snap
// at the end of each notch (a notch was a drag) undid every notch that went
// down into the band below the bar, so the rest of the list could not be
// reached. Notches a second apart reach the end of the list, never going
// back; drags after them move nothing more; notches up pass the band too.
class UserPageWheelTest : public UserPageTest {
protected:
    void wheelToTheEnd(bool self) {
        auto me = logIn();
        const std::string uid = self ? me.uid : service.login("13900000078").uid;
        service.script(firstPage(page(4, uid)));
        auto vc = open(self, uid);
        auto& view = *vc->mineView();
        settle("api/v2/project/list/byuid", 1, [&] { return view.listArr().size() == 4; });
        auto table = view.tableView();
        for (int i = 0; i < 300 && !table->isAtRest(); ++i) RunLoop::main().advance(1.0 / 60);
        const Rect t = table->convertRectTo(table->bounds(), nullptr);
        const Point at{t.midX(), t.midY()};
        const double end = table->maximumContentOffset().y;
        ASSERT_GT(end, view.headHeight()) << "a list longer than its header";
        double last = table->contentOffset().y;
        for (int notch = 0; notch < 100 && table->contentOffset().y < end; ++notch) {
            host->wheel(at, {0, -1});
            RunLoop::main().advance(1.0);
            EXPECT_GT(table->contentOffset().y, last) << "notch " << notch << " undone";
            last = table->contentOffset().y;
        }
        EXPECT_DOUBLE_EQ(table->contentOffset().y, end);
        for (int i = 0; i < 3; ++i) dragUp(*table);
        EXPECT_DOUBLE_EQ(table->contentOffset().y, end) << "the drags after the wheel found more";
        // Back up: the band below the bar is passed the other way too.
        for (int notch = 0; notch < 100 && table->contentOffset().y > 0; ++notch) {
            host->wheel(at, {0, 1});
            RunLoop::main().advance(1.0);
        }
        EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);
    }
};

TEST_F(UserPageWheelTest, OnAnotherUsersPage) { wheelToTheEnd(false); }
TEST_F(UserPageWheelTest, OnTheOwnPage) { wheelToTheEnd(true); }

// Guards against a list left pulled down with the refresh indicator showing
// after a reload: a pull to refresh, and the first switch to the followed
// list, both come back to rest at the top on the manual clock.
TEST_F(UserPageTest, TheListComesBackToRestAfterAReload) {
    auto me = logIn();
    auto vc = openOwnPageOfSixClips(me.uid);
    auto& view = *vc->mineView();
    auto table = view.tableView();
    auto atRest = [&](const char* when) {
        SCOPED_TRACE(when);
        for (int i = 0; i < 300 && !table->isAtRest(); ++i) RunLoop::main().advance(1.0 / 60);
        EXPECT_TRUE(table->isAtRest());
        EXPECT_FALSE(table->loadingRefresh());
        EXPECT_EQ(table->contentInset().top, 0);
        EXPECT_EQ(table->contentOffset().y, 0);
        EXPECT_EQ(view.refreshIconView()->frame().minY(), -20) << "the indicator gone";
    };
    atRest("first load");

    // A pull past the threshold, released; the reply comes while the list
    // still springs back (held back until settle() below, so the drag
    // surely ends before it).
    service.script(
        {{"path", "api/v2/project/list/byuid"}, {"resultcode", 200}, {"data", page(6, me.uid)}, {"hold", true}});
    const Rect t = table->convertRectTo(table->bounds(), nullptr);
    host->dragBy({t.midX(), t.minY() + 100}, {0, 200}, {0, 0});
    EXPECT_TRUE(table->loadingRefresh());
    settle("api/v2/project/list/byuid", 2, [&] { return !table->loadingRefresh(); });
    atRest("after a pull to refresh");

    view.setShowType(UserPageListType_MyAttention);
    settle("api/v2/project/list/byconcern", 1, [&] { return !table->loadingRefresh(); });
    atRest("after the first switch to the followed list");
    if (const char* out = std::getenv("QV_SNAPSHOT_DIR")) host->snapshot(std::string(out) + "/mine-at-rest.png");
}

// Guards against a pending row or an empty project taken for a clip row,
// and a flick that leaves the clip playing.
TEST_F(UserPageTest, AutoPlayChoosesOnlyClipRowsAndAFlickDetaches) {
    AppSetting::saveUserID("424242");
    auto post = std::make_shared<PostModel>();
    post->uploadType = UploadStatusType_Uploading;
    GlobalData::sharedInstance().marrayVideos().push_back(post);
    auto view = MineView::create(Rect(0, 0, 320, 519), true);
    view->cancelVideoDownload();
    view->tableView()->setLoadingRefresh(false);
    view->refreshTableViewData();
    view->makeVisiableCellPlay();
    EXPECT_EQ(view->currentIndex(), 0);
    EXPECT_FALSE(view->currentPlayingCell());

    // A flick of more than 400 points takes the player's layer off at once.
    auto host = std::make_shared<Layer>();
    auto player = QVPlayer::sharedPlayer();
    host->addSublayer(player->layer());
    player->layer()->addSublayer(std::make_shared<Layer>());
    view->tableView()->setContentSize(Size(320, 5000));
    view->scrollViewWillBeginDragging(*view->tableView());
    view->tableView()->setContentOffset(Point(0, 450));
    EXPECT_EQ(player->layer()->superlayer(), nullptr);

    // With no row in sight the user page forgets the row's number (the
    // feeds keep theirs).
    ASSERT_EQ(view->currentIndex(), 0);
    view->tableView()->setContentOffset(Point(0, 3000));
    view->tableView()->layoutIfNeeded();
    ASSERT_TRUE(view->tableView()->indexPathsForVisibleRows().empty());
    view->makeVisiableCellPlay();
    EXPECT_EQ(view->currentIndex(), -1);
}

// Guards against a page that calls into itself after it was destroyed: the
// first-load timer and the profile reply hold it weakly.
TEST_F(UserPageTest, DelayedCallsOutliveNoPage) {
    auto other = service.login("13900000078");
    logIn();
    {
        auto vc = std::make_shared<MineViewController>();
        vc->setUserID(other.uid);
        vc->view();
    }
    RunLoop::main().advance(1);
    EXPECT_TRUE(service.requests("api/v2/project/list/byuid").empty());
}

// Guards against the list switch's re-check, the header snap and the
// indicator's return calling into a page destroyed before they ran.
TEST_F(UserPageTest, ReCheckSnapAndIndicatorOutliveNoPage) {
    AppSetting::saveUserID("424242");
    std::weak_ptr<MineView> gone;
    {
        auto view = MineView::create(Rect(0, 0, 320, 519), true);
        view->cancelVideoDownload();
        auto& table = *view->tableView();
        table.setLoadingRefresh(false);
        table.setContentSize(Size(320, 5000));
        view->setShowType(UserPageListType_MyAttention);  // the 0.5-second re-check
        view->cancelVideoDownload();
        table.setContentOffset(Point(0, MyUserInfoView::kSelfHeight - 90));
        view->scrollViewDidEndDecelerating(table);  // the 0.3-second snap
        view->refreshIconDisappear();               // the 0.5-second return
        gone = view;
    }
    EXPECT_TRUE(gone.expired());
    RunLoop::main().advance(1);
    RunLoop::main().drain();
}

// Guards against a row's comment button or label that opens nothing, the
// detail page of another clip than the row shows, and an index past the
// row's clips reaching into nothing.
TEST_F(UserPageTest, RowsOpenTheDetailOfTheShownClipAndTheLabelsPage) {
    logIn();
    auto vc = open(true, AppSetting::getUserID().value_or(""));
    const size_t depth = navigation->viewControllers().size();
    auto project = std::make_shared<ProjectListModel>();
    for (const char* id : {"301", "302"}) {
        auto video = std::make_shared<VideoModel>();
        video->videoID = id;
        project->videosArr.push_back(video);
    }
    project->currentIndex = 2;  // past the clips: nothing opens
    vc->mineViewToVideoDetailVCWithModel(project);
    RunLoop::main().advance(1);
    EXPECT_EQ(navigation->viewControllers().size(), depth);

    project->currentIndex = 1;
    vc->mineViewToVideoDetailVCWithModel(project);
    RunLoop::main().advance(1);
    ASSERT_EQ(navigation->viewControllers().size(), depth + 1);
    auto detail = std::dynamic_pointer_cast<VideoDetailViewController>(navigation->viewControllers().back());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->videoId(), "302");
    EXPECT_TRUE(detail->hidesBottomBarWhenPushed());
    navigation->popViewController(false);

    auto label = std::make_shared<AddLabelModel>();
    label->labelId = 77;
    label->labelName = "晨跑";
    label->type = 1;
    vc->mineViewToActivitityVC(*vc->mineView(), label);
    RunLoop::main().advance(1);
    auto activity = std::dynamic_pointer_cast<ActivityViewController>(navigation->viewControllers().back());
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity->activityModel()->activityId, 77);
    EXPECT_TRUE(activity->activityModel()->isFinished);
    navigation->popViewController(false);
}

}  // namespace
}  // namespace qv
