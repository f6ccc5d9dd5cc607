// The pending posts list on the Mine page: row heights and faces by upload
// state, the bar fed by its own post's progress only, cancel up to 0.8,
// retry and delete against the service stand-in, the share buttons by
// installed applications, and delegates that have gone.
#include <gtest/gtest.h>

#include <any>
#include <cstdlib>
#include <filesystem>

#include "app/accounts/QVQQShareManager.h"
#include "app/accounts/ShareKitConfig.h"
#include "app/core/AppNotifications.h"
#include "app/data/ProjectListModel.h"
#include "app/data/VideoModel.h"
#include "app/feeds/VideoCell.h"
#include "app/personal/MineView.h"
#include "app/personal/MineViewController.h"
#include "app/publishing/PostDataTableViewCell.h"
#include "app/publishing/PostDataView.h"
#include "app/publishing/UploadFixture.h"
#include "platform/base/DeviceProfile.h"
#include "platform/base/URLSchemeRegistry.h"
#include "platform/kits/OutsideApplications.h"
#include "platform/kits/StandInApplications.h"
#include "platform/ui/Button.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class Owner : public PostDataViewDelegate {
public:
    void postDataViewAdjustFrame(PostDataView&) override { ++adjusts; }
    int adjusts = 0;
};

class PendingPostsTest : public UploadFixture {
protected:
    void SetUp() override {
        UploadFixture::SetUp();
        DeviceProfile::reset();
        ::setenv("QVIDEO_SERVICE", service.origin().c_str(), 1);
        OutsideApplications::reset();
        StandInApplications::clearReceived();
        host = std::make_unique<HeadlessHost>(window);
        owner = std::make_shared<Owner>();
    }
    void TearDown() override {
        list.reset();
        host.reset();
        URLSchemeRegistry::shared().unregisterScheme(qqScheme());
        OutsideApplications::reset();
        ::unsetenv("QVIDEO_SERVICE");
        DeviceProfile::reset();
        UploadFixture::TearDown();
    }
    static std::string qqScheme() { return std::string("tencent") + kQQAppID; }

    // A post of the own-video list in a state, with a cover of one colour.
    std::shared_ptr<PostModel> post(int64_t time, int32_t state) {
        auto p = makePost(time, 2000, 0);
        p->uploadType = state;
        const uint32_t colour = 0xff000000u | static_cast<uint32_t>((time * 0x3a5f17) & 0xffffff);
        auto cover = Image::fromPixels(72, 72, std::vector<uint32_t>(72 * 72, colour), 2);
        auto bytes = cover->jpegData(0.9);
        writeFile(p->localImagePath, std::string(bytes.begin(), bytes.end()));
        return p;
    }
    // The list on the window, as the Mine page shows it, with these posts.
    void show(std::vector<std::shared_ptr<PostModel>> posts) {
        GlobalData::sharedInstance().marrayVideos() = std::move(posts);
        if (!list) {
            list = PostDataView::create(Rect(0, 20, window->bounds().width(), 0));
            list->setDelegate(owner);
            window->addSubview(list);
        }
        list->setPostDataView();
        list->layoutIfNeeded();
        list->tableView()->layoutIfNeeded();
    }
    std::shared_ptr<PostDataTableViewCell> row(int index) const {
        return std::dynamic_pointer_cast<PostDataTableViewCell>(list->tableView()->cellForRowAtIndexPath({0, index}));
    }
    static void progress(int64_t time, int64_t written, int64_t expected) {
        NotificationCenter::defaultCenter().post(
            NotificationUploadVideoProgress, std::any(time),
            {{"totalBytesWritten", std::any(written)}, {"totalBytesExpectedToWrite", std::any(expected)}});
    }
    static double barWidth(const PostDataTableViewCell& cell) { return cell.progressView()->frame().width(); }
    static double trackWidth(const PostDataTableViewCell& cell) { return cell.iProgressViewBG()->frame().width(); }

    std::unique_ptr<HeadlessHost> host;
    std::shared_ptr<Owner> owner;
    std::shared_ptr<PostDataView> list;
};

// The list's height follows its first post: a published head is 76 x W / 320,
// every other row 54.
TEST_F(PendingPostsTest, HeightsFollowTheHeadRowAndTheScreenWidth) {
    struct Case {
        double width;
        int32_t head;
        double height;
    };
    const std::vector<Case> cases = {
        {320, UploadStatusType_Succeeded, 184},
        {320, UploadStatusType_Uploading, 162},
        {320, UploadStatusType_Failed, 162},
        {375, UploadStatusType_Succeeded, 76 * 375.0 / 320 + 108},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        DeviceProfile profile = DeviceProfile::current();
        profile.screenWidth = c.width;
        DeviceProfile::setCurrent(profile);
        list.reset();
        show({post(1, c.head), post(2, UploadStatusType_Uploading), post(3, UploadStatusType_Failed)});
        EXPECT_DOUBLE_EQ(list->frameHeight(), c.height);
        EXPECT_DOUBLE_EQ(list->frame().height(), c.height);
        EXPECT_DOUBLE_EQ(list->tableView()->frame().height(), c.height);
        EXPECT_EQ(list->isFirstCellSucceed(), c.head == UploadStatusType_Succeeded);
        list->removeFromSuperview();
    }
}

// Exactly one face shows, it holds the cover, and the success mark darkens
// the cover only on the published face.
TEST_F(PendingPostsTest, EachStateShowsItsOwnFace) {
    show({post(11, UploadStatusType_Succeeded), post(12, UploadStatusType_Uploading),
          post(13, UploadStatusType_Failed)});
    struct Case {
        int row;
        int32_t state;
    };
    for (const Case c :
         {Case{0, UploadStatusType_Succeeded}, Case{1, UploadStatusType_Uploading}, Case{2, UploadStatusType_Failed}}) {
        SCOPED_TRACE(c.row);
        auto cell = row(c.row);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->viewUploading()->isHidden(), c.state != UploadStatusType_Uploading);
        EXPECT_EQ(cell->viewFailed()->isHidden(), c.state != UploadStatusType_Failed);
        EXPECT_EQ(cell->viewSucceed()->isHidden(), c.state != UploadStatusType_Succeeded);
        EXPECT_EQ(cell->iVideo()->superview(), cell->viewShow());
        EXPECT_FALSE(cell->viewShow()->isHidden());
        EXPECT_EQ(cell->maskView()->isHidden(), c.state != UploadStatusType_Succeeded);
        EXPECT_NE(cell->iVideo()->image(), nullptr) << "the local cover";
    }
    EXPECT_EQ(row(2)->labelFailText()->text(), "发布失败，已存草稿");
    EXPECT_EQ(row(0)->labelShare()->text(), "继续分享:");
    EXPECT_EQ(row(2)->buttonRetry()->accessibilityLabel(), "重试");
    EXPECT_EQ(row(2)->buttonDelete()->accessibilityLabel(), "删除");
    EXPECT_EQ(row(1)->buttonCancel()->accessibilityLabel(), "取消");
    // The published face is laid out at 320 by 76 and scaled to the row.
    EXPECT_DOUBLE_EQ(row(0)->viewSucceed()->bounds().width(), 320);
    EXPECT_DOUBLE_EQ(row(0)->viewSucceed()->bounds().height(), 76);
}

// Guards against cut or overlapping captions on the published face: every
// caption shows its whole text, and "继续分享:" and the captions lie side by
// side without overlapping.
TEST_F(PendingPostsTest, ContinueSharingCaptionsShowWholeSideBySide) {
    show({post(11, UploadStatusType_Succeeded)});
    auto cell = row(0);
    ASSERT_NE(cell, nullptr);
    const std::vector<std::shared_ptr<Label>> labels = {cell->labelShare(), cell->labelShareQuelmo(),
                                                        cell->labelShareWXFriend(), cell->labelShareWeiXin(),
                                                        cell->labelShareQQZone()};
    for (size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(labels[i]->text());
        EXPECT_LE(labels[i]->sizeThatFits(Size{1e4, 1e4}).width, labels[i]->frame().width());
        if (i > 0) {
            EXPECT_LE(labels[i - 1]->frame().maxX(), labels[i]->frame().minX());
        }
    }
}

// Only its own post's progress moves a row's bar; a total of 0 moves nothing.
TEST_F(PendingPostsTest, TheBarFollowsItsOwnPostOnly) {
    auto mine = post(21, UploadStatusType_Uploading);
    show({mine, post(22, UploadStatusType_Uploading)});
    auto cell = row(0);
    ASSERT_NE(cell, nullptr);
    EXPECT_DOUBLE_EQ(barWidth(*cell), 0);

    progress(21, 250, 1000);
    const double expected = trackWidth(*cell) * 0.25 * static_cast<double>(0.98f);
    EXPECT_DOUBLE_EQ(barWidth(*cell), expected);
    EXPECT_DOUBLE_EQ(mine->progress, 0.25);
    EXPECT_DOUBLE_EQ(row(1)->postModel()->progress, 0) << "another row's post";
    EXPECT_DOUBLE_EQ(barWidth(*row(1)), 0);

    progress(22, 900, 1000);  // another post
    progress(21, 700, 0);     // no total
    EXPECT_DOUBLE_EQ(barWidth(*cell), expected);
    EXPECT_DOUBLE_EQ(mine->progress, 0.25);

    // A post that no longer uploads keeps its bar.
    mine->uploadType = UploadStatusType_Failed;
    cell->setProgressFrame(0.9);
    EXPECT_DOUBLE_EQ(barWidth(*cell), expected);
}

// Guards against a row whose bar alone stands for its upload: a post that
// waits shows an empty bar and says it waits, and a clip wholly handed over
// (a nearly full bar) says the service's answer is still to come.
TEST_F(PendingPostsTest, TheStatusUnderTheBarSaysWhatTheUploadWaitsFor) {
    auto mine = post(25, UploadStatusType_Uploading);
    show({mine});
    auto cell = row(0);
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->labelStatus());
    EXPECT_FALSE(cell->labelStatus()->isHidden());
    EXPECT_EQ(cell->labelStatus()->text(), "等待上传");
    EXPECT_TRUE(host->findViewsByText("等待上传").size() == 1u) << "on show";
    struct Case {
        int64_t written;
        const char* status;
    };
    for (const Case& c : {Case{0, "等待上传"}, Case{419, "正在上传 41%"}, Case{999, "正在上传 99%"},
                          Case{1000, "已上传，等待服务器确认…"}}) {
        SCOPED_TRACE(c.written);
        progress(25, c.written, 1000);
        EXPECT_EQ(cell->labelStatus()->text(), c.status);
        EXPECT_EQ(PostDataTableViewCell::statusText(static_cast<double>(c.written) / 1000), c.status);
    }
    // The status lies under the bar, inside the row.
    const Rect bar = cell->iProgressViewBG()->frame(), status = cell->labelStatus()->frame();
    EXPECT_GE(status.minY(), bar.maxY());
    EXPECT_LE(status.maxY(), PostDataTableViewCell::kRowHeight);
    // A reused row shows its new post's state, not the last one's.
    show({post(26, UploadStatusType_Uploading)});
    EXPECT_EQ(row(0)->labelStatus()->text(), "等待上传");
}

// Cancel goes out up to 0.8 and names the row's post; above that nothing.
TEST_F(PendingPostsTest, CancelOnlyUpToEightyPerCent) {
    std::vector<std::shared_ptr<PostModel>> cancelled;
    auto token =
        NotificationCenter::defaultCenter().addObserver(NotificationUploadVideoCancel, [&](const Notification& n) {
            if (const auto* p = std::any_cast<std::shared_ptr<PostModel>>(&n.object)) cancelled.push_back(*p);
        });
    auto p = post(31, UploadStatusType_Uploading);
    show({p});
    for (auto [fraction, sent] : std::vector<std::pair<double, bool>>{{0.85, false}, {0.8, true}, {0.0, true}}) {
        SCOPED_TRACE(fraction);
        cancelled.clear();
        p->progress = fraction;
        ASSERT_TRUE(host->tap(*row(0)->buttonCancel()));
        ASSERT_EQ(cancelled.size(), sent ? 1u : 0u);
        if (sent) {
            EXPECT_EQ(cancelled[0], p);
        }
    }
}

// A failed publish shows its row; retry shows the empty bar at once and sends
// the create alone; the next failure and a delete keep the draft.
TEST_F(PendingPostsTest, RetryAndDeleteAgainstTheService) {
    logIn();
    auto p = makePost(1420000100001, 60000);
    service.script({{"path", "api/v3/video/create"}, {"resultcode", 500}});
    GlobalData::sharedInstance().videoUploadPost(p);
    show(GlobalData::sharedInstance().marrayVideos());
    ASSERT_TRUE(waitForEnds(1));
    ASSERT_EQ(events, std::vector<std::string>{"error"});
    show(GlobalData::sharedInstance().marrayVideos());
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 1);
    auto cell = row(0);
    EXPECT_FALSE(cell->viewFailed()->isHidden());
    EXPECT_DOUBLE_EQ(p->progress, 0);

    // Retry: uploading with an empty bar before any reply (held until seen).
    events.clear();
    service.script({{"path", "api/v3/video/create"}, {"resultcode", 500}, {"hold", true}});
    ASSERT_TRUE(host->tap(*cell->buttonRetry()));
    EXPECT_EQ(p->uploadType, UploadStatusType_Uploading);
    EXPECT_FALSE(cell->viewUploading()->isHidden());
    EXPECT_TRUE(cell->viewFailed()->isHidden());
    EXPECT_DOUBLE_EQ(barWidth(*cell), 0);
    service.release("api/v3/video/create");
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(service.requests("api/v3/video/fileupload").size(), 1u);
    EXPECT_EQ(service.requests("api/v3/video/create").size(), 2u) << "the create alone";

    // Delete: the row goes, the draft stays, the page is told.
    show(GlobalData::sharedInstance().marrayVideos());
    const int adjustsBefore = owner->adjusts;
    ASSERT_TRUE(host->tap(*row(0)->buttonDelete()));
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(GlobalData::sharedInstance().marrayVideos().empty());
    EXPECT_EQ(p->uploadType, UploadStatusType_None);
    EXPECT_EQ(owner->adjusts, adjustsBefore + 1);
    EXPECT_NE(draftRow(1420000100001), nullptr);
    EXPECT_TRUE(fs::exists(p->localVideoPath));
}

// Deleting the published head leaves the uploading rows behind it.
TEST_F(PendingPostsTest, DeletingThePublishedHeadKeepsTheUploads) {
    auto done = post(41, UploadStatusType_Succeeded);
    auto a = post(42, UploadStatusType_Uploading);
    auto b = post(43, UploadStatusType_Uploading);
    show({done, a, b});
    ASSERT_TRUE(host->tap(*row(0)->buttonDeleteSuccess()));
    EXPECT_EQ(GlobalData::sharedInstance().marrayVideos(), (std::vector<std::shared_ptr<PostModel>>{a, b}));
    show(GlobalData::sharedInstance().marrayVideos());
    EXPECT_DOUBLE_EQ(list->frameHeight(), 108);
}

// Without WeChat its two buttons and captions are off and do nothing; QZone
// shares the published page with its channel and records the share.
TEST_F(PendingPostsTest, ShareButtonsByInstalledApplications) {
    logIn();
    QVQQShareManager::shareInstance()->registerQQApp();
    URLSchemeRegistry::shared().registerScheme(qqScheme(), "self", [](const std::string& url, const std::string&) {
        return QVQQShareManager::shareInstance()->handleOpenURL(url);
    });
    OutsideApplications::setPresent({OutsideApplications::kQQ});
    auto done = post(51, UploadStatusType_Succeeded);
    done->videoModel->videoID = "900051";
    done->videoModel->videoUrl = service.baseUrl() + "video/900051.mp4";
    show({done});
    auto cell = row(0);
    for (const auto& b : {cell->buttonShareWXFriend(), cell->buttonShareWeiXin(), cell->buttonShareQuelmo()})
        EXPECT_FALSE(b->isEnabled());
    for (const auto& l : {cell->labelShareWXFriend(), cell->labelShareWeiXin(), cell->labelShareQuelmo()})
        EXPECT_FALSE(l->isEnabled());
    EXPECT_TRUE(cell->buttonShareQQZone()->isEnabled());

    cell->buttonShareWXFriendClick(*cell->buttonShareWXFriend());
    cell->buttonShareWeiXinClick(*cell->buttonShareWeiXin());
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(StandInApplications::received().empty());

    ASSERT_TRUE(host->tap(*cell->labelShareQQZone())) << "the caption acts as its button";
    ASSERT_TRUE(RunLoop::main().runUntil([] { return !StandInApplications::received().empty(); }, 20));
    auto got = StandInApplications::received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].target, "qzone");
    EXPECT_NE(got[0].fields["url"].find("?shareto=1007"), std::string::npos) << got[0].fields["url"];
    ASSERT_TRUE(service.waitForRequests("api/share/create", 1));
}

// A row whose list has gone, and a list whose page has gone, tell nobody.
TEST_F(PendingPostsTest, GoneDelegatesAreNotCalled) {
    auto p = post(61, UploadStatusType_Failed);
    show({p});
    owner.reset();
    ASSERT_TRUE(host->tap(*row(0)->buttonDelete()));
    EXPECT_TRUE(GlobalData::sharedInstance().marrayVideos().empty());

    auto orphan = PostDataTableViewCell::initWithStyle(TableViewCellStyle::Default, PostDataView::kCellIdentifier);
    orphan->setPostDataCell(post(62, UploadStatusType_Failed));
    {
        auto shortLived = PostDataView::create(Rect(0, 0, 320, 0));
        orphan->setDelegate(std::static_pointer_cast<PostDataTableViewCellDelegate>(shortLived));
    }
    orphan->deleteCellRow();  // nothing to call
    orphan.reset();
    progress(62, 1, 2);  // a row that has gone observes nothing
}

// The three faces as the Mine page shows them (look at the PNG).
TEST_F(PendingPostsTest, SnapshotOfTheThreeFaces) {
    auto done = post(71, UploadStatusType_Succeeded);
    auto up = post(72, UploadStatusType_Uploading);
    auto failed = post(73, UploadStatusType_Failed);
    show({done, up, failed});
    progress(72, 45, 100);
    const char* out = std::getenv("QV_SNAPSHOT_DIR");
    const std::string path = (out ? std::string(out) : Sandbox::tmpPath()) + "/pending-posts.png";
    std::string error;
    EXPECT_TRUE(host->snapshot(path, &error)) << error;
    EXPECT_EQ(host->findViewsByText("发布失败，已存草稿").size(), 1u);
    EXPECT_EQ(host->findViewsByText("继续分享:").size(), 1u);
}

// A new user's first clip, published outside any diary, is listed on the
// Mine page as soon as the upload ends: the page used to keep "还没有拍摄视频？"
// because the user's list held diaries alone.
TEST_F(PendingPostsTest, AFirstClipOutsideADiaryIsListedOnMineOnceItIsUp) {
    logIn("13900000061");
    auto mine = std::make_shared<MineViewController>();
    mine->setIsSelfPage(true);
    mine->setUserID(AppSetting::getUserID().value_or(""));
    auto navigation = std::make_shared<NavigationController>(mine);
    window->setRootViewController(navigation);
    auto& view = *mine->mineView();
    // Steps the manual clock (the delayed first load, animations) while the
    // real replies come in, until the condition holds.
    auto settle = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 400; ++i) {
            if (done()) return true;
            RunLoop::main().advance(0.1);
            RunLoop::main().runUntil(done, 0.05);
        }
        return done();
    };
    ASSERT_TRUE(settle([&] {
        return !service.requests("api/v2/project/list/byuid").empty() && !view.tableView()->loadingRefresh() &&
               view.shownEmptyCode() == 1;
    })) << "a new user's empty list";

    auto post = makePost(1420000300001);
    GlobalData::sharedInstance().videoUploadPost(post);
    ASSERT_TRUE(waitForEnds(1));
    ASSERT_EQ(events, std::vector<std::string>{"success"});
    ASSERT_TRUE(settle([&] { return view.listArr().size() == 1 && !view.tableView()->loadingRefresh(); }))
        << "the list asked again after the upload: " << service.requests("api/v2/project/list/byuid").size();
    const auto& entry = view.listArr()[0];
    EXPECT_EQ(entry->category, 1) << "a clip outside a diary is a one-clip row";
    ASSERT_EQ(entry->videosArr.size(), 1u);
    EXPECT_EQ(entry->userID, AppSetting::getUserID().value_or(""));
    EXPECT_EQ(view.shownEmptyCode(), 0) << "the empty state goes";
    view.tableView()->layoutIfNeeded();
    bool clipRow = false;
    for (const auto& cell : view.tableView()->visibleCells())
        clipRow |= std::dynamic_pointer_cast<VideoCell>(cell) != nullptr;
    EXPECT_TRUE(clipRow) << "the clip's row is on screen";
    window->setRootViewController(nullptr);
}

}  // namespace
}  // namespace qv
