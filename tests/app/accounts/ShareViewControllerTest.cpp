// The Weibo compose screen, opened by the share sheet without the Weibo
// application: its limit leaves room for the page address, an empty text
// sends the placeholder, a missing token is fetched before the status goes,
// and each refusal of the Weibo web interface has its answer.
#include <gtest/gtest.h>

#include "app/accounts/OutsideAppsFixture.h"
#include "app/accounts/QVPopShareView.h"
#include "app/accounts/ShareInfoModel.h"
#include "app/accounts/ShareViewController.h"
#include "app/data/GlobalData.h"
#include "app/toolkit/InputTextView.h"
#include "platform/ui/Button.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextView.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Window.h"
#include "support/Contrast.h"

namespace qv {
namespace {

class ShareViewControllerTest : public OutsideAppsTest {
protected:
    void SetUp() override {
        OutsideAppsTest::SetUp();
        // The purpose flag of the manager is for sharing, as after a share.
        QVShareManager::shareQueue()->weiboSSOGrantForLogin(false, nullptr);
        ASSERT_TRUE(waitFor([] { return AppSetting::isValidSinaToken(); }));
        AppSetting::removeSinaToken();
        OutsideApplications::setPresent({"wechat", "qq"});
        home = std::make_shared<ViewController>();
        window->setRootViewController(std::make_shared<NavigationController>(home));
        auto model = std::make_shared<ShareInfoModel>();
        // With the channel code the address has 40 characters: the text may have 100.
        model->urlWithOutWebSource = "http://127.0.0.1:1/snsvideo";
        model->name = "小鹿的视频";
        model->desc = "[日记] 海边";
        GlobalData::sharedInstance().setShareModel(model);
        ASSERT_EQ(address().size(), 40u);
        QVPopShareView::showWithSuccess([this] { ++succeeded; });
        RunLoop::main().advance(QVPopShareView::kDuration + 0.01);
        auto sheet = QVPopShareView::sharedView();
        sheet->popShareViewButtonClick(*sheet->popView(), 4);
        RunLoop::main().advance(1);
        compose = std::dynamic_pointer_cast<ShareViewController>(
            std::dynamic_pointer_cast<NavigationController>(home->presentedViewController())->topViewController());
        ASSERT_NE(compose, nullptr);
    }
    void TearDown() override {
        QVPopShareView::sharedView()->dismiss();
        RunLoop::main().advance(1);
        OutsideAppsTest::TearDown();
    }
    void type(const std::string& text) {
        HeadlessHost host(window);
        ASSERT_TRUE(host.tap(*compose->inputTextView()->inputTextView()));
        ASSERT_TRUE(host.typeText(text));
    }
    // A tap on the bar's "发送".
    void send() {
        HeadlessHost host(window);
        ASSERT_TRUE(host.tap(*compose->sendButton()));
    }
    // Whether the screen has gone (after its animation).
    bool closed() const {
        RunLoop::main().advance(1);
        return home->presentedViewController() == nullptr;
    }
    static std::string address() { return "http://127.0.0.1:1/snsvideo?shareto=1002"; }

    std::shared_ptr<ViewController> home;
    std::shared_ptr<ShareViewController> compose;
    int succeeded = 0;
};

// Guards against a limit that forgets the address (a status over 140
// characters) or refuses a text that fits.
TEST_F(ShareViewControllerTest, LimitLeavesRoomForTheAddress) {
    EXPECT_EQ(compose->title(), "分享到新浪微博");
    EXPECT_EQ(compose->inputTextView()->maxNum(), 100);
    EXPECT_EQ(compose->labelTitle()->text(), "小鹿的视频");
    HeadlessHost host(window);
    ASSERT_TRUE(host.snapshot(Sandbox::tmpPath() + "/compose.png"));
    type(std::string(100, 'a'));
    send();
    EXPECT_EQ(toast(), std::optional<std::string>("不能超过140个字哦"));
    RunLoop::main().drain();
    EXPECT_TRUE(service.requests("/weibo/test/token").size() == 1u);  // only the fixture's

    compose->inputTextView()->deleteAllText();
    type(std::string(99, 'a'));
    send();
    ASSERT_TRUE(waitFor([&] { return succeeded == 1; }));
    auto status = service.requests("/weibo/2/statuses/update.json");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0]["params"]["status"], std::string(99, 'a') + address());
    EXPECT_TRUE(closed());
    EXPECT_EQ(toast(), std::optional<std::string>("分享成功"));
}

// Guards against an empty text sent as nothing, and a missing token that
// needs a second tap after the authorisation.
TEST_F(ShareViewControllerTest, EmptyTextSendsThePlaceholderAfterTheAuthorisation) {
    EXPECT_FALSE(AppSetting::isValidSinaToken());
    send();
    ASSERT_TRUE(waitFor([&] { return succeeded == 1; }));
    EXPECT_EQ(service.requests("/weibo/test/token").size(), 2u);
    auto status = service.requests("/weibo/2/statuses/update.json");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0]["params"]["status"], std::string(compose->placeholder()) + address());
    EXPECT_EQ(compose->placeholder(), "这个视频很好看，大家来围观呀！");
}

// Guards against each refusal of the status getting the wrong answer.
TEST_F(ShareViewControllerTest, RefusalsHaveTheirAnswers) {
    AppSetting::saveSinaToken("stale");
    // 21332: the token goes and a new authorisation sends the status again.
    service.script(
        {{"path", "/weibo/2/statuses/update.json"},
         {"status", 400},
         {"body", R"({"error":"invalid_access_token","error_code":21332,"request":"/2/statuses/update.json"})"},
         {"contentType", "application/json"}});
    send();
    ASSERT_TRUE(waitFor([&] { return service.requests("/weibo/2/statuses/update.json").size() == 2u; }));
    ASSERT_TRUE(waitFor([] { return toast() == std::optional<std::string>("分享成功"); }));
    EXPECT_EQ(service.requests("/weibo/test/token").size(), 2u);
    EXPECT_TRUE(closed());
}

TEST_F(ShareViewControllerTest, RepeatedStatusIsAlreadySharedOtherCodesKeepTheScreen) {
    AppSetting::saveSinaToken("t");
    service.script({{"path", "/weibo/2/statuses/update.json"},
                    {"status", 400},
                    {"body", R"({"error":"Text too long","error_code":20012,"request":"/2/statuses/update.json"})"},
                    {"contentType", "application/json"}});
    send();
    ASSERT_TRUE(waitFor([] { return toast() == std::optional<std::string>("分享失败"); }));
    EXPECT_FALSE(closed());
    service.script(
        {{"path", "/weibo/2/statuses/update.json"},
         {"status", 400},
         {"body", R"({"error":"Repeated weibo text!","error_code":20019,"request":"/2/statuses/update.json"})"},
         {"contentType", "application/json"}});
    send();
    ASSERT_TRUE(waitFor([] { return toast() == std::optional<std::string>("已分享"); }));
    EXPECT_TRUE(closed());
    EXPECT_EQ(succeeded, 0);
}

// Guards against bar titles that cannot be read: the pink "关闭" and "发送"
// and the white "分享到新浪微博" stand out from the bar by at least 3:1.
TEST_F(ShareViewControllerTest, BarTitlesReadOnTheBar) {
    HeadlessHost host(window);
    std::string error;
    EXPECT_TRUE(host.snapshot(test::snapshotFile("weibo-compose-bar.png"), &error)) << error;
    for (const auto& button : {compose->closeButton(), compose->sendButton()}) {
        SCOPED_TRACE(button->titleForState(ControlStateNormal).value_or(""));
        EXPECT_GE(test::buttonTitleContrast(*window, *button), 3.0);
    }
    auto titles = host.findViewsByText("分享到新浪微博");
    ASSERT_FALSE(titles.empty());
    EXPECT_GE(test::titleContrastOnScreen(*window, *titles.front(), Color::whiteColor()), 3.0);
}

}  // namespace
}  // namespace qv
