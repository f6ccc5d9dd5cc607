// The routing of the URLs with which other applications open this one, and
// the local clean-up after a logout.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/accounts/QuelmoSDK.h"
#include "app/accounts/QVShareManager.h"
#include "app/accounts/QuelmoShareTypeModel.h"
#include "app/accounts/ShareKitConfig.h"
#include "app/accounts/ShareLocalDataManager.h"
#include "app/core/AppNotifications.h"
#include "app/root/CoreEngine.h"
#include "app/data/PostModel.h"
#include "app/data/QuelmoTokenModel.h"
#include "app/personal/MessageCountModel.h"
#include "app/root/StartupFixture.h"
#include "platform/ui/Toast.h"
#include "platform/base/NotificationCenter.h"
#include "platform/kits/QQKit.h"
#include "platform/kits/WeChatKit.h"
#include "platform/kits/WeiboKit.h"

namespace qv {
namespace {

const std::string kWeiXin = kWeiXinAppID;
const std::string kWeibo = std::string("wb") + kWeiboAppKey + "://";
const std::string kQQ = std::string("tencent") + kQQAppID + "://";
const std::string kQuelmo = std::string(kQuelmoAppID) + "://";

class RecordingQQ : public QQKitDelegate {
public:
    void tencentDidLogin() override { urls.push_back("login"); }
    void tencentDidNotLogin(bool) override { urls.push_back("no login"); }
    void onResp(const QQBaseResp&) override { urls.push_back("answer"); }
    std::vector<std::string> urls;
};

class URLRoutingTest : public StartupTest {
public:
    void SetUp() override {
        StartupTest::SetUp();
        app = launch();
        dismissals = NotificationCenter::defaultCenter().addObserver(NotificationDismissAllPresentedController,
                                                                     [this](const Notification&) { ++dismissCount; });
        // Stands in for the messenger SDK: records what reaches it.
        QuelmoSDK::shareInstance()->setOpenPlatform(
            {[this](const std::string& url, const std::string& id, const std::string& key) {
                 messengerCalls.push_back(url + "|" + id + "|" + key);
                 return messengerAnswer;
             },
             nullptr});
        // Sharing to Weibo registers its kit; start-up does not.
        WeiboKit::registerApp(kWeiboAppKey);
        // The QQ kit's newest OAuth object tells this test what reached it.
        qqOAuth = QQOAuth::initWithAppId(kQQAppID, qq);
        auto hand = ShareLocalDataManager::sharedShareLocalDataManager();
        hand->appCallBackScheme.clear();
        hand->enteryFlag.clear();
        hand->isShareLocalData = false;
    }
    void TearDown() override {
        QuelmoSDK::shareInstance()->setOpenPlatform({});
        QuelmoSDK::shareInstance()->setQuelmoAppLoginPending(false);
        WeiboKit::reset();
        dismissals.reset();
        StartupTest::TearDown();
    }
    QuelmoShareTypeModel& target() { return *GlobalData::sharedInstance().shareTypeModel(); }

    std::shared_ptr<AppDelegate> app;
    ObserverToken dismissals;
    int dismissCount = 0;
    std::vector<std::string> messengerCalls;
    bool messengerAnswer = true;
    std::shared_ptr<RecordingQQ> qq = std::make_shared<RecordingQQ>();
    std::shared_ptr<QQOAuth> qqOAuth;
};

// Guards against a URL taking the wrong row of the routing table: each row
// is checked by its answer and by what it changed (and nothing else).
TEST_F(URLRoutingTest, EachPrefixGoesToItsHandler) {
    struct Row {
        std::string url;
        bool answer;
        std::function<void(URLRoutingTest&)> check;
    };
    const std::vector<Row> rows = {
        {"QuellmoVideoShareLocalData900000001://share?qvcallback#entry7", true,
         [](URLRoutingTest& t) {
             auto hand = ShareLocalDataManager::sharedShareLocalDataManager();
             EXPECT_TRUE(hand->isShareLocalData);
             EXPECT_EQ(hand->appCallBackScheme, "qvcallback");
             EXPECT_EQ(hand->enteryFlag, "entry7");
             EXPECT_EQ(t.dismissCount, 1);
         }},
        {kQuelmo + "oauth?code=42", true,
         [](URLRoutingTest& t) {
             ASSERT_EQ(t.messengerCalls.size(), 1u);
             EXPECT_EQ(t.messengerCalls[0], kQuelmo + "oauth?code=42|" + kQuelmoAppID + "|" + kQuelmoAppKey);
         }},
        {"session900000001://id=chat 77&type=2", true,
         [](URLRoutingTest& t) {
             EXPECT_EQ(t.target().ID, "chat77");
             EXPECT_EQ(t.target().type, 2);
         }},
        {"session900000001://id=chat77", true, [](URLRoutingTest& t) { EXPECT_EQ(t.target().ID, ""); }},
        {"session900000001://id=&type=1", true, [](URLRoutingTest& t) { EXPECT_EQ(t.target().ID, ""); }},
        {"session900000001://id=c9&type=7", true,
         [](URLRoutingTest& t) {
             EXPECT_EQ(t.target().ID, "c9");
             EXPECT_EQ(t.target().type, 0);
         }},
        {"beside900000001://id=1&type=2", true, [](URLRoutingTest& t) { EXPECT_EQ(t.target().ID, ""); }},
        {kWeiXin + "://platformId=wechat", true, nullptr},
        {kWeiXin + "://oauth?code=9&state=login", true, nullptr},
        // Begins with the bare WeChat identifier, so the WeChat kit decides,
        // and the scheme is not its own.
        {kWeiXin + "x://oauth", false, nullptr},
        {kWeibo + "response?id=1", true, nullptr},
        {kQQ + "qzapp/mqzone/0", true,
         [](URLRoutingTest& t) {
             // The OAuth class handed it to its delegate.
             EXPECT_EQ(t.qq->urls.size(), 1u);
         }},
        {"someotherapp://anything", true, nullptr},
        {"http://127.0.0.1/page", true, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        dismissCount = 0;
        messengerCalls.clear();
        qq->urls.clear();
        GlobalData::sharedInstance().setShareTypeModel(std::make_shared<QuelmoShareTypeModel>());
        EXPECT_EQ(ApplicationLifecycle::openURL(row.url, "com.example.source"), row.answer);
        if (row.check) row.check(*this);
        if (row.url.rfind("QuellmoVideoShareLocalData", 0) != 0) {
            EXPECT_EQ(dismissCount, 0);
        }
        if (row.url.rfind(kQuelmo, 0) != 0) {
            EXPECT_TRUE(messengerCalls.empty());
        }
        if (row.url.rfind(kQQ, 0) != 0) {
            EXPECT_TRUE(qq->urls.empty());
        }
    }
}

// Guards against the kits' answers being replaced by a routing answer of
// its own: with no registration the WeChat and Weibo kits refuse, and so
// does the messenger SDK when it does not take the URL.
TEST_F(URLRoutingTest, KitsAndMessengerDecideTheirOwnAnswer) {
    // The Weibo manager registers its kit when first made: make it before
    // the registration is undone.
    QVShareManager::shareQueue();
    WeChatKit::reset();
    WeiboKit::reset();
    messengerAnswer = false;
    EXPECT_FALSE(ApplicationLifecycle::openURL(kWeiXin + "://platformId=wechat", ""));
    EXPECT_FALSE(ApplicationLifecycle::openURL(kWeibo + "response", ""));
    EXPECT_FALSE(ApplicationLifecycle::openURL(kQuelmo + "oauth", ""));
    // The QQ manager answers YES for a URL that the OAuth class does not take.
    QQOAuth::reset();
    EXPECT_TRUE(ApplicationLifecycle::openURL(kQQ + "qzapp", ""));
}

// Guards against a pending messenger login not showing its overlay before
// the SDK answers, or staying pending.
TEST_F(URLRoutingTest, PendingMessengerLoginShowsTheOverlayAndEnds) {
    QuelmoSDK::shareInstance()->setQuelmoAppLoginPending(true);
    EXPECT_TRUE(ApplicationLifecycle::openURL(kQuelmo + "oauth?code=1", ""));
    EXPECT_TRUE(toast::isVisible());
    EXPECT_FALSE(QuelmoSDK::shareInstance()->isQuelmoAppLoginPending());
}

// Guards against the platform's table of schemes missing one the routing
// answers: a URL opened by another application reaches the delegate.
TEST_F(URLRoutingTest, RegisteredSchemesReachTheDelegate) {
    AppDelegate::registerURLSchemes();
    for (const auto& scheme : AppDelegate::urlSchemes()) {
        EXPECT_TRUE(URLSchemeRegistry::shared().canOpenURL(scheme + "://x")) << scheme;
    }
    ASSERT_TRUE(URLSchemeRegistry::shared().openURL("session900000001://id=u5&type=3", "messenger"));
    RunLoop::main().drain();
    EXPECT_EQ(target().ID, "u5");
    EXPECT_EQ(target().type, 3);
}

// Guards against the older URL entry going anywhere but to QQ.
TEST_F(URLRoutingTest, OlderEntryGoesToQQ) {
    EXPECT_TRUE(app->handleOpenURL(kQQ + "qzapp"));
    EXPECT_EQ(qq->urls.size(), 1u);
}

class LogoutTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        AppSetting::saveUserID(std::string("1001"));
        AppSetting::saveUserName("someone");
        AppSetting::saveQuelmoID(std::string("q1001"));
        AppSetting::saveToken("tok");
        AppSetting::saveLoginType(LoginType_Phone);
        QuelmoTokenModel token;
        token.accessToken = "access";
        AppSetting::saveQuelmoToken(token);
        AppSetting::saveSearchArray({"cats", "dogs"});
        GlobalData::sharedInstance().marrayVideos().push_back(std::make_shared<PostModel>());
        cancels = NotificationCenter::defaultCenter().addObserver(
            NotificationUploadVideoCancelWhenLogout, [this](const Notification&) {
                // The account is already gone then.
                cancelSawUser = AppSetting::getUserID().has_value();
                ++cancelCount;
            });
        messages = NotificationCenter::defaultCenter().addObserver(NotificationMessageReceived,
                                                                   [this](const Notification&) { ++messageCount; });
    }
    void TearDown() override {
        cancels.reset();
        messages.reset();
        StartupTest::TearDown();
    }
    void checkAccountGone() {
        EXPECT_FALSE(AppSetting::getUserID());
        EXPECT_FALSE(AppSetting::getUserName());
        EXPECT_FALSE(AppSetting::getQuelmoID());
        EXPECT_FALSE(AppSetting::getToken());
        EXPECT_FALSE(AppSetting::getQuelmoToken<QuelmoTokenModel>());
        EXPECT_TRUE(AppSetting::getSearchArray().empty());
        EXPECT_TRUE(GlobalData::sharedInstance().marrayVideos().empty());
        EXPECT_EQ(cancelCount, 1);
        EXPECT_FALSE(cancelSawUser);
        EXPECT_EQ(AppSetting::getLoginType(), LoginType_Phone);  // the caller decides the kind
    }
    ObserverToken cancels, messages;
    int cancelCount = 0, messageCount = 0;
    bool cancelSawUser = true;
};

// Guards against shown unread counts surviving a logout (the badge would
// stay) and against the account data staying behind.
TEST_F(LogoutTest, ClearsAccountAndZeroesShownUnreadCounts) {
    AppSetting::saveUnReadMessageCountInfo(*MessageCountModel::MessageWithCountNote(2, 3));
    CoreEngine::init()->logoutClearData();
    checkAccountGone();
    auto counts = AppSetting::getUnReadMessageCountInfo<MessageCountModel>();
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->countNote(), 0);
    EXPECT_EQ(counts->countComment(), 0);
    EXPECT_EQ(messageCount, 1);
}

// Guards against a notification (and a stored record) where there was
// nothing to clear.
TEST_F(LogoutTest, WithoutUnreadCountsPostsNoMessageNotification) {
    CoreEngine::init()->logoutClearData();
    checkAccountGone();
    EXPECT_FALSE(AppSetting::getUnReadMessageCountInfo<MessageCountModel>());
    EXPECT_EQ(messageCount, 0);

    AppSetting::saveUnReadMessageCountInfo(*MessageCountModel::MessageWithCountNote(0, -2));
    CoreEngine::init()->logoutClearData();
    EXPECT_EQ(messageCount, 0);
    EXPECT_EQ(AppSetting::getUnReadMessageCountInfo<MessageCountModel>()->countComment(), -2);
}

}  // namespace
}  // namespace qv
