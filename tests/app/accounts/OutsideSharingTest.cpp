// The WeChat, QQ and Weibo managers end to end: their kits switch to the
// stand-in applications, whose answers come back through our URL schemes,
// and the web interfaces are the service stand-in's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/accounts/LoginAlertView.h"
#include "app/accounts/LoginEngine.h"
#include "app/accounts/LoginPhoneViewController.h"
#include "app/messenger/LoginViewController.h"
#include "app/accounts/OutsideAppsFixture.h"
#include "app/accounts/LoginModel.h"
#include "app/accounts/QVLoginManager.h"
#include "app/accounts/QVQQShareManager.h"
#include "app/accounts/QVShareManager.h"
#include "app/accounts/QVWeiXinManager.h"
#include "app/accounts/ShareInfoModel.h"
#include "app/accounts/ShareKitConfig.h"
#include "app/data/GlobalData.h"
#include "app/data/ServiceTestFixture.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/URLSchemeRegistry.h"
#include "platform/kits/OutsideApplications.h"
#include "platform/kits/StandInApplications.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

namespace qv {
namespace {

// Looks through the direct subviews of the key window and returns the first alert that is still
// visible. The result is null when there is no key window or no such alert, so tests can use it to
// prove that nothing was shown.
std::shared_ptr<AlertView> shownAlert() {
    auto window = Window::keyWindow();
    if (!window) return nullptr;
    for (auto& view : window->subviews()) {
        if (auto alert = std::dynamic_pointer_cast<AlertView>(view); alert && alert->isVisible()) return alert;
    }
    return nullptr;
}

// Adds a ready-made share payload to the application set-up, along with probes for the overlay and
// the request log. Tests change the payload's channel, or its file, before they hand it to a
// manager.
class OutsideSharingTest : public OutsideAppsTest {
protected:
    void SetUp() override {
        OutsideAppsTest::SetUp();
        // The address is kept without its channel. Once setUrlWebSource has been called, the
        // shared address is expected to be this one plus a suffix such as "?shareto=1003".
        payload.urlWithOutWebSource = service.baseUrl() + "share/16/p1/v1";
        payload.name = "小鹿的视频";
        payload.desc = "[日记] 海边";
        // The bytes and the thumb address below are separate on purpose: the WeChat page share is
        // checked against these three bytes, the QZone share against the address.
        payload.imageData = {1, 2, 3};
        payload.thumb = service.origin() + "/thumb.jpg";
    }
    void TearDown() override {
        // Login operations may still be running when a test body ends. They are waited for before
        // the base fixture takes down the schemes, the stored login and the service they use.
        QVLoginManager::shareInstance().waitUntilAllOperationsAreFinished();
        if (auto alert = shownAlert()) alert->dismissWithClickedButtonIndex(0, false);
        OutsideAppsTest::TearDown();
    }
    static bool overlayShown() {
        auto hud = ProgressHUD::current();
        // The mode matters as much as the visibility: a HUD shown in any other mode does not count
        // as the waiting overlay.
        return hud && hud->isShown() && hud->mode() == ProgressHUDMode::Indeterminate;
    }
    // The paths of the outside services asked so far, in order.
    std::vector<std::string> outsidePaths() const {
        std::vector<std::string> paths;
        for (const auto& r : service.requests()) {
            const std::string path = r["path"];
            // rfind with position 0 is a prefix test. Paths under "/snsvideo/" are the app's own
            // service and are dropped, except those containing "register". So
            // "/snsvideo/api/v4/user/register" stays in the list and marks where the outside steps
            // end.
            if (path.rfind("/snsvideo/", 0) != 0 || path.find("register") != std::string::npos) paths.push_back(path);
        }
        return paths;
    }

    ShareInfoModel payload;
};

// Guards against a WeChat login that skips a step, sends the wrong identity
// to the registration or another avatar than the user's.
TEST_F(OutsideSharingTest, WeChatLoginRegistersTheUnionIdNicknameAndAvatar) {
    LoginEngine::shareInstance().loginWithWeixin();
    ASSERT_TRUE(waitFor([] { return AppSetting::isLogin(); }));
    // The whole list is compared, so a missing, repeated or reordered step fails: code, token,
    // user information, avatar, and the registration last, because it needs what the others
    // returned.
    const std::vector<std::string> expected{"/wechat/test/code", "/wechat/sns/oauth2/access_token",
                                            "/wechat/sns/userinfo", "/wechat/avatar/o9000000wechat0001.jpg",
                                            "/snsvideo/api/v4/user/register"};
    EXPECT_EQ(outsidePaths(), expected);
    auto token = service.requests("/wechat/sns/oauth2/access_token");
    ASSERT_EQ(token.size(), 1u);
    EXPECT_EQ(token[0]["params"]["appid"], kWeiXinAppID);
    EXPECT_EQ(token[0]["params"]["secret"], kWeiXinAppSecret);
    EXPECT_EQ(token[0]["params"]["grant_type"], "authorization_code");
    EXPECT_EQ(token[0]["params"]["code"], QVWeiXinManager::shareInstance()->code());
    auto info = service.requests("/wechat/sns/userinfo");
    // The openid from the token reply is what asks for the user information. The registration
    // below must carry the union id instead, "u9000000wechat0001" and not "o9000000wechat0001".
    EXPECT_EQ(info[0]["params"]["openid"], "o9000000wechat0001");
    auto avatar = service.requests("/wechat/avatar/o9000000wechat0001.jpg");
    ASSERT_EQ(avatar.size(), 1u);
    auto reg = service.requests("api/v4/user/register");
    ASSERT_EQ(reg.size(), 1u);
    // The bind type sent to the service and the login type stored in the app are numbered
    // differently. These tests expect 2 and 5 for WeChat, 1 and 4 for QQ, and 3 and 3 for Weibo.
    EXPECT_EQ(reg[0]["params"]["bindtype"], "2");
    EXPECT_EQ(reg[0]["params"]["thirdid"], "u9000000wechat0001");
    EXPECT_EQ(reg[0]["params"]["username"], "微信用户小王");
    std::ifstream jpeg(service.dataDir() / "outside-avatars" / "o9000000wechat0001.jpg",
                       std::ios::binary | std::ios::ate);
    EXPECT_EQ(reg[0]["files"][0]["size"].get<std::int64_t>(), static_cast<std::int64_t>(jpeg.tellg()));
    EXPECT_EQ(AppSetting::getLoginType(), 5);
}

// Guards against the chooser that opens by itself after the service refused
// the token (no screen asked for it) leaving a way in with nowhere to show or
// closing without starting it: each entry does what it says, its screens
// come up over the screen the user sees, and the close button only closes.
TEST_F(OutsideSharingTest, ChooserWithoutAScreenStartsEachWayFromTheTopScreen) {
    auto stack = std::make_shared<NavigationController>(std::make_shared<ViewController>());
    // The visible screen is pushed on top of a root controller, so a chooser that presented from
    // the root of the stack would be told apart from one that presents from the top.
    auto top = std::make_shared<ViewController>();
    stack->pushViewController(top, false);
    window->setRootViewController(stack);
    HeadlessHost host(window);
    auto& gate = LoginEngine::shareInstance();
    // Advances the run loop just past the fade, so the chooser has finished appearing or
    // disappearing when its state is read.
    auto settle = [] { RunLoop::main().advance(LoginEngine::kFadeDuration + 0.01); };
    // What a tap must lead to: a screen presented over the top one, a finished login, or neither.
    enum class Way { Screen, Login, Nothing };
    struct Case {
        const char* name;
        int entry;  // -1: the close button
        Way way;
        // Compared only for the Login ways; the other cases carry 0 as a filler.
        int loginType;
    };
    const Case cases[] = {
        {"phone", LoginAlertView::kEntryPhone, Way::Screen, 0},
        {"messenger without its application", LoginAlertView::kEntryQuelmo, Way::Screen, 0},
        {"Weibo", LoginAlertView::kEntryWeibo, Way::Login, LoginType_WeiBo},
        {"WeChat", LoginAlertView::kEntryWeixin, Way::Login, LoginType_WeiXin},
        {"QQ", LoginAlertView::kEntryQQ, Way::Login, LoginType_QQ},
        {"close", -1, Way::Nothing, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The messenger is not in this list, so its entry has to open a login screen instead of
        // switching to an application. The set is given again for each case, so no case depends on
        // the one before.
        OutsideApplications::setPresent(
            {OutsideApplications::kWeChat, OutsideApplications::kQQ, OutsideApplications::kWeibo});
        gate.showLoginAlertFrom(nullptr, nullptr);
        settle();
        ASSERT_TRUE(gate.isLoginAlertShown());
        // The entry constants index the chooser's button array. The close button is not reached
        // through that array, hence the separate branch for -1.
        Button& button = c.entry < 0 ? *gate.buttonCancel() : *gate.popView()->marrayButtons()[c.entry];
        ASSERT_TRUE(host.tap(button));
        if (c.way == Way::Login) {
            EXPECT_TRUE(waitFor([] { return AppSetting::isLogin(); }));
            EXPECT_EQ(AppSetting::getLoginType(), c.loginType);
        }
        settle();
        EXPECT_FALSE(gate.isLoginAlertShown());
        auto shown = top->presentedViewController();
        // Checked in both directions: the Screen ways must present something, and a login or a
        // plain close must leave the top screen with nothing over it.
        EXPECT_EQ(shown != nullptr, c.way == Way::Screen);
        if (c.entry == LoginAlertView::kEntryPhone) {
            // The phone login comes up inside its own navigation controller, so the cast goes
            // through that to its top screen. The messenger login below is presented directly.
            auto phone = std::dynamic_pointer_cast<NavigationController>(shown);
            ASSERT_TRUE(phone);
            EXPECT_TRUE(std::dynamic_pointer_cast<LoginPhoneViewController>(phone->topViewController()));
        }
        if (c.entry == LoginAlertView::kEntryQuelmo) {
            EXPECT_TRUE(std::dynamic_pointer_cast<LoginViewController>(shown));
        }
        if (c.way != Way::Login) {
            EXPECT_FALSE(AppSetting::isLogin());
        }
        // The presentation is given time to end before it is dismissed, and the dismissal time to
        // end before the check. A screen left over would be mistaken for the result of the next
        // case.
        RunLoop::main().advance(1);  // the presentation ends
        if (shown) top->dismissViewController(false);
        RunLoop::main().advance(1);
        ASSERT_FALSE(top->presentedViewController());
        // Operations finish before the logout, so that a late one cannot store login state after
        // it has been cleared for the next case.
        QVLoginManager::shareInstance().waitUntilAllOperationsAreFinished();
        logOut();
        AppSetting::removeSinaToken();
        AppSetting::removeLoginType();
    }
    window->setRootViewController(nullptr);
}

// Guards against a refused authorisation that leaves the overlay up or
// goes on to the web interface.
TEST_F(OutsideSharingTest, WeChatRefusalShowsLoginFailedWithoutOverlay) {
    OutsideApplications::setAnswer(OutsideApplications::Answer::Cancel);
    bool ran = false;
    // Calls the manager directly instead of the login engine, so that the test can see whether the
    // success block ran.
    QVWeiXinManager::shareInstance()->loginWithWXSucess([&] { ran = true; });
    ASSERT_TRUE(waitFor([] { return toast() == std::optional<std::string>("登录失败"); }));
    EXPECT_FALSE(overlayShown());
    EXPECT_FALSE(ran);
    // The refusal arrives before there is a code to exchange, so the log must hold no token
    // request.
    EXPECT_TRUE(service.requests("/wechat/sns/oauth2/access_token").empty());
}

// Guards against replies of the WeChat web interface that carry no usable
// identity being taken for a login: nothing is kept, no block runs, the
// overlay goes and nobody is registered.
TEST_F(OutsideSharingTest, WeChatRepliesWithoutIdentityEndTheLogin) {
    struct Case {
        const char* path;
        const char* body;
    };
    // The first eight replies break the token step and the last four the user information step.
    // They cover missing, empty and wrongly typed fields, and replies that are no JSON object. The
    // one with errcode 40163 also has a token and an openid, which shows that an error code
    // outweighs otherwise usable fields.
    const std::vector<Case> cases{
        {"/wechat/sns/oauth2/access_token", R"({"errcode":40029,"errmsg":"invalid code"})"},
        {"/wechat/sns/oauth2/access_token", R"({"expires_in":7200})"},
        {"/wechat/sns/oauth2/access_token", R"({"access_token":"t1","openid":""})"},
        {"/wechat/sns/oauth2/access_token", R"({"access_token":"t1","openid":"o1","errcode":40163})"},
        {"/wechat/sns/oauth2/access_token", "not json"},
        {"/wechat/sns/oauth2/access_token", R"(["access_token","t1","openid","o1"])"},
        {"/wechat/sns/oauth2/access_token", R"({"access_token":12345,"openid":"o1"})"},
        {"/wechat/sns/oauth2/access_token", R"({"access_token":"t1","openid":{"id":"o1"}})"},
        {"/wechat/sns/userinfo", R"({"openid":"o9000000wechat0001","nickname":"n"})"},
        {"/wechat/sns/userinfo", R"({"unionid":42,"nickname":"n"})"},
        {"/wechat/sns/userinfo", R"("o9000000wechat0001")"},
        {"/wechat/sns/userinfo", R"({"errcode":40001,"errmsg":"invalid credential"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        logOut();
        // Each case ends on the same message as the one before it. Without clearing the HUD and
        // the log, the wait and the request checks below could be met by the previous case.
        ProgressHUD::dismiss();
        service.clearLog();
        service.script({{"path", c.path}, {"body", c.body}, {"contentType", "application/json"}});
        LoginEngine::shareInstance().loginWithWeixin();
        ASSERT_TRUE(waitFor([] { return toast() == std::optional<std::string>("登录失败"); }));
        EXPECT_FALSE(overlayShown());
        EXPECT_FALSE(AppSetting::isLogin());
        // A failure at the token step must also stop the sequence there. An absent token and an
        // empty one both count as nothing kept.
        if (std::string(c.path).find("access_token") != std::string::npos) {
            EXPECT_FALSE(AppSetting::getToken().has_value() && !AppSetting::getToken()->empty());
            EXPECT_TRUE(service.requests("/wechat/sns/userinfo").empty());
        }
        EXPECT_TRUE(service.requests("api/v4/user/register").empty());
    }
}

// Guards against query values sent as they are: a code with "&" and "="
// must arrive whole.
TEST_F(OutsideSharingTest, WeChatQueryValuesArePercentEncoded) {
    auto manager = QVWeiXinManager::shareInstance();
    // Hands the manager a made-up successful authorisation, skipping the WeChat application, so
    // that the code can hold characters which have a meaning in a query.
    manager->onResp(WXBaseResp{WXBaseResp::Kind::Auth, 0, "a&b=c d", "123"});
    ASSERT_TRUE(service.waitForRequests("/wechat/sns/oauth2/access_token", 1));
    auto logged = service.requests("/wechat/sns/oauth2/access_token");
    EXPECT_EQ(logged[0]["params"]["code"], "a&b=c d");
    // The four are appid, secret, code and grant_type. Sent unencoded, the "&" would end the code
    // at "a" and add a fifth parameter named "b".
    EXPECT_EQ(logged[0]["params"].size(), 4u);
    // The login still runs after the request is logged. Waiting for its failure message lets it
    // end inside this test.
    ASSERT_TRUE(waitFor([] { return toast() == std::optional<std::string>("登录失败"); }));
}

// Guards against page shares with the wrong channel or scene, a file share
// without the clip, and a later share running an earlier share's block.
TEST_F(OutsideSharingTest, WeChatSharesPagesAndFiles) {
    auto manager = QVWeiXinManager::shareInstance();
    int session = 0, timeline = 0;
    // The channel is set before each share and comes back in the address: 1003 for the session,
    // 1004 for the timeline. The scene is chosen separately, by the method called, so both are
    // checked.
    payload.setUrlWebSource(UrlWebSource_WeiXinSession);
    manager->shareVideoToSession(payload, [&] { ++session; });
    ASSERT_TRUE(waitFor([&] { return session == 1; }));
    payload.setUrlWebSource(UrlWebSource_WeiXinTimeline);
    manager->shareVideoToTimeLine(payload, [&] { ++timeline; });
    ASSERT_TRUE(waitFor([&] { return timeline == 1; }));
    auto got = StandInApplications::received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].target, "session");
    EXPECT_EQ(got[0].fields["videoUrl"], payload.urlWithOutWebSource + "?shareto=1003");
    EXPECT_EQ(got[1].target, "timeline");
    EXPECT_EQ(got[1].fields["videoUrl"], payload.urlWithOutWebSource + "?shareto=1004");
    EXPECT_EQ(got[1].fields["title"], "小鹿的视频");
    EXPECT_EQ(got[1].thumb, payload.imageData);

    const auto clip = service.dataDir() / "clip.mp4";
    {
        // The inner scope closes the stream, so the 5000 bytes are written out before the share
        // needs the file.
        std::ofstream out(clip, std::ios::binary);
        out << std::string(5000, 'v');
    }
    payload.filePath = clip.string();
    // Passing no block is the point here: if the manager still held the timeline block from the
    // previous share, the answer would raise that counter to 2.
    manager->shareVideoFilesToSession(payload, nullptr);
    ASSERT_TRUE(waitFor([] { return StandInApplications::received().size() == 3; }));
    // The application has received the share by now, but its answer may still be queued. Draining
    // delivers it before the counters are read.
    RunLoop::main().drain();
    got = StandInApplications::received();
    EXPECT_EQ(got[2].fields["fileExtension"], ".mp4");
    EXPECT_EQ(got[2].file, std::vector<std::uint8_t>(5000, 'v'));
    EXPECT_EQ(timeline, 1);
    EXPECT_EQ(session, 1);

    // A cancelled share runs nothing.
    OutsideApplications::setAnswer(OutsideApplications::Answer::Cancel);
    manager->shareVideoToSession(payload, [&] { ++session; });
    // A cancelled share gives no block to wait for, so the fourth received item shows that the
    // request went out. The drain after it lets a wrongly run block show up in the counter.
    ASSERT_TRUE(waitFor([] { return StandInApplications::received().size() == 4; }));
    RunLoop::main().drain();
    EXPECT_EQ(session, 1);

    bool out = false;
    manager->logoutWithSucess([&] { out = true; }, nullptr);
    // Read without running the loop: the logout block has to run before logoutWithSucess returns.
    EXPECT_TRUE(out);
}

// Guards against a QQ login that asks other permissions than the 22 in order,
// registers with another bind type, or runs its blocks off the main thread.
TEST_F(OutsideSharingTest, QQLoginAsksThePermissionsAndRegisters) {
    bool userInfoOnMain = false;
    auto manager = QVQQShareManager::shareInstance();
    // The steps are chained by hand so that the thread of the user information block can be
    // recorded before the model goes to the registration.
    manager->loginWithQQ([&, manager] {
        manager->getQQUserInfo([&](const std::shared_ptr<LoginModel>& model) {
            userInfoOnMain = RunLoop::isMainThread();
            QVLoginManager::shareInstance().RegisterWithInfo(model);
        });
    });
    ASSERT_TRUE(waitFor([] { return AppSetting::isLogin(); }));
    EXPECT_TRUE(userInfoOnMain);
    auto token = service.requests("/qq/test/token");
    ASSERT_EQ(token.size(), 1u);
    std::string scope;
    // Joins the permissions with commas and no leading one, in list order, which makes the
    // comparison below sensitive to order as well as content.
    for (const auto& p : QVQQShareManager::permissions()) scope += (scope.empty() ? "" : ",") + p;
    EXPECT_EQ(token[0]["params"]["scope"], scope);
    // The expected scope was built from permissions() itself, so a changed list would still match
    // it. The size and the two ends tie the list to fixed values.
    EXPECT_EQ(QVQQShareManager::permissions().size(), 22u);
    EXPECT_EQ(QVQQShareManager::permissions().front(), "get_user_info");
    EXPECT_EQ(QVQQShareManager::permissions().back(), "match_nick_tips_weibo");
    auto reg = service.requests("api/v4/user/register");
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(reg[0]["params"]["bindtype"], "1");
    EXPECT_EQ(reg[0]["params"]["username"], "QQ用户小张");
    EXPECT_EQ(AppSetting::getLoginType(), 4);
}

// Guards against a refused user information registering anyway.
TEST_F(OutsideSharingTest, QQUserInformationRefusedShowsLoginFailed) {
    // The authorisation itself succeeds and only the user information is refused, through a
    // non-zero "ret" in the reply body.
    service.script({{"path", "/qq/user/get_user_info"},
                    {"body", R"({"ret":100016,"msg":"access token check failed"})"},
                    {"contentType", "application/json"}});
    LoginEngine::shareInstance().loginWithQQ();
    ASSERT_TRUE(waitFor([] { return toast() == std::optional<std::string>("登录失败"); }));
    // Gives a registration queued by mistake the chance to be sent before the log is checked for
    // it.
    RunLoop::main().drain();
    EXPECT_FALSE(AppSetting::isLogin());
    EXPECT_TRUE(service.requests("api/v4/user/register").empty());
}

// Guards against a send result shown with the wrong text, or an alert for
// a result that needs none.
TEST_F(OutsideSharingTest, QQSendResultsShowTheirAlerts) {
    // Results 3, 4 and 5 share one text. An empty text means no alert, which covers both 0 and 7,
    // a value with no message of its own.
    const std::vector<std::pair<std::int32_t, std::string>> table{{0, ""},
                                                                  {-1, "发送失败"},
                                                                  {1, "未安装手Q"},
                                                                  {2, "API接口不支持"},
                                                                  {3, "发送参数错误"},
                                                                  {4, "发送参数错误"},
                                                                  {5, "发送参数错误"},
                                                                  {6, "App未注册"},
                                                                  {10000, "空间分享不支持纯文本分享，请使用图文分享"},
                                                                  {10001, "空间分享不支持纯图片分享，请使用图文分享"},
                                                                  {7, ""}};
    for (const auto& [result, text] : table) {
        SCOPED_TRACE(result);
        // The result is handed in directly and the alert is looked up straight afterwards, so the
        // handler must show it before it returns.
        QVQQShareManager::shareInstance()->handleSendResult(result);
        auto alert = shownAlert();
        if (text.empty()) {
            EXPECT_EQ(alert, nullptr);
            continue;
        }
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "Error");
        EXPECT_EQ(alert->message(), text);
        EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), "取消");
        // The alert has to go before the next row: it would otherwise be found again there, and a
        // row that expects none would fail.
        alert->dismissWithClickedButtonIndex(0, false);
    }
}

// Guards against a QQ share whose answer is not a success running the block,
// and a share without QQ that says nothing.
TEST_F(OutsideSharingTest, QQAnswersRunTheBlockOnlyForSuccess) {
    auto manager = QVQQShareManager::shareInstance();
    int shared = 0;
    payload.setUrlWebSource(UrlWebSource_QZone);
    manager->shareVideoToQQZone(payload, [&] { ++shared; });
    // Checked right after the send: an accepted request shows no alert, and the block has not run
    // yet.
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_EQ(shared, 0);  // waits for QQ's answer
    ASSERT_TRUE(waitFor([&] { return shared == 1; }));
    auto got = StandInApplications::received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].target, "qzone");
    EXPECT_EQ(got[0].fields["url"], payload.urlWithOutWebSource + "?shareto=1007");
    EXPECT_EQ(got[0].fields["previewImageURL"], payload.thumb);

    OutsideApplications::setAnswer(OutsideApplications::Answer::Cancel);
    // The overlay is put up by hand as a signal. The cancelled share runs no block, so the overlay
    // going away is what shows that the answer was handled.
    ProgressHUD::showProgress();
    manager->shareVideoToQQ(payload, [&] { ++shared; });
    ASSERT_TRUE(waitFor([] { return !ProgressHUD::isVisible(); }));
    EXPECT_EQ(shared, 1);

    // Leaves QQ out of the present applications. The alert is then expected at once, since there
    // is no application whose answer could be waited for.
    OutsideApplications::setPresent({"weibo"});
    manager->shareVideoToQQ(payload, [&] { ++shared; });
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "未安装手Q");
}

// Guards against a Weibo login that skips the user information or registers
// with another kind.
TEST_F(OutsideSharingTest, WeiboLoginRegistersWithBindType3) {
    LoginEngine::shareInstance().loginWithWeibo();
    ASSERT_TRUE(waitFor([] { return AppSetting::isLogin(); }));
    auto show = service.requests("/weibo/2/users/show.json");
    ASSERT_EQ(show.size(), 1u);
    EXPECT_EQ(show[0]["params"]["uid"], "5900000001");
    // The "?" stands in for a token that was not stored, so that a missing one cannot compare
    // equal to an empty parameter.
    EXPECT_EQ(show[0]["params"]["access_token"], AppSetting::getSinaToken().value_or("?"));
    auto reg = service.requests("api/v4/user/register");
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(reg[0]["params"]["bindtype"], "3");
    EXPECT_EQ(reg[0]["params"]["thirdid"], "5900000001");
    EXPECT_EQ(reg[0]["params"]["username"], "微博用户小李");
    EXPECT_EQ(AppSetting::getLoginType(), 3);
}

// Guards against an outside login that fails after its authorisation (the
// service refuses the registration, or the outside service the user
// information) leaving the login kind or the outside token stored for
// nobody: a failed login leaves no login state.
TEST_F(OutsideSharingTest, FailedOutsideLoginLeavesNoLoginState) {
    struct Case {
        const char* name;
        // A pointer to the login method, so that one loop can drive the three services through the
        // same checks.
        void (LoginEngine::*start)();
        nlohmann::json script;
        const char* lastPath;  // the request whose reply ends the login
    };
    const nlohmann::json refusedRegistration = {{"path", "api/v4/user/register"}, {"resultcode", 205}};
    const nlohmann::json flaggedRegistration = {{"path", "api/v4/user/register"}, {"resultcode", 203}};
    // Builds the script for a refusal by an outside service: the given body is returned as JSON
    // for that path, while the steps before it go through as usual.
    auto outsideRefusal = [](const char* path, const char* body) {
        return nlohmann::json{{"path", path}, {"body", body}, {"contentType", "application/json"}};
    };
    const std::vector<Case> cases{
        {"weibo, registration refused", &LoginEngine::loginWithWeibo, refusedRegistration, "api/v4/user/register"},
        {"weibo, registration flagged", &LoginEngine::loginWithWeibo, flaggedRegistration, "api/v4/user/register"},
        {"qq, registration refused", &LoginEngine::loginWithQQ, refusedRegistration, "api/v4/user/register"},
        {"wechat, registration refused", &LoginEngine::loginWithWeixin, refusedRegistration, "api/v4/user/register"},
        {"weibo, user refused", &LoginEngine::loginWithWeibo,
         outsideRefusal("/weibo/2/users/show.json", R"({"error":"expired_token","error_code":21327})"),
         "/weibo/2/users/show.json"},
        {"qq, user refused", &LoginEngine::loginWithQQ,
         outsideRefusal("/qq/user/get_user_info", R"({"ret":100016,"msg":"access token check failed"})"),
         "/qq/user/get_user_info"},
        {"wechat, user refused", &LoginEngine::loginWithWeixin,
         outsideRefusal("/wechat/sns/userinfo", R"({"errcode":40001,"errmsg":"invalid credential"})"),
         "/wechat/sns/userinfo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a logged-out state with no login type, so whatever is found at the end of
        // the case was left by this login.
        logOut();
        AppSetting::removeLoginType();
        ProgressHUD::dismiss();
        service.clearLog();
        service.script(c.script);
        (LoginEngine::shareInstance().*c.start)();
        // Needs both conditions. The logged request alone does not show that its reply was
        // handled, and a missing overlay alone could be seen before the login got that far.
        ASSERT_TRUE(waitFor([&] { return !service.requests(c.lastPath).empty() && !overlayShown(); }));
        // Operations end first, then the loop is drained, so that work they handed to the main
        // thread has run before the state is read.
        QVLoginManager::shareInstance().waitUntilAllOperationsAreFinished();
        RunLoop::main().drain();
        EXPECT_FALSE(AppSetting::isLogin());
        EXPECT_EQ(AppSetting::getLoginType(), LoginType_None);
        EXPECT_FALSE(AppSetting::getToken());
        // Nor does it leave the outside service's token for the next user.
        EXPECT_FALSE(AppSetting::getSinaToken());
        // The managers hold tokens in memory besides the stored settings, so each of them is
        // checked, whichever service this case used.
        EXPECT_EQ(QVShareManager::shareQueue()->infoModel()->token, "");
        EXPECT_EQ(QVQQShareManager::shareInstance()->infoModel()->token, "");
        EXPECT_EQ(QVWeiXinManager::shareInstance()->accessToken(), "");
        EXPECT_EQ(QVWeiXinManager::shareInstance()->infoModel()->token, "");
        // Takes the refusal away, so that it cannot answer a request of the next case, which may
        // need that step to succeed.
        service.resetScripts();
    }
}

// Guards against an authorisation for sharing that tells the compose screen
// before its block ran, or without the Weibo application not at all.
TEST_F(OutsideSharingTest, WeiboSharingAuthorisationRunsTheBlockThenTells) {
    OutsideApplications::setPresent({"wechat"});
    std::vector<std::string> order;
    auto note = NotificationCenter::defaultCenter().addObserver(NotificationRequestSSOSucceed,
                                                                [&](const Notification&) { order.push_back("note"); });
    // With false the authorisation is for sharing: at the end a valid token is stored, but nobody
    // is logged in.
    QVShareManager::shareQueue()->weiboSSOGrantForLogin(false, [&] { order.push_back("block"); });
    // Waits for both entries before comparing, so a wrong order fails on the comparison and a
    // missing entry on the wait.
    ASSERT_TRUE(waitFor([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"block", "note"}));
    EXPECT_TRUE(AppSetting::isValidSinaToken());
    EXPECT_FALSE(AppSetting::isLogin());
}

// Guards against a status that is not the text followed by the address, a
// refused token kept, and refusals not told with their reply.
TEST_F(OutsideSharingTest, WeiboStatusesAndTheirRefusals) {
    auto manager = QVShareManager::shareQueue();
    // Posting a status needs a stored token, so one is obtained first, with no block to run.
    manager->weiboSSOGrantForLogin(false, nullptr);
    ASSERT_TRUE(waitFor([] { return AppSetting::isValidSinaToken(); }));
    std::vector<std::string> seen;
    std::optional<Json> failure;
    auto ok = NotificationCenter::defaultCenter().addObserver(NotificationRequestShareSucceed,
                                                              [&](const Notification&) { seen.push_back("ok"); });
    auto fail =
        NotificationCenter::defaultCenter().addObserver(NotificationRequestShareFailed, [&](const Notification& n) {
            seen.push_back("fail");
            // The pointer form of any_cast gives null for another type instead of throwing. A
            // notification without a Json reply therefore leaves failure empty, which the
            // has_value check catches.
            if (auto* reply = std::any_cast<Json>(&n.object)) failure = *reply;
        });
    payload.setUrlWebSource(UrlWebSource_WeiBo);
    auto message = QVMessageObject::messageWithShareInfoModel(payload);
    message->text = "看海";
    int posted = 0;
    manager->shareWeibo(message, [&] { ++posted; });
    ASSERT_TRUE(waitFor([&] { return posted == 1; }));
    auto status = service.requests("/weibo/2/statuses/update.json");
    ASSERT_EQ(status.size(), 1u);
    // Text and address are joined without a separator, and the address carries the Weibo channel
    // 1002.
    EXPECT_EQ(status[0]["params"]["status"], "看海" + payload.urlWithOutWebSource + "?shareto=1002");
    EXPECT_EQ(status[0]["params"]["source"], kWeiboAppKey);

    // The same text again: refused with 20019, the token stays.
    manager->shareWeibo(message, [&] { ++posted; });
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ((*failure)["error_code"], 20019);
    EXPECT_TRUE(AppSetting::isValidSinaToken());

    service.script(
        {{"path", "/weibo/2/statuses/update.json"},
         {"status", 400},
         {"body", R"({"error":"invalid_access_token","error_code":21332,"request":"/2/statuses/update.json"})"},
         {"contentType", "application/json"}});
    // The text changes so that this post is not a repeat of the last one. The scripted 21332 is
    // then the sole reason for the refusal, and unlike 20019 it must remove the token.
    message->text = "再看海";
    manager->shareWeibo(message, [&] { ++posted; });
    ASSERT_TRUE(waitFor([&] { return seen.size() == 3; }));
    // The observer overwrites failure on each refusal, so it now holds the second reply.
    EXPECT_EQ((*failure)["error_code"], 21332);
    EXPECT_FALSE(AppSetting::isValidSinaToken());
    EXPECT_EQ(seen, (std::vector<std::string>{"ok", "fail", "fail"}));
    EXPECT_EQ(posted, 1);
}

// Guards against a Weibo refusal read by its odd parts: only a whole number
// or a numeric text is a code, so nothing else can pass for the stale-token
// or the already-shared refusal.
TEST(WeiboErrorCodeTest, ReadsNumbersAndNumericTextsOnly) {
    struct Case {
        const char* reply;
        std::int64_t code;
    };
    // Spaces around a numeric text are accepted, so " 21332 " gives 21332. A fraction such as
    // 21332.0, a boolean, null, or a number wrapped in an array or object gives 0, as does a
    // missing code. The last three replies are no objects at all, so the number in them does not
    // count.
    const Case cases[] = {
        {R"({"error":"invalid_access_token","error_code":21332})", 21332},
        {R"({"error_code":"20019"})", 20019},
        {R"({"error_code":" 21332 "})", 21332},
        {R"({"error_code":"abc"})", 0},
        {R"({"error_code":21332.0})", 0},
        {R"({"error_code":true})", 0},
        {R"({"error_code":null})", 0},
        {R"({"error_code":[21332]})", 0},
        {R"({"error_code":{"code":21332}})", 0},
        {R"({"error":"invalid_access_token"})", 0},
        {R"([21332])", 0},
        {R"("21332")", 0},
        {R"(21332)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // The reply is parsed first, so errorCodeOf gets a valid Json value of any kind and must
        // return 0 for the unsuitable ones instead of throwing.
        EXPECT_EQ(QVShareManager::errorCodeOf(Json::parse(c.reply)), c.code);
    }
}

// Guards against a share cancelled in the Weibo application counting as
// shared.
TEST_F(OutsideSharingTest, WeiboApplicationShareRunsTheBlockOnlyForSuccess) {
    auto manager = QVShareManager::shareQueue();
    payload.setUrlWebSource(UrlWebSource_WeiBo);
    auto message = QVMessageObject::messageWithShareInfoModel(payload);
    int shared = 0;
    manager->shareWeiboVideo(message, [&] { ++shared; });
    ASSERT_TRUE(waitFor([&] { return shared == 1; }));
    auto got = StandInApplications::received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].fields["videoUrl"], payload.urlWithOutWebSource + "?shareto=1002");
    // The scheme field must hold the same address as the video, channel included.
    EXPECT_EQ(got[0].fields["scheme"], got[0].fields["videoUrl"]);

    OutsideApplications::setAnswer(OutsideApplications::Answer::Cancel);
    manager->shareWeiboVideo(message, [&] { ++shared; });
    // The count shows that the application got the second share, and the drain then delivers its
    // cancelled answer. The counter staying at 1 also shows that the block of the first share did
    // not run again.
    ASSERT_TRUE(waitFor([] { return StandInApplications::received().size() == 2; }));
    RunLoop::main().drain();
    EXPECT_EQ(shared, 1);
}

}  // namespace
}  // namespace qv
