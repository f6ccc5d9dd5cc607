// Fire-and-forget actions against the service stand-in: what each reply does
// to its record, its busy flag and the outcome it reports.
#include <gtest/gtest.h>

#include <httplib.h>

#include <any>
#include <vector>

#include "app/data/APIDelete.h"
#include "app/data/APIFriend.h"
#include "app/data/APIObject.h"
#include "app/data/APIResultNotiModel.h"
#include "app/core/AppSetting.h"
#include "app/data/CommentModel.h"
#include "app/data/DBManager.h"
#include "app/data/FriendModel.h"
#include "app/data/GlobalAPI.h"
#include "app/data/GlobalData.h"
#include "app/data/PostModel.h"
#include "app/data/ProjectListModel.h"
#include "app/data/ServiceTestFixture.h"
#include "app/data/VideoModel.h"
#include "platform/base/Bundle.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Toast.h"
#include "support/NetProxy.h"

namespace qv {
namespace {

class GlobalAPITest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        Sandbox::useTemporaryRoot();
        GlobalData::sharedInstance().resetForTesting();
        DBManager::createDefaultTableList_2_2_0();
        cellResults_ = NotificationCenter::defaultCenter().addObserver(
            NOTIFICATIONVIDEOCELLAPIRESULT, [this](const Notification& n) {
                results.push_back(std::any_cast<std::shared_ptr<APIResultNotiModel>>(n.object));
            });
        commentResults_ =
            NotificationCenter::defaultCenter().addObserver(NOTIFICATION_COMMENT_RESULT, [this](const Notification& n) {
                results.push_back(std::any_cast<std::shared_ptr<APIResultNotiModel>>(n.object));
            });
        friendResults_ = NotificationCenter::defaultCenter().addObserver(
            NotificationFriendVCFollowAndUnfollowApiResult,
            [this](const Notification& n) { outcomes.push_back(std::any_cast<int64_t>(n.object)); });
    }
    void TearDown() override {
        GlobalData::sharedInstance().resetForTesting();
        ServiceTest::TearDown();
    }
    bool waitForResults(size_t count) {
        return RunLoop::main().runUntil([&] { return results.size() >= count; }, 20);
    }
    std::shared_ptr<VideoModel> clip(const std::string& id = "501") {
        auto v = VideoModel::initDataWithJsonDict(
            Json{{"videoid", id}, {"projectid", 77}, {"praisecounter", 5}, {"recordtime", 1420000000123LL}});
        return v;
    }
    static std::string text(const char* key) { return Bundle::main().localizedString(key); }

    std::vector<std::shared_ptr<APIResultNotiModel>> results;
    std::vector<int64_t> outcomes;
    ObserverToken cellResults_, commentResults_, friendResults_;
};

struct PraiseCase {
    Json script;  // the scripted reply of "api/video/praise"
    int praiseCount;
    bool hasError;
    int errorType;
    int64_t errorCode;
};

// Guards against a praise reply being misread: 207 and 213 count as done,
// 208 is a request error, any other code a refusal with the text to show;
// the busy flag is cleared on every outcome.
TEST_F(GlobalAPITest, PraiseRepliesAsTable) {
    logIn();
    const PraiseCase cases[] = {
        {{{"resultcode", 200}}, 6, false, 0, 0},
        {{{"resultcode", 207}}, 6, false, 0, 0},
        {{{"resultcode", 213}}, 6, false, 0, 0},
        {{{"resultcode", 208}}, 5, true, APIErrorType_Transport, 0},
        {{{"resultcode", 214}}, 5, true, APIErrorType_ResultCode, 214},
        {{{"status", 500}, {"body", "down"}, {"contentType", "text/plain"}}, 5, true, APIErrorType_Transport, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script.dump());
        results.clear();
        Json script = c.script;
        script["path"] = "api/video/praise";
        service.script(script);
        auto video = clip();
        video->isPraisedLoading = true;
        GlobalAPI::praiseVideo(video);
        ASSERT_TRUE(waitForResults(1));
        const auto& r = *results[0];
        EXPECT_EQ(r.type, APIResultType_Praise);
        EXPECT_EQ(r.videoModel.lock(), video);
        EXPECT_EQ(r.hasError, c.hasError);
        EXPECT_EQ(r.errorType, c.errorType);
        EXPECT_EQ(r.errorCode, c.errorCode);
        EXPECT_EQ(r.errorMessage, c.errorType == APIErrorType_ResultCode ? text("ActionFailed") : "");
        EXPECT_EQ(video->praiseCount, c.praiseCount);
        EXPECT_EQ(video->isPraised, c.hasError ? 0 : 1);
        EXPECT_FALSE(video->isPraisedLoading);
        qv::toast::dismiss();
    }
    auto sent = service.requests("api/video/praise");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0]["params"]["videoid"], "501");
    EXPECT_EQ(sent[0]["params"]["projectid"], "77");
}

// Guards against an action that the request layer refuses to send (nobody
// signed in) leaving its busy flags set with no outcome reported.
TEST_F(GlobalAPITest, RefusedActionClearsBusyFlagAndReports) {
    auto video = clip();
    video->isPraisedLoading = true;
    auto project = ProjectListModel::initDataWithJsonDict(Json{{"userid", 3}, {"videos", Json::array()}});
    project->isConcernedLoading = true;
    GlobalAPI::praiseVideo(video);
    GlobalAPI::attentionUser(project);
    ASSERT_TRUE(waitForResults(2));
    EXPECT_FALSE(video->isPraisedLoading);
    EXPECT_FALSE(project->isConcernedLoading);
    for (const auto& r : results) {
        EXPECT_TRUE(r->hasError);
        EXPECT_EQ(r->errorType, APIErrorType_Transport);
    }
    EXPECT_TRUE(service.requests("api/video/praise").empty());

    // A delete from a list hears back through its failure block.
    bool failed = false;
    auto doomed = clip();
    doomed->isDeleteLoading = true;
    GlobalAPI::deleteVideo(
        doomed, [] { FAIL() << "not deleted"; },
        [&](const std::shared_ptr<APIResultNotiModel>& r) {
            failed = true;
            EXPECT_EQ(r->errorType, APIErrorType_Transport);
        });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return failed; }, 20));
    EXPECT_FALSE(doomed->isDeleteLoading);
}

struct StateActionCase {
    const char* name;
    const char* path;  // the request the action sends
    bool project;      // a follow or unfollow (else a praise or unpraise)
    void (*ask)(const std::shared_ptr<VideoModel>&, const std::shared_ptr<ProjectListModel>&);
    int resultcode;
    int32_t type;
    int32_t errorType;  // 0 when done
    int after;          // isConcerned, or praiseCount, after the reply
};

// Guards against unpraise, follow and unfollow misreading their replies: an
// accepted code (200, 207, 213) changes the record the right way, a refused
// one leaves it and reports the code with the text to show; the busy flag is
// cleared and the right record travels with the result either way.
TEST_F(GlobalAPITest, UnpraiseFollowAndUnfollowOutcomes) {
    logIn();
    auto unpraise = [](const std::shared_ptr<VideoModel>& v, const std::shared_ptr<ProjectListModel>&) {
        GlobalAPI::unPraiseVideo(v);
    };
    auto follow = [](const std::shared_ptr<VideoModel>&, const std::shared_ptr<ProjectListModel>& p) {
        GlobalAPI::attentionUser(p);
    };
    auto unfollow = [](const std::shared_ptr<VideoModel>&, const std::shared_ptr<ProjectListModel>& p) {
        GlobalAPI::unAttentionUser(p);
    };
    const StateActionCase cases[] = {
        {"unpraise done", "api/video/cancelpraise", false, unpraise, 200, APIResultType_UnPraise, 0, 4},
        {"unpraise already", "api/video/cancelpraise", false, unpraise, 213, APIResultType_UnPraise, 0, 4},
        {"unpraise refused", "api/video/cancelpraise", false, unpraise, 214, APIResultType_UnPraise,
         APIErrorType_ResultCode, 5},
        {"follow done", "api/v2/user/concern", true, follow, 200, APIResultType_Follow, 0, 1},
        {"follow user gone", "api/v2/user/concern", true, follow, 207, APIResultType_Follow, 0, 1},
        {"follow refused", "api/v2/user/concern", true, follow, 217, APIResultType_Follow, APIErrorType_ResultCode, 0},
        {"follow request error", "api/v2/user/concern", true, follow, 503, APIResultType_Follow, APIErrorType_Transport,
         0},
        {"unfollow done", "api/user/cancelconcern", true, unfollow, 200, APIResultType_UnFollow, 0, 0},
        {"unfollow already", "api/user/cancelconcern", true, unfollow, 213, APIResultType_UnFollow, 0, 0},
        {"unfollow refused", "api/user/cancelconcern", true, unfollow, 214, APIResultType_UnFollow,
         APIErrorType_ResultCode, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        results.clear();
        service.script({{"path", c.path}, {"resultcode", c.resultcode}});
        auto video = clip();
        video->isPraised = 1;
        video->isPraisedLoading = true;
        auto project = ProjectListModel::initDataWithJsonDict(Json{{"userid", 10001}, {"videos", Json::array()}});
        // Following starts from "not followed", unfollowing from "followed".
        project->isConcerned = c.type == APIResultType_UnFollow ? 1 : 0;
        project->isConcernedLoading = true;
        c.ask(video, project);
        ASSERT_TRUE(waitForResults(1));
        const auto& r = *results[0];
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.hasError, c.errorType != 0);
        EXPECT_EQ(r.errorType, c.errorType);
        EXPECT_EQ(r.errorCode, c.errorType == APIErrorType_ResultCode ? c.resultcode : 0);
        EXPECT_EQ(r.errorMessage, c.errorType == APIErrorType_ResultCode ? text("ActionFailed") : "");
        if (c.project) {
            EXPECT_EQ(r.projectModel.lock(), project);
            EXPECT_TRUE(r.videoModel.expired());
            EXPECT_EQ(project->isConcerned, c.after);
            EXPECT_FALSE(project->isConcernedLoading);
        } else {
            EXPECT_EQ(r.videoModel.lock(), video);
            EXPECT_EQ(video->praiseCount, c.after);
            EXPECT_EQ(video->isPraised, c.errorType ? 1 : 0);
            EXPECT_FALSE(video->isPraisedLoading);
        }
        qv::toast::dismiss();
    }
    auto sent = service.requests("api/v2/user/concern");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0]["params"]["concerneduid"], "10001");
}

// Guards against a refused delete with a project record taking the clip out
// of the project or leaving it busy, and against a refused comment being
// reported as posted.
TEST_F(GlobalAPITest, RefusedDeleteAndCommentReportTheCode) {
    logIn();
    service.script({{"path", "api/video/delete"}, {"resultcode", 214}});
    auto project = ProjectListModel::initDataWithJsonDict(
        Json{{"projectid", 77}, {"videos", Json::array({Json{{"videoid", 501}}, Json{{"videoid", 502}}})}});
    project->currentIndex = 1;
    auto video = project->videosArr[1];
    video->isDeleteLoading = true;
    GlobalAPI::deleteVideo(video, project);
    ASSERT_TRUE(waitForResults(1));
    EXPECT_EQ(results[0]->type, APIResultType_Delete);
    EXPECT_TRUE(results[0]->hasError);
    EXPECT_EQ(results[0]->errorType, APIErrorType_ResultCode);
    EXPECT_EQ(results[0]->errorCode, 214);
    EXPECT_EQ(results[0]->errorMessage, text("ActionFailed"));
    EXPECT_EQ(results[0]->videoModel.lock(), video);
    EXPECT_TRUE(results[0]->projectModel.expired());
    EXPECT_FALSE(video->isDeleteLoading);
    EXPECT_EQ(project->videosArr.size(), 2u);
    EXPECT_EQ(project->currentIndex, 1);

    results.clear();
    service.script({{"path", "api/videocomment/create"}, {"resultcode", 214}, {"data", {{"commentid", 88}}}});
    auto comment = std::make_shared<CommentModel>();
    comment->videoId = "501";
    comment->commentedUserId = "0";
    comment->commentContent = "好看";
    comment->isFakeComment = true;
    GlobalAPI::createComment(comment);
    ASSERT_TRUE(waitForResults(1));
    const auto& r = *results[0];
    EXPECT_EQ(r.type, 0);
    EXPECT_TRUE(r.hasError);
    EXPECT_EQ(r.errorType, APIErrorType_ResultCode);
    EXPECT_EQ(r.errorCode, 214);
    EXPECT_EQ(r.errorMessage, text("ActionFailed"));
    EXPECT_EQ(r.commentModel.lock(), comment);
    EXPECT_FALSE(r.dict);
    EXPECT_TRUE(comment->isFakeComment);  // the page, not the action, settles it
}

// Guards against the anonymous-posting status being stored the wrong way
// round, or overwritten by a reply that is not a plain 200 object.
TEST_F(GlobalAPITest, AnonymousBanStatusFollowsTheService) {
    struct Case {
        const char* name;
        const char* body;  // the flag sits beside the result code, outside "data"
        bool before, after;
    };
    const Case cases[] = {
        {"allowed", R"({"resultcode":200,"allowPublishAnonVideo":true})", true, false},
        {"forbidden", R"({"resultcode":200,"allowPublishAnonVideo":false})", false, true},
        {"forbidden as text", R"({"resultcode":200,"allowPublishAnonVideo":"0"})", false, true},
        {"refused code", R"({"resultcode":500,"allowPublishAnonVideo":false})", false, false},
        {"not an object", "[200]", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppSetting::saveBanAnonymousStatus(c.before);
        service.script({{"path", "api/server/status"}, {"body", c.body}, {"contentType", "application/json"}});
        auto action = std::make_shared<APIObject>();
        action->apiGetBanAnonymousStatus();
        std::weak_ptr<APIObject> watch = action;
        action.reset();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return watch.expired(); }, 20));  // reply handled
        EXPECT_EQ(AppSetting::getBanAnonymousStatus(), c.after);
    }
    EXPECT_EQ(service.requests("api/server/status").size(), std::size(cases));
}

// Guards against a friends-list follow reporting an outcome, or touching the
// entry, after the entry has gone away: nobody is left to hear it.
TEST_F(GlobalAPITest, FriendsListOutcomeOfAGoneEntryIsDropped) {
    logIn();
    service.script({{"path", "api/v2/user/concern"}, {"resultcode", 200}, {"data", {{"status", 1}}}});
    auto entry = FriendModel::initWithFriendModelDict(Json{{"userid", 9}});
    auto action = std::make_shared<APIFriend>();
    action->setFriendModel(entry);
    action->followUser();
    std::weak_ptr<APIFriend> watch = action;
    action.reset();
    entry.reset();
    ASSERT_TRUE(service.waitForRequests("api/v2/user/concern", 1));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return watch.expired(); }, 20));  // reply handled
    EXPECT_TRUE(outcomes.empty());
    EXPECT_FALSE(toast());
}

// Guards against a released clip being sent for, or reported on.
TEST_F(GlobalAPITest, ReleasedRecordSendsAndPostsNothing) {
    logIn();
    auto action = std::make_shared<APIObject>();
    action->videoModel = clip();  // released at once
    action->praiseVideo();
    EXPECT_TRUE(service.requests("api/video/praise").empty());

    // Released while the reply is under way: the reply is handled silently.
    auto video = clip();
    auto pending = std::make_shared<APIObject>();
    pending->videoModel = video;
    pending->praiseVideo();
    std::weak_ptr<APIObject> watch = pending;
    pending.reset();
    video.reset();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return watch.expired(); }, 20));
    EXPECT_TRUE(results.empty());
}

// Guards against the delete with a project record leaving the clip in the
// list or its index pointing past it.
TEST_F(GlobalAPITest, DeleteLastClipOfProject) {
    logIn();
    service.script({{"path", "api/video/delete"}, {"resultcode", 200}});
    auto project = ProjectListModel::initDataWithJsonDict(
        Json{{"projectid", 77}, {"videos", Json::array({Json{{"videoid", 501}}})}});
    auto video = project->videosArr[0];
    video->isDeleteLoading = true;
    GlobalAPI::deleteVideo(video, project);
    ASSERT_TRUE(waitForResults(1));
    EXPECT_FALSE(results[0]->hasError);
    EXPECT_EQ(results[0]->type, APIResultType_Delete);
    EXPECT_EQ(results[0]->projectModel.lock(), project);
    EXPECT_TRUE(project->videosArr.empty());
    EXPECT_EQ(project->currentIndex, -1);
    EXPECT_TRUE(video->isDeleteLoading);  // a removed clip keeps its flag
}

// Guards against 207 and 213 being read alike everywhere: the project detail
// page shows a toast and succeeds, a delete from a list fails with the text.
TEST_F(GlobalAPITest, AlreadyDeletedClip) {
    logIn();
    service.script({{"path", "api/video/delete"}, {"resultcode", 207}});
    auto video = clip();
    video->isDeleteLoading = true;
    GlobalAPI::deleteVideoInPjDetail(video);
    ASSERT_TRUE(waitForResults(1));
    EXPECT_FALSE(results[0]->hasError);
    EXPECT_EQ(results[0]->type, APIResultType_DeleteInPjDetail);
    EXPECT_EQ(toast(), text("DataHasDeleted"));
    qv::toast::dismiss();

    // From a list: 207 is a failure with the same text.
    service.script({{"path", "api/video/delete"}, {"resultcode", 207}});
    std::shared_ptr<APIResultNotiModel> failure;
    GlobalAPI::deleteVideo(
        video, [] { FAIL() << "207 is no success here"; },
        [&](const std::shared_ptr<APIResultNotiModel>& r) { failure = r; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return failure != nullptr; }, 20));
    EXPECT_EQ(failure->errorType, APIErrorType_ResultCode);
    EXPECT_EQ(failure->errorCode, 207);
    EXPECT_EQ(failure->errorMessage, text("DataHasDeleted"));
    EXPECT_TRUE(failure->videoModel.expired());

    // 213 from a list: already deleted, as when a delete is sent again after
    // its reply was lost. The clip is gone either way.
    service.script({{"path", "api/video/delete"}, {"resultcode", 213}});
    bool gone = false;
    GlobalAPI::deleteVideo(
        video, [&] { gone = true; },
        [](const std::shared_ptr<APIResultNotiModel>&) { FAIL() << "213 is a delete done already"; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return gone; }, 20));

    // 200 from a list drops the signed-in user's finished post of that clip.
    auto post = std::make_shared<PostModel>();
    post->videoModel = video;
    post->uploadType = UploadStatusType_Succeeded;
    GlobalData::sharedInstance().marrayVideos().push_back(post);
    service.script({{"path", "api/video/delete"}, {"resultcode", 200}});
    bool deleted = false;
    GlobalAPI::deleteVideo(
        video, [&] { deleted = true; }, nullptr);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return deleted; }, 20));
    EXPECT_TRUE(GlobalData::sharedInstance().marrayVideos().empty());
    EXPECT_TRUE(GlobalData::sharedInstance().isSelfPageDraftChanged());
}

// Guards against the friends list's follow outcome or the entry's status
// being wrong when the service says it was already done.
TEST_F(GlobalAPITest, FriendsListFollowAlreadyDone) {
    logIn();
    service.script({{"path", "api/v2/user/concern"}, {"resultcode", 213}, {"data", {{"status", 2}}}});
    auto entry = FriendModel::initWithFriendModelDict(Json{{"userid", 9}});
    entry->isOperating = 1;
    auto action = std::make_shared<APIFriend>();
    action->setFriendModel(entry);
    GlobalAPI::queue()->async([action] { action->followUser(); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !outcomes.empty(); }, 20));
    EXPECT_EQ(outcomes[0], APIFriend::Followed);
    EXPECT_EQ(entry->followStatus, 2);
    EXPECT_EQ(entry->isOperating, 0);
    EXPECT_EQ(toast(), "已经关注过了");
    qv::toast::dismiss();

    service.script({{"path", "api/user/cancelconcern"}, {"resultcode", 500}});
    entry->isOperating = 1;
    auto second = std::make_shared<APIFriend>();
    second->setFriendModel(entry);
    GlobalAPI::queue()->async([second] { second->unfollowUser(); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return outcomes.size() >= 2; }, 20));
    EXPECT_EQ(outcomes[1], APIFriend::UnfollowFailed);
    EXPECT_EQ(entry->isOperating, 0);
}

// Guards against a follow whose answer was lost being offered again when
// the service did it, and shown done when it did not: the service's state
// decides. The proxy loses the answer of a follow the service made; a
// scripted drop breaks one the service never saw.
TEST_F(GlobalAPITest, AFollowWhoseAnswerWasLostAsksTheServiceItsState) {
    auto other = service.login("13900000002");
    logIn();
    test::NetProxy proxy("127.0.0.1", service.port());
    setVideoServerBaseURL(proxy.origin() + "/snsvideo/");
    struct Case {
        const char* name;
        bool friendsList;  // the friends list's entry, or a feed row's project
        bool serviceDoesIt;
    };
    const Case cases[] = {
        {"feed row, done", false, true},
        {"feed row, not done", false, false},
        {"friends list, done", true, true},
        {"friends list, not done", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from "not followed" on the service.
        httplib::Client straight("127.0.0.1", service.port());
        auto reset = straight.Get("/snsvideo/api/user/cancelconcern",
                                  httplib::Params{{"uid", AppSetting::getUserID().value_or("")},
                                                  {"token", AppSetting::getToken().value_or("")},
                                                  {"concerneduid", other.uid}},
                                  httplib::Headers{});
        ASSERT_TRUE(reset && reset->status == 200);
        results.clear();
        outcomes.clear();
        service.clearLog();
        if (c.serviceDoesIt) {
            proxy.setRules(test::NetProxy::Rules::replyLostOnce("GET /snsvideo/api/v2/user/concern"));
        } else {
            proxy.setRules({});
            service.script({{"path", "api/v2/user/concern"}, {"drop", true}});
        }
        auto project = ProjectListModel::initDataWithJsonDict(Json{{"userid", other.uid}, {"videos", Json::array()}});
        project->isConcernedLoading = true;
        auto entry = FriendModel::initWithFriendModelDict(Json{{"userid", other.uid}});
        entry->isOperating = 1;
        auto action = std::make_shared<APIFriend>();
        if (c.friendsList) {
            action->setFriendModel(entry);
            GlobalAPI::queue()->async([action] { action->followUser(); });
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return !outcomes.empty(); }, 20));
            EXPECT_EQ(outcomes[0], c.serviceDoesIt ? APIFriend::Followed : APIFriend::FollowFailed);
            EXPECT_EQ(entry->followStatus, c.serviceDoesIt ? 1 : 0);
            EXPECT_EQ(entry->isOperating, 0);
        } else {
            GlobalAPI::attentionUser(project);
            ASSERT_TRUE(waitForResults(1));
            EXPECT_EQ(results[0]->type, APIResultType_Follow);
            EXPECT_EQ(results[0]->hasError, !c.serviceDoesIt);
            EXPECT_EQ(project->isConcerned, c.serviceDoesIt ? 1 : 0);
            EXPECT_FALSE(project->isConcernedLoading);
        }
        EXPECT_EQ(service.requests("api/v2/user/concern").size(), 1u) << "the follow is not sent again";
        const auto asked = service.requests("api/user/getinfo");
        ASSERT_EQ(asked.size(), 1u) << "the state is asked once";
        EXPECT_EQ(asked[0]["params"]["fuid"], other.uid);
        qv::toast::dismiss();
    }
    proxy.setRules({});
}

// Guards against the play-count upload sending nothing useful, clearing
// counts it did not carry, or clearing them on a reply it cannot read.
TEST_F(GlobalAPITest, PlayCountUpload) {
    GlobalAPI::apiUploadVideoPlayCount();  // nothing counted: nothing sent
    for (int i = 0; i < 3; ++i) DBManager::saveVideoPlayCountWithVideoID("501");
    DBManager::saveVideoPlayCountWithVideoID("1 OR 1=1");

    // A 200 without a JSON object keeps the counts.
    service.script(
        {{"path", "api/video/playcounter"}, {"status", 200}, {"body", "[200]"}, {"contentType", "application/json"}});
    {
        std::vector<Json> counts;
        DBManager::readAllVideoCount(counts);
        auto action = std::make_shared<APIObject>();
        action->UploadVideoPlayCount(counts);
        std::weak_ptr<APIObject> watch = action;
        action.reset();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return watch.expired(); }, 20));  // reply handled
    }
    auto first = service.requests("api/video/playcounter");
    ASSERT_EQ(first.size(), 1u);
    Json body = Json::parse(first[0]["body"].get<std::string>());
    EXPECT_EQ(body["data"], Json::parse(R"([{"videoid":"501","playcounter":3},
                                             {"videoid":"1 OR 1=1","playcounter":1}])"));
    EXPECT_EQ(body["clienttype"], "16");
    EXPECT_EQ(first[0]["headers"].count("clienttype"), 0u);
    EXPECT_EQ(DBManager::readVideoCountWithVideoID("501"), 3);

    // Accepted: the uploaded counts go, a play counted meanwhile stays.
    service.script({{"path", "api/video/playcounter"}, {"resultcode", 200}});
    GlobalAPI::apiUploadVideoPlayCount();
    ASSERT_TRUE(service.waitForRequests("api/video/playcounter", 2));
    DBManager::saveVideoPlayCountWithVideoID("501");
    ASSERT_TRUE(RunLoop::main().runUntil([] { return DBManager::readVideoCountWithVideoID("1 OR 1=1") == 0; }, 20));
    EXPECT_EQ(DBManager::readVideoCountWithVideoID("501"), 1);
}

// Guards against a posted comment's result missing the new comment's data.
TEST_F(GlobalAPITest, CommentResultCarriesTheNewComment) {
    logIn();
    service.script({{"path", "api/videocomment/create"},
                    {"resultcode", 200},
                    {"data", {{"commentid", 88}, {"comment", "好'看\""}}}});
    auto comment = std::make_shared<CommentModel>();
    comment->videoId = "501";
    comment->commentedUserId = "0";
    comment->commentContent = "好'看\"";
    comment->isFakeComment = true;
    GlobalAPI::createComment(comment);
    ASSERT_TRUE(waitForResults(1));
    const auto& r = *results[0];
    EXPECT_EQ(r.type, 0);
    EXPECT_FALSE(r.hasError);
    EXPECT_EQ(r.commentModel.lock(), comment);
    ASSERT_TRUE(r.dict);
    auto confirmed = CommentModel::initWithJsonDict(*r.dict);
    EXPECT_EQ(confirmed->commentId, "88");
    EXPECT_EQ(service.requests("api/videocomment/create")[0]["params"]["comment"], "好'看\"");
}

}  // namespace
}  // namespace qv
