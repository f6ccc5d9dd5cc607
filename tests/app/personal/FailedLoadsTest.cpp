// The personal pages whose requests fail, against the service stand-in
// answering errors or stopped: a user's page, the follows list of the own
// page, the message lists, the More page's counts and the diary settings
// show the failure with a way to try again, never an empty state, a zero or
// a stand-in name for what they could not fetch.
#include <gtest/gtest.h>

#include "PersonalScreenFixture.h"
#include "app/accounts/LoginEngine.h"
#include "app/data/API.h"
#include "app/data/DBManager.h"
#include "app/data/GlobalData.h"
#include "app/feeds/QVPlayer.h"
#include "app/personal/MessageView.h"
#include "app/personal/MineViewController.h"
#include "app/personal/MoreCell.h"
#include "app/personal/MoreViewController.h"
#include "app/projects/SetProjectViewController.h"
#include "app/root/InstallScreenOpeners.h"
#include "app/toolkit/EmptyView.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "support/ScopedScreenOpeners.h"

namespace qv {
namespace {

constexpr const char* kUserListPath = "api/v2/project/list/byuid";
constexpr const char* kFollowedListPath = "api/v2/project/list/byconcern";

std::shared_ptr<Button> retryUnder(const std::shared_ptr<View>& view) {
    return view ? buttonTitled(view, EmptyView::kRetryTitle) : nullptr;
}

bool shows(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class FailedLoadsTest : public PersonalScreenTest {
protected:
    void SetUp() override {
        Sandbox::useTemporaryRoot();
        PersonalScreenTest::SetUp();
        GlobalData::sharedInstance().resetForTesting();
        DBManager::createDefaultTableList_2_2_0();
        installScreenOpeners();
        QVPlayer::sharedPlayer()->resetPlayer();
        failed = localized("NetErrorTryLater");
    }
    void TearDown() override {
        LoginEngine::shareInstance().showLoginAlertFrom(nullptr, nullptr);
        LoginEngine::shareInstance().dismissLoginAlert();
        pages.clear();
        GlobalData::sharedInstance().resetForTesting();
        PersonalScreenTest::TearDown();
    }
    std::shared_ptr<MineViewController> openUserPage(bool self, const std::string& uid) {
        auto vc = std::make_shared<MineViewController>();
        vc->setIsSelfPage(self);
        vc->setUserID(uid);
        push(vc);
        pages.push_back(vc);
        return vc;
    }
    // Steps the manual clock (the pages' delayed loads and animations) while
    // the real replies come in, until `done` holds; bounded.
    bool settle(const std::function<bool()>& done) {
        for (int i = 0; i < 200; ++i) {
            RunLoop::main().advance(0.1);
            if (RunLoop::main().runUntil(done, 0.05)) return true;
        }
        return false;
    }
    // A failure answer on the path, held until it has been asked, so that
    // the page's second ask of its first appearance finds the first one
    // still on its way (see UserPageTest).
    void failNext(const std::string& path) {
        service.script({{"path", path}, {"status", 500}, {"body", "broken"}, {"hold", true}});
    }
    bool releaseWhenAsked(const std::string& path, size_t count) {
        if (!settle([&] { return service.requests(path).size() >= count; })) return false;
        service.release(path);
        return true;
    }

    std::string failed;
    test::ScopedScreenOpeners keepOpeners;
    std::vector<std::shared_ptr<MineViewController>> pages;
};

// Guards against another user's page read as empty when its list and
// profile could not be fetched ("这家伙很懒 / 还没有上传过视频" under a
// stand-in name): the failure shows with its 重试, the name stays blank,
// and 重试 brings the list.
TEST_F(FailedLoadsTest, AUserPageThatFailedSaysSoAndTriesAgain) {
    logIn();
    const auto other = service.login("13900000077");
    failNext(kUserListPath);
    service.script({{"path", "api/user/getinfo"}, {"status", 500}, {"body", "broken"}});
    auto vc = openUserPage(false, other.uid);
    auto& view = *vc->mineView();
    ASSERT_TRUE(releaseWhenAsked(kUserListPath, 1));
    ASSERT_TRUE(settle([&] { return view.tableView()->isShowingLoadFailure(); }));
    ASSERT_TRUE(settle([&] { return !service.requests("api/user/getinfo").empty(); }));
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(view.shownEmptyCode(), 0) << "no empty state for a list not fetched";
    EXPECT_NE(view.myUserInfoView()->labelName()->text(), MyUserInfoView::kNoNameText);
    auto texts = host->visibleTexts();
    EXPECT_TRUE(shows(texts, failed));
    EXPECT_FALSE(shows(texts, "还没有上传过视频"));

    auto retry = retryUnder(view.tableView()->loadFailureView());
    ASSERT_TRUE(retry);
    window->layoutIfNeeded();
    const size_t asked = service.requests(kUserListPath).size();
    ASSERT_TRUE(host->tap(*retry));
    ASSERT_TRUE(
        settle([&] { return service.requests(kUserListPath).size() > asked && !view.tableView()->loadingRefresh(); }));
    EXPECT_FALSE(view.tableView()->isShowingLoadFailure());
    EXPECT_EQ(view.shownEmptyCode(), 5) << "a list that came empty is empty";
}

// Guards against the own page's "我关注的" showing its invitation to follow
// when the followed users' clips could not be fetched; the list of the
// other tab, which came, shows its own state.
TEST_F(FailedLoadsTest, TheFollowedListThatFailedIsNotAnInvitation) {
    const auto me = logIn();
    service.script({{"path", kUserListPath}, {"resultcode", 200}, {"data", Json::array()}, {"hold", true}});
    auto vc = openUserPage(true, me.uid);
    auto& view = *vc->mineView();
    ASSERT_TRUE(releaseWhenAsked(kUserListPath, 1));
    ASSERT_TRUE(settle([&] { return !view.tableView()->loadingRefresh() && view.shownEmptyCode() == 1; }));

    failNext(kFollowedListPath);
    view.setShowType(UserPageListType_MyAttention);
    ASSERT_TRUE(releaseWhenAsked(kFollowedListPath, 1));
    ASSERT_TRUE(settle([&] { return view.tableView()->isShowingLoadFailure(); }));
    EXPECT_EQ(view.shownEmptyCode(), 0);
    EXPECT_FALSE(shows(host->visibleTexts(), "快去“发现”看看"));

    // Each list keeps its own state on the one table.
    view.setShowType(UserPageListType_MyVideo);
    EXPECT_FALSE(view.tableView()->isShowingLoadFailure());
    EXPECT_EQ(view.shownEmptyCode(), 1);
    view.setShowType(UserPageListType_MyAttention);
    EXPECT_TRUE(view.tableView()->isShowingLoadFailure());
    EXPECT_EQ(view.shownEmptyCode(), 0);
}

// Guards against the message lists saying "暂无评论" or "暂无通知" when the
// messages could not be fetched.
TEST_F(FailedLoadsTest, MessagesThatFailedAreNotNone) {
    logIn();
    struct Case {
        int type;
        const char* none;
    };
    for (const Case& c : {Case{MessageListType_Comment, "暂无评论"}, Case{MessageListType_Notification, "暂无通知"}}) {
        SCOPED_TRACE(c.none);
        service.script({{"path", "api/user/getmessagelist"}, {"status", 500}, {"body", "broken"}});
        auto view = View::make<MessageView>(Rect(0, 0, 320, 504));
        view->setType(c.type);
        window->addSubview(view);
        view->getMessageList();
        ASSERT_TRUE(settle([&] { return !view->tableView()->loadingRefresh(); }));
        EXPECT_TRUE(view->tableView()->isShowingLoadFailure());
        EXPECT_FALSE(shows(host->visibleTexts(), c.none));
        EXPECT_TRUE(shows(host->visibleTexts(), failed));
        view->removeFromSuperview();
    }
}

// Guards against the More page's follow and fan counts shown as 0 when the
// profile could not be fetched: the counts show no number, a line says the
// fetch failed, and its 重试 brings them.
TEST_F(FailedLoadsTest, CountsThatFailedShowNoZeroAndTryAgain) {
    logIn();
    service.script({{"path", "api/user/getinfo"}, {"status", 500}, {"body", "broken"}});
    auto page = std::make_shared<MoreViewController>();
    push(page);
    auto& more = *page->moreView();
    ASSERT_TRUE(settle([&] { return more.failureLine() != nullptr; }));
    auto count = [&](int row) {
        auto cell =
            std::dynamic_pointer_cast<MoreCell>(more.tableView()->cellForRowAtIndexPath(IndexPath::forRow(row, 2)));
        return cell ? cell->detailLabel()->text() : std::string("no cell");
    };
    EXPECT_EQ(count(0), "") << "关注";
    EXPECT_EQ(count(1), "") << "粉丝";
    EXPECT_TRUE(shows(host->visibleTexts(), failed));

    service.script(
        {{"path", "api/user/getinfo"}, {"resultcode", 200}, {"data", {{"councerncounter", 3}, {"fanscounter", 12}}}});
    auto retry = retryUnder(more.failureLine());
    ASSERT_TRUE(retry);
    ASSERT_TRUE(host->tap(*retry));
    ASSERT_TRUE(settle([&] { return more.fansCount() == 12; }));
    EXPECT_FALSE(more.failureLine());
    EXPECT_EQ(count(0), "3");
    EXPECT_EQ(count(1), "12");
}

// Guards against the diary settings saying "进行中的日记 0 个" for diaries
// it could not fetch: no section counts, the failure with its 重试, and the
// diaries once it answers.
TEST_F(FailedLoadsTest, DiarySettingsThatFailedCountNothing) {
    logIn();
    service.script({{"path", "api/project/list/setting"}, {"status", 500}, {"body", "broken"}});
    auto list = std::make_shared<SetProjectViewController>();
    push(list);
    ASSERT_TRUE(settle([&] { return list->failureView() && !list->failureView()->isHidden(); }));
    auto texts = host->visibleTexts();
    EXPECT_FALSE(shows(texts, "0 个"));
    EXPECT_TRUE(shows(texts, failed));
    EXPECT_EQ(list->setPjtableView()->numberOfRowsInSection(0), 0);

    Json diaries = Json::array();
    for (int i = 0; i < 5; ++i) {
        diaries.push_back({{"projectid", 100 + i}, {"projectname", "日记" + std::to_string(i)}, {"status", 0}});
    }
    service.script({{"path", "api/project/list/setting"}, {"resultcode", 200}, {"data", diaries}});
    auto retry = retryUnder(list->failureView());
    ASSERT_TRUE(retry);
    ASSERT_TRUE(host->tap(*retry));
    ASSERT_TRUE(settle([&] { return list->progressingPjArr.size() == 5; }));
    EXPECT_TRUE(list->failureView()->isHidden());
    EXPECT_TRUE(shows(host->visibleTexts(), "5 个"));
}

}  // namespace
}  // namespace qv
