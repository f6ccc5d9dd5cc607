// Publishing over a network a person has: the tests' proxy between the
// application and the service stand-in loses a create's reply, cuts a
// request, or slows the uplink, and each post still ends as one clip with a
// pending row that tells the truth.
#include <gtest/gtest.h>

#include <httplib.h>

#include <functional>

#include "app/publishing/PostUploadStatus.h"
#include "app/publishing/QVUploadManager.h"
#include "app/publishing/QVUploadObject.h"
#include "app/publishing/UploadFixture.h"
#include "support/NetProxy.h"

namespace qv {
namespace {

using nlohmann::json;

constexpr const char* kCreateRequest = "POST /snsvideo/api/v3/video/create";

class LossyNetworkTest : public UploadFixture {
protected:
    void SetUp() override {
        UploadFixture::SetUp();
        proxy = std::make_unique<test::NetProxy>("127.0.0.1", service.port());
        setVideoServerBaseURL(proxy->origin() + "/snsvideo/");
    }
    void TearDown() override {
        // Nothing the proxy holds may keep an upload of this test waiting.
        proxy->setRules({});
        UploadFixture::TearDown();
        proxy.reset();
    }

    // Straight to the stand-in, past the proxy.
    json ask(const std::string& path, const httplib::Params& params) {
        httplib::Params all = params;
        all.emplace("uid", account.uid);
        all.emplace("token", account.token);
        all.emplace("clienttype", "16");
        httplib::Client client("127.0.0.1", service.port());
        auto reply = client.Get("/snsvideo/" + path, all, httplib::Headers{});
        if (!reply || reply->status != 200) return json();
        return json::parse(reply->body, nullptr, false);
    }
    std::string makeDiary() {
        json reply = ask("api/project/create", {{"name", "每日一拍"}, {"duration", "21"}});
        return std::to_string(reply["data"].value("projectid", int64_t{0}));
    }
    // The ids of the user's clips on the service that carry the record time,
    // in diaries and outside them.
    std::vector<int64_t> clipsWithRecordTime(int64_t recordTime) {
        std::vector<int64_t> ids;
        std::function<void(const json&)> walk = [&](const json& node) {
            if (node.is_array()) {
                for (const auto& entry : node) walk(entry);
            } else if (node.is_object()) {
                if (node.contains("videos")) {
                    walk(node["videos"]);
                } else if (node.value("recordtime", int64_t{0}) == recordTime) {
                    ids.push_back(node.value("videoid", int64_t{0}));
                }
            }
        };
        walk(ask("api/v2/project/list/byuid", {{"pagenum", "0"}, {"pagesize", "100"}})["data"]);
        return ids;
    }

    // The next connection whose request holds `match` is reset once so many
    // bytes of its request, or of its reply, passed (-1: not on that side).
    void breakNext(const char* match, int64_t afterRequestBytes, int64_t afterReplyBytes) {
        test::NetProxy::Rules rules;
        rules.match = match;
        rules.resetAfterRequestBytes = afterRequestBytes;
        rules.resetAfterReplyBytes = afterReplyBytes;
        rules.times = 1;
        proxy->setRules(rules);
    }

    std::unique_ptr<test::NetProxy> proxy;
    test::ServiceProcess::Account account;
};

// Guards against a publish retried after its create's answer was lost making
// a second clip: the service made the clip before the connection broke, so
// the retry must learn of it and finish that one, also when the draft was
// moved to another diary (or out of any, or into one) before the retry, and
// when the first diary lies a page down the person's list. A create cut
// before it reached the service made nothing, and the retry creates the
// clip then.
TEST_F(LossyNetworkTest, ACreateWhoseAnswerWasLostIsPublishedOnce) {
    account = service.login();
    AppSetting::saveUserID(account.uid);
    AppSetting::saveToken(account.token);
    const std::string diary = makeDiary();
    ASSERT_NE(diary, "0");
    enum class Move { None, ToAnotherDiary, OutOfAnyDiary, IntoADiary, ToADiaryAPageAbove };
    struct Case {
        const char* name;
        int64_t resetAfterRequestBytes;
        int64_t resetAfterReplyBytes;
        bool inDiary;
        size_t createsOnTheService;
        Move move = Move::None;  // what the person did with the draft before the retry
    };
    const Case cases[] = {
        {"reply lost, outside a diary", -1, 0, false, 1},
        {"reply lost, in a diary", -1, 0, true, 1},
        {"reply cut after its first bytes", -1, 40, false, 1},
        {"request cut", 60, -1, false, 1},
        {"reply lost, then moved to another diary", -1, 0, true, 1, Move::ToAnotherDiary},
        {"reply lost, then moved out of its diary", -1, 0, true, 1, Move::OutOfAnyDiary},
        {"reply lost, then moved into a diary", -1, 0, false, 1, Move::IntoADiary},
        {"reply lost, then moved to a diary made a page of the list later", -1, 0, true, 1, Move::ToADiaryAPageAbove},
    };
    int64_t time = 1420000090000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        service.clearLog();
        breakNext(kCreateRequest, c.resetAfterRequestBytes, c.resetAfterReplyBytes);
        const int resetsBefore = proxy->resets();

        auto post = makePost(++time);
        if (c.inDiary) post->videoModel->projectID = diary;
        GlobalData::sharedInstance().videoUploadPost(post);
        ASSERT_TRUE(waitForEnds(1));
        ASSERT_EQ(events, std::vector<std::string>{"error"});
        EXPECT_EQ(proxy->resets(), resetsBefore + 1);
        EXPECT_EQ(post->uploadType, UploadStatusType_Failed);
        switch (c.move) {
            case Move::None: break;
            case Move::ToAnotherDiary:
            case Move::IntoADiary: post->videoModel->projectID = makeDiary(); break;
            case Move::OutOfAnyDiary: post->videoModel->projectID = "0"; break;
            case Move::ToADiaryAPageAbove: {
                // As many diaries as the service lets a person have.
                for (std::string made; (made = makeDiary()) != "0";) post->videoModel->projectID = made;
                const json firstPage =
                    ask("api/v2/project/list/byuid",
                        {{"pagenum", "0"}, {"pagesize", std::to_string(QVUploadObject::kFindCreatedPageSize)}})["data"];
                ASSERT_EQ(firstPage.size(), static_cast<size_t>(QVUploadObject::kFindCreatedPageSize));
                for (const auto& entry : firstPage) {
                    const json id = entry.value("projectid", json());
                    ASSERT_NE(id.is_string() ? id.get<std::string>() : id.dump(), diary)
                        << "the first diary lies further down";
                }
                break;
            }
        }

        events.clear();
        GlobalData::sharedInstance().videoUploadRetry(post);
        ASSERT_TRUE(waitForEnds(1));
        EXPECT_EQ(events, std::vector<std::string>{"success"});
        EXPECT_EQ(post->uploadType, UploadStatusType_Succeeded);
        EXPECT_EQ(service.requests("api/v3/video/fileupload").size(), 1u);
        EXPECT_EQ(service.requests("api/v3/video/create").size(), c.createsOnTheService);

        const auto clips = clipsWithRecordTime(time);
        ASSERT_EQ(clips.size(), 1u) << "the service holds the post's clip once";
        EXPECT_EQ(post->videoModel->videoID, std::to_string(clips[0]));
        EXPECT_EQ(post->videoModel->projectID, c.inDiary ? diary : "0") << "the clip stays where it was made";
        EXPECT_FALSE(post->videoModel->videoUrl.empty());
        EXPECT_EQ(draftRow(time), nullptr);
    }
}

// Guards against a publish that cannot finish after a restart: the create's
// answer was lost, the application ended, and the draft, read back from its
// row by objects that know nothing else, uploads its files again. The same
// bytes are at the same place on the service, so the create with the
// draft's key is the same request and gets the first clip; with a changed
// description the service refuses the used key, and the application finds
// the clip the key made instead of failing; when that clip was deleted
// since, the publish makes a new one, once.
TEST_F(LossyNetworkTest, ADraftPublishedAgainAfterARestartIsOneClip) {
    account = service.login();
    AppSetting::saveUserID(account.uid);
    AppSetting::saveToken(account.token);
    struct Case {
        const char* name;
        const char* newDescription;  // nullptr: the draft as it was
        bool deletedMeanwhile;
        size_t clipsBefore;  // the lost create's clip, when it stays
        bool movedToADiary = false;
    };
    const Case cases[] = {
        {"the draft as it was", nullptr, false, 1},
        {"the description changed", "改过的描述", false, 1},
        {"the first clip deleted, the description changed", "删了再发", true, 0},
        {"the draft moved to a diary", nullptr, false, 1, true},
    };
    int64_t time = 1420000093000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        service.clearLog();
        breakNext(kCreateRequest, -1, 0);
        auto post = makePost(++time);
        post->videoModel->videoDes = "第一次";
        GlobalData::sharedInstance().videoUploadPost(post);
        ASSERT_TRUE(waitForEnds(1));
        ASSERT_EQ(events, std::vector<std::string>{"error"});
        const auto lost = clipsWithRecordTime(time);
        ASSERT_EQ(lost.size(), 1u) << "the service made the clip whose answer was lost";
        if (c.deletedMeanwhile) {
            ASSERT_EQ(ask("api/video/delete", {{"videoid", std::to_string(lost[0])}})["resultcode"], 200);
        }
        ASSERT_EQ(clipsWithRecordTime(time).size(), c.clipsBefore);

        // The restart: nothing but the draft's row is left of the post.
        QVUploadManager::shareInstance().waitUntilAllOperationsAreFinished();
        GlobalData::sharedInstance().resetForTesting();
        DBManager::resetConnection();
        auto again = draftRow(time);
        ASSERT_NE(again, nullptr);
        ASSERT_EQ(again->uploadFileType, UploadFileType_None);
        ASSERT_FALSE(again->createUnanswered);
        if (c.newDescription) again->videoModel->videoDes = c.newDescription;
        if (c.movedToADiary) again->videoModel->projectID = makeDiary();

        events.clear();
        ASSERT_TRUE(GlobalData::sharedInstance().videoUploadPost(again));
        ASSERT_TRUE(waitForEnds(1));
        EXPECT_EQ(events, std::vector<std::string>{"success"});
        EXPECT_EQ(again->uploadType, UploadStatusType_Succeeded);
        EXPECT_EQ(service.requests("api/v3/video/fileupload").size(), 2u);
        const auto clips = clipsWithRecordTime(time);
        ASSERT_EQ(clips.size(), 1u) << "the service holds the post's clip once";
        EXPECT_EQ(again->videoModel->videoID, std::to_string(clips[0]));
        EXPECT_EQ(clips[0] == lost[0], !c.deletedMeanwhile);
        EXPECT_EQ(draftRow(time), nullptr);
    }
}

// Guards against a retry that creates while it cannot tell whether the clip
// exists: when the look itself gets no answer, the post fails again and
// nothing is created; the next retry finishes it once.
TEST_F(LossyNetworkTest, ARetryThatCannotLookCreatesNothing) {
    account = service.login();
    AppSetting::saveUserID(account.uid);
    AppSetting::saveToken(account.token);
    breakNext(kCreateRequest, -1, 0);
    const int64_t time = 1420000095001;
    auto post = makePost(time);
    GlobalData::sharedInstance().videoUploadPost(post);
    ASSERT_TRUE(waitForEnds(1));

    breakNext("GET /snsvideo/api/v2/project/list/byuid", -1, 0);
    events.clear();
    GlobalData::sharedInstance().videoUploadRetry(post);
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(events, std::vector<std::string>{"error"});
    EXPECT_EQ(service.requests("api/v3/video/create").size(), 1u);

    events.clear();
    GlobalData::sharedInstance().videoUploadRetry(post);
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(events, std::vector<std::string>{"success"});
    EXPECT_EQ(service.requests("api/v3/video/create").size(), 1u);
    EXPECT_EQ(clipsWithRecordTime(time).size(), 1u);
}

// Guards against a pending row that says the clip is up while most of it
// still waits on a slow uplink: the row's status rises through "正在上传 N%"
// and says "已上传，等待服务器确认…" only once the network took the last
// byte (up to what the proxy's small receive buffer holds).
TEST_F(LossyNetworkTest, OnASlowUplinkTheRowSaysUploadedOnlyOnceTheBytesAreTaken) {
    account = service.login();
    AppSetting::saveUserID(account.uid);
    AppSetting::saveToken(account.token);
    constexpr int64_t kAhead = 24 * 1024;
    test::NetProxy::Rules rules;
    rules.upBytesPerSecond = 64 * 1024;
    proxy->setRules(rules);

    const int64_t time = 1420000097001;
    struct Seen {
        std::string status;
        int64_t expected;
        int64_t taken;
    };
    std::vector<Seen> seen;
    auto token =
        NotificationCenter::defaultCenter().addObserver(NotificationUploadVideoProgress, [&](const Notification& n) {
            const auto* of = std::any_cast<int64_t>(&n.object);
            if (!of || *of != time) return;
            const auto written = std::any_cast<int64_t>(n.userInfo.at("totalBytesWritten"));
            const auto expected = std::any_cast<int64_t>(n.userInfo.at("totalBytesExpectedToWrite"));
            seen.push_back({PostUploadStatus::statusText(static_cast<double>(written) / expected), expected,
                            proxy->bytesTakenUp()});
        });
    auto post = makePost(time, 200 * 1024);
    GlobalData::sharedInstance().videoUploadPost(post);
    ASSERT_TRUE(waitForEnds(1, 60));
    EXPECT_EQ(events, std::vector<std::string>{"success"});

    const std::string sending = PostUploadStatus::kSendingPrefix;
    const std::string awaiting = PostUploadStatus::kAwaitingReplyText;
    std::vector<std::string> percents;
    bool awaited = false;
    for (const Seen& s : seen) {
        if (s.status == awaiting) {
            if (!awaited) {
                EXPECT_GE(s.taken + kAhead, s.expected) << "said uploaded when the network had " << s.taken;
            }
            awaited = true;
        } else if (s.status.rfind(sending, 0) == 0) {
            EXPECT_FALSE(awaited) << "a percentage after the upload was said done";
            if (percents.empty() || percents.back() != s.status) percents.push_back(s.status);
        }
    }
    EXPECT_TRUE(awaited);
    EXPECT_GE(percents.size(), 3u) << "the percentage did not rise step by step";
}

}  // namespace
}  // namespace qv
