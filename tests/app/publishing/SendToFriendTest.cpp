// Sending a clip to friends against the service stand-in and the stand-in
// share applications: targets by installed applications, the overlay's
// texts, one anonymous upload for several targets, a refused send and its
// second try, the album save, and replies after the panel has gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/accounts/MessengerStandIn.h"
#include "app/accounts/QVQQShareManager.h"
#include "app/accounts/QVWeiXinManager.h"
#include "app/accounts/ShareKitConfig.h"
#include "app/capture/CommonCameraTool.h"
#include "app/data/VideoModel.h"
#include "app/publishing/SendToFriendView.h"
#include "app/publishing/UploadFixture.h"
#include "app/toolkit/ProgressIndicators.h"
#include "support/NetProxy.h"
#include "platform/base/DeviceProfile.h"
#include "platform/base/URLSchemeRegistry.h"
#include "platform/kits/MessengerApplication.h"
#include "platform/kits/OutsideApplications.h"
#include "platform/kits/StandInApplications.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Keeps every (fraction, text) the sending overlay's bar is given.
struct BarLog {
    std::vector<std::pair<float, std::string>> entries;
};
BarLog& barLog() {
    static BarLog log;
    return log;
}
class RecordingBar : public View, public ProgressIndicator {
public:
    RecordingBar() : View(Rect(0, 0, 120, 20)) {}
    void setProgress(float progress) override { barLog().entries.push_back({progress, ""}); }
    void setProgress(float progress, const std::string& text) override { barLog().entries.push_back({progress, text}); }
};

class SendToFriendTest : public UploadFixture {
protected:
    void SetUp() override {
        UploadFixture::SetUp();
        DeviceProfile::reset();
        ::setenv("QVIDEO_SERVICE", service.origin().c_str(), 1);
        OutsideApplications::reset();
        StandInApplications::clearReceived();
        QVWeiXinManager::shareInstance()->registerApp();
        QVQQShareManager::shareInstance()->registerQQApp();
        auto& registry = URLSchemeRegistry::shared();
        registry.registerScheme(kWeiXinAppID, "self", [](const std::string& url, const std::string&) {
            return QVWeiXinManager::shareInstance()->handleOpenURL(url);
        });
        registry.registerScheme(qqScheme(), "self", [](const std::string& url, const std::string&) {
            return QVQQShareManager::shareInstance()->handleOpenURL(url);
        });
        barLog().entries.clear();
        ProgressHUD::setIndicatorFactory(ProgressHUDMode::DeterminateHorizontalBar,
                                         [] { return std::make_shared<RecordingBar>(); });
        host = std::make_unique<HeadlessHost>(window);
        post = makePost(1420000200001, 120000);
        panel = SendToFriendView::initWithFrame(Rect(0, 100, 320, 370));
        window->addSubview(panel);
        panel->setSendFriendView(post);
        panel->setButtonEnable(true);
    }
    void TearDown() override {
        panel.reset();
        host.reset();
        installProgressIndicators();
        auto& registry = URLSchemeRegistry::shared();
        registry.unregisterScheme(kWeiXinAppID);
        registry.unregisterScheme(qqScheme());
        OutsideApplications::reset();
        ::unsetenv("QVIDEO_SERVICE");
        UploadFixture::TearDown();
    }
    static std::string qqScheme() { return std::string("tencent") + kQQAppID; }

    Button& target(int i) { return *panel->marrayButtons()[static_cast<size_t>(i)]; }
    std::shared_ptr<AlertView> shownAlert() const {
        auto alerts = host->findViewsOfClass<AlertView>();
        return alerts.empty() ? nullptr : alerts.back();
    }
    static bool waitFor(const std::function<bool()>& condition) { return RunLoop::main().runUntil(condition, 20); }
    static size_t receivedFor(const std::string& name) {
        size_t n = 0;
        for (const auto& r : StandInApplications::received()) n += r.target == name ? 1 : 0;
        return n;
    }

    std::unique_ptr<HeadlessHost> host;
    std::shared_ptr<PostModel> post;
    std::shared_ptr<SendToFriendView> panel;
};

// Targets follow the installed applications whenever the form enables the
// panel; QQ's targets stay on with or without QQ.
TEST_F(SendToFriendTest, TargetsFollowTheInstalledApplications) {
    struct Case {
        const char* name;
        std::set<std::string> present;
        std::vector<bool> enabled;
    };
    const std::vector<Case> cases = {
        {"all", OutsideApplications::defaultNames(), {true, true, true, true, true, true}},
        {"no WeChat",
         {OutsideApplications::kMessenger, OutsideApplications::kQQ},
         {true, true, false, false, true, true}},
        {"no messenger", {OutsideApplications::kWeChat}, {false, true, true, true, true, true}},
        {"nothing", {}, {false, true, false, false, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutsideApplications::setPresent(c.present);
        MessengerApplication::uninstall();
        if (c.present.count(OutsideApplications::kMessenger)) installMessengerApplicationStandIn();
        panel->setButtonEnable(true);
        for (int i = 0; i < SendToFriendView::kTargetCount; ++i) {
            EXPECT_EQ(target(i).isEnabled(), c.enabled[static_cast<size_t>(i)]) << i;
            EXPECT_EQ(panel->marrayLabels()[static_cast<size_t>(i)]->isEnabled(), c.enabled[static_cast<size_t>(i)]);
        }
        panel->setButtonEnable(false);
        for (int i = 0; i < SendToFriendView::kTargetCount; ++i) EXPECT_FALSE(target(i).isEnabled()) << i;
    }
    MessengerApplication::uninstall();
}

// Three columns between margins of 31.43 points; captions under their targets.
TEST_F(SendToFriendTest, GridLayout) {
    const double c = target(0).frame().width();
    const double step = c + (320 - static_cast<double>(62.866665f) - 3 * c) / 2;
    for (int i = 0; i < SendToFriendView::kTargetCount; ++i) {
        SCOPED_TRACE(i);
        const Point centre = target(i).center();
        EXPECT_NEAR(centre.x, c / 2 + (i % 3) * step + 31.433332443237305, 1e-6);
        EXPECT_NEAR(centre.y, c / 2 + (i / 3) * (c + 70) + 28.366666793823242, 1e-6);
        EXPECT_EQ(target(i).tag(), 10000 + i);
        const auto& label = panel->marrayLabels()[static_cast<size_t>(i)];
        EXPECT_EQ(label->text(), SendToFriendView::captions()[static_cast<size_t>(i)]);
        EXPECT_DOUBLE_EQ(label->center().y, centre.y + c / 2 + 20);
    }
    EXPECT_EQ(panel->buttonSaveAlbum().get(), &target(5));
}

TEST(SendToFriendTexts, MakingTheLinkThenSwitchingToTheTarget) {
    struct Case {
        double fraction;
        int64_t target;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0.0, 1, "生成链接... 0%"},        {0.705, 1, "生成链接... 70%"},         {0.71, 1, "正在跳转到QQ好友 71%"},
        {0.99, 4, "正在跳转到QQ空间 99%"}, {1.0, 0, "正在跳转到Quelmo好友 100%"},
    };
    for (const auto& c : cases) EXPECT_EQ(SendToFriendView::progressText(c.fraction, c.target), c.text) << c.fraction;
}

// Sending to a QQ friend uploads once and shows the bar's texts; QZone
// after it reuses the anonymous video; each gets its own channel code.
TEST_F(SendToFriendTest, QQThenQZoneUploadOnce) {
    ASSERT_TRUE(host->tap(target(SendToFriendView::QQ)));
    ASSERT_NE(panel->hud(), nullptr);
    ASSERT_TRUE(waitFor([] { return receivedFor("qq") == 1; }));
    EXPECT_EQ(panel->hud(), nullptr) << "the overlay goes before the share";
    EXPECT_EQ(service.requests("api/v3/video/fileupload").size(), 1u);
    EXPECT_EQ(service.requests("api/v3/anonvideo/create").size(), 1u);
    EXPECT_EQ(post->uploadFileType, UploadFileType_AnonCreated);
    ASSERT_FALSE(barLog().entries.empty());
    size_t worded = 0;
    for (const auto& [fraction, text] : barLog().entries) {
        if (text.empty()) continue;  // the bar as the overlay made it
        ++worded;
        EXPECT_EQ(text, SendToFriendView::progressText(fraction, SendToFriendView::QQ));
    }
    EXPECT_GT(worded, 0u);

    ASSERT_TRUE(host->tap(target(SendToFriendView::QZone)));
    ASSERT_TRUE(waitFor([] { return receivedFor("qzone") == 1; }));
    EXPECT_EQ(service.requests("api/v3/video/fileupload").size(), 1u);
    EXPECT_EQ(service.requests("api/v3/anonvideo/create").size(), 1u);
    auto got = StandInApplications::received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0].fields["url"].find("?shareto=1006"), std::string::npos) << got[0].fields["url"];
    EXPECT_NE(got[1].fields["url"].find("?shareto=1007"), std::string::npos) << got[1].fields["url"];
    EXPECT_NE(got[0].fields["url"].find(post->videoModel->videoID), std::string::npos);
    EXPECT_TRUE(service.requests("api/share/create").empty()) << "no share record for private sends";
}

// A refused anonymous post (218) stores the ban and offers to send again;
// "取消" leaves the panel idle, "重新发送" sends the create again.
TEST_F(SendToFriendTest, RefusedSendOffersToSendAgain) {
    service.script({{"path", "api/v3/anonvideo/create"}, {"resultcode", 218}});
    ASSERT_TRUE(host->tap(target(SendToFriendView::QZone)));
    ASSERT_TRUE(waitFor([&] { return shownAlert() != nullptr; }));
    EXPECT_TRUE(AppSetting::getBanAnonymousStatus());
    EXPECT_EQ(panel->hud(), nullptr);
    EXPECT_EQ(panel->indexCurrentFailed(), SendToFriendView::QZone);
    auto alert = shownAlert();
    EXPECT_EQ(alert->title(), "发送失败");
    EXPECT_EQ(alert->message(), "发送失败，是否重新发送？");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "取消");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "重新发送");

    ASSERT_FALSE(host->findViewsByText("取消").empty());
    ASSERT_TRUE(host->tap(*host->findViewsByText("取消").back()));
    EXPECT_TRUE(waitFor([&] { return shownAlert() == nullptr; }));
    // A second send would show in the log within the half second after.
    RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(service.requests("api/v3/anonvideo/create").size(), 1u);

    service.script({{"path", "api/v3/anonvideo/create"}, {"resultcode", 218}});
    ASSERT_TRUE(host->tap(target(SendToFriendView::QZone)));
    ASSERT_TRUE(waitFor([&] { return shownAlert() != nullptr; }));
    ASSERT_TRUE(host->tap(*host->findViewsByText("重新发送").back()));
    ASSERT_TRUE(waitFor([] { return receivedFor("qzone") == 1; }));
    EXPECT_EQ(service.requests("api/v3/video/fileupload").size(), 1u) << "the files went up once";
    EXPECT_EQ(service.requests("api/v3/anonvideo/create").size(), 3u);
}

// Guards against a send tried again after its create's answer was lost
// making a second linkable clip, or going with the publish's key: the retry
// sends the same key of its own, and the service answers it with the clip
// it made; a send of new files is a new action with a new key.
TEST_F(SendToFriendTest, ASendTriedAgainAfterALostAnswerGoesWithItsKey) {
    test::NetProxy proxy("127.0.0.1", service.port());
    setVideoServerBaseURL(proxy.origin() + "/snsvideo/");
    proxy.setRules(test::NetProxy::Rules::replyLostOnce("POST /snsvideo/api/v3/anonvideo/create"));
    ASSERT_TRUE(host->tap(target(SendToFriendView::QZone)));
    ASSERT_TRUE(waitFor([&] { return shownAlert() != nullptr; }));
    ASSERT_TRUE(host->tap(*host->findViewsByText("重新发送").back()));
    ASSERT_TRUE(waitFor([] { return receivedFor("qzone") == 1; }));
    const auto creates = service.requests("api/v3/anonvideo/create");
    ASSERT_EQ(creates.size(), 2u);
    const std::string key = creates[0]["headers"].value("idempotency-key", "");
    EXPECT_FALSE(key.empty());
    EXPECT_EQ(creates[1]["headers"].value("idempotency-key", ""), key);
    EXPECT_NE(key, post->createKey) << "the send has a key of its own, not the publish's";
    EXPECT_EQ(service.requests("api/v3/video/fileupload").size(), 1u);

    // A new cover makes new files: their send is a new action.
    post->uploadFileType = UploadFileType_None;
    ASSERT_TRUE(host->tap(target(SendToFriendView::QQ)));
    ASSERT_TRUE(waitFor([] { return receivedFor("qq") == 1; }));
    const auto all = service.requests("api/v3/anonvideo/create");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_NE(all[2]["headers"].value("idempotency-key", ""), key);
    proxy.setRules({});
}

// The album target saves the clip into the album and shows its check mark;
// enabling the panel again enables it again.
TEST_F(SendToFriendTest, SavedClipLiesInTheAlbum) {
    ASSERT_TRUE(host->tap(target(SendToFriendView::SaveAlbum)));
    EXPECT_EQ(host->shownToast(), "保存到相册");
    ASSERT_TRUE(waitFor([&] { return !target(SendToFriendView::SaveAlbum).isEnabled(); }));
    const std::string album = PhotoLibrary::rootPath() + "/Quelmo视频";
    ASSERT_TRUE(fs::is_directory(album));
    EXPECT_EQ(fs::file_size(album + "/clip.mp4"), 120000u);
    ASSERT_TRUE(panel->hasSaveSucess());
    EXPECT_EQ(panel->saveSucess()->superview().get(), &target(SendToFriendView::SaveAlbum));
    EXPECT_EQ(host->shownToast(), "已保存到相册");
    EXPECT_TRUE(service.requests().empty()) << "the album needs no upload";

    panel->setButtonEnable(true);
    EXPECT_TRUE(target(SendToFriendView::SaveAlbum).isEnabled());

    // A clip that cannot be read fails and leaves the target on.
    fs::remove(post->localVideoPath);
    ASSERT_TRUE(host->tap(target(SendToFriendView::SaveAlbum)));
    ASSERT_TRUE(waitFor([&] { return host->shownToast() == std::optional<std::string>("保存到相册失败"); }));
    EXPECT_TRUE(target(SendToFriendView::SaveAlbum).isEnabled());
}

// The WeChat friend gets the clip file itself, without any upload.
TEST_F(SendToFriendTest, WeChatFriendGetsTheFile) {
    ASSERT_TRUE(host->tap(target(SendToFriendView::WeiXinSession)));
    EXPECT_EQ(panel->hud(), nullptr);
    ASSERT_TRUE(waitFor([] { return receivedFor("session") == 1; }));
    EXPECT_EQ(StandInApplications::received()[0].file.size(), 120000u);
    EXPECT_TRUE(service.requests().empty());
}

// Replies after the panel has gone reach nothing: no alert, no share, and
// its overlay went with it.
TEST_F(SendToFriendTest, RepliesAfterThePanelHasGoneReachNothing) {
    service.script({{"path", "api/v3/anonvideo/create"}, {"resultcode", 500}});
    ASSERT_TRUE(host->tap(target(SendToFriendView::QQ)));
    panel->removeFromSuperview();
    panel.reset();
    EXPECT_FALSE(ProgressHUD::isVisible());
    ASSERT_TRUE(waitFor([&] { return service.requests("api/v3/anonvideo/create").size() == 1; }));
    RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(shownAlert(), nullptr);

    auto again = SendToFriendView::initWithFrame(Rect(0, 100, 320, 370));
    window->addSubview(again);
    again->setSendFriendView(post);
    again->setButtonEnable(true);
    ASSERT_TRUE(host->tap(*again->marrayButtons()[SendToFriendView::QQ]));
    again->removeFromSuperview();
    again.reset();
    ASSERT_TRUE(waitFor([&] { return service.requests("api/v3/anonvideo/create").size() == 2; }));
    RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(receivedFor("qq"), 0u);
}

}  // namespace
}  // namespace qv
