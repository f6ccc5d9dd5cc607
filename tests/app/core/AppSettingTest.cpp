#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Sandbox.h"
#include "platform/base/UserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qv {
namespace {

// A record that archives itself by key, shaped like the data layer's models.
struct Project {
    std::string projectID;
    std::string name;

    PlistValue encodeWithCoder() const {
        return PlistValue(PlistValue::Dictionary{{"projectID", PlistValue(projectID)}, {"name", PlistValue(name)}});
    }
    static std::shared_ptr<Project> initWithCoder(const PlistValue& coder) {
        if (!coder.isDictionary()) return nullptr;
        auto p = std::make_shared<Project>();
        if (auto* v = coder.find("projectID"); v && v->string()) p->projectID = *v->string();
        if (auto* v = coder.find("name"); v && v->string()) p->name = *v->string();
        return p;
    }
};

struct Token {
    std::int64_t expiresTime = 0;
    std::int64_t expiresBaseTime = 0;
    PlistValue encodeWithCoder() const {
        return PlistValue(PlistValue::Dictionary{{"accessToken", PlistValue("a")},
                                                 {"expiresTime", PlistValue(expiresTime)},
                                                 {"expiresBaseTime", PlistValue(expiresBaseTime)}});
    }
    static std::shared_ptr<Token> initWithCoder(const PlistValue& coder) {
        auto t = std::make_shared<Token>();
        t->expiresTime = coder.find("expiresTime") ? coder.find("expiresTime")->integer().value_or(0) : 0;
        t->expiresBaseTime = coder.find("expiresBaseTime") ? coder.find("expiresBaseTime")->integer().value_or(0) : 0;
        return t;
    }
};

std::vector<std::string> ids(const std::vector<std::shared_ptr<Project>>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p->projectID);
    return out;
}

class AppSettingTest : public testing::Test {
protected:
    void SetUp() override { root_ = Sandbox::useTemporaryRoot(); }
    // A new run of the application: the store reads its file again.
    void restart() { Sandbox::useRoot(root_); }
    std::string root_;
};

// Guards against a fresh installation reading anything but the documented
// empty values.
TEST_F(AppSettingTest, FreshStoreReadsEmptyValues) {
    EXPECT_FALSE(AppSetting::isLogin());
    EXPECT_EQ(AppSetting::getLoginType(), LoginType_None);
    EXPECT_EQ(AppSetting::getAutoPlaySettingNum(), AutoPlaySetting_WiFiOnly);
    EXPECT_EQ(AppSetting::getCurrentNetStatus(), NetStatus_None);
    EXPECT_FALSE(AppSetting::getAutoPlayStatus());
    EXPECT_TRUE(AppSetting::isFirstStartVersion_2_1_0());
    EXPECT_TRUE(AppSetting::isFirstStartVersion_2_2_0());
    EXPECT_FALSE(AppSetting::isGuideLabelShowed());
    EXPECT_FALSE(AppSetting::getToken());
    EXPECT_TRUE(AppSetting::getSearchArray().empty());
    EXPECT_FALSE(AppSetting::getQuelmoToken<Token>());
    EXPECT_TRUE(AppSetting::getProjectList<Project>().empty());
    EXPECT_EQ(AppSetting::getAppVersionCurrent(), "2.2.0");
}

// Guards against values, and above all removals, not reaching the disk: after
// a restart a removed token must stay removed.
TEST_F(AppSettingTest, SavesAndRemovalsSurviveARestart) {
    AppSetting::saveUserID(std::string("42"));
    AppSetting::saveToken("secret");
    AppSetting::saveLoginType(LoginType_WeiXin);
    AppSetting::saveQuelmoToken(Token{7200, 1000});
    AppSetting::insertSearchArray("猫");
    AppSetting::firstHadStartedVersion_2_1_0();
    restart();
    EXPECT_TRUE(AppSetting::isLogin());
    EXPECT_EQ(AppSetting::getToken(), "secret");
    EXPECT_EQ(AppSetting::getLoginType(), LoginType_WeiXin);
    ASSERT_TRUE(AppSetting::getQuelmoToken<Token>());
    EXPECT_EQ(AppSetting::getQuelmoToken<Token>()->expiresTime, 7200);
    EXPECT_FALSE(AppSetting::isFirstStartVersion_2_1_0());

    // The logout clean-up: removals only, no save after them.
    AppSetting::removeUserID();
    AppSetting::removeToken();
    AppSetting::removeQuelmoToken();
    restart();
    EXPECT_FALSE(AppSetting::isLogin());
    EXPECT_FALSE(AppSetting::getToken());
    EXPECT_FALSE(AppSetting::getQuelmoToken<Token>());
    EXPECT_EQ(AppSetting::getSearchArray(), (std::vector<std::string>{"猫"}));
    AppSetting::deleteSearchArray();
    restart();
    EXPECT_TRUE(AppSetting::getSearchArray().empty());
}

// Guards against the keychain password being read for another account than
// the stored user name, or being written without any account.
TEST_F(AppSettingTest, PasswordBelongsToTheStoredUserName) {
    AppSetting::savePassword("orphan");
    EXPECT_FALSE(AppSetting::getPassword());

    AppSetting::saveUserName("ann");
    EXPECT_FALSE(AppSetting::getPassword());
    AppSetting::savePassword("ann-1");
    AppSetting::savePassword("ann-2");
    AppSetting::saveUserName("bob");
    EXPECT_FALSE(AppSetting::getPassword());
    AppSetting::savePassword("bob-1");

    restart();
    AppSetting::saveUserName("ann");
    EXPECT_EQ(AppSetting::getPassword(), "ann-2");
    AppSetting::removePassword();
    EXPECT_FALSE(AppSetting::getPassword());
    AppSetting::saveUserName("bob");
    EXPECT_EQ(AppSetting::getPassword(), "bob-1");
}

// Guards against the auto-play status disagreeing with the stored choice and
// network kind, whichever of the two was written last.
TEST_F(AppSettingTest, AutoPlayStatusRule) {
    struct Row {
        std::int64_t net, choice;
        bool status;
    };
    const std::vector<Row> table{
        {NetStatus_WiFi, AutoPlaySetting_WiFiOnly, true},  {NetStatus_WiFi, AutoPlaySetting_Always, true},
        {NetStatus_WiFi, AutoPlaySetting_Never, false},    {NetStatus_Mobile, AutoPlaySetting_WiFiOnly, false},
        {NetStatus_Mobile, AutoPlaySetting_Always, true},  {NetStatus_Mobile, AutoPlaySetting_Never, false},
        {NetStatus_None, AutoPlaySetting_WiFiOnly, false}, {NetStatus_None, AutoPlaySetting_Always, false},
        {NetStatus_None, AutoPlaySetting_Never, false},    {7, AutoPlaySetting_Always, false},
    };
    for (const auto& row : table) {
        EXPECT_EQ(AppSetting::autoPlayStatusFor(row.choice, row.net), row.status) << row.net << "/" << row.choice;
        AppSetting::saveCurrentNetStatus(row.net);
        AppSetting::saveAutoPlaySettingNum(row.choice);
        EXPECT_EQ(AppSetting::getAutoPlayStatus(), row.status) << row.net << "/" << row.choice;
        AppSetting::saveAutoPlaySettingNum(AutoPlaySetting_WiFiOnly);
        AppSetting::saveAutoPlaySettingNum(row.choice);  // choice first, then network
        AppSetting::saveCurrentNetStatus(row.net);
        EXPECT_EQ(AppSetting::getAutoPlayStatus(), row.status) << row.net << "/" << row.choice;
    }
    AppSetting::saveCurrentNetStatus(NetStatus_Mobile);
    AppSetting::saveAutoPlaySettingNum(AutoPlaySetting_Always);
    EXPECT_TRUE(AppSetting::getAutoPlayStatus());
    AppSetting::saveAutoPlaySettingNum(AutoPlaySetting_Never);
    EXPECT_FALSE(AppSetting::getAutoPlayStatus());
}

// Guards against the user id being wiped by an empty text or surviving a
// missing value, and the login kind "none" leaving the OAuth token behind.
TEST_F(AppSettingTest, UserIdAndLoginKindRules) {
    AppSetting::saveUserID(std::string("u1"));
    AppSetting::saveUserID(std::string(""));
    EXPECT_EQ(AppSetting::getUserID(), "u1");
    EXPECT_TRUE(AppSetting::isLogin());
    AppSetting::saveUserID(std::nullopt);
    EXPECT_FALSE(AppSetting::isLogin());

    AppSetting::saveOauthToken("oauth");
    AppSetting::saveLoginType(LoginType_QQ);
    EXPECT_EQ(AppSetting::getOauthToken(), "oauth");
    AppSetting::saveLoginType(LoginType_None);
    EXPECT_FALSE(AppSetting::getOauthToken());
}

// Guards against the messenger token's validity window being off by one at
// either edge.
TEST_F(AppSettingTest, MessengerTokenValidity) {
    EXPECT_FALSE(AppSetting::isValidQuelmoToken(5000.0));
    EXPECT_TRUE(AppSetting::isValidQuelmoTokenInOneDay(5000.0));
    const std::int64_t base = 1'400'000'000, life = 30 * 86400;
    AppSetting::saveQuelmoToken(std::make_shared<Token>(Token{life, base}));
    EXPECT_TRUE(AppSetting::isValidQuelmoToken(base + life - 1 + 0.9));
    EXPECT_FALSE(AppSetting::isValidQuelmoToken(base + life));
    EXPECT_FALSE(AppSetting::isValidQuelmoTokenInOneDay(base + life - 86401));
    EXPECT_TRUE(AppSetting::isValidQuelmoTokenInOneDay(base + life - 86400));
    AppSetting::saveQuelmoToken(std::shared_ptr<Token>());  // a missing record removes it
    EXPECT_FALSE(AppSetting::getQuelmoToken<Token>());
}

// Guards against the search history growing past 20, keeping duplicates or
// losing its newest-first order.
TEST_F(AppSettingTest, SearchHistoryKeepsTwentyNewestWithoutDuplicates) {
    for (int i = 1; i <= 21; ++i) AppSetting::insertSearchArray("t" + std::to_string(i));
    auto history = AppSetting::getSearchArray();
    ASSERT_EQ(history.size(), 20u);
    EXPECT_EQ(history.front(), "t21");
    EXPECT_EQ(history.back(), "t2");
    AppSetting::insertSearchArray("t10");
    history = AppSetting::getSearchArray();
    EXPECT_EQ(history.size(), 20u);
    EXPECT_EQ(history[0], "t10");
    EXPECT_EQ(std::count(history.begin(), history.end(), "t10"), 1);
}

// Guards against project list edits touching the wrong record or dropping
// the list when nothing matched.
TEST_F(AppSettingTest, ProjectListEdits) {
    AppSetting::saveProjectList(std::vector<std::shared_ptr<Project>>{std::make_shared<Project>(Project{"1", "a"}),
                                                                      std::make_shared<Project>(Project{"2", "b"}),
                                                                      std::make_shared<Project>(Project{"1", "c"})});
    AppSetting::changeProjectList(Project{"1", "renamed"});
    auto list = AppSetting::getProjectList<Project>();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->name, "renamed");
    EXPECT_EQ(list[2]->name, "c");
    AppSetting::changeProjectList(Project{"9", "x"});
    EXPECT_EQ(ids(AppSetting::getProjectList<Project>()), (std::vector<std::string>{"1", "2", "1"}));
    AppSetting::addProjectToPjList(Project{"5", "e"});
    AppSetting::addProjectToPjList(Project{"5", "e"});
    EXPECT_EQ(ids(AppSetting::getProjectList<Project>()), (std::vector<std::string>{"5", "5", "1", "2", "1"}));
    AppSetting::deleteProjectFromPjList(Project{"1", ""});
    EXPECT_EQ(ids(AppSetting::getProjectList<Project>()), (std::vector<std::string>{"5", "5", "2", "1"}));
}

// Guards against the device id changing between calls or not being the MD5
// form, and the draft-box flag not announcing itself once.
TEST_F(AppSettingTest, DeviceIdAndDraftBoxNotification) {
    const std::string id = AppSetting::getDeviceID();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_EQ(AppSetting::getDeviceID(), id);
    UserDefaults::standard().removeObjectForKey("DeviceID_CFUUID");
    EXPECT_NE(AppSetting::getDeviceID(), id);

    int posts = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(NotificationDraftBoxStatusChanged,
                                                                 [&](const Notification&) { ++posts; });
    AppSetting::saveDraftBoxHasChangeStatus(true);
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(AppSetting::getDraftBoxHasChangeStatus());
}

}  // namespace
}  // namespace qv
