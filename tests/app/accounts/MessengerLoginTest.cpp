// The messenger login against the service stand-in and the messenger
// application's stand-in: the chain through the messenger (token, user
// information, portrait, registration), a stored token verified or
// refused, a cancel, the web login with the messenger absent, the facade's
// rules for the token file and hand-backs, card shares and logout.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "app/accounts/MessengerStandIn.h"
#include "app/accounts/QVLoginManager.h"
#include "app/accounts/QuelmoSDK.h"
#include "app/accounts/QuelmoShareTypeModel.h"
#include "app/accounts/QuelmoUserInfo.h"
#include "app/accounts/ShareKitConfig.h"
#include "app/core/AppNotifications.h"
#include "app/data/GlobalData.h"
#include "app/data/QuelmoTokenModel.h"
#include "app/data/ServiceTestFixture.h"
#include "app/data/ShareInfoModel.h"
#include "app/messenger/LoginViewController.h"
#include "app/messenger/ProtoEngine.h"
#include "app/messenger/QDGeneralPasterboard.h"
#include "app/messenger/QLBaseResp.h"
#include "app/messenger/TokenData.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Pasteboard.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"
#include "platform/base/URLSchemeRegistry.h"
#include "platform/kits/MessengerApplication.h"
#include "platform/kits/OutsideApplications.h"
#include "platform/ui/Button.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "support/ServiceProcess.h"

namespace qv {
namespace {

// Drives the SDK facade from the outside and judges it by traces: the service's request log, the
// URLs the messenger received, the pasteboard, the stored settings and the posted notifications. A
// login starts with an open call, comes back through the registered URL scheme and goes on with
// service replies, so the tests turn the main run loop until a condition holds. The SDK, the API
// object, the settings and the pasteboard are shared by the whole process, which is why the
// fixture resets them around a test. A test that logs in more than once must itself clear the
// login count, the overlay texts and the logs in between.
constexpr const char* kUser = "600000001";
const std::string kTokenPath = "/messenger/oms-oauth2/auth/oauth2/token";
const std::string kVerifyPath = "/messenger/oms-oauth2/auth/oauth2/verifytoken";
const std::string kRegisterPath = "/snsvideo/api/v4/user/register";

// Takes the SDK's place as the API's delegate, so a reply is recorded and the login chain goes no
// further. A null reply is noted as -1, which keeps the count of calls right and cannot be taken
// for one of the reply types the tests expect.
class Recorder : public QuelmoApiDelegate {
public:
    void onResponse(const std::shared_ptr<QLBaseResp>& r) override { responses.push_back(r ? r->type : -1); }
    void onRespErr(const std::shared_ptr<QLBaseResp>& r) override { errors.push_back(r ? r->type : -1); }
    void userCancledOauth() override { ++cancelled; }
    std::vector<int> responses, errors;
    int cancelled = 0;
};

// Holds the shared setup and the helpers that wait for and check a login. The login count starts
// at zero and the list of overlay texts empty for a test, but neither is reset inside one.
class MessengerLoginTest : public ServiceTest {
protected:
    void SetUp() override {
        // The temporary root comes before the base setup and before settings and the token file
        // are touched, so that what a test stores stays apart from other data.
        Sandbox::useTemporaryRoot();
        ServiceTest::SetUp();
        ::setenv("QVIDEO_SERVICE", service.origin().c_str(), 1);
        ProtoEngine::resetSharedInstance();
        QuelmoApi::sharedInstance().reset();
        URLSchemeRegistry::shared().clear();
        Pasteboard::general().clear();
        // Our application answers on its messenger scheme.
        URLSchemeRegistry::shared().registerScheme(
            kQuelmoAppID, "self", [](const std::string& url, const std::string&) {
                // Closes the circle of a login: when the messenger opens our scheme, the URL goes
                // to the same SDK object that started it. Without this handler the hand-back would
                // reach no one and the login would wait until the bound runs out.
                return QuelmoSDK::shareInstance()->handleOpenURL(url, kQuelmoAppID, kQuelmoAppKey);
            });
        setMessengerPresent(true);
        auto sdk = QuelmoSDK::shareInstance();
        // The SDK object outlives a test, so a login left waiting by one test would otherwise
        // still look like one in progress to the next.
        sdk->setIsSSO(false);
        AppSetting::removeQuelmoToken();
        AppSetting::saveLoginType(0);
        // A fresh model, because a chat target left over from an earlier test would put a friend
        // id on the next shared card.
        GlobalData::sharedInstance().setShareTypeModel(std::make_shared<QuelmoShareTypeModel>());
        succeeded = NotificationCenter::defaultCenter().addObserver(NotificationRegisterOrLoginSucceed,
                                                                    [this](const Notification&) { ++logins; });
        root = std::make_shared<ViewController>();
        window->setRootViewController(root);
    }
    void TearDown() override {
        // The observers go first: their callbacks capture the fixture, and the one for the web
        // page also captures a local of a test body that has already ended. A notification posted
        // during the rest of the clean-up must not reach them.
        succeeded.reset();
        pages.reset();
        MessengerApplication::uninstall();
        OutsideApplications::reset();
        URLSchemeRegistry::shared().clear();
        QuelmoApi::sharedInstance().reset();
        ProtoEngine::resetSharedInstance();
        ::unsetenv("QVIDEO_SERVICE");
        ServiceTest::TearDown();
    }
    void setMessengerPresent(bool present) {
        OutsideApplications::setPresent(present ? std::set<std::string>{OutsideApplications::kMessenger}
                                                : std::set<std::string>{});
        installMessengerApplicationStandIn();
    }
    // Runs the loop until the condition holds, noting every overlay text shown.
    bool runUntil(const std::function<bool()>& condition, double bound = 20) {
        // The overlay is sampled before the condition is tested, so the text on screen in the pass
        // that ends the wait is noted too. Equal neighbours are folded: A, A, B, A is kept as A,
        // B, A. A text that comes and goes between two passes is not seen, nor is one shown while
        // a test turns RunLoop::main() directly.
        return RunLoop::main().runUntil(
            [&] {
                if (auto hud = ProgressHUD::current(); hud && hud->superview()) {
                    if (shown.empty() || shown.back() != hud->labelText()) shown.push_back(hud->labelText());
                }
                return condition();
            },
            bound);
    }
    // Lets the screen animations of the manual clock end.
    void settle() {
        // The clock step ends timed animations; the condition that never holds then makes the loop
        // run for its full bound, so work queued by those endings gets its turn.
        clock->advance(1.0);
        RunLoop::main().runUntil([] { return false; }, 0.05);
    }
    bool sawText(const std::string& text) const { return std::find(shown.begin(), shown.end(), text) != shown.end(); }
    std::optional<PlistValue::Dictionary> tokenFile() const { return QuelmoApi::sharedInstance().getDocumentfile(); }
    // A key that is absent, or whose value is not a string, reads as an empty string. A comparison
    // then fails with a message instead of following a null pointer, but an absent key and an
    // empty one look the same here.
    static std::string text(const PlistValue::Dictionary& d, const char* key) {
        auto it = d.find(key);
        return it != d.end() && it->second.string() ? *it->second.string() : std::string();
    }
    // Without a token the accessToken key is left out altogether, not written empty. The lifetime
    // is fixed at 7200 and does not decide freshness: the test of the week's boundary expects a
    // file 604800 seconds old to be verified still. A failed assertion leaves only this helper,
    // and the calling test goes on.
    void writeTokenFile(std::optional<std::string> token, int64_t lastTime) {
        PlistValue::Dictionary d;
        d["lastTime"] = PlistValue(lastTime);
        if (token) d["accessToken"] = PlistValue(*token);
        d["expires_in"] = PlistValue(int64_t{7200});
        ASSERT_TRUE(PropertyList::writeFile(TokenData::tokenFilePath(), PlistValue(d)));
    }
    // The whole chain has run: the registration stored the account.
    void expectLoggedIn(const std::string& uid) {
        // Waits for the notification that ends the chain, then checks that exactly one was posted.
        // Before a further login in the same test the count must be set back to zero, or this wait
        // ends at once on the old login.
        ASSERT_TRUE(runUntil([&] { return logins > 0; })) << "no login; overlays: " << shown.size();
        EXPECT_EQ(logins, 1);
        EXPECT_TRUE(AppSetting::isLogin());
        EXPECT_EQ(AppSetting::getLoginType(), 1);
        auto token = AppSetting::getQuelmoToken<QuelmoTokenModel>();
        ASSERT_TRUE(token);
        EXPECT_FALSE(token->accessToken.empty());
        // One access token has to be in three places: the messenger token model, the service token
        // in the settings and the token file. A mismatch would mean that a step stored a token
        // from another reply.
        EXPECT_EQ(AppSetting::getToken().value_or(""), token->accessToken);
        auto file = tokenFile();
        ASSERT_TRUE(file);
        EXPECT_EQ(text(*file, "accessToken"), token->accessToken);
        // The expected uid depends on the way in: the messenger route leaves the user's id in the
        // file, while the web route is checked with an empty string, which also matches a file
        // without the key.
        EXPECT_EQ(text(*file, "uid"), uid);
        auto info = AppSetting::getQuelmoUserInfoModel<QuelmoUserInfo>();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->quelmoID, kUser);
        EXPECT_TRUE(info->dataPhoto && !info->dataPhoto->empty());
        auto registered = service.requests(kRegisterPath);
        ASSERT_FALSE(registered.empty());
        EXPECT_EQ(registered.back()["params"].value("bindtype", ""), "0");
        EXPECT_EQ(registered.back()["params"].value("thirdid", ""), kUser);
        // Compares the size of the uploaded file with the portrait kept in the settings, so a
        // registration sent before the portrait arrived, or with other bytes, is caught.
        EXPECT_EQ(registered.back()["files"][0].value("size", 0), static_cast<int>(info->dataPhoto->size()));
        EXPECT_TRUE(sawText(QuelmoSDK::kLoggingIn));
    }

    std::shared_ptr<ViewController> root;
    ObserverToken succeeded, pages;
    int logins = 0;
    std::vector<std::string> shown;
};

// Guards against the chain through the messenger application stopping, or
// storing the wrong token or identity.
TEST_F(MessengerLoginTest, LoginThroughTheMessengerRunsTheWholeChain) {
    auto sdk = QuelmoSDK::shareInstance();
    sdk->openQuelmoAppWithappid(kQuelmoAppID);
    EXPECT_TRUE(sdk->isSSO());
    // With no token file there is nothing to verify, so the open call goes to the messenger and
    // shows no overlay of its own yet. These checks run before the loop turns and therefore see
    // the state right after the call.
    EXPECT_FALSE(QuelmoApi::sharedInstance().isTokenAvailable());
    EXPECT_FALSE(ProgressHUD::isVisible());
    expectLoggedIn(kUser);
    EXPECT_FALSE(sdk->isSSO());
    EXPECT_EQ(MessengerApplication::openedURLs(),
              (std::vector<std::string>{std::string("quelmo://openapp") + kQuelmoAppID}));
    auto sent = service.requests(kTokenPath);
    ASSERT_EQ(sent.size(), 1u);
    const auto& p = sent[0]["params"];
    EXPECT_EQ(p.value("grant_type", ""), "authorization_code");
    EXPECT_EQ(p.value("redirect_uri", ""), QuelmoApi::kRedirectUri);
    // The expected secret is computed from the state found in the request itself, since the secret
    // depends on both the application key and that state. A request whose secret was made from a
    // different state fails here.
    EXPECT_EQ(p.value("client_secret", ""), ProtoEngine::clientSecret(kQuelmoAppKey, p.value("state", "")));
    EXPECT_EQ(service.requests("/messenger/gms_interface/v1/usermodule/getUserInfo.xml").size(), 1u);
    EXPECT_EQ(service.requests("/messenger/gms_interface/v1/usermodule/getportrait.xml").size(), 1u);
}

// Guards against a fresh stored token not being verified first, and a
// refused one not sending the user back to the messenger.
TEST_F(MessengerLoginTest, StoredTokenIsVerifiedAndARefusalOpensTheMessenger) {
    auto sdk = QuelmoSDK::shareInstance();
    sdk->openQuelmoAppWithappid(kQuelmoAppID);
    // The first login only serves to leave a real token file behind. Its traces are wiped below,
    // so the counts that follow belong to the second login alone.
    ASSERT_TRUE(runUntil([&] { return logins > 0; }));
    // A later login with the token file of a minute ago.
    AppSetting::removeUserID();
    logins = 0;
    shown.clear();
    MessengerApplication::clearReceived();
    service.clearLog();
    sdk->openQuelmoAppWithappid(kQuelmoAppID);
    EXPECT_TRUE(QuelmoApi::sharedInstance().isTokenAvailable());
    // Unlike the way through the messenger, verifying a stored token puts the overlay up at once,
    // before a reply can arrive.
    EXPECT_TRUE(ProgressHUD::isVisible());
    expectLoggedIn(kUser);
    EXPECT_EQ(service.requests(kVerifyPath).size(), 1u);
    EXPECT_TRUE(service.requests(kTokenPath).empty());
    EXPECT_TRUE(MessengerApplication::openedURLs().empty());

    // A token the platform no longer knows: "登录失败", then the messenger again.
    AppSetting::removeUserID();
    logins = 0;
    shown.clear();
    service.clearLog();
    // Sixty seconds old is well inside the week, so the file passes the age check and the token is
    // sent for verification. The refusal has to come from the service, which is what leads on to
    // the messenger. The list of opened URLs was just seen to be empty, so the single URL found
    // below stems from this login.
    writeTokenFile(std::string("dead-token"), QuelmoApi::sharedInstance().now() - 60);
    sdk->openQuelmoAppWithappid(kQuelmoAppID);
    expectLoggedIn(kUser);
    EXPECT_TRUE(sawText(QuelmoSDK::kLoginFailed));
    EXPECT_EQ(MessengerApplication::openedURLs(),
              (std::vector<std::string>{std::string("quelmo://openapp") + kQuelmoAppID}));
    EXPECT_EQ(service.requests(kTokenPath).size(), 1u);
}

// Guards against a cancel or an unreadable hand-back asking for a token or
// leaving the overlay up.
TEST_F(MessengerLoginTest, CancelInTheMessengerClosesTheOverlay) {
    for (auto answer : {MessengerApplication::Answer::Cancel, MessengerApplication::Answer::Unreadable}) {
        SCOPED_TRACE(static_cast<int>(answer));
        MessengerApplication::setTestAnswer(answer);
        auto sdk = QuelmoSDK::shareInstance();
        sdk->openQuelmoAppWithappid(kQuelmoAppID);
        ASSERT_TRUE(runUntil([&] { return !sdk->isSSO(); }));
        ASSERT_TRUE(runUntil([&] { return !ProgressHUD::isVisible(); }));
        // The request log is not cleared between the two answers, so this covers both rounds so
        // far.
        EXPECT_TRUE(service.requests(kTokenPath).empty());
        EXPECT_FALSE(AppSetting::isLogin());
    }
}

// Guards against the week's boundary of the token file, a file without a
// token, the client type's word being wrong, and a damaged or future time
// keeping a token fresh (or overflowing the age).
TEST_F(MessengerLoginTest, TokenFileDecidesBetweenVerifyingAndOpening) {
    // A cancelled answer ends the rounds that open the messenger without a token request, so the
    // table tests just the choice between verifying and opening.
    MessengerApplication::setTestAnswer(MessengerApplication::Answer::Cancel);
    auto& api = QuelmoApi::sharedInstance();
    const int64_t now = 1800000000;
    // A fixed time makes the ages exact to the second; with a running clock the boundary rows
    // could tip over while the test runs.
    api.setTimeSource([now] { return now; });
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* name;
        bool file;
        std::optional<std::string> token;
        int64_t lastTime;
        int32_t clientType;
        bool verified;
    };
    // The age is now minus lastTime and counts as fresh from 0 to 604800 (7 x 24 x 3600), both
    // ends included. One second more is too old, and one second ahead gives -1, which must not
    // pass as very fresh. With the smallest time the plain subtraction would exceed the range of
    // int64_t, so that row needs the range checked first. Client type 1 changes the word in the
    // opened URL from app to gms.
    for (const Case& c :
         {Case{"exactly a week", true, "t1", now - 604800, 0, true},
          Case{"a second more", true, "t1", now - 604801, 0, false}, Case{"now", true, "t1", now, 0, true},
          Case{"a second ahead", true, "t1", now + 1, 0, false}, Case{"the largest time", true, "t1", kMax, 0, false},
          Case{"the smallest time", true, "t1", kMin, 0, false}, Case{"before 1970", true, "t1", -1, 0, false},
          Case{"no file", false, std::nullopt, 0, 0, false},
          Case{"no accessToken", true, std::nullopt, now - 10, 0, false},
          Case{"client type 1", false, std::nullopt, 0, 1, false}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(TokenData::tokenFilePath());
        if (c.file) writeTokenFile(c.token, c.lastTime);
        MessengerApplication::clearReceived();
        service.clearLog();
        auto recorder = std::make_shared<Recorder>();
        // Set on the API directly, so the refusal ends in the recorder. With the SDK as delegate
        // it would open the messenger, as another test shows, and the two outcomes could no longer
        // be told apart.
        api.setDelegate(recorder);
        api.openQuelmoAppWithappid(kQuelmoAppID, c.clientType);
        EXPECT_EQ(api.isTokenAvailable(), c.verified);
        if (c.verified) {
            EXPECT_TRUE(service.waitForRequests(kVerifyPath, 1, 20));
            ASSERT_TRUE(runUntil([&] { return !recorder->errors.empty(); }));
            EXPECT_EQ(recorder->errors, (std::vector<int>{R_VERIFYTOKEN}));
        } else {
            ASSERT_TRUE(runUntil([] { return !MessengerApplication::openedURLs().empty(); }));
            EXPECT_EQ(MessengerApplication::openedURLs()[0],
                      std::string("quelmo://open") + (c.clientType == 1 ? "gms" : "app") + kQuelmoAppID);
        }
        // Lets late replies and the hand-back of this round arrive before the next one clears the
        // logs; otherwise they would be counted there.
        runUntil([] { return false; }, 0.2);
    }
}

// Guards against hand-backs that are not a usable login asking for a token
// (or one named "shareType" keeping its item).
TEST_F(MessengerLoginTest, HandBacksWithoutAUsableCodeAreCancels) {
    auto& api = QuelmoApi::sharedInstance();
    struct Case {
        const char* name;
        std::optional<KeyedValue::Array> code;  // nothing: unreadable bytes
        int cancelled;
        bool tokenRequested;
        bool itemKept;
    };
    const std::string app = std::string(kQuelmoAppID) + "://";
    // A usable list has the word tokenType, a code that is not empty, and a third element. The
    // shareType row is no login at all: it reports no cancel and its item is removed. The other
    // three report one cancel and leave the item on the pasteboard.
    for (const Case& c : {Case{"shareType with a code", KeyedValue::Array{"shareType", "c1", "u"}, 0, false, false},
                          Case{"tokenType with an empty code", KeyedValue::Array{"tokenType", "", "u"}, 1, false, true},
                          Case{"a short list", KeyedValue::Array{"tokenType", "c1"}, 1, false, true},
                          Case{"unreadable", std::nullopt, 1, false, true}}) {
        SCOPED_TRACE(c.name);
        service.clearLog();
        if (c.code) {
            QDGeneralPasterboard::sharedInstance().copyToPasterboardWithDictionary({{"code", KeyedValue(*c.code)}}, 1);
        } else {
            // Three raw bytes under the same pasteboard type as the login item, so the item exists
            // but cannot be read as a dictionary.
            Pasteboard::general().setData({1, 2, 3}, QDGeneralPasterboard::kTypes[1]);
        }
        auto recorder = std::make_shared<Recorder>();
        api.setDelegate(recorder);
        EXPECT_TRUE(api.handleOpenURL(app, kQuelmoAppID, kQuelmoAppKey));
        // The cancel and the fate of the item are decided inside the call, so they are checked
        // before the loop turns. A token request would go out later, which is why the loop runs
        // for a while before the log is read.
        EXPECT_EQ(recorder->cancelled, c.cancelled);
        EXPECT_EQ(Pasteboard::general().dataForType(QDGeneralPasterboard::kTypes[1]).has_value(), c.itemKept);
        runUntil([] { return false; }, 0.3);
        EXPECT_EQ(!service.requests(kTokenPath).empty(), c.tokenRequested);
    }
    // Not exactly the application's URL: nothing at all.
    auto recorder = std::make_shared<Recorder>();
    api.setDelegate(recorder);
    // The unreadable item of the last row is still on the pasteboard, so a URL that was acted on
    // would report a cancel. The count staying at zero shows that one extra character makes the
    // call ignore it, although it still returns true.
    EXPECT_TRUE(api.handleOpenURL(app + "x", kQuelmoAppID, kQuelmoAppKey));
    EXPECT_EQ(recorder->cancelled, 0);
}

// Guards against replies of the social states being dropped or sent twice,
// and logout leaving the login item until the server answers.
TEST_F(MessengerLoginTest, RepliesReachTheDelegateOnceAndLogoutEmptiesTheItemAtOnce) {
    auto& api = QuelmoApi::sharedInstance();
    auto recorder = std::make_shared<Recorder>();
    api.setDelegate(recorder);
    // The replies are handed in directly, without the service. The exact list shows that they
    // arrive in order, once each, and as responses, not errors.
    for (int state : {14, 15, 16}) {
        auto reply = std::make_shared<BaseParser>();
        reply->type = state;
        api.finished(reply);
    }
    EXPECT_EQ(recorder->responses, (std::vector<int>{14, 15, 16}));

    int failedLogouts = 0, logouts = 0;
    auto failedToken = NotificationCenter::defaultCenter().addObserver(NotificationLogoutTokenFailed,
                                                                       [&](const Notification&) { ++failedLogouts; });
    auto okToken = NotificationCenter::defaultCenter().addObserver(NotificationLogoutTokenSucceed,
                                                                   [&](const Notification&) { ++logouts; });
    // The first round has no scripted answer and must end in the failure notification; the second
    // gets a reply with a result and must end in success. The item is checked before the loop
    // runs, so its removal cannot depend on either answer.
    for (bool live : {false, true}) {
        SCOPED_TRACE(live);
        QDGeneralPasterboard::sharedInstance().copyToPasterboardWithDictionary({{"code", "x"}}, 1);
        if (live) service.script({{"path", kTokenPath}, {"status", 200}, {"body", R"({"result":"revoked"})"}});
        QuelmoSDK::shareInstance()->logOutWithToken("at-1", kQuelmoAppID);
        EXPECT_FALSE(Pasteboard::general().dataForType(QDGeneralPasterboard::kTypes[1]).has_value());
        // The sum of both counters is awaited, one after the first round and two after the second.
        // This keeps a late first answer out of the second round, and a wrong outcome shows in the
        // separate counts below, not as a timeout.
        ASSERT_TRUE(runUntil([&] { return failedLogouts + logouts == (live ? 2 : 1); }));
    }
    EXPECT_EQ(failedLogouts, 1);
    EXPECT_EQ(logouts, 1);
    auto sent = service.requests(kTokenPath);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0]["params"].value("grant_type", ""), "invalid_token");
    EXPECT_EQ(sent[0]["params"].value("invalid_token", ""), "at-1");
}

// Guards against a card carrying a chat target twice, the friends side
// taking it, or a card written when the messenger cannot take it.
TEST_F(MessengerLoginTest, CardSharesAsTheMessengerReadsThem) {
    writeTokenFile(std::string("t"), 1);
    {
        auto file = *tokenFile();
        // The helper writes no uid, yet the card for the friends side takes its uid from the token
        // file, so one is added here.
        file["uid"] = PlistValue(std::string("u-77"));
        ASSERT_TRUE(PropertyList::writeFile(TokenData::tokenFilePath(), PlistValue(file)));
    }
    ShareInfoModel model;
    model.name = "片名";
    model.desc = "desc";
    model.thumb = "http://t.test/t.jpg";
    model.source = "QVideo";
    model.setUrl("http://s.test/v/1");
    model.author = "someone";
    auto target = GlobalData::sharedInstance().shareTypeModel();
    target->ID = "f9";
    target->type = 1;
    auto sdk = QuelmoSDK::shareInstance();
    // Each card is read by the messenger before the next is written.
    auto delivered = [&](size_t n) {
        return runUntil([n] { return MessengerApplication::receivedPackages().size() == n; });
    };
    sdk->sendDataWithAppid(kQuelmoAppID, model);
    ASSERT_TRUE(delivered(1));
    // The same call again without setting a target: the first card used up f9, so this one must
    // carry no friendid.
    sdk->sendDataWithAppid(kQuelmoAppID, model);
    ASSERT_TRUE(delivered(2));
    target->ID = "f10";
    target->type = 1;
    sdk->sendDataToFriendsSideWithAppid(kQuelmoAppID, model);
    ASSERT_TRUE(delivered(3));
    auto keys = [](const KeyedValue::Dictionary& d) {
        std::vector<std::string> out;
        for (const auto& [k, v] : d) out.push_back(k);
        return out;
    };
    const auto packages = MessengerApplication::receivedPackages();
    // The keys are compared as an ordered list, so a field that moves fails just as one that is
    // lost or added.
    EXPECT_EQ(keys(packages[0]), (std::vector<std::string>{"type", "sendtype", "friendid", "name", "desc", "thumb",
                                                           "source", "url", "author"}));
    EXPECT_EQ(*KeyedValue(packages[0]).find("friendid")->string(), "f9");
    EXPECT_EQ(keys(packages[1]),
              (std::vector<std::string>{"type", "sendtype", "name", "desc", "thumb", "source", "url", "author"}));
    EXPECT_EQ(keys(packages[2]), (std::vector<std::string>{"type", "sendtype", "uid", "name", "desc", "thumb", "source",
                                                           "url", "author"}));
    EXPECT_EQ(*KeyedValue(packages[2]).find("uid")->string(), "u-77");
    EXPECT_EQ(*KeyedValue(packages[2]).find("sendtype")->string(), "beside");
    EXPECT_EQ(target->ID, "f10");  // the friends side keeps the chat target

    // Without the messenger: the download page, nothing written.
    setMessengerPresent(false);
    // Cleared first, because the earlier cards went through this pasteboard and a leftover would
    // look like a card written now.
    Pasteboard::general().clear();
    sdk->sendDataWithAppid(kQuelmoAppID, model);
    EXPECT_FALSE(Pasteboard::general().dataForType(QDGeneralPasterboard::kTypes[0]).has_value());
    ASSERT_TRUE(runUntil([] { return !URLSchemeRegistry::shared().systemOpenedURLs().empty(); }));
    EXPECT_EQ(URLSchemeRegistry::shared().systemOpenedURLs()[0], QuelmoApi::installUrl());
}

// Notes the progress values and passes them on to the real screen, so the page and its bar behave
// as they do without the recording.
class RecordingLoginScreen : public LoginViewController {
public:
    void webViewProgress(ZQWebViewProgress& progress, float value) override {
        values.push_back(value);
        LoginViewController::webViewProgress(progress, value);
    }
    std::vector<float> values;
};

// Guards against the web login not reaching the chain: the page loads with
// its progress, the sign-in and confirmation lead through the redirect to a
// token request and the same chain; a cancel empties the login item and
// tells no one.
TEST_F(MessengerLoginTest, WebLoginWithTheMessengerAbsent) {
    setMessengerPresent(false);
    std::shared_ptr<LoginViewController> page;
    pages = NotificationCenter::defaultCenter().addObserver(NotificationWebPageSSOSucceed, [&](const Notification& n) {
        // The cast from std::any needs exactly a shared pointer to ViewController and throws for
        // another type, even a derived one. The second cast gives null if the screen is of another
        // class, which the assertion after the open call reports.
        page = std::dynamic_pointer_cast<LoginViewController>(std::any_cast<std::shared_ptr<ViewController>>(n.object));
        root->presentViewController(page, false);
    });
    QuelmoSDK::shareInstance()->openQuelmoAppWithappid(kQuelmoAppID);
    ASSERT_TRUE(page);
    EXPECT_NE(page->content().find("redirect_uri=http%3A%2F%2F127.0.0.1%3A9%2Fq&state="), std::string::npos);
    ASSERT_TRUE(runUntil([&] {
        return !page->isBeingPresented() && !page->webView()->isLoading() && !page->webView()->formButtons().empty();
    }));
    EXPECT_FLOAT_EQ(page->progressBar()->progress(), 1.0f);
    if (const char* out = std::getenv("QV_SNAPSHOT_DIR")) {
        RunLoop::main().runUntil([] { return false; }, 0.1);
        HeadlessHost(window).snapshot(std::string(out) + "/messenger-web-login.png");
    }
    page->webView()->formButtons()[0]->sendActionsForControlEvents(ControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return !page->webView()->isLoading() && !page->webView()->formButtons().empty(); }));
    auto title = std::dynamic_pointer_cast<Label>(page->naviagtionView()->viewWithTag(LoginViewController::kTitleTag));
    EXPECT_EQ(title->text(), LoginViewController::kConfirmTitle);
    page->webView()->formButtons()[0]->sendActionsForControlEvents(ControlEventTouchUpInside);
    // By this way no uid is expected in the token file, hence the empty string; the other checks
    // are those of a login through the messenger.
    expectLoggedIn("");
    EXPECT_TRUE(page->isWebQuit());
    settle();
    EXPECT_FALSE(root->presentedViewController());

    // The same page in a screen of its own shows its progress steps; its
    // cancel link empties the login item and posts nothing.
    AppSetting::removeUserID();
    service.clearLog();
    auto recorder = std::make_shared<Recorder>();
    // From here the recorder stands where the SDK was, so a cancel that wrongly told the delegate
    // would be seen in its lists.
    QuelmoApi::sharedInstance().setDelegate(recorder);
    auto screen = std::make_shared<RecordingLoginScreen>();
    screen->setContent(QuelmoApi::sharedInstance().loginPageUrl(kQuelmoAppID, "123"));
    root->presentViewController(screen, false);
    // The page can load before the presentation ends; a tap comes only on a
    // screen that is in place.
    ASSERT_TRUE(runUntil([&] {
        return !screen->isBeingPresented() && !screen->webView()->isLoading() &&
               !screen->webView()->linkButtons().empty();
    }));
    EXPECT_EQ(screen->values, (std::vector<float>{0.0f, 0.1f, 1.0f}));
    // An item is put there on purpose, so that finding none after the cancel proves it was removed
    // and not just absent from the start.
    QDGeneralPasterboard::sharedInstance().copyToPasterboardWithDictionary({{"code", "x"}}, 1);
    screen->webView()->linkButtons()[0]->sendActionsForControlEvents(ControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] {
        // Settling inside the condition moves the manual clock on by a second in each pass. The
        // dismissal may begin only some passes after the tap, and a single step made beforehand
        // could come too early to finish it.
        settle();
        return !root->presentedViewController();
    }));
    EXPECT_FALSE(Pasteboard::general().dataForType(QDGeneralPasterboard::kTypes[1]).has_value());
    EXPECT_FALSE(screen->isWebQuit());
    runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(service.requests(kTokenPath).empty());
    EXPECT_TRUE(recorder->responses.empty());
    EXPECT_EQ(recorder->cancelled, 0);
}

// Guards against a user-information reply that names no user being
// registered as an empty identity.
TEST_F(MessengerLoginTest, UserInformationWithoutAUserIsALoginFailure) {
    // The reply is well formed and has status 200, so the failure has to come from noticing that
    // it holds a nickname but no user id, not from a transport or parsing error.
    service.script({{"path", "/messenger/gms_interface/v1/usermodule/getUserInfo.xml"},
                    {"status", 200},
                    {"contentType", "text/xml"},
                    {"body", "<config><data><nickname>x</nickname></data></config>"}});
    QuelmoSDK::shareInstance()->openQuelmoAppWithappid(kQuelmoAppID);
    ASSERT_TRUE(runUntil([&] { return sawText(QuelmoSDK::kLoginFailed); }));
    runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(service.requests("/messenger/gms_interface/v1/usermodule/getportrait.xml").empty());
    EXPECT_TRUE(service.requests(kRegisterPath).empty());
    EXPECT_EQ(logins, 0);
}

// Guards against a messenger login that fails after its token was stored
// (the service refuses the registration, or the messenger the user
// information) leaving the messenger token, the service token or the login
// kind stored for nobody.
TEST_F(MessengerLoginTest, FailedLoginLeavesNoLoginState) {
    const std::string infoPath = "/messenger/gms_interface/v1/usermodule/getUserInfo.xml";
    struct Case {
        const char* name;
        nlohmann::json script;
        std::string path;  // the request whose reply ends the login
    };
    const std::vector<Case> cases{
        {"registration refused", {{"path", kRegisterPath}, {"resultcode", 205}}, kRegisterPath},
        {"registration flagged", {{"path", kRegisterPath}, {"resultcode", 203}}, kRegisterPath},
        {"user information refused", {{"path", infoPath}, {"status", 500}, {"body", "no"}}, infoPath},
        {"user information without a user",
         {{"path", infoPath},
          {"status", 200},
          {"contentType", "text/xml"},
          {"body", "<config><data><nickname>x</nickname></data></config>"}},
         infoPath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a token file a round starts at the messenger. A file left by the round before
        // would be fresh and lead to verification instead, skipping the token request.
        std::filesystem::remove(TokenData::tokenFilePath());
        ProgressHUD::dismiss();
        service.clearLog();
        service.script(c.script);
        QuelmoSDK::shareInstance()->openQuelmoAppWithappid(kQuelmoAppID);
        // The request alone is not enough, as its reply may still be on the way. The overlay must
        // also be gone or show something other than the spinner, which marks the end of the login.
        ASSERT_TRUE(runUntil([&] {
            auto hud = ProgressHUD::current();
            return !service.requests(c.path).empty() && (!hud || hud->mode() != ProgressHUDMode::Indeterminate);
        }));
        // Work queued in the login manager could still write settings after the overlay changed.
        // It is waited for, and the loop then gets time for what it hands back, so the checks
        // below see the final state.
        QVLoginManager::shareInstance().waitUntilAllOperationsAreFinished();
        runUntil([] { return false; }, 0.3);
        EXPECT_EQ(logins, 0);
        EXPECT_FALSE(AppSetting::isLogin());
        EXPECT_EQ(AppSetting::getLoginType(), LoginType_None);
        EXPECT_FALSE(AppSetting::getToken());
        EXPECT_FALSE(AppSetting::getQuelmoToken<QuelmoTokenModel>());
        // Keeps the scripted refusal of this round from answering requests of the next, which has
        // to fail at its own step.
        service.resetScripts();
    }
}

}  // namespace
}  // namespace qv
