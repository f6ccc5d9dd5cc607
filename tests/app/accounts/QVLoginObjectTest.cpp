// Account requests against the service stand-in: the registrations of a
// messenger identity and of an outside identity, the token login and the
// share record, as the login queue runs them.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>

#include "app/accounts/LoginModel.h"
#include "app/accounts/QVLoginManager.h"
#include "app/accounts/QVLoginObject.h"
#include "app/accounts/QuelmoUserInfo.h"
#include "app/core/AppNotifications.h"
#include "app/data/GlobalData.h"
#include "app/data/PostModel.h"
#include "app/data/QuelmoTokenModel.h"
#include "app/data/UserInfoModel.h"
#include "app/data/VideoModel.h"
#include "app/data/ServiceTestFixture.h"
#include "platform/base/Bundle.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Toast.h"

namespace qv {
namespace {

std::size_t defaultHeadSize() {
    auto path = Bundle::main().pathForResource("user_head_default@2x", "png");
    if (!path) return 0;
    std::ifstream in(*path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()).size();
}

class QVLoginObjectTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        AppSetting::removeLoginType();
        AppSetting::deleteMyUserInfo();
        GlobalData::sharedInstance().marrayVideos().push_back(std::make_shared<PostModel>());
        // What an observer of the login sees when it is told.
        observer = NotificationCenter::defaultCenter().addObserver(
            NotificationRegisterOrLoginSucceed, [this](const Notification&) {
                auto profile = AppSetting::getUserInfoModel<UserInfoModel>();
                seen.push_back({AppSetting::getUserID().value_or(""), AppSetting::getLoginType(),
                                GlobalData::sharedInstance().marrayVideos().size(), profile != nullptr});
            });
    }
    void TearDown() override {
        QVLoginManager::shareInstance().waitUntilAllOperationsAreFinished();
        observer = ObserverToken();
        GlobalData::sharedInstance().videosInit();
        AppSetting::removeLoginType();
        AppSetting::deleteMyUserInfo();
        ServiceTest::TearDown();
    }
    // An identity the outside platform's stand-in vouches for, with its
    // access token stored as that platform's login stores it: the service
    // registers an identity only with its own token.
    std::string signInOutside(const std::string& platform) {
        auto identity = service.outsideIdentity(platform);
        AppSetting::saveToken(identity.token);
        return identity.thirdid;
    }
    bool waitForLogins(std::size_t count) {
        return RunLoop::main().runUntil([&] { return seen.size() >= count; }, 20);
    }
    // Runs the loop until the log holds `count` requests on the path and
    // their replies have been handled.
    bool waitForHandled(const std::string& path, std::size_t count) {
        if (!service.waitForRequests(path, count, 20)) return false;
        QVLoginManager::shareInstance().waitUntilAllOperationsAreFinished();
        return RunLoop::main().runUntil([] { return qv::toast::isVisible(); }, 20);
    }

    struct Seen {
        std::string userID;
        std::int64_t loginType;
        std::size_t videos;
        bool profile;
    };
    std::vector<Seen> seen;
    ObserverToken observer;
};

// Guards against a registration that sends the wrong form or image, loses
// the "0" it sends for a missing number, or posts the login before the
// user id, profile, emptied own-video list and login kind are stored.
TEST_F(QVLoginObjectTest, MessengerRegistrationSendsTheFormAndStoresBeforeTelling) {
    auto info = std::make_shared<QuelmoUserInfo>();
    info->quelmoID = signInOutside("messenger");
    info->name = "%E5%B0%8F%E9%B9%BF";
    QVLoginManager::shareInstance().Register(info);
    ASSERT_TRUE(waitForLogins(1));
    auto logged = service.requests("api/v4/user/register");
    ASSERT_EQ(logged.size(), 1u);
    const auto& params = logged[0]["params"];
    EXPECT_EQ(params["bindtype"], "0");
    EXPECT_EQ(params["thirdid"], info->quelmoID);
    EXPECT_EQ(params["username"], "小鹿");
    EXPECT_EQ(params["sid"], "0");
    EXPECT_EQ(params["mobileNo"], "0");
    EXPECT_EQ(params["channel"], "0");
    EXPECT_EQ(params["clienttype"], "16");
    ASSERT_EQ(logged[0]["files"].size(), 1u);
    EXPECT_EQ(logged[0]["files"][0]["name"], "1_1");
    EXPECT_EQ(logged[0]["files"][0]["filename"], "0.jpg");
    EXPECT_EQ(logged[0]["files"][0]["contentType"], "");
    EXPECT_EQ(logged[0]["files"][0]["size"].get<std::size_t>(), defaultHeadSize());
    EXPECT_EQ(info->fid, "0");
    EXPECT_EQ(info->mobileNO, "0");

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].userID.empty());
    EXPECT_EQ(seen[0].loginType, LoginType_Quelmo);
    EXPECT_EQ(seen[0].videos, 0u);
    EXPECT_TRUE(seen[0].profile);
    EXPECT_EQ(toast(), "登录成功");
}

// Guards against the bind type of an outside identity, a nameless user
// sent without "无名", and the wrong login kind stored.
TEST_F(QVLoginObjectTest, OutsideRegistrationsBindByKind) {
    struct Case {
        std::int32_t type;
        const char* bindtype;
        const char* platform;
    };
    const std::vector<Case> cases = {
        {LoginType_WeiBo, "3", "weibo"}, {LoginType_QQ, "1", "qq"}, {LoginType_WeiXin, "2", "wechat"}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].bindtype);
        auto model = std::make_shared<LoginModel>();
        model->ID = signInOutside(cases[i].platform);
        model->type = cases[i].type;
        model->urlPhoto = service.baseUrl() + "files/none.png";
        QVLoginManager::shareInstance().RegisterWithInfo(model);
        ASSERT_TRUE(waitForLogins(i + 1));
        auto logged = service.requests("api/v4/user/register");
        ASSERT_EQ(logged.size(), i + 1);
        EXPECT_EQ(logged[i]["params"]["bindtype"], cases[i].bindtype);
        EXPECT_EQ(logged[i]["params"]["username"], "无名");
        EXPECT_EQ(logged[i]["params"]["thirdid"], model->ID);
        EXPECT_EQ(logged[i]["files"][0]["size"].get<std::size_t>(), defaultHeadSize());
        EXPECT_EQ(model->name, "无名");
        EXPECT_EQ(seen[i].loginType, cases[i].type);
        EXPECT_EQ(AppSetting::getLoginType(), cases[i].type);
    }
}

// Guards against a refused registration, or a success without a usable
// user id, being stored or announced as a login.
TEST_F(QVLoginObjectTest, FailedRegistrationStoresNothing) {
    struct Case {
        const char* name;
        nlohmann::json reply;
    };
    const std::vector<Case> cases = {
        {"other status", {{"path", "api/v4/user/register"}, {"resultcode", 205}, {"data", nlohmann::json::object()}}},
        {"success without user id",
         {{"path", "api/v4/user/register"}, {"resultcode", 200}, {"data", {{"username", "x"}}}}},
        {"success with an empty user id",
         {{"path", "api/v4/user/register"}, {"resultcode", 200}, {"data", {{"userid", ""}}}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        qv::toast::dismiss();
        service.script(cases[i].reply);
        QVLoginManager::shareInstance().Register(std::make_shared<QuelmoUserInfo>());
        ASSERT_TRUE(waitForHandled("api/v4/user/register", i + 1));
        EXPECT_EQ(toast(), "登录失败");
        EXPECT_FALSE(AppSetting::getUserID());
        EXPECT_EQ(AppSetting::getLoginType(), LoginType_None);
        EXPECT_FALSE(AppSetting::getUserInfoModel<UserInfoModel>());
        EXPECT_TRUE(seen.empty());
    }
}

// Guards against queued registrations that run one instead of both, or
// lose a reply. (The service's replies are scripted: one stored token
// cannot vouch for two identities of two platforms.)
TEST_F(QVLoginObjectTest, TwoQueuedRegistrationsBothComplete) {
    service.script({{"path", "api/v4/user/register"},
                    {"resultcode", 200},
                    {"data", {{"userid", 10771}, {"username", "甲"}}},
                    {"times", 2}});
    auto first = std::make_shared<QuelmoUserInfo>();
    first->quelmoID = "first";
    auto second = std::make_shared<LoginModel>();
    second->ID = "second";
    second->name = "乙";
    second->type = LoginType_QQ;
    QVLoginManager::shareInstance().Register(first);
    QVLoginManager::shareInstance().RegisterWithInfo(second);
    ASSERT_TRUE(waitForLogins(2));
    EXPECT_EQ(service.requests("api/v4/user/register").size(), 2u);
    EXPECT_EQ(AppSetting::getUserID(), seen.back().userID);
    EXPECT_EQ(AppSetting::getLoginType(), seen.back().loginType);
}

// Guards against a token login that keeps the in-memory messenger token
// after any reply, or stores it when the service refused.
TEST_F(QVLoginObjectTest, TokenLoginClearsTheHeldTokenInEveryCase) {
    // A messenger account, whose refreshed messenger token the service takes.
    const auto account = service.registerOutside("messenger");
    AppSetting::saveUserID(account.uid);
    AppSetting::saveToken("before");
    const std::string refreshed = service.outsideIdentity("messenger").token;
    struct Case {
        const char* name;
        bool refuse;
        std::string storedToken;
    };
    for (const Case& c : {Case{"refused", true, "before"}, Case{"accepted", false, refreshed}}) {
        SCOPED_TRACE(c.name);
        auto& held = *GlobalData::sharedInstance().tokenModel();
        held.accessToken = refreshed;
        held.refreshToken = "messenger-refresh";
        held.expiresTime = 3600;
        if (c.refuse) service.script({{"path", "api/user/login"}, {"resultcode", 204}});
        const auto before = service.requests("api/user/login").size();
        QVLoginManager::shareInstance().loginWithToken(refreshed);
        ASSERT_TRUE(service.waitForRequests("api/user/login", before + 1, 20));
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return held.accessToken.empty(); }, 20));
        EXPECT_EQ(held.refreshToken, "");
        EXPECT_EQ(held.expiresTime, 0);
        EXPECT_EQ(AppSetting::getToken(), c.storedToken);
        auto stored = AppSetting::getQuelmoToken<QuelmoTokenModel>();
        EXPECT_EQ(stored != nullptr, !c.refuse);
        EXPECT_EQ(service.requests("api/user/login").back()["params"]["uid"], account.uid);
    }
    AppSetting::removeQuelmoToken();
}

// Guards against a share record that shows a toast or sends the wrong ids.
TEST_F(QVLoginObjectTest, ShareRecordSendsTheClipSilently) {
    logIn();
    VideoModel video;
    video.userID = "12";
    video.projectID = "34";
    video.videoID = "999999";  // unknown to the service: refused, silently
    QVLoginManager::shareInstance().ShareRecord(video);
    ASSERT_TRUE(service.waitForRequests("api/share/create", 1, 20));
    QVLoginManager::shareInstance().waitUntilAllOperationsAreFinished();
    RunLoop::main().runUntil([] { return false; }, 0.2);
    const auto params = service.requests("api/share/create")[0]["params"];
    EXPECT_EQ(params["owner"], "12");
    EXPECT_EQ(params["projectid"], "34");
    EXPECT_EQ(params["videoid"], "999999");
    EXPECT_FALSE(qv::toast::isVisible());
}

// Guards against a display name with a broken escape being dropped: it is
// sent as it came.
TEST_F(QVLoginObjectTest, UndecodableNameIsSentAsItIs) {
    auto info = std::make_shared<QuelmoUserInfo>();
    info->quelmoID = signInOutside("messenger");
    info->name = "50%off%zz";
    info->fid = "f";
    info->mobileNO = "13900000009";
    info->dataPhoto = std::string(321, 'p');
    QVLoginManager::shareInstance().Register(info);
    ASSERT_TRUE(waitForLogins(1));
    const auto logged = service.requests("api/v4/user/register");
    EXPECT_EQ(logged[0]["params"]["username"], "50%off%zz");
    EXPECT_EQ(logged[0]["params"]["sid"], "f");
    EXPECT_EQ(logged[0]["params"]["mobileNo"], "13900000009");
    EXPECT_EQ(logged[0]["files"][0]["size"], 321);
}

// Guards against records that do not come back whole from the settings store.
TEST(AccountRecords, ArchiveRoundTrip) {
    QuelmoUserInfo info;
    info.name = "小鹿";
    info.quelmoID = "u-1";
    info.fid = "8001";
    info.mobileNO = "13900000001";
    info.dataPhoto = std::string("\x89PNG\0x", 6);
    info.isUserInfoSucceed = true;
    AppSetting::saveQuelmoUserInfoModel(info);
    auto back = AppSetting::getQuelmoUserInfoModel<QuelmoUserInfo>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, info.name);
    EXPECT_EQ(back->quelmoID, info.quelmoID);
    EXPECT_EQ(back->fid, info.fid);
    EXPECT_EQ(back->mobileNO, info.mobileNO);
    EXPECT_EQ(back->dataPhoto, info.dataPhoto);
    EXPECT_TRUE(back->isUserInfoSucceed);
    EXPECT_FALSE(back->isImagePhotoSucceed);
    AppSetting::deleteQuelmoUserInfo();

    LoginModel model;
    model.token = "t";
    model.ID = "id";
    model.name = "n";
    model.urlPhoto = "http://p";
    model.type = LoginType_WeiXin;
    auto again = LoginModel::initWithCoder(model.encodeWithCoder());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->type, LoginType_WeiXin);
    EXPECT_EQ(again->urlPhoto, "http://p");
    again->defaultStatus();
    EXPECT_EQ(again->token + again->ID + again->name + again->urlPhoto, "");
    EXPECT_EQ(again->type, 0);
}

}  // namespace
}  // namespace qv
