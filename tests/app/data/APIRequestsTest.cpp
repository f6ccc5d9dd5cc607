// Every request method's verb, path and parameters, account rules included,
// as the service stand-in logged them; the uploads and registrations with
// their parts; and the requests that fail locally without sending.
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "ServiceTestFixture.h"
#include "app/core/ScreenOpeners.h"
#include "app/data/AddLabelModel.h"
#include "app/data/GlobalData.h"
#include "app/data/QVStatistics.h"
#include "app/data/QVStatisticsFileController.h"
#include "app/data/PostModel.h"
#include "app/data/UploadResultModel.h"
#include "app/data/VideoModel.h"
#include "support/MediaFixtures.h"
#include "support/ScopedScreenOpeners.h"
#include "platform/ui/Toast.h"

namespace qv {

namespace {

// One request and what the service must have logged for it. check() runs call on a request object,
// finds the log entry by path, and compares method and params for exact equality, so an extra
// parameter fails a row just as a missing one does.
struct Row {
    std::string name;
    std::function<void(API&)> call;
    std::string method;
    std::string path;
    // Expected parameters, with values as strings because that is how they are logged. A request
    // without parameters needs Json::object(), as in the "server status" row, since an empty
    // object is not equal to a null Json.
    Json params;
};

// Takes a by value, so bases such as c and ca stay unchanged while many rows build on them. On a
// shared key b wins: merging {"id": "1"} with {"id": "2"} gives {"id": "2"}.
Json merged(Json a, const Json& b) {
    for (auto it = b.begin(); it != b.end(); ++it) {
        a[it.key()] = it.value();
    }
    return a;
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before an upload reads it. Binary mode keeps the file as long as the string, and the tests
// compare that length with the logged part sizes.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

// Fixture for the request tests. Replies collect in screen->replies and sent requests in the
// service's log. Both keep growing during a test, which is why the tests work with running totals.
class APIRequestsTest : public ServiceTest {
protected:
    // keepOpeners is a member, so it is constructed before this body replaces renderedVideoName.
    // Assigning the callback any earlier would let keepOpeners see the replaced one.
    APIRequestsTest() {
        // The catalogue's rule for a post without an effect choice: the clip
        // is the file to upload (the catalogue sits above this layer).
        ScreenOpeners::shared().renderedVideoName = [](const Json&, int64_t) { return std::string(); };
    }
    test::ScopedScreenOpeners keepOpeners;
    // The parameters expected of a request that carries no account. Because rows compare exactly,
    // a row built on this alone also proves that uid and token were left out.
    Json common() const { return {{"clienttype", "16"}, {"version", AppSetting::getAppVersionCurrent()}}; }

    // Sends each row on a fresh request object and compares what the stand-in received.
    void check(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Several rows share a path, for example the two reports, and the log is not cleared
            // between rows. Counting first lets the row require exactly one new entry and then
            // read it with back().
            const size_t before = service.requests(row.path).size();
            const size_t replies = screen->replies.size();
            // Declared inside the loop body, so the request object outlives the wait for its own
            // reply and no state passes from one row to the next.
            auto request = api();
            row.call(*request);
            // A failed ASSERT returns from check() and skips the remaining rows, but it does not
            // end the calling test. Code added after a check() call would therefore still run. The
            // trace above names the failing row.
            ASSERT_TRUE(waitForReplies(replies + 1));
            auto logged = service.requests(row.path);
            // Must stay an ASSERT, because back() on an empty log would be undefined behaviour.
            ASSERT_EQ(logged.size(), before + 1);
            EXPECT_EQ(logged.back()["method"], row.method);
            EXPECT_EQ(logged.back()["params"], row.params);
            // Dismisses a toast the request may have raised, so that it does not carry over into
            // the next row.
            qv::toast::dismiss();
        }
    }

    // The parent of the service's data directory, so local clips and covers stay apart from the
    // files the service hands out. The avatar in the registration test goes into dataDir()
    // instead, because it has to be downloadable.
    std::filesystem::path folder() const { return service.dataDir().parent_path(); }
};

// A request with a wrong verb, path or parameter reaches the wrong handler
// or loses its data; the account rules decide who the service thinks asks.
TEST_F(APIRequestsTest, EveryRequestOfALoggedInUser) {
    // Has to come before the rows are built, since their expected uid and token are copied from
    // this user.
    auto me = logIn();
    const Json acct = {{"uid", me.uid}, {"token", me.token}};
    const Json c = common();
    // Base for requests that carry the account. Rows using c instead, such as labels, activities
    // and resource lists, check that no account is sent even though a user is logged in.
    const Json ca = merged(c, acct);
    const std::string device = AppSetting::getDeviceID();
    // Held by a shared pointer that the "share record" lambda copies. The three ids set here come
    // back under other names: userID as owner, projectID as projectid and videoID as videoid.
    auto video = std::make_shared<VideoModel>();
    video->userID = "10002";
    video->projectID = "20001";
    video->videoID = "30001";

    // Some rows hide a rule. Listing projects by id leaves friendid out for the user's own id and
    // sends it for "10002". The argument of api_getSettingProjectList does not reach the service.
    // The fans row builds on c, because uid there is the user whose list is wanted, while the
    // token is still the caller's. The token login likewise sends the uid and token it is given,
    // not those of the logged-in user.
    check({
        {"token login", [](API& a) { a.api_Login("10009", "messenger-token"); }, "GET", "api/user/login",
         merged(c, {{"uid", "10009"}, {"token", "messenger-token"}, {"deviceid", device}, {"channel", "0"}})},
        {"sms send", [](API& a) { a.api_GetSMSPassword("13900000007"); }, "POST", "api/smspwd/send",
         merged(c, {{"mobile", "13900000007"}})},
        {"sms verify", [](API& a) { a.api_LoginWithPhoneNum("13900000007", "123456"); }, "POST", "api/smspwd/verify",
         merged(c, {{"mobile", "13900000007"}, {"smspwd", "123456"}, {"deviceid", device}, {"channel", "0"}})},
        {"run counter", [](API& a) { a.api_UploadRunCounterWithType("1"); }, "GET", "api/v2/common/runcounter",
         merged(ca, {{"deviceid", device}, {"type", "1"}, {"channel", "0"}})},
        {"share record", [video](API& a) { a.api_ShareCreate(*video); }, "GET", "api/share/create",
         merged(ca, {{"owner", "10002"}, {"projectid", "20001"}, {"videoid", "30001"}})},
        {"server status", [](API& a) { a.api_getServerStatus(); }, "GET", "api/server/status", Json::object()},
        {"home picture", [](API& a) { a.api_updateMainPage(); }, "GET", "api/getpicture", c},
        {"resource list",
         [](API& a) {
             // One id is a number and the other a string, yet both must arrive as numbers under
             // "category": "103" becomes 103. The whole list travels as JSON text in one
             // parameter, so spacing and key order count in this comparison.
             a.api_getResourceList(Json{{{"id", 101}, {"version", 3}}, {{"id", "103"}, {"version", 0}}});
         },
         "GET", "api/resource/list",
         merged(c, {{"categorys", R"([{"category":101,"version":3},{"category":103,"version":0}])"}})},
        {"empty resource list", [](API& a) { a.api_getResourceList(Json::array()); }, "GET", "api/resource/list",
         merged(c, {{"categorys", "[]"}})},
        {"resource package", [](API& a) { a.api_downloadResourcezipFile("7"); }, "GET", "api/resource/get",
         merged(c, {{"id", "7"}})},
        {"praise", [](API& a) { a.api_Love("20001", "30001"); }, "GET", "api/video/praise",
         merged(ca, {{"projectid", "20001"}, {"videoid", "30001"}})},
        {"cancel praise", [](API& a) { a.api_LoveCancel("20001", "30001"); }, "GET", "api/video/cancelpraise",
         merged(ca, {{"projectid", "20001"}, {"videoid", "30001"}})},
        {"delete video", [](API& a) { a.api_DeleteVideo("30001", "20001"); }, "GET", "api/video/delete",
         merged(ca, {{"projectid", "20001"}, {"videoid", "30001"}})},
        {"follow", [](API& a) { a.api_Attention("10002"); }, "GET", "api/v2/user/concern",
         merged(ca, {{"concerneduid", "10002"}})},
        {"unfollow", [](API& a) { a.api_AttentionCancel("10002"); }, "GET", "api/user/cancelconcern",
         merged(ca, {{"concerneduid", "10002"}})},
        {"report of a project",
         [](API& a) {
             // An empty videoId marks a report of the project itself. The videoid parameter must
             // then be absent, not sent with an empty value.
             a.api_ReportProjectOrVideo({{"projectId", "20001"}, {"videoId", ""}, {"content", "spam"}});
         },
         "GET", "api/report", merged(ca, {{"projectid", "20001"}, {"content", "spam"}})},
        {"report of a video",
         [](API& a) {
             // With a video id present, both ids are sent, so the project is still named when one
             // of its videos is reported.
             a.api_ReportProjectOrVideo({{"projectId", "20001"}, {"videoId", "30001"}, {"content", "x"}});
         },
         "GET", "api/report", merged(ca, {{"projectid", "20001"}, {"videoid", "30001"}, {"content", "x"}})},
        {"video detail", [](API& a) { a.api_getVideoDetailWithVideoId("30001"); }, "POST", "api/video/detail",
         merged(ca, {{"videoid", "30001"}})},
        {"comment", [](API& a) { a.api_releaseVideoCommentWithVideoId("30001", "0", "好看 100% a&b=c"); }, "POST",
         "api/videocomment/create",
         merged(ca, {{"videoid", "30001"}, {"replyto", "0"}, {"comment", "好看 100% a&b=c"}})},
        {"comment delete", [](API& a) { a.api_deleteVideoCommentWithCommentId("40001"); }, "GET",
         "api/videocomment/delete", merged(ca, {{"commentid", "40001"}})},
        {"comment list", [](API& a) { a.api_getVideoCommentListWithVideoId("30001", "0", "6"); }, "GET",
         "api/videocomment/list", merged(ca, {{"offsetcommentid", "0"}, {"videoid", "30001"}, {"size", "6"}})},
        {"project videos", [](API& a) { a.api_GetVideoListWithPjId("20001", "10002", "0", 6); }, "GET",
         "api/video/getlist",
         merged(ca, {{"friendid", "10002"}, {"projectid", "20001"}, {"offset", "0"}, {"pagesize", "6"}})},
        {"recommended", [](API& a) { a.api_GetProjectListByRecommondWithPageNum(0, 6); }, "GET", "api/v2/common/plist",
         merged(ca, {{"pagenum", "0"}, {"pagesize", "6"}, {"category", "r"}})},
        {"newest", [](API& a) { a.api_GetTheNewestViedoListWithPageNum(1, 6); }, "GET", "api/new/plist",
         merged(ca, {{"pagenum", "1"}, {"pagesize", "6"}})},
        {"activity videos", [](API& a) { a.api_GetActivityVideoListWithId(101, 0, 6); }, "GET",
         "api/activity/list/getvideos", merged(ca, {{"id", "101"}, {"pagenum", "0"}, {"pagesize", "6"}})},
        {"project create",
         [](API& a) {
             // The keys are renamed on the way: pjName to name, dayNum to duration and privacyId
             // to ispublic. The bare percent sign and the Chinese text must arrive unchanged,
             // which needs the value to be escaped exactly once.
             a.api_CreateProject({{"pjName", "100% 日记"}, {"dayNum", "21"}, {"privacyId", "1"}});
         },
         "GET", "api/project/create", merged(ca, {{"name", "100% 日记"}, {"duration", "21"}, {"ispublic", "1"}})},
        {"project update",
         [](API& a) {
             // The length is read from durationNum here, whereas the create reads dayNum. The name
             // holds a literal "%20": if its percent sign were not escaped, the service would
             // decode it and log "a b".
             a.api_ModifyProjectInfoWithContent({{"projectId", "20001"},
                                                 {"pjName", "a%20b"},
                                                 {"durationNum", "100"},
                                                 {"typeId", "2"},
                                                 {"privacyId", "0"}});
         },
         "GET", "api/project/update",
         merged(ca,
                {{"projectid", "20001"}, {"name", "a%20b"}, {"duration", "100"}, {"typeid", "2"}, {"ispublic", "0"}})},
        {"project remove", [](API& a) { a.api_DeletePjWithPjId("20001"); }, "GET", "api/project/remove",
         merged(ca, {{"projectid", "20001"}})},
        {"followed projects", [](API& a) { a.api_GetConcernProjectListPageNum(0, 6); }, "GET",
         "api/v2/project/list/byconcern", merged(ca, {{"pagenum", "0"}, {"pagesize", "6"}})},
        {"own projects by id", [me](API& a) { a.api_getProjectListByFriendid(me.uid, 0, 6); }, "GET",
         "api/v2/project/list/byuid", merged(ca, {{"pagenum", "0"}, {"pagesize", "6"}})},
        {"another user's projects", [](API& a) { a.api_getProjectListByFriendid("10002", 0, 6); }, "GET",
         "api/v2/project/list/byuid", merged(ca, {{"friendid", "10002"}, {"pagenum", "0"}, {"pagesize", "6"}})},
        {"setting projects", [](API& a) { a.api_getSettingProjectList("ignored"); }, "GET", "api/project/list/setting",
         ca},
        {"project search", [](API& a) { a.api_SearchProject("100%", 0, 20); }, "GET", "api/project/list/search",
         merged(ca, {{"name", "100%"}, {"pagenum", "0"}, {"pagesize", "20"}})},
        {"project query", [](API& a) { a.api_SearchProjectList("日记", 0, 20); }, "GET", "api/project/list/query",
         merged(ca, {{"name", "日记"}, {"pagenum", "0"}, {"pagesize", "20"}})},
        {"projects of a type", [](API& a) { a.api_GetChannelProjectList(3, 0, 6); }, "GET", "api/project/list/channel",
         merged(ca, {{"typeid", "3"}, {"pagenum", "0"}, {"pagesize", "6"}})},
        {"labels", [](API& a) { a.api_GetLabelAndActivityList(); }, "GET", "api/label/get", c},
        {"running activities", [](API& a) { a.api_GetUnderwayActivityList(); }, "GET", "api/activity/getunderway", c},
        {"finished activities", [](API& a) { a.api_GetFinishedActivityListWithPageNum(0, 10); }, "GET",
         "api/activity/getfinish", merged(c, {{"pagenum", "0"}, {"pagesize", "10"}})},
        {"activity detail", [](API& a) { a.api_GetActivityDetailWithId(101); }, "GET", "api/activity/getdetails",
         merged(c, {{"id", "101"}})},
        {"unread counts", [me](API& a) { a.api_GetMessageNotification(me.uid); }, "GET", "api/v2/user/getnewmsgcount",
         ca},
        {"comment messages", [](API& a) { a.api_GetMessageListType(MessageListType_Comment, "0", "20"); }, "GET",
         "api/user/getmessagelist", merged(ca, {{"offset", "0"}, {"category", "0"}, {"pagesize", "20"}})},
        {"notices", [](API& a) { a.api_GetMessageListType(MessageListType_Notification, "50009", "20"); }, "GET",
         "api/user/getmessagelist", merged(ca, {{"offset", "50009"}, {"category", "1"}, {"pagesize", "20"}})},
        {"clear comments", [](API& a) { a.api_ClearMessageListType(MessageListType_Comment); }, "GET",
         "api/user/removeallmsg", merged(ca, {{"category", "0"}})},
        {"clear notices", [](API& a) { a.api_ClearMessageListType(MessageListType_Notification); }, "GET",
         "api/user/removeallmsg", merged(ca, {{"category", "1"}})},
        {"delete message", [](API& a) { a.api_DeleteMessage("50001"); }, "GET", "api/user/deletemsg",
         merged(ca, {{"mid", "50001"}})},
        {"profile", [](API& a) { a.api_GetUserInfoWithId("10002"); }, "GET", "api/user/getinfo",
         merged(ca, {{"fuid", "10002"}})},
        {"self-description", [](API& a) { a.api_ModifyUserInfoWithContent("拍天空"); }, "GET", "api/user/setinfo",
         merged(ca, {{"info", "拍天空"}})},
        {"feedback", [](API& a) { a.api_FeedbackWithContent("good"); }, "GET", "api/user/suggest",
         merged(ca, {{"contents", "good"}})},
        {"fans of another user", [](API& a) { a.api_GetConcernAndFollowListPageNum(0, 20, 1, "10002"); }, "GET",
         "api/user/list/concerncells",
         merged(c, {{"uid", "10002"}, {"token", me.token}, {"pagenum", "0"}, {"pagesize", "20"}, {"type", "1"}})},
        {"user search", [](API& a) { a.api_SearchUser("a%2Bb", 0, 20); }, "GET", "api/user/list/search",
         merged(ca, {{"name", "a%2Bb"}, {"pagenum", "0"}, {"pagesize", "20"}})},
    });
}

// A guest must not send an account, and the "if known" requests still go.
TEST_F(APIRequestsTest, RequestsOfAGuest) {
    // No logIn() has run in this test, so the common parameters are the whole base of every row.
    const Json c = common();
    // The same five methods appear in the logged-in test with uid and token added. Here a uid or
    // token sent with an empty value would also fail, because the key itself would break the exact
    // match.
    check({
        {"newest", [](API& a) { a.api_GetTheNewestViedoListWithPageNum(0, 6); }, "GET", "api/new/plist",
         merged(c, {{"pagenum", "0"}, {"pagesize", "6"}})},
        {"unfollow", [](API& a) { a.api_AttentionCancel("10002"); }, "GET", "api/user/cancelconcern",
         merged(c, {{"concerneduid", "10002"}})},
        {"video detail", [](API& a) { a.api_getVideoDetailWithVideoId("30001"); }, "POST", "api/video/detail",
         merged(c, {{"videoid", "30001"}})},
        {"project update",
         [](API& a) {
             // Only the project id is given. Fields the caller does not supply must be left out of
             // the request, not sent as empty values that could be taken for changes.
             a.api_ModifyProjectInfoWithContent({{"projectId", "20001"}});
         },
         "GET", "api/project/update", merged(c, {{"projectid", "20001"}})},
        {"recommended", [](API& a) { a.api_GetProjectListByRecommondWithPageNum(0, 6); }, "GET", "api/v2/common/plist",
         merged(c, {{"pagenum", "0"}, {"pagesize", "6"}, {"category", "r"}})},
    });
}

// Requests that need an account used to stay silent without one, leaving a
// screen's spinner forever; they and other refused requests must fail on the
// next pass of the main loop and send nothing.
TEST_F(APIRequestsTest, RefusedRequestsFailOnTheNextPassAndSendNothing) {
    // An untouched post, with no clip or cover path set. The video create and the upload share it,
    // and their lambdas copy the pointer.
    auto post = std::make_shared<PostModel>();
    // Only a name and a call for each entry, as there is no request to compare. None of the calls
    // has an account behind it, because this test does not log in.
    const std::vector<std::pair<std::string, std::function<void(API&)>>> refused = {
        {"praise", [](API& a) { a.api_Love("20001", "30001"); }},
        {"cancel praise", [](API& a) { a.api_LoveCancel("20001", "30001"); }},
        {"delete video", [](API& a) { a.api_DeleteVideo("30001", "20001"); }},
        {"follow", [](API& a) { a.api_Attention("10002"); }},
        {"project create",
         [](API& a) {
             a.api_CreateProject({{"pjName", "x"}});
         }},
        {"video create", [post](API& a) { a.api_postVideoInfo(*post); }},
        {"message list of no kind", [](API& a) { a.api_GetMessageListType(3, "0", "20"); }},
        {"upload without files", [post](API& a) { a.api_fileUpload(*post); }},
    };
    // Loops by index because i is also the number of replies already delivered. For "follow", i is
    // 3: three replies before the drain and four after it.
    for (size_t i = 0; i < refused.size(); ++i) {
        SCOPED_TRACE(refused[i].first);
        // Kept alive past the drain below, because the failure is delivered only then.
        auto request = api();
        refused[i].second(*request);
        // The failure must not arrive from inside the call. A caller may still be setting up its
        // waiting state at that point, and an immediate reply would reach it too early.
        EXPECT_EQ(screen->replies.size(), i);
        RunLoop::main().drain();
        // An ASSERT, because the next two lines index replies[i].
        ASSERT_EQ(screen->replies.size(), i + 1);
        EXPECT_TRUE(screen->replies[i].hasError);
        // A request refused locally has no answer from the service, so code handling the error
        // must not expect a reply body.
        EXPECT_FALSE(screen->replies[i].reply.has_value());
    }
    // Without a path the whole log is checked, so a request that went to an unexpected path would
    // be noticed too.
    EXPECT_TRUE(service.requests().empty());
}

// The upload reads the cover and the rendered clip. A missing clip fails the
// upload before anything is sent instead of posting a body without it; a
// missing cover leaves only its part out, and the clip goes alone.
TEST_F(APIRequestsTest, FileUploadSendsCoverAndClipOrNothing) {
    // The cover and the clip have clearly different sizes, 1234 and 54321 bytes, so the logged
    // size shows which file went into which part.
    writeFile(folder() / "cover.jpg", std::string(1234, 'c'));
    writeFile(folder() / "clip.mp4", std::string(54321, 'm'));
    PostModel post;
    post.localImagePath = (folder() / "cover.jpg").string();
    post.localVideoPath = (folder() / "clip.mp4").string();
    // One request object serves all three uploads. Parts left over from an earlier upload would
    // show up in the later file lists.
    auto request = api();
    request->api_fileUpload(post);
    ASSERT_TRUE(waitForReplies(1));
    EXPECT_FALSE(screen->replies[0].hasError);
    EXPECT_TRUE(screen->replies[0].reply->at("data").contains("video_path"));
    auto logged = service.requests("api/v3/video/fileupload");
    ASSERT_EQ(logged.size(), 1u);
    // The upload goes out for a guest, with no account among its parameters. The files are logged
    // separately from these.
    EXPECT_EQ(logged[0]["params"], common());
    // The order is checked as well: the cover comes first as "thumb", then the clip as "video".
    EXPECT_EQ(logged[0]["files"][0]["name"], "thumb");
    EXPECT_EQ(logged[0]["files"][0]["size"], 1234);
    EXPECT_EQ(logged[0]["files"][1]["name"], "video");
    EXPECT_EQ(logged[0]["files"][1]["size"], 54321);

    post.localImagePath = (folder() / "no-such-cover.jpg").string();
    request->api_fileUpload(post);
    ASSERT_TRUE(waitForReplies(2));
    EXPECT_FALSE(screen->replies[1].hasError);
    logged = service.requests("api/v3/video/fileupload");
    ASSERT_EQ(logged.size(), 2u);
    // Checked before indexing. A single part means the cover was dropped entirely, not sent as an
    // empty part.
    ASSERT_EQ(logged[1]["files"].size(), 1u);
    EXPECT_EQ(logged[1]["files"][0]["name"], "video");
    EXPECT_EQ(logged[1]["files"][0]["size"], 54321);

    // The cover is made readable again so that the missing clip is the only possible cause of the
    // failure.
    post.localImagePath = (folder() / "cover.jpg").string();
    post.localVideoPath = (folder() / "no-such-clip.mp4").string();
    request->api_fileUpload(post);
    // Draining the main loop is enough here, since the failure is produced locally and no network
    // reply is awaited.
    RunLoop::main().drain();
    ASSERT_EQ(screen->replies.size(), 3u);
    EXPECT_TRUE(screen->replies[2].hasError);
    // Still the two earlier uploads, so nothing was sent for the third, not even the readable
    // cover.
    EXPECT_EQ(service.requests("api/v3/video/fileupload").size(), 2u);
}

// The video create derives every parameter from the post; a missing project
// or label must go as "0", the length truncated, the description even empty.
TEST_F(APIRequestsTest, VideoCreateParametersComeFromThePost) {
    auto me = logIn();
    // Its size becomes bytenum "4321". The content is no real video, so no length can be measured
    // from it and the length noted on the post is used.
    writeFile(folder() / "clip.mp4", std::string(4321, 'm'));
    PostModel post;
    post.localVideoPath = (folder() / "clip.mp4").string();
    post.isShareToBesides = true;
    // Too large for 32 bits. It has to arrive with all its digits as "1420000000123".
    post.videoModel->recordTime = 1420000000123;
    // Sent as "9": the fraction is cut off, where rounding would give "10".
    post.videoModel->videoLength = 9.9;
    post.videoModel->videoPixelW = 480;
    post.videoModel->videoPixelH = 480;
    // Set by hand here in place of an upload's result. The create passes these four paths on
    // unchanged as video_path and the three thumb paths.
    post.uploadModel->urlVideo = "files/v.mp4";
    post.uploadModel->urlL = "files/l.jpg";
    post.uploadModel->urlM = "files/m.jpg";
    post.uploadModel->urlS = "files/s.jpg";
    // The complete parameter set of a logged-in create. The empty description must be present as a
    // key, unlike the optional fields of a project update, which are left out when not given.
    const Json expected = merged(common(), {{"uid", me.uid},
                                            {"token", me.token},
                                            {"projectid", "0"},
                                            {"label", "0"},
                                            {"toBeside", "1"},
                                            {"recordtime", "1420000000123"},
                                            {"bitrate", "123123"},
                                            {"pixelw", "480"},
                                            {"pixelh", "480"},
                                            {"length", "9"},
                                            {"bytenum", "4321"},
                                            {"thumb_l_path", "files/l.jpg"},
                                            {"thumb_m_path", "files/m.jpg"},
                                            {"thumb_s_path", "files/s.jpg"},
                                            {"video_path", "files/v.mp4"},
                                            {"description", ""}});
    auto request = api();
    request->api_postVideoInfo(post);
    ASSERT_TRUE(waitForReplies(1));
    // The create writes the default back into the caller's post, so a post without a project holds
    // "0" afterwards. Code testing for an empty project id later must allow for this.
    EXPECT_EQ(post.videoModel->projectID, "0");
    EXPECT_EQ(service.requests("api/v3/video/create").at(0)["params"], expected);

    // The label parameter is taken from labelId, so "101" is expected and the type of 2 must not
    // appear in its place.
    auto label = std::make_shared<AddLabelModel>();
    label->labelId = 101;
    label->type = 2;
    post.videoModel->labelModel = label;
    post.videoModel->projectID = "20009";
    post.videoModel->videoDes = "第一段";
    // The same post is sent again after changes, which shows that the parameters are derived anew
    // on each call and not kept from the first one.
    request->api_postVideoInfo(post);
    ASSERT_TRUE(waitForReplies(2));
    Json second = service.requests("api/v3/video/create").at(1)["params"];
    EXPECT_EQ(second["label"], "101");
    EXPECT_EQ(second["projectid"], "20009");
    EXPECT_EQ(second["description"], "第一段");

    // The post now has a project, a label and a description, and a user is logged in.
    request->api_htmlCreated(post);
    ASSERT_TRUE(waitForReplies(3));
    // Even so, the anonymous create sends none of those, nor the account, toBeside or bytenum. The
    // exact comparison fails if one of them leaks in.
    EXPECT_EQ(service.requests("api/v3/anonvideo/create").at(0)["params"],
              merged(common(), {{"recordtime", "1420000000123"},
                                {"bitrate", "123123"},
                                {"pixelw", "480"},
                                {"pixelh", "480"},
                                {"length", "9"},
                                {"thumb_l_path", "files/l.jpg"},
                                {"thumb_m_path", "files/m.jpg"},
                                {"thumb_s_path", "files/s.jpg"},
                                {"video_path", "files/v.mp4"}}));
}

// A clip recorded on a busy device once measured 6 seconds while its file
// lasted longer: both creates send the whole seconds of the published file's
// own picture, not a length noted earlier on the post.
TEST_F(APIRequestsTest, VideoCreatesSendTheLengthOfThePublishedFilesPicture) {
    logIn();
    const std::string clip = (folder() / "clip.mp4").string();
    // The picture lasts 7.5 s, the sound 7.9 s, and the post below claims 6.0 s. The expected "7"
    // therefore means the file was measured and the fraction cut: the noted length would give 6,
    // and rounding would give 8. The quotes around the path keep a folder name with spaces in one
    // piece.
    ASSERT_TRUE(
        test::runFfmpeg("-f lavfi -i testsrc=s=64x64:r=30:d=7.5 -f lavfi -i sine=duration=7.9 "
                        "-c:v libx264 -c:a aac '" +
                        clip + "'"));
    PostModel post;
    post.localVideoPath = clip;
    post.videoModel->videoLength = 6.0;
    auto request = api();
    // Both creates are started before either reply is awaited. The checks look each one up by its
    // path, so the order of the replies does not matter.
    request->api_postVideoInfo(post);
    request->api_htmlCreated(post);
    ASSERT_TRUE(waitForReplies(2));
    EXPECT_EQ(service.requests("api/v3/video/create").at(0)["params"]["length"], "7");
    EXPECT_EQ(service.requests("api/v3/anonvideo/create").at(0)["params"]["length"], "7");
}

// Registration sends the portrait as part "1_1" and the profile's fields; an
// empty number goes as "0" and stays "0" in the profile.
TEST_F(APIRequestsTest, RegistrationsSendTheirProfiles) {
    // The messenger's own token for the identity: the service registers
    // nothing else.
    const auto identity = service.outsideIdentity("messenger");
    // The profile is given no token in this test. The registration sends the one stored in the
    // settings, so it must be saved before the call.
    AppSetting::saveToken(identity.token);
    API::MessengerProfile profile;
    profile.quelmoID = identity.thirdid;
    // This name is percent-encoded UTF-8 and must arrive decoded: %E5%B0%8F is 小 and %E9%B9%BF is
    // 鹿. A project name such as "a%20b" is treated differently and goes out as it stands.
    profile.name = "%E5%B0%8F%E9%B9%BF";
    profile.dataPhoto = std::string(777, 'p');
    auto request = api();
    request->api_Register(profile);
    ASSERT_TRUE(waitForReplies(1));
    // The call fills in the caller's own profile object, so the defaults can be read from it
    // afterwards.
    EXPECT_EQ(profile.fid, "0");
    EXPECT_EQ(profile.mobileNO, "0");
    auto logged = service.requests("api/v4/user/register");
    ASSERT_EQ(logged.size(), 1u);
    // There is no uid, because the user is only now being registered. The third-party id and the
    // token identify the person.
    EXPECT_EQ(logged[0]["params"], merged(common(), {{"token", identity.token},
                                                     {"bindtype", "0"},
                                                     {"thirdid", identity.thirdid},
                                                     {"username", "小鹿"},
                                                     {"sid", "0"},
                                                     {"mobileNo", "0"},
                                                     {"deviceid", AppSetting::getDeviceID()},
                                                     {"channel", "0"}}));
    ASSERT_EQ(logged[0]["files"].size(), 1u);
    EXPECT_EQ(logged[0]["files"][0]["name"], "1_1");
    EXPECT_EQ(logged[0]["files"][0]["filename"], "0.jpg");
    EXPECT_EQ(logged[0]["files"][0]["size"], 777);
    EXPECT_EQ(screen->replies[0].statusCode, 200);

    // A QQ, WeChat or Weibo login: the avatar is fetched first (on the login
    // queue, never the main thread); without a name the user is "无名".
    writeFile(service.dataDir() / "files" / "avatar.png", std::string(555, 'a'));
    // Passed by reference and changed by the call, so it has to outlive the thread that uses it.
    API::LoginResult result;
    result.ID = "wx-1";
    // The login type is mapped, not copied: 5 is sent as bindtype "2", while the 3 used further
    // down stays "3".
    result.type = 5;
    result.urlPhoto = service.baseUrl() + "files/avatar.png";
    // The main thread is blocked in join() while this runs, so a fetch that waited for the main
    // loop would hang the test. Joining first also means that result and request are not read
    // while the other thread is still using them.
    std::thread loginQueue([&] { request->api_RegisterWithInfo(result); });
    loginQueue.join();
    ASSERT_TRUE(waitForReplies(2));
    // The fallback name is written back into the login result as well as sent, so the caller and
    // the service agree on it.
    EXPECT_EQ(result.name, "无名");
    // The log still holds the first registration, so this one is entry 1 and the next is entry 2.
    logged = service.requests("api/v4/user/register");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1]["params"]["bindtype"], "2");
    EXPECT_EQ(logged[1]["params"]["username"], "无名");
    EXPECT_EQ(logged[1]["params"]["thirdid"], "wx-1");
    // 555 bytes is the size of the avatar file, which shows that the downloaded picture was sent
    // and not the default portrait.
    EXPECT_EQ(logged[1]["files"][0]["size"], 555);

    // An avatar that cannot be fetched gives the default portrait.
    result.urlPhoto = service.baseUrl() + "files/missing.png";
    result.type = 3;
    std::thread again([&] { request->api_RegisterWithInfo(result); });
    again.join();
    ASSERT_TRUE(waitForReplies(3));
    logged = service.requests("api/v4/user/register");
    EXPECT_EQ(logged[2]["params"]["bindtype"], "3");
    // Only a non-empty portrait is required, so the default picture can be replaced without
    // changing this test.
    EXPECT_GT(logged[2]["files"][0]["size"].get<int>(), 0);
}

// A follow must mark the follow lists as changed and count its usage event;
// a follow that is not sent (no user) does neither.
TEST_F(APIRequestsTest, FollowMarksTheListsChangedAndCountsTheEvent) {
    // Reads the current count of one event from the shared statistics. An event not yet counted
    // has no entry, and that is treated as 0.
    auto followed = [] {
        auto counts = QVStatistics::defaultStatistics().fileController().countsByTid();
        auto it = counts.find("500100009");
        return it == counts.end() ? int64_t{0} : it->second;
    };
    // The statistics are shared, so earlier tests may already have counted follows. The checks
    // therefore compare against this starting value.
    const int64_t before = followed();
    // The flag lives in a shared object too and may still be set from an earlier test, so it is
    // cleared first.
    GlobalData::sharedInstance().setIsAttentionChanged(false);
    api()->api_Attention("10002");
    // Lets the refused follow deliver its failure. That reply stays in the list and is included in
    // the totals awaited below.
    RunLoop::main().drain();
    EXPECT_FALSE(GlobalData::sharedInstance().isAttentionChanged());
    EXPECT_EQ(followed(), before);

    logIn();
    api()->api_Attention("10002");
    // Checked before any reply is awaited: the flag and the count change when the request is sent,
    // not when the service confirms it.
    EXPECT_TRUE(GlobalData::sharedInstance().isAttentionChanged());
    EXPECT_EQ(followed(), before + 1);
    // Two replies in total: the failure of the refused follow and the answer to this one.
    ASSERT_TRUE(waitForReplies(2));

    // Cleared again so that the unfollow has to set the flag itself.
    GlobalData::sharedInstance().setIsAttentionChanged(false);
    api()->api_AttentionCancel("10002");
    EXPECT_TRUE(GlobalData::sharedInstance().isAttentionChanged());
    // An unfollow changes the lists but is not counted as a follow, so the count stays one above
    // the starting value.
    EXPECT_EQ(followed(), before + 1);
    ASSERT_TRUE(waitForReplies(3));
}

// The play counts go as one JSON body with no parameters of their own.
TEST_F(APIRequestsTest, PlayCountsGoAsOneJsonBody) {
    auto request = api();
    // The braces build an array holding one object, since several videos can be reported in one
    // call. The array becomes the "data" member of the body.
    request->api_UploadVideoPlayCount(Json{{{"videoid", "30001"}, {"playcounter", 3}}});
    ASSERT_TRUE(waitForReplies(1));
    EXPECT_EQ(screen->replies[0].statusCode, 200);
    auto logged = service.requests("api/video/playcounter");
    ASSERT_EQ(logged.size(), 1u);
    // Parsed before comparing, so spacing and key order in the body do not matter. The client type
    // and version stand beside "data" inside the body.
    EXPECT_EQ(Json::parse(logged[0]["body"].get<std::string>()),
              (Json{{"data", {{{"videoid", "30001"}, {"playcounter", 3}}}},
                    {"clienttype", "16"},
                    {"version", AppSetting::getAppVersionCurrent()}}));
    // The common parameters must not be sent a second time outside the body.
    EXPECT_TRUE(logged[0]["params"].empty());
}

}  // namespace qv
