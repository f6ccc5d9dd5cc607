// Upload jobs against the service stand-in: the publish road and its
// failures, skipped steps on retry, cancels by post and at logout, the
// anonymous road, and the queue's width over start steps only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/accounts/ShareViewController.h"
#include "app/capture/CommonCameraTool.h"
#include "app/capture/TKRecordSession.h"
#include "app/data/SQLiteConnection.h"
#include "app/data/QVStatisticsFileController.h"
#include "app/publishing/QVUploadObject.h"
#include "app/publishing/UploadFixture.h"
#include "support/MediaFixtures.h"
#include "platform/ui/Toast.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class QVUploadObjectTest : public UploadFixture {};

// The whole publish: both files in one multipart request, the create with
// every parameter of the post, then the local end of a published clip.
TEST_F(QVUploadObjectTest, PublishUploadsFilesThenCreatesAndCleansUp) {
    logIn();
    auto post = makePost(1420000000001, 30000, 900);
    post->videoModel->videoDes = "说 \"hi\" 100% & more";
    GlobalData::sharedInstance().videoUploadPost(post);
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(events, std::vector<std::string>{"success"});

    auto uploads = service.requests("api/v3/video/fileupload");
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_EQ(uploads[0]["files"].size(), 2u);
    EXPECT_EQ(uploads[0]["files"][0]["name"], "thumb");
    EXPECT_EQ(uploads[0]["files"][0]["filename"], "0.jpg");
    EXPECT_EQ(uploads[0]["files"][0]["size"], 900);
    EXPECT_EQ(uploads[0]["files"][1]["name"], "video");
    EXPECT_EQ(uploads[0]["files"][1]["filename"], "0.mp4");
    EXPECT_EQ(uploads[0]["files"][1]["size"], 30000);

    auto creates = service.requests("api/v3/video/create");
    ASSERT_EQ(creates.size(), 1u);
    const json& p = creates[0]["params"];
    EXPECT_EQ(p["description"], "说 \"hi\" 100% & more");
    EXPECT_EQ(p["length"], "2");
    EXPECT_EQ(p["bytenum"], "30000");
    EXPECT_EQ(p["recordtime"], "1420000000001");
    EXPECT_EQ(p["projectid"], "0");
    EXPECT_FALSE(p.value("video_path", "").empty());
    EXPECT_FALSE(p.value("thumb_l_path", "").empty());

    EXPECT_EQ(post->uploadType, UploadStatusType_Succeeded);
    EXPECT_EQ(post->uploadFileType, UploadFileType_FileUploaded);
    EXPECT_FALSE(post->videoModel->videoID.empty());
    EXPECT_EQ(toast(), "上传成功");
    EXPECT_EQ(draftRow(1420000000001), nullptr);
    EXPECT_FALSE(fs::exists(post->videoPathFolder));
    ASSERT_FALSE(GlobalData::sharedInstance().marrayVideos().empty());
    EXPECT_EQ(GlobalData::sharedInstance().marrayVideos().front(), post);

    // The clip is kept in the movie folder under the address's last component.
    const std::string& url = post->videoModel->videoUrl;
    const std::string cached = CommonCameraTool::videoPathWithName(url.substr(url.rfind('/') + 1));
    EXPECT_EQ(fs::file_size(cached), 30000u);

    // The usage events: the publish, then the upload.
    const std::string stats = readFile(QVStatisticsFileController::liveFilePath());
    auto publish = stats.find("500100020");
    auto uploaded = stats.find("500100002");
    ASSERT_NE(publish, std::string::npos);
    ASSERT_NE(uploaded, std::string::npos);
    EXPECT_LT(publish, uploaded);
}

// Every failure of the create ends the job as a failed draft that keeps its
// uploaded files' paths, with the failure kind of its result code; a retry
// then sends the create alone.
TEST_F(QVUploadObjectTest, CreateFailuresKeepTheDraftAndRetrySendsTheCreateAlone) {
    struct Case {
        const char* name;
        json script;
        int32_t failedType;
    };
    const std::vector<Case> cases = {
        {"207", {{"resultcode", 207}}, 2},           {"217", {{"resultcode", 217}}, 1},
        {"214", {{"resultcode", 214}}, 3},           {"500", {{"resultcode", 500}}, 4},
        {"dropped connection", {{"drop", true}}, 4},
    };
    logIn();
    int64_t time = 1420000001000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        service.clearLog();
        auto post = makePost(++time);
        json script = c.script;
        script["path"] = "api/v3/video/create";
        service.script(script);
        GlobalData::sharedInstance().videoUploadPost(post);
        ASSERT_TRUE(waitForEnds(1));
        EXPECT_EQ(events, std::vector<std::string>{"error"});
        EXPECT_EQ(post->uploadType, UploadStatusType_Failed);
        EXPECT_EQ(post->failedType, c.failedType);
        EXPECT_DOUBLE_EQ(post->progress, 0);
        auto row = draftRow(time);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(post->uploadFileType, UploadFileType_FileUploaded);
        EXPECT_FALSE(row->uploadModel->urlVideo.empty());
        EXPECT_EQ(row->uploadModel->urlVideo, post->uploadModel->urlVideo);
        EXPECT_TRUE(fs::exists(post->videoPathFolder));

        events.clear();
        GlobalData::sharedInstance().videoUploadRetry(post);
        ASSERT_TRUE(waitForEnds(1));
        EXPECT_EQ(events, std::vector<std::string>{"success"});
        EXPECT_EQ(service.requests("api/v3/video/fileupload").size(), 1u);
        EXPECT_EQ(service.requests("api/v3/video/create").size(), 2u);
    }
}

// A failed file upload fails the publish before any create goes out.
TEST_F(QVUploadObjectTest, FailedFileUploadFailsWithoutCreate) {
    logIn();
    auto post = makePost(1420000002001);
    service.script({{"path", "api/v3/video/fileupload"}, {"resultcode", 208}});
    GlobalData::sharedInstance().videoUploadPost(post);
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(events, std::vector<std::string>{"error"});
    EXPECT_EQ(post->failedType, 4);
    EXPECT_EQ(post->uploadFileType, UploadFileType_None);
    EXPECT_TRUE(service.requests("api/v3/video/create").empty());
    EXPECT_NE(draftRow(1420000002001), nullptr);
}

// A publish job with nobody signed in used to wait for ever for a create that
// is never sent; it fails at once and the post stays a draft. A clip that
// cannot be read fails the job locally too, with nothing sent; a missing
// cover still sends the clip alone.
TEST_F(QVUploadObjectTest, LocalFailuresEndTheJobAndSendNothing) {
    auto anonymous = makePost(1420000003001);
    GlobalData::sharedInstance().videoUploadPost(anonymous);
    ASSERT_TRUE(waitForEnds(1, 5));
    EXPECT_EQ(events, std::vector<std::string>{"error"});
    EXPECT_EQ(anonymous->uploadType, UploadStatusType_Failed);
    EXPECT_EQ(anonymous->failedType, 4);
    EXPECT_NE(draftRow(1420000003001), nullptr);
    EXPECT_TRUE(service.requests().empty());

    logIn();
    service.clearLog();
    events.clear();
    auto unreadable = makePost(1420000003002);
    fs::remove(unreadable->localVideoPath);
    GlobalData::sharedInstance().videoUploadPost(unreadable);
    ASSERT_TRUE(waitForEnds(1, 5));
    EXPECT_EQ(events, std::vector<std::string>{"error"});
    EXPECT_EQ(unreadable->failedType, 4);
    EXPECT_TRUE(service.requests("api/v3/video/fileupload").empty());

    events.clear();
    auto coverless = makePost(1420000003003, 5000, 0);
    GlobalData::sharedInstance().videoUploadPost(coverless);
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(events, std::vector<std::string>{"success"});
    auto uploads = service.requests("api/v3/video/fileupload");
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_EQ(uploads[0]["files"].size(), 1u);
    EXPECT_EQ(uploads[0]["files"][0]["name"], "video");
}

// A cancel stops only the file upload of the post it names; once the file
// upload has answered, a cancel changes nothing and the publish completes.
TEST_F(QVUploadObjectTest, CancelNamesItsPostAndOnlyTheFileUpload) {
    logIn();
    auto post = makePost(1420000004001, 400000);
    // Held until the cancel, so the file upload is surely in flight.
    service.script({{"path", "api/v3/video/fileupload"}, {"hold", true}});
    GlobalData::sharedInstance().videoUploadPost(post);
    ASSERT_TRUE(service.waitForRequests("api/v3/video/fileupload", 1));
    auto& center = NotificationCenter::defaultCenter();
    auto other = makePost(1420000004002);
    center.post(NotificationUploadVideoCancel, std::any(other));
    center.post(NotificationUploadVideoCancel, std::any(std::string("not a post")));
    RunLoop::main().drain();
    EXPECT_TRUE(events.empty());
    center.post(NotificationUploadVideoCancel, std::any(post));
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(events, std::vector<std::string>{"error"});
    EXPECT_EQ(post->failedType, 4);
    EXPECT_NE(draftRow(1420000004001), nullptr);
    EXPECT_TRUE(service.requests("api/v3/video/create").empty());
    service.release("api/v3/video/fileupload");

    // After the file upload has answered (the create held until the cancel).
    events.clear();
    service.script({{"path", "api/v3/video/create"}, {"hold", true}});
    GlobalData::sharedInstance().videoUploadRetry(post);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return post->uploadFileType == UploadFileType_FileUploaded; }, 20));
    center.post(NotificationUploadVideoCancel, std::any(post));
    service.release("api/v3/video/create");
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(events, std::vector<std::string>{"success"});
}

// A logout cancels every running job; each ends through the failure path.
TEST_F(QVUploadObjectTest, LogoutFailsEveryRunningUpload) {
    logIn();
    std::vector<std::shared_ptr<PostModel>> posts;
    for (int i = 0; i < 3; ++i) {
        posts.push_back(makePost(1420000005001 + i, 200000));
    }
    service.script({{"path", "api/v3/video/fileupload"}, {"hold", true}, {"times", 3}});
    for (auto& p : posts) GlobalData::sharedInstance().videoUploadPost(p);
    ASSERT_TRUE(service.waitForRequests("api/v3/video/fileupload", 3));
    NotificationCenter::defaultCenter().post(NotificationUploadVideoCancelWhenLogout);
    ASSERT_TRUE(waitForEnds(3));
    service.release("api/v3/video/fileupload");
    EXPECT_EQ(count("error"), 3u);
    for (auto& p : posts) {
        EXPECT_EQ(p->uploadType, UploadStatusType_Failed);
        EXPECT_NE(draftRow(p->videoModel->recordTime), nullptr);
    }
}

// Guards the owner of a clip whose upload a logout cancels: the logout
// clears the user first, yet the failed job saves the draft under its
// publisher; the next user is shown neither the draft nor its pending row,
// and the publisher finds the draft again.
TEST_F(QVUploadObjectTest, ALogoutDuringAnUploadKeepsTheClipWithItsPublisher) {
    logIn("13900000001");
    const std::string publisher = AppSetting::getUserID().value_or("");
    ASSERT_FALSE(publisher.empty());
    auto post = makePost(1420000006001, 200000);
    post->videoModel->userID = publisher;  // as the post screen sets it at publish
    service.script({{"path", "api/v3/video/fileupload"}, {"hold", true}});
    GlobalData::sharedInstance().videoUploadPost(post);
    ASSERT_TRUE(service.waitForRequests("api/v3/video/fileupload", 1));
    AppSetting::removeUserID();
    NotificationCenter::defaultCenter().post(NotificationUploadVideoCancelWhenLogout);
    GlobalData::sharedInstance().videosRemoveAll();
    ASSERT_TRUE(waitForEnds(1));
    service.release("api/v3/video/fileupload");
    RunLoop::main().runUntil([] { return false; }, 0.1);

    logIn("13900000002");
    ASSERT_NE(AppSetting::getUserID().value_or(""), publisher);
    EXPECT_EQ(draftRow(1420000006001), nullptr) << "the next user is handed the clip";
    EXPECT_TRUE(GlobalData::sharedInstance().marrayDraft().empty());
    EXPECT_TRUE(GlobalData::sharedInstance().marrayVideos().empty()) << "its pending row shows to the next user";

    AppSetting::saveUserID(publisher);
    auto kept = draftRow(1420000006001);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->videoModel->userID, publisher);
    EXPECT_TRUE(std::filesystem::exists(post->localVideoPath));
}

// The queue bounds start steps, not uploads: four quick posts put four file
// uploads in flight although the service holds every reply back.
TEST_F(QVUploadObjectTest, FourQuickPostsStartFourUploads) {
    EXPECT_EQ(QVUploadManager::shareInstance().maxConcurrentOperationCount(), 3);
    logIn();
    std::vector<std::shared_ptr<PostModel>> posts;
    for (int i = 0; i < 4; ++i) {
        posts.push_back(makePost(1420000006001 + i));
    }
    service.script({{"path", "api/v3/video/fileupload"}, {"hold", true}, {"times", 4}});
    for (auto& p : posts) GlobalData::sharedInstance().videoUploadPost(p);
    ASSERT_TRUE(service.waitForRequests("api/v3/video/fileupload", 4));
    EXPECT_TRUE(events.empty());
    service.release("api/v3/video/fileupload");
    ASSERT_TRUE(waitForEnds(4));
    EXPECT_EQ(count("success"), 4u);
}

// Progress of a publish goes out as notifications carrying the post's record time.
TEST_F(QVUploadObjectTest, ProgressNotificationsCarryTheRecordTime) {
    logIn();
    auto post = makePost(1420000007001, 300000);
    GlobalData::sharedInstance().videoUploadPost(post);
    ASSERT_TRUE(waitForEnds(1));
    ASSERT_FALSE(progressOf.empty());
    for (int64_t t : progressOf) EXPECT_EQ(t, 1420000007001);
}

// The anonymous road by upload step: step 0 uploads and creates, step 1
// creates, step 2 sends nothing and succeeds at once; 218 stores the ban.
TEST_F(QVUploadObjectTest, AnonymousJobsSkipWhatTheStepMarksDone) {
    struct Seen {
        int sucess = 0;
        int fail = 0;
        std::vector<double> progress;
    };
    auto queue = [](const std::shared_ptr<PostModel>& post, Seen& seen) {
        QVUploadManager::shareInstance().uploadVideoData(
            post, UploadJobType_Anonymous, [&seen] { ++seen.sucess; }, [&seen] { ++seen.fail; },
            [&seen](double f) { seen.progress.push_back(f); });
    };
    auto done = [](Seen& seen) { return RunLoop::main().runUntil([&] { return seen.sucess + seen.fail > 0; }, 20); };

    auto post = makePost(1420000008001, 100000);
    Seen first;
    queue(post, first);
    ASSERT_TRUE(done(first));
    EXPECT_EQ(first.sucess, 1);
    EXPECT_EQ(post->uploadFileType, UploadFileType_AnonCreated);
    EXPECT_FALSE(post->videoModel->videoID.empty());
    EXPECT_FALSE(first.progress.empty());
    EXPECT_EQ(service.requests("api/v3/video/fileupload").size(), 1u);
    EXPECT_EQ(service.requests("api/v3/anonvideo/create").size(), 1u);
    EXPECT_EQ(post->uploadType, UploadStatusType_Failed);  // anonymous jobs leave the state alone

    Seen again;
    queue(post, again);
    ASSERT_TRUE(done(again));
    EXPECT_EQ(again.sucess, 1);
    EXPECT_EQ(service.requests().size(), 2u);

    post->uploadFileType = UploadFileType_FileUploaded;
    Seen createOnly;
    queue(post, createOnly);
    ASSERT_TRUE(done(createOnly));
    EXPECT_EQ(createOnly.sucess, 1);
    EXPECT_EQ(service.requests("api/v3/video/fileupload").size(), 1u);
    EXPECT_EQ(service.requests("api/v3/anonvideo/create").size(), 2u);

    post->uploadFileType = UploadFileType_FileUploaded;
    service.script({{"path", "api/v3/anonvideo/create"}, {"resultcode", 218}});
    Seen banned;
    queue(post, banned);
    ASSERT_TRUE(done(banned));
    EXPECT_EQ(banned.fail, 1);
    EXPECT_TRUE(AppSetting::getBanAnonymousStatus());
    EXPECT_EQ(post->uploadFileType, UploadFileType_FileUploaded);
}

// A job of no known kind does nothing when run.
TEST_F(QVUploadObjectTest, UnknownKindDoesNothing) {
    logIn();
    service.clearLog();
    auto post = makePost(1420000009001);
    int calls = 0;
    QVUploadManager::shareInstance().uploadVideoData(
        post, 3, [&] { ++calls; }, [&] { ++calls; }, nullptr);
    QVUploadManager::shareInstance().waitUntilAllOperationsAreFinished();
    RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(service.requests().empty());
}

TEST(QVUploadObjectKinds, FailureKindsByResultCode) {
    const std::vector<std::pair<int64_t, int32_t>> table = {{207, 2}, {217, 1}, {214, 3}, {500, 4}, {208, 4}, {0, 4}};
    for (auto [code, kind] : table) EXPECT_EQ(QVUploadObject::failedTypeForCode(code), kind) << code;
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Guards against a clip published with Weibo chosen that is never posted
// there, posted without the Weibo channel, or recorded as shared before the
// status went out.
TEST_F(QVUploadObjectTest, WeiboChoiceAfterPublishPostsTheStatusThenRecordsTheShare) {
    ::setenv("QVIDEO_SERVICE", service.origin().c_str(), 1);
    logIn();
    // The Weibo web interface takes the status.
    AppSetting::saveSinaToken("weibo-token");
    service.script({{"path", "/weibo/2/statuses/update.json"},
                    {"body", R"({"id":1,"idstr":"1","text":"posted"})"},
                    {"contentType", "application/json"}});
    auto post = makePost(1420000000101, 20000, 700);
    post->isShareToWeibo = true;
    GlobalData::sharedInstance().videoUploadPost(post);
    ASSERT_TRUE(waitForEnds(1));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !service.requests("api/share/create").empty(); }, 20));
    auto status = service.requests("/weibo/2/statuses/update.json");
    ASSERT_EQ(status.size(), 1u);
    const std::string text = status[0]["params"]["status"];
    const std::string suffix = post->videoModel->videoID + "?shareto=1002";
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
    auto record = service.requests("api/share/create");
    EXPECT_EQ(record[0]["params"]["videoid"], post->videoModel->videoID);
    AppSetting::removeSinaToken();
    ::unsetenv("QVIDEO_SERVICE");
}

// Guards against a Weibo status that the service refuses after a publish
// passing in silence: the person is told, as the share screen tells, the
// clip stays published and no share is recorded.
TEST_F(QVUploadObjectTest, WeiboRefusalAfterPublishIsSaid) {
    ::setenv("QVIDEO_SERVICE", service.origin().c_str(), 1);
    logIn();
    const std::string path = "/weibo/2/statuses/update.json";
    auto refusal = [&](int code) {
        return json{{"path", path},
                    {"status", 400},
                    {"body", json{{"error", "refused"}, {"error_code", code}, {"request", path}}.dump()},
                    {"contentType", "application/json"}};
    };
    struct Case {
        const char* what;
        json reply;
        std::string toast;
        bool keepsToken;
    } cases[] = {
        {"refused", refusal(20017), ShareViewController::kShareFailed, true},
        {"token no longer valid", refusal(21332), ShareViewController::kShareFailed, false},
        {"already posted", refusal(20019), ShareViewController::kAlreadyShared, true},
        {"connection closed", json{{"path", path}, {"drop", true}}, ShareViewController::kShareFailed, true},
    };
    int64_t recordTime = 1420000000201;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppSetting::saveSinaToken("weibo-token");
        service.script(c.reply);
        events.clear();
        auto post = makePost(++recordTime, 20000, 700);
        post->isShareToWeibo = true;
        GlobalData::sharedInstance().videoUploadPost(post);
        ASSERT_TRUE(waitForEnds(1));
        EXPECT_EQ(events, std::vector<std::string>{"success"});
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return toast() == c.toast; }, 20)) << toast().value_or("no toast");
        EXPECT_EQ(service.requests(path).size(), 1u);
        EXPECT_EQ(AppSetting::isValidSinaToken(), c.keepsToken);
        EXPECT_EQ(post->uploadType, UploadStatusType_Succeeded);
        EXPECT_TRUE(service.requests("api/share/create").empty());
        qv::toast::dismiss();
        service.clearLog();
    }
    AppSetting::removeSinaToken();
    ::unsetenv("QVIDEO_SERVICE");
}

// Guards the recording of a publish whose upload fails (answered 500 after
// 4 s) while the draft table refuses rows, as another program or a full
// disk leaves it: refused before the publish, the publish stops and sends
// nothing; refused after the publish wrote its row, the recorder let go
// meanwhile deletes nothing, the failed post's row is the one the publish
// wrote ("已存草稿" holds). Either way the next start, which sets the
// refusing table aside, lists the recording in the draft box.
TEST_F(QVUploadObjectTest, APublishThatFailsWhileTheDraftTableRefusesKeepsItsRecording) {
    const struct {
        const char* name;
        std::vector<const char*> refusal;
        bool beforePublish;
    } cases[] = {
        {"a view, before the publish",
         {"ALTER TABLE videodraft RENAME TO olddraft", "CREATE VIEW videodraft AS SELECT * FROM olddraft"},
         true},
        {"a column that must not be null, before the publish",
         {"ALTER TABLE videodraft ADD albumid TEXT NOT NULL"},
         true},
        {"a view, while uploading",
         {"ALTER TABLE videodraft RENAME TO olddraft", "CREATE VIEW videodraft AS SELECT * FROM olddraft"},
         false},
    };
    test::ScratchDir scratch;
    const std::string clip = test::makeColourClip(scratch.path(), "clip.mp4", 1);
    ASSERT_FALSE(clip.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        logIn();
        service.clearLog();
        service.script({{"path", "api/v3/video/fileupload"}, {"status", 500}, {"delay", 4}});
        const int64_t recordTime = 1420000000077;
        const std::string stamp = "20150101010101077";
        auto post = makePost(recordTime, 20000, 700);
        const std::string folder = FileUtil::getRecordMoviePath() + "/" + stamp;
        fs::rename(post->videoPathFolder, folder);
        post->videoPathFolder = folder;
        post->localVideoPath = folder + "/" + stamp + ".mp4";
        post->localImagePath = folder + "/" + stamp + ".jpg";
        fs::copy_file(clip, post->localVideoPath, fs::copy_options::overwrite_existing);
        fs::rename(folder + "/clip.jpg", post->localImagePath);
        post->videoModel->videoDes = "海边";
        // The recorder that made the clip; it is let go after the publish.
        auto session = TKRecordSession::recordSession();
        session->outputUrl = post->localVideoPath;
        auto refuse = [&] {
            SQLiteConnection other(Sandbox::documentsPath() + "/" + DBManager::kDatabaseFileName);
            ASSERT_TRUE(other.open());
            for (const char* statement : c.refusal) ASSERT_TRUE(other.execute(statement)) << other.lastError();
        };

        if (c.beforePublish) {
            refuse();
            EXPECT_FALSE(GlobalData::sharedInstance().videoUploadPost(post));
            EXPECT_TRUE(GlobalData::sharedInstance().marrayVideos().empty());
            RunLoop::main().runUntil([] { return false; }, 0.2);
            EXPECT_TRUE(service.requests("api/v3/video/fileupload").empty());
        } else {
            ASSERT_TRUE(GlobalData::sharedInstance().videoUploadPost(post));
            refuse();
            session->cancelSession(nullptr);
            session.reset();
            EXPECT_TRUE(fs::exists(post->localVideoPath)) << "let go while the upload reads it";
            ASSERT_TRUE(waitForEnds(1, 30));
            EXPECT_EQ(events, std::vector<std::string>{"error"});
            EXPECT_EQ(post->uploadType, UploadStatusType_Failed);
            auto row = draftRow(recordTime);
            ASSERT_TRUE(row) << "the failed post is a draft";
            EXPECT_EQ(row->videoModel->videoDes, "海边");
        }
        EXPECT_TRUE(fs::exists(post->localVideoPath));
        EXPECT_EQ(readFile(post->localVideoPath), readFile(clip));

        // The next start.
        QVUploadManager::shareInstance().waitUntilAllOperationsAreFinished();
        GlobalData::sharedInstance().resetForTesting();
        DBManager::resetConnection();
        ASSERT_TRUE(DBManager::createDefaultTableList_2_2_0());
        DBManager::tidyRecordFolders();
        const auto& drafts = GlobalData::sharedInstance().marrayDraft();
        EXPECT_FALSE(GlobalData::sharedInstance().isDraftListUnread());
        ASSERT_EQ(drafts.size(), 1u);
        EXPECT_EQ(drafts[0]->videoPathFolder, folder);
        EXPECT_EQ(drafts[0]->localVideoPath, post->localVideoPath);
        TearDown();
        events.clear();
    }
}

}  // namespace
}  // namespace qv
