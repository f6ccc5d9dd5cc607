// The share sheet: its entries follow the applications on the device, it
// closes before a share starts, and each entry hands the stamped payload to
// its destination with the caller's block.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/accounts/OutsideAppsFixture.h"
#include "app/accounts/QVPopShareView.h"
#include "app/accounts/QVQQShareManager.h"
#include "app/accounts/QVShareManager.h"
#include "app/accounts/QVWeiXinManager.h"
#include "app/accounts/ShareKitConfig.h"
#include "app/data/GlobalData.h"
#include "app/data/ShareInfoModel.h"
#include "platform/base/URLSchemeRegistry.h"
#include "platform/kits/OutsideApplications.h"
#include "platform/kits/StandInApplications.h"
#include "platform/ui/Button.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

namespace qv {
namespace {

class QVPopShareViewTest : public OutsideAppsTest {
protected:
    void SetUp() override {
        OutsideAppsTest::SetUp();
        auto model = std::make_shared<ShareInfoModel>();
        model->urlWithOutWebSource = service.baseUrl() + "share/16/p1/v1";
        model->name = "小鹿的视频";
        model->desc = "[日记] 海边";
        GlobalData::sharedInstance().setShareModel(model);
    }
    void TearDown() override {
        auto sheet = QVPopShareView::sharedView();
        sheet->dismiss();
        RunLoop::main().advance(1);
        OutsideAppsTest::TearDown();
    }
    static std::vector<bool> enabled() {
        std::vector<bool> out;
        for (const auto& b : QVPopShareView::sharedView()->popView()->marrayButtons()) out.push_back(b->isEnabled());
        return out;
    }
    // Opens the sheet and lets its slide finish.
    static void open(std::function<void()> block) {
        QVPopShareView::showWithSuccess(std::move(block));
        RunLoop::main().advance(QVPopShareView::kDuration + 0.01);
    }
    static std::string url() { return GlobalData::sharedInstance().shareModel()->url(); }
};

// Guards against entries of absent applications that stay enabled, and an
// outdated QQ that is not told at every opening.
TEST_F(QVPopShareViewTest, EntriesFollowTheApplicationsPresent) {
    struct Case {
        std::set<std::string> apps;
        std::vector<bool> enabled;
        bool outdatedToast;
    };
    const std::vector<Case> cases{
        // The messenger's stand-in is not installed here: its entries stay off.
        {{"messenger", "wechat", "qq", "weibo"}, {false, false, true, true, true, true, true}, false},
        {{}, {false, false, false, false, true, false, false}, false},
        {{"wechat"}, {false, false, true, true, true, false, false}, false},
        {{"qq-old"}, {false, false, false, false, true, true, true}, true},
        {{"messenger", "qq"}, {false, false, false, false, true, true, true}, false},
    };
    for (const auto& c : cases) {
        ProgressHUD::dismiss();
        OutsideApplications::setPresent(c.apps);
        open(nullptr);
        EXPECT_EQ(enabled(), c.enabled);
        EXPECT_EQ(toast() == std::optional<std::string>(PopShareView::kOutdatedQQ), c.outdatedToast);
        QVPopShareView::sharedView()->dismiss();
        RunLoop::main().advance(1);
        EXPECT_FALSE(QVPopShareView::sharedView()->isShown());
    }
    // The disabled look of an entry is its own picture.
    const auto& qq = QVPopShareView::sharedView()->popView()->marrayButtons()[5];
    EXPECT_NE(qq->backgroundImageForState(ControlStateDisabled), qq->backgroundImageForState(ControlStateNormal));
}

// Guards against the dim area sharing or running the block, and an entry
// whose share starts while the sheet is still on screen.
TEST_F(QVPopShareViewTest, DimAreaClosesAndSharesStartAfterTheSheetHasGone) {
    HeadlessHost host(window);
    int ran = 0;
    open([&] { ++ran; });
    ASSERT_TRUE(QVPopShareView::sharedView()->isShown());
    ASSERT_TRUE(host.snapshot((service.dataDir() / "sheet.png").string()));
    ASSERT_TRUE(host.tap(*QVPopShareView::sharedView()->overlayView()));
    RunLoop::main().advance(1);
    EXPECT_FALSE(QVPopShareView::sharedView()->isShown());
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(StandInApplications::requests().empty());

    open([&] { ++ran; });
    auto sheet = QVPopShareView::sharedView();
    ASSERT_TRUE(host.tap(*sheet->popView()->marrayButtons()[2]));
    RunLoop::main().drain();
    EXPECT_TRUE(sheet->isShown());
    EXPECT_EQ(url(), GlobalData::sharedInstance().shareModel()->urlWithOutWebSource);  // not yet stamped
    RunLoop::main().advance(QVPopShareView::kDuration + 0.01);
    EXPECT_FALSE(sheet->isShown());
    EXPECT_EQ(url(), GlobalData::sharedInstance().shareModel()->urlWithOutWebSource + "?shareto=1003");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return ran == 1; }, 20));
    EXPECT_EQ(StandInApplications::received().at(0).target, "session");
}

// Guards against the messenger entries waiting for an answer that never
// comes, and a Weibo message whose address lacks the Weibo channel.
TEST_F(QVPopShareViewTest, EntriesStampTheirChannelAndPassTheBlockOn) {
    auto sheet = QVPopShareView::sharedView();
    int ran = 0;
    struct Case {
        int index;
        const char* suffix;
    };
    for (const Case& c : {Case{0, "?shareto=1001"}, Case{1, "?shareto=1005"}}) {
        open([&] { ++ran; });
        const int before = ran;
        sheet->buttonClickAtIndex(c.index);
        EXPECT_EQ(url(), GlobalData::sharedInstance().shareModel()->urlWithOutWebSource + c.suffix);
        RunLoop::main().drain();
        EXPECT_EQ(ran, before + 1);
    }
    open([&] { ++ran; });
    sheet->buttonClickAtIndex(4);
    ASSERT_TRUE(RunLoop::main().runUntil([] { return !StandInApplications::received().empty(); }, 20));
    EXPECT_EQ(StandInApplications::received()[0].application, "weibo");
    EXPECT_EQ(StandInApplications::received()[0].fields["videoUrl"],
              GlobalData::sharedInstance().shareModel()->urlWithOutWebSource + "?shareto=1002");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return ran == 3; }, 20));
    sheet->buttonClickAtIndex(9);  // nothing
}

}  // namespace
}  // namespace qv
