// The feeds whose pages fail, against the service stand-in answering errors
// or stopped: the failure shows with its 重试 in place of "暂无内容", and a
// refresh that fails keeps the rows it had and says so.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/data/ActivityModel.h"
#include "app/data/ServiceTestFixture.h"
#include "app/feeds/VideoView.h"
#include "app/root/InstallScreenOpeners.h"
#include "app/toolkit/EmptyView.h"
#include "app/toolkit/QVTableView.h"
#include "platform/base/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Window.h"

namespace qv {
namespace {

Json feedRows(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back({{"projectid", 1 + i},
                        {"projectname", "日记" + std::to_string(1 + i)},
                        {"userid", 7},
                        {"username", "Ann"},
                        {"category", 0},
                        {"videos", Json::array()}});
    }
    return list;
}

std::shared_ptr<Button> retryButtonUnder(const std::shared_ptr<View>& view) {
    if (!view) return nullptr;
    if (auto button = std::dynamic_pointer_cast<Button>(view);
        button && button->titleForState(ControlStateNormal) == EmptyView::kRetryTitle)
        return button;
    for (const auto& sub : view->subviews()) {
        if (auto found = retryButtonUnder(sub)) return found;
    }
    return nullptr;
}

class FeedFailureTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        AppSetting::saveCurrentNetStatus(NetStatus_WiFi);
        installScreenOpeners();
        host = std::make_unique<HeadlessHost>(window);
        failed = Bundle::main().localizedString("NetErrorTryLater");
    }
    void TearDown() override {
        host.reset();
        ServiceTest::TearDown();
    }
    bool settle(const std::function<bool()>& done) {
        return RunLoop::main().runUntil(
            [&] {
                HeadlessHost::runFor(0.05);
                return done();
            },
            20);
    }
    bool showing(const std::string& text) const {
        const auto texts = host->visibleTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    std::shared_ptr<VideoView> feed(VideoView::Category category) {
        auto list = VideoView::create(Rect{0, 0, 320, 524}, 64);
        list->setVlCategory(category);
        if (category == VideoView::kActivity) {
            auto activity = std::make_shared<ActivityModel>();
            activity->activityId = 101;
            list->setActivityModel(activity);
        }
        window->addSubview(list);
        return list;
    }

    std::unique_ptr<HeadlessHost> host;
    std::string failed;
};

// Guards against a feed whose first page did not come shown as "暂无内容":
// the hot, newest and activity feeds show the failure text and a 重试, and
// 重试 brings the rows.
TEST_F(FeedFailureTest, AFailedFeedShowsItsFailureAndTriesAgain) {
    struct Case {
        VideoView::Category category;
        const char* path;
    };
    for (const Case& c : {Case{VideoView::kRecommend, "api/v2/common/plist"}, Case{VideoView::kNewest, "api/new/plist"},
                          Case{VideoView::kActivity, "api/activity/list/getvideos"}}) {
        SCOPED_TRACE(c.path);
        auto list = feed(c.category);
        auto& table = *list->tableView();
        service.script({{"path", c.path}, {"status", 500}, {"body", "broken"}});
        list->loadData();
        ASSERT_TRUE(settle([&] { return !table.loadingRefresh(); }));
        EXPECT_TRUE(list->listArr().empty());
        EXPECT_TRUE(list->viewEmpty()->isHidden());
        EXPECT_TRUE(table.isShowingLoadFailure());
        EXPECT_TRUE(showing(failed));
        EXPECT_FALSE(showing(Bundle::main().localizedString("NoData")));

        service.script({{"path", c.path}, {"resultcode", 200}, {"data", feedRows(6)}});
        auto retry = retryButtonUnder(table.loadFailureView());
        ASSERT_TRUE(retry);
        window->layoutIfNeeded();
        ASSERT_TRUE(host->tap(*retry));
        ASSERT_TRUE(settle([&] { return list->listArr().size() == 6 && !table.loadingRefresh(); }));
        EXPECT_FALSE(table.isShowingLoadFailure());
        list->cancelVideoDownload();
        list->removeFromSuperview();
    }
}

// Guards against a pull-to-refresh that fails dropping its rows or saying
// nothing: with the stand-in gone, the rows stay, a line over them says the
// refresh failed, and no empty state shows.
TEST_F(FeedFailureTest, ARefreshThatFailsKeepsItsRowsAndSaysSo) {
    auto list = feed(VideoView::kNewest);
    auto& table = *list->tableView();
    service.script({{"path", "api/new/plist"}, {"resultcode", 200}, {"data", feedRows(6)}});
    list->loadData();
    ASSERT_TRUE(settle([&] { return list->listArr().size() == 6 && !table.loadingRefresh(); }));
    EXPECT_FALSE(table.isShowingLoadFailure());

    service.stop();
    list->loadDataWhenSwitchVC();
    ASSERT_TRUE(settle([&] { return table.isShowingLoadFailure() && !table.loadingRefresh(); }));
    EXPECT_EQ(list->listArr().size(), 6u);
    EXPECT_EQ(table.numberOfTableViewCells(), 6);
    ASSERT_TRUE(table.loadFailureLine());
    EXPECT_FALSE(table.loadFailureLine()->isHidden());
    EXPECT_TRUE(showing(failed));
    EXPECT_TRUE(list->viewEmpty()->isHidden());
    list->cancelVideoDownload();
    list->removeFromSuperview();
}

}  // namespace
}  // namespace qv
