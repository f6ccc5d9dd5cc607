// The followers and follows list against the service stand-in: paging with
// its odd end rule, the three button looks, follow and unfollow through the
// list's queue, a stale row index, leaving the list with follows queued,
// the own row and the empty state.
#include <gtest/gtest.h>

#include "app/core/AppSetting.h"
#include "app/data/FriendModel.h"
#include "app/core/AppNotifications.h"
#include "app/data/GlobalData.h"
#include "platform/base/NotificationCenter.h"
#include "app/personal/FriendViewController.h"
#include "app/personal/PersonalScreenFixture.h"
#include "platform/base/DeviceProfile.h"
#include "platform/base/Json.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace qv {
namespace {

Json entries(int count, int status = 0, const std::string& prefix = "u") {
    Json data = Json::array();
    for (int i = 0; i < count; ++i) {
        data.push_back(
            {{"userid", prefix + std::to_string(i)}, {"username", "朋友" + std::to_string(i)}, {"status", status}});
    }
    return data;
}

class FriendListTest : public PersonalScreenTest {
protected:
    void SetUp() override {
        Sandbox::useTemporaryRoot();
        PersonalScreenTest::SetUp();
        GlobalData::sharedInstance().resetForTesting();
    }
    void TearDown() override {
        list.reset();
        DeviceProfile::reset();
        PersonalScreenTest::TearDown();
    }
    void openList(int type, const Json& firstPage) {
        service.script({{"path", "api/user/list/concerncells"}, {"resultcode", 200}, {"data", firstPage}});
        list = std::make_shared<FriendViewController>();
        list->setUserID("424242");
        list->setListType(type);
        push(list);
        settle(1);
    }
    void settle(size_t count) {
        ASSERT_TRUE(service.waitForRequests("api/user/list/concerncells", count));
        RunLoop::main().runUntil([&] { return !list->qvView()->loadingRefresh() && !list->qvView()->isLoadingMore(); },
                                 10);
    }
    std::shared_ptr<FriendCell> row(int index) {
        return std::dynamic_pointer_cast<FriendCell>(list->qvView()->cellForRowAtIndexPath({0, index}));
    }
    std::shared_ptr<FriendViewController> list;
};

// Guards against a list that stops after a page of 6 to 19 entries, or asks
// again after a page below 6.
TEST_F(FriendListTest, PagingEndsOnlyBelowSixEntries) {
    struct Case {
        int first;
        bool complete;
    };
    for (const Case& c : {Case{5, true}, Case{6, false}, Case{19, false}}) {
        SCOPED_TRACE(c.first);
        service.clearLog();
        openList(0, entries(c.first));
        EXPECT_EQ(list->isLoadAllData(), c.complete);
        auto params = service.requests("api/user/list/concerncells").at(0)["params"];
        EXPECT_EQ(params["pagesize"], "20");
        EXPECT_EQ(params["type"], "0");
        EXPECT_EQ(params["uid"], "424242");
        service.script({{"path", "api/user/list/concerncells"}, {"resultcode", 200}, {"data", Json::array()}});
        list->loadMoreData();
        if (c.complete) {
            EXPECT_FALSE(list->qvView()->isLoadingMore());
            EXPECT_EQ(service.requests("api/user/list/concerncells").size(), 1u);
        } else {
            settle(2);
            EXPECT_EQ(service.requests("api/user/list/concerncells").at(1)["params"]["pagenum"], "1");
            EXPECT_TRUE(list->isLoadAllData());
        }
        service.resetScripts();
        navigation->popViewController(false);
        list.reset();
    }
}

// Guards against a further page that lands on the list a reload replaced,
// and a further page asked while a reload is on its way.
TEST_F(FriendListTest, AReloadReplacesFurtherPages) {
    const char* path = "api/user/list/concerncells";
    openList(0, entries(6));
    // The further page's reply is held until the reload has replaced the list.
    service.script({{"path", path}, {"resultcode", 200}, {"data", entries(6, 0, "old")}, {"hold", true}});
    list->loadMoreData();
    ASSERT_TRUE(service.waitForRequests(path, 2));
    service.script({{"path", path}, {"resultcode", 200}, {"data", entries(6, 0, "new")}, {"delay", 0.3}});
    list->loadData();
    list->loadMoreData();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !list->qvView()->loadingRefresh(); }, 10));
    list->loadMoreData();
    EXPECT_TRUE(list->qvView()->isLoadingMore());
    RunLoop::main().runUntil([&] { return !list->qvView()->isLoadingMore(); }, 10);
    service.release(path);
    RunLoop::main().runUntil([] { return false; }, 1.2);
    std::vector<std::string> pages;
    for (const auto& r : service.requests(path)) pages.push_back(r["params"].value("pagenum", ""));
    EXPECT_EQ(pages, (std::vector<std::string>{"0", "1", "0", "1"}));
    ASSERT_EQ(list->listArr().size(), 6u) << "the last page came empty";
    for (const auto& entry : list->listArr()) EXPECT_EQ(entry->userID.rfind("new", 0), 0u) << entry->userID;
}

// Guards against the wrong look for a follow status.
TEST_F(FriendListTest, ButtonLooksFollowTheStatus) {
    Json data = Json::array();
    for (int s : {0, 1, 2}) data.push_back({{"userid", "s" + std::to_string(s)}, {"username", "x"}, {"status", s}});
    openList(1, data);
    EXPECT_EQ(list->navigationItem().title(), "粉丝");
    struct Case {
        int row;
        const char* title;
        bool selected;
    };
    for (const Case& c : {Case{0, FriendCell::kFollowTitle, false}, Case{1, FriendCell::kFollowedTitle, true},
                          Case{2, FriendCell::kMutualTitle, true}}) {
        auto cell = row(c.row);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->followBtn()->currentTitle(), c.title);
        EXPECT_EQ(cell->followBtn()->isSelected(), c.selected);
    }
    ASSERT_TRUE(row(0)->followBtn()->attributedTitleForState(ControlStateNormal));
}

// Guards against a second tap sending a second request, and a follow or
// unfollow that is not sent or not shown.
TEST_F(FriendListTest, TapsFollowAndUnfollowThroughTheQueue) {
    logIn();
    auto target = service.login("13900000088");
    Json data = Json::array();
    data.push_back({{"userid", target.uid}, {"username", "x"}, {"status", 0}});
    openList(0, data);
    // The follow's reply is held back, so the tap surely leaves it in flight.
    service.script({{"path", "api/v2/user/concern"}, {"hold", true}});
    auto button = row(0)->followBtn();
    ASSERT_TRUE(host->tap(*button));
    EXPECT_EQ(list->listArr()[0]->isOperating, 1);
    EXPECT_FALSE(row(0)->followBtn()->isEnabled());
    list->followAction(*row(0)->followBtn());  // in flight: nothing more
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return service.requests("api/v2/user/concern").size() == 1; }, 10));
    service.release("api/v2/user/concern");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return list->listArr()[0]->isOperating == 0; }, 10));
    EXPECT_EQ(service.requests("api/v2/user/concern").size(), 1u);
    EXPECT_TRUE(row(0)->followBtn()->isSelected());
    ASSERT_TRUE(host->tap(*row(0)->followBtn()));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return service.requests("api/user/cancelconcern").size() == 1; }, 10));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return list->listArr()[0]->isOperating == 0; }, 10));
}

// Guards against the stale tag: after a refresh shrank the list, a button
// tagged with an old, larger index must not reach past the entries.
TEST_F(FriendListTest, AStaleButtonTagNeverReadsPastTheList) {
    logIn();
    openList(0, entries(8));
    auto stale = std::make_shared<Button>();
    stale->setTag(7);
    list->followAction(*stale);  // not in any row: nothing happens
    for (const auto& e : list->listArr()) EXPECT_EQ(e->isOperating, 0);
    // The row's index is read from its cell at the time of the tap.
    auto cell = row(1);
    cell->followBtn()->setTag(7);
    list->followAction(*cell->followBtn());
    EXPECT_EQ(list->listArr()[1]->isOperating, 1);
    EXPECT_EQ(list->listArr()[7]->isOperating, 0);
}

// Guards against replies calling into a list, or outcomes posted for
// entries, after the user left it.
TEST_F(FriendListTest, LeavingTheListCancelsQueuedFollows) {
    logIn();
    openList(0, entries(8));
    std::weak_ptr<FriendViewController> weak = list;
    std::weak_ptr<FriendModel> entry = list->listArr()[0];
    list->followAction(*row(0)->followBtn());
    navigation->popViewController(false);
    list.reset();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return weak.expired(); }, 5));
    EXPECT_TRUE(entry.expired()) << "nothing but the list holds its entries";
    // A follow already on its way answers into nothing.
    int outcomes = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(NotificationFriendVCFollowAndUnfollowApiResult,
                                                                 [&](const Notification&) { ++outcomes; });
    RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(outcomes, 0);
}

// Guards against the own row opening the own page as a stranger's.
TEST_F(FriendListTest, OwnRowOpensNothingAndOthersOpenTheirPage) {
    AppSetting::saveUserID("u1");
    openList(0, entries(3));
    list->didSelectRowAtIndexPath(*list->qvView(), {0, 1});
    HeadlessHost::runFor(0.5);
    EXPECT_EQ(navigation->topViewController(), list);
    list->didSelectRowAtIndexPath(*list->qvView(), {0, 2});
    HeadlessHost::runFor(0.5);
    EXPECT_EQ(navigation->topViewController()->className(), "MineViewController");
}

// Guards against the empty followers state placed for the wrong screen.
TEST_F(FriendListTest, EmptyFollowersShowAt100OnAClassThreeScreen) {
    DeviceProfile profile;
    profile.screenWidth = 375;
    profile.screenHeight = 667;
    DeviceProfile::setCurrent(profile);
    openList(1, Json::array());
    ASSERT_TRUE(list->viewEmpty());
    EXPECT_FALSE(list->viewEmpty()->isHidden());
    EXPECT_EQ(list->viewEmpty()->frame().minY(), 100);
    auto texts = host->visibleTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "暂无粉丝"), texts.end());
}

}  // namespace
}  // namespace qv
