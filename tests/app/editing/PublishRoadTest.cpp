// The whole road of a new clip against the service stand-in: the editing
// screen confirms a 2-second clip with a theme, the post screen renders it
// with the real engine, and publishing uploads the rendered file and its
// cover, creates the video and cleans up what the device kept of it.
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/core/FileUtil.h"
#include "app/capture/CommonCameraTool.h"
#include "app/data/DBManager.h"
#include "app/data/GlobalData.h"
#include "app/data/PostModel.h"
#include "app/data/QVStatisticsFileController.h"
#include "app/data/ServerConnection.h"
#include "app/data/VideoModel.h"
#include "app/editing/VideoProcessViewController.h"
#include "app/engine/LEAnimeEngine.h"
#include "app/engine/VPModelManager.h"
#include "app/publishing/PostVideoView.h"
#include "app/publishing/PostVideoViewController.h"
#include "app/publishing/QVUploadManager.h"
#include "app/publishing/SendToNetView.h"
#include "app/root/InstallScreenOpeners.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Sandbox.h"
#include "platform/media/MediaAsset.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextView.h"
#include "platform/ui/UiTestFixture.h"
#include "support/MediaFixtures.h"
#include "support/ServiceProcess.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps every byte, so results can be compared for size and content. A file that
// cannot be opened gives an empty string, not an error, so callers must rule out emptiness where
// it matters.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs the app's singletons (engine, upload queue, database, settings, global data) against a
// local service process. That state outlives a test, so whatever SetUp puts into it TearDown has
// to take out again.
class PublishRoadTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        Sandbox::useTemporaryRoot();
        // The editor opens the post screen the root installs, and posts go to
        // the upload queue it installs.
        installScreenOpeners();
        // The temporary root is already in place here; a connection left from earlier is dropped
        // before the tables are created.
        DBManager::resetConnection();
        DBManager::createDefaultTableList_2_2_0();
        GlobalData::sharedInstance().resetForTesting();
        setVideoServerBaseURL(service.baseUrl());
        setVideoServerTimeout(0);
        // The account is created on the service, then stored in the settings as a finished phone
        // login would leave it, so the post screen finds a logged-in user.
        auto account = service.login("13900000007");
        AppSetting::saveUserID(account.uid);
        AppSetting::saveToken(account.token);
        AppSetting::saveLoginType(LoginType_Phone);
        // Emptied after the login, so that the log holds only the requests the test itself causes.
        service.clearLog();
        // The clip lies in a record folder of the same name; the test later expects the whole
        // folder to be gone, not just the clip.
        folder = FileUtil::getRecordMoviePath() + "/20261212101010123";
        fs::create_directories(folder);
        clip = folder + "/20261212101010123.mp4";
        ASSERT_TRUE(
            test::runFfmpeg("-f lavfi -i testsrc=s=480x480:r=30:d=2 -f lavfi -i "
                            "sine=frequency=440:sample_rate=44100:d=2 -c:v libx264 -preset veryfast "
                            "-pix_fmt yuv420p -c:a aac -shortest -y '" +
                            clip + "'"));
        auto& center = NotificationCenter::defaultCenter();
        // Successes and errors are counted apart but awaited as a sum, so a failed upload ends the
        // wait at once instead of running into the timeout.
        successObserver =
            center.addObserver(NotificationUploadVideoSucess, [this](const Notification&) { ++successes; });
        errorObserver = center.addObserver(NotificationUploadDataError, [this](const Notification&) { ++errors; });
    }
    // The order matters: work is cancelled or finished first, then the main loop is drained so
    // that callbacks already queued still find the screens alive, and only then are the screens
    // released.
    void TearDown() override {
        LEAnimeEngine::sharedInstance().engineCancel();
        QVUploadManager::shareInstance().waitUntilAllOperationsAreFinished();
        RunLoop::main().drain();
        nav.reset();
        editor.reset();
        // The window still holds the navigation controller after the resets above, so the screens
        // can go only here; the second drain runs whatever their release queued.
        window->setRootViewController(nullptr);
        RunLoop::main().drain();
        LEAnimeEngine::sharedInstance().engineStop();
        AppSetting::removeUserID();
        AppSetting::removeToken();
        AppSetting::saveLoginType(LoginType_None);
        DBManager::resetConnection();
        GlobalData::sharedInstance().resetForTesting();
        UiTestFixture::TearDown();
    }

    test::ServiceProcess service;
    std::string folder, clip;
    std::shared_ptr<VideoProcessViewController> editor;
    std::shared_ptr<NavigationController> nav;
    int successes = 0, errors = 0;
    ObserverToken successObserver, errorObserver;
};

TEST_F(PublishRoadTest, RenderedClipIsPublishedAndServedBack) {
    auto post = std::make_shared<PostModel>();
    auto asset = MediaAsset::open(clip);
    ASSERT_TRUE(asset);
    // The length is taken from the file, about 2 seconds, and is expected again as "2" in the
    // create request.
    post->videoModel->videoLength = asset->duration().seconds();
    editor = std::make_shared<VideoProcessViewController>();
    editor->videoPath = clip;
    editor->postModel = post;
    nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
    window->setRootViewController(nav);
    nav->pushViewController(editor, false);
    advance(0.5);
    // A theme, so that a rendered file of its own is made.
    Json list = VPModelManager::sharedVPModelManager()->GetResourceListByName(101);
    // Position in the list, not an id: it is passed to the scroller as the button's tag. It stays
    // -1 when no entry has the name, which the assertion stops before the cast.
    int64_t sunshine = -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].value("name", std::string()) == "阳光") sunshine = static_cast<int64_t>(i);
    ASSERT_GE(sunshine, 0);
    editor->themeTab()->themeScroller()->buttonPushed(static_cast<int>(sunshine));
    editor->confirmAction();
    // Gives the push time to finish, so that the top controller is the post screen.
    advance(1);
    auto screen = std::dynamic_pointer_cast<PostVideoViewController>(nav->topViewController());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->renderStarted());
    auto& form = *screen->postVideoView();
    // Sending is barred while the render runs, so the button becoming enabled serves below as the
    // sign that the render has ended.
    EXPECT_FALSE(form.buttonSendView()->isEnabled());
    // The render runs on the engine's threads; its end arrives on the main loop.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return form.buttonSendView()->isEnabled(); }, 240));
    const std::string rendered = post->videoFilterUrl();
    // Were the two paths equal, the later checks would pass with the unrendered source.
    ASSERT_NE(rendered, clip);
    ASSERT_TRUE(fs::exists(rendered));
    // Both files are read before sending, because publishing cleans up on the device; these copies
    // are the reference for the sizes and bytes checked below.
    const std::string renderedBytes = readFile(rendered);
    const std::string coverBytes = readFile(post->localImagePath);
    ASSERT_FALSE(coverBytes.empty());

    // Quotes, a percent sign, spaces and non-ASCII text would each show a mistake in escaping on
    // the way to the service.
    const std::string description = "说 \"海边\" 100% 好";
    auto field = form.sendNetView()->postIntroTextView();
    field->setText(description);
    // Called by hand, since the text is set from code and not typed.
    form.sendNetView()->textViewDidChange(*field);
    ASSERT_TRUE(host->tap(*form.buttonSendView()));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return successes + errors > 0; }, 60));
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(host->shownToast(), std::optional<std::string>("上传成功"));

    auto uploads = service.requests("api/v3/video/fileupload");
    ASSERT_EQ(uploads.size(), 1u);
    // One request carries both files, the cover first and the video second.
    ASSERT_EQ(uploads[0]["files"].size(), 2u);
    EXPECT_EQ(uploads[0]["files"][0]["name"], "thumb");
    EXPECT_EQ(uploads[0]["files"][0]["filename"], "0.jpg");
    EXPECT_EQ(uploads[0]["files"][0]["size"], coverBytes.size());
    EXPECT_EQ(uploads[0]["files"][1]["name"], "video");
    EXPECT_EQ(uploads[0]["files"][1]["filename"], "0.mp4");
    EXPECT_EQ(uploads[0]["files"][1]["size"], renderedBytes.size());
    auto creates = service.requests("api/v3/video/create");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0]["params"]["description"], description);
    EXPECT_EQ(creates[0]["params"]["length"], "2");
    // The size sent must be that of the rendered file, not of the source clip.
    EXPECT_EQ(creates[0]["params"]["bytenum"], std::to_string(renderedBytes.size()));

    // The device keeps no draft and no record folder, but the clip in its movie folder.
    std::vector<std::shared_ptr<PostModel>> rows;
    DBManager::readVideoDraftTo(rows);
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(fs::exists(folder));
    auto published = GlobalData::sharedInstance().marrayVideos().front();
    const std::string url = published->videoModel->videoUrl;
    // The part after the last slash: a URL ending in "/v/a.mp4" gives "a.mp4", the name under
    // which the device's copy is looked up.
    const std::string name = url.substr(url.rfind('/') + 1);
    EXPECT_EQ(readFile(CommonCameraTool::videoPathWithName(name)), renderedBytes);
    const std::string stats = readFile(QVStatisticsFileController::liveFilePath());
    ASSERT_NE(stats.find("500100020"), std::string::npos);
    EXPECT_LT(stats.find("500100020"), stats.find("500100002"));

    // The service serves the clip back byte for byte.
    ASSERT_EQ(url.rfind(service.origin(), 0), 0u) << url;
    httplib::Client client(service.origin());
    auto reply = client.Get(url.substr(service.origin().size()));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    // Compared as a plain condition, so a mismatch does not print two whole video files.
    EXPECT_TRUE(reply->body == renderedBytes);
}

}  // namespace
}  // namespace qv
