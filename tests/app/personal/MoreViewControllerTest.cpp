// The More page against the service stand-in: the login gate in front of
// the diary settings and the follow lists (and the screen opened after the
// login), the statistics click, and the counts of the menu.
#include <gtest/gtest.h>

#include "PersonalScreenFixture.h"
#include "app/accounts/LoginEngine.h"
#include "app/core/AppNotifications.h"
#include "app/core/FileUtil.h"
#include "app/data/API.h"
#include "app/data/DBManager.h"
#include "app/data/GlobalData.h"
#include "app/data/PostModel.h"
#include "app/data/VideoModel.h"
#include "app/data/QVStatistics.h"
#include "app/data/QVStatisticsFileController.h"
#include "app/personal/FriendViewController.h"
#include "app/personal/MoreCell.h"
#include "app/personal/MoreViewController.h"
#include "app/personal/SettingViewController.h"
#include "app/projects/SetProjectViewController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Label.h"

namespace qv {
namespace {

// Records the draft box instead of opening it.
class RecordingMorePage : public MoreViewController {
public:
    void turnToDraftVC() override { ++draftBoxes; }
    int draftBoxes = 0;
};

class MorePageTest : public PersonalScreenTest {
protected:
    void SetUp() override {
        Sandbox::useTemporaryRoot();
        PersonalScreenTest::SetUp();
    }
    void TearDown() override {
        // The gate keeps the screen that opened it: let it go now.
        LoginEngine::shareInstance().showLoginAlertFrom(nullptr, nullptr);
        LoginEngine::shareInstance().dismissLoginAlert();
        PersonalScreenTest::TearDown();
    }
    std::shared_ptr<RecordingMorePage> open() {
        auto page = std::make_shared<RecordingMorePage>();
        push(page);
        return page;
    }
    static std::shared_ptr<MoreCell> cell(MoreViewController& page, int section, int row) {
        return std::dynamic_pointer_cast<MoreCell>(
            page.moreView()->tableView()->cellForRowAtIndexPath(IndexPath::forRow(row, section)));
    }
    ViewController* top() const { return navigation->viewControllers().back().get(); }
};

// Signed out, the diary settings and the two lists open the login chooser
// and, after a successful login, the chosen screen; the draft box and the
// settings need no login.
TEST_F(MorePageTest, LoginGateGuardsThreeRowsAndOpensTheChoiceAfterLogin) {
    struct Case {
        int section, row;
        const char* title;
    };
    const std::vector<Case> cases = {{1, 0, "日记设置"}, {2, 0, "关注"}, {2, 1, "粉丝"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        logOut();
        navigation->popToRootViewController(false);
        HeadlessHost::runFor(0.5);
        auto page = open();
        auto row = cell(*page, c.section, c.row);
        EXPECT_EQ(row->nameLabel()->text(), c.title);
        ASSERT_TRUE(host->tap(*row));
        EXPECT_TRUE(LoginEngine::shareInstance().isLoginAlertShown());
        EXPECT_EQ(top(), page.get());

        const auto account = logIn();
        LoginEngine::shareInstance().dismissLoginAlert();
        NotificationCenter::defaultCenter().post(NotificationRegisterOrLoginSucceed);
        HeadlessHost::runFor(0.5);
        if (c.section == 1) {
            EXPECT_TRUE(dynamic_cast<SetProjectViewController*>(top()));
        } else {
            auto list = dynamic_cast<FriendViewController*>(top());
            ASSERT_TRUE(list);
            EXPECT_EQ(list->userID(), account.uid);
            EXPECT_EQ(list->listType(), c.row == 0 ? FriendListType_Follows : FriendListType_Followers);
        }
    }
    logOut();
    navigation->popToRootViewController(false);
    HeadlessHost::runFor(0.5);
    auto page = open();
    ASSERT_TRUE(host->tap(*cell(*page, 0, 0)));
    EXPECT_EQ(page->draftBoxes, 1);
    ASSERT_TRUE(host->tap(*cell(*page, 3, 0)));
    HeadlessHost::runFor(0.5);
    EXPECT_TRUE(dynamic_cast<SettingViewController*>(top()));
    EXPECT_FALSE(LoginEngine::shareInstance().isLoginAlertShown());
}

// The statistics click is recorded even when the login chooser then opens.
TEST_F(MorePageTest, DiarySettingsClickIsRecordedBeforeTheGate) {
    auto clicks = [] { return QVStatistics::defaultStatistics().fileController().countsByTid()["500100043"]; };
    const int64_t before = clicks();
    auto page = open();
    ASSERT_TRUE(host->tap(*cell(*page, 1, 0)));
    EXPECT_TRUE(LoginEngine::shareInstance().isLoginAlertShown());
    EXPECT_EQ(clicks(), before + 1);
}

// Guards against counts that stay at their first value, and the draft count
// read from somewhere else than the draft list.
TEST_F(MorePageTest, CountsFromTheProfileAtEachAppearanceAndTheDrafts) {
    ASSERT_TRUE(DBManager::createDefaultTableList_2_2_0());
    logIn();
    // Drafts are the signed-in user's own.
    for (int i = 0; i < 5; ++i) {
        auto draft = std::make_shared<PostModel>();
        draft->videoModel->recordTime = 2000 + i;
        draft->videoPathFolder = FileUtil::getRecordMoviePath() + "/" + std::to_string(2000 + i);
        ASSERT_TRUE(DBManager::saveVideoDraft(*draft));
    }
    service.script(
        {{"path", "api/user/getinfo"}, {"resultcode", 200}, {"data", {{"councerncounter", 3}, {"fanscounter", 12}}}});
    auto page = open();
    EXPECT_EQ(cell(*page, 0, 0)->detailLabel()->text(), "5");
    EXPECT_FALSE(cell(*page, 0, 0)->detailLabel()->isHidden());
    EXPECT_TRUE(cell(*page, 1, 0)->detailLabel()->isHidden());
    EXPECT_TRUE(cell(*page, 3, 0)->detailLabel()->isHidden());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return page->moreView()->fansCount() == 12; }, 20));
    EXPECT_EQ(cell(*page, 2, 0)->detailLabel()->text(), "3");
    EXPECT_EQ(cell(*page, 2, 1)->detailLabel()->text(), "12");
    EXPECT_FALSE(cell(*page, 2, 1)->separatorLineBgView()->isHidden());

    // Back on the page after another screen: asked again.
    service.script(
        {{"path", "api/user/getinfo"}, {"resultcode", 200}, {"data", {{"councerncounter", 4}, {"fanscounter", 13}}}});
    ASSERT_TRUE(host->tap(*cell(*page, 3, 0)));
    HeadlessHost::runFor(0.5);
    navigation->popViewController(false);
    HeadlessHost::runFor(0.5);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return page->moreView()->fansCount() == 13; }, 20));
    EXPECT_EQ(cell(*page, 2, 0)->detailLabel()->text(), "4");
    EXPECT_EQ(service.requests("api/user/getinfo").size(), 2u);
}

// Guards against the previous user's counts left on the More page after a
// logout from the settings pushed over it: the user followed someone, the
// page said "关注 1", and back from the logout it still did.
TEST_F(MorePageTest, ALogoutLeavesNoCountOfThePreviousUser) {
    const auto other = service.login("13900000002");
    logIn("13900000001");
    auto follow = API::initWithDelegate(screen, &RecordingDelegate::received);
    follow->api_Attention(other.uid);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !screen->replies.empty(); }, 20));
    ASSERT_FALSE(screen->replies[0].hasError);

    auto page = open();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return page->moreView()->attentionCount() == 1; }, 20));
    EXPECT_EQ(cell(*page, 2, 0)->detailLabel()->text(), "1");

    // The settings' logout: the interface root ends the account.
    ASSERT_TRUE(host->tap(*cell(*page, 3, 0)));
    HeadlessHost::runFor(0.5);
    ASSERT_NE(top(), page.get());
    auto ended = NotificationCenter::defaultCenter().addObserver(NotificationLogoutTokenSucceed,
                                                                 [this](const Notification&) { logOut(); });
    const size_t asked = service.requests("api/user/getinfo").size();
    NotificationCenter::defaultCenter().post(NotificationLogoutTokenSucceed);
    navigation->popViewController(false);
    HeadlessHost::runFor(0.5);
    ASSERT_EQ(top(), page.get());
    EXPECT_EQ(page->moreView()->attentionCount(), 0);
    EXPECT_EQ(page->moreView()->fansCount(), 0);
    EXPECT_EQ(cell(*page, 2, 0)->detailLabel()->text(), "0");
    EXPECT_EQ(cell(*page, 2, 1)->detailLabel()->text(), "0");
    EXPECT_FALSE(page->infoModel());
    EXPECT_EQ(service.requests("api/user/getinfo").size(), asked) << "nobody's profile is asked";
}

}  // namespace
}  // namespace qv
