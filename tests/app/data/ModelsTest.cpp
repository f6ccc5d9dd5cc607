// Models built from video-service replies: ids from numbers or texts, counters
// from numbers or numeric text, missing keys and missing dictionaries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/data/AddLabelModel.h"
#include "app/core/ScreenOpeners.h"
#include "app/data/CommentModel.h"
#include "app/data/FriendModel.h"
#include "app/data/PostModel.h"
#include "app/data/QuelmoTokenModel.h"
#include "app/data/ProjectListModel.h"
#include "app/data/ReplyFields.h"
#include "app/data/UploadResultModel.h"
#include "app/data/UserInfoModel.h"
#include "app/data/VideoModel.h"
#include "platform/base/Bundle.h"
#include "platform/base/Json.h"
#include "platform/base/PlistValue.h"
#include "platform/base/Sandbox.h"
#include "support/ScopedScreenOpeners.h"

namespace qv {
namespace {

struct FieldCase {
    const char* json;  // the value under "k"; nullptr: key missing
    std::string id;
    int32_t i32;
    int64_t i64;
    bool b;
    std::string text;
    std::string string;  // only a JSON text reads as one
};

// Guards against a reply value of an unexpected kind stopping the program or
// being read as garbage instead of the table's conversion.
TEST(ReplyFieldsTest, ConvertsEveryKindOfValue) {
    const FieldCase cases[] = {
        {nullptr, "", 0, 0, false, "", ""},
        {"null", "", 0, 0, false, "", ""},
        {"12345", "12345", 12345, 12345, true, "12345", ""},
        {"\"12345\"", "12345", 12345, 12345, true, "12345", "12345"},
        {"\" 42abc\"", " 42abc", 42, 42, true, " 42abc", " 42abc"},
        {"\"abc\"", "abc", 0, 0, false, "abc", "abc"},
        {"-1", "-1", -1, -1, true, "-1", ""},
        {"12.9", "12.9", 12, 12, true, "12.9", ""},
        {"9007199254740993", "9007199254740993", INT32_MAX, 9007199254740993LL, true, "9007199254740993", ""},
        {"\"99999999999\"", "99999999999", INT32_MAX, 99999999999LL, true, "99999999999", "99999999999"},
        {"true", "", 1, 1, true, "", ""},
        {"false", "", 0, 0, false, "", ""},
        {"0", "0", 0, 0, false, "0", ""},
        {"[1,2]", "", 0, 0, false, "", ""},
        {"{\"a\":1}", "", 0, 0, false, "", ""},
        {"1e300", "1e+300", INT32_MAX, INT64_MAX, true, "1e+300", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json ? c.json : "(missing)");
        Json dict = Json::object();
        if (c.json) dict["k"] = Json::parse(c.json);
        EXPECT_EQ(ReplyFields::idText(dict, "k"), c.id);
        EXPECT_EQ(ReplyFields::intValue(dict, "k"), c.i32);
        EXPECT_EQ(ReplyFields::int64Value(dict, "k"), c.i64);
        EXPECT_EQ(ReplyFields::boolValue(dict, "k"), c.b);
        EXPECT_EQ(ReplyFields::text(dict, "k"), c.text);
        EXPECT_EQ(ReplyFields::stringValue(dict, "k"), c.string);
    }
    // Not a dictionary at all: every key reads as missing.
    for (const char* notDict : {"null", "[]", "\"text\"", "7"}) {
        Json v = Json::parse(notDict);
        EXPECT_EQ(ReplyFields::idText(v, "k"), "");
        EXPECT_EQ(ReplyFields::intValue(v, "k"), 0);
        EXPECT_EQ(ReplyFields::stringValue(v, "k"), "");
    }
    EXPECT_FLOAT_EQ(static_cast<float>(ReplyFields::floatValue(Json{{"k", "2.5"}}, "k")), 2.5f);
    EXPECT_EQ(ReplyFields::floatValue(Json{{"k", "nan"}}, "k"), 0.0);
}

// Guards against a clip of a reply taking the local defaults (480x480, public
// project, an empty label) that belong to a new local clip only.
TEST(VideoModelTest, ReplyClipStartsEmptyWhileLocalClipHasDefaults) {
    auto fromReply = VideoModel::initDataWithJsonDict(Json::object());
    ASSERT_TRUE(fromReply);
    EXPECT_EQ(fromReply->videoPixelW, 0);
    EXPECT_EQ(fromReply->videoPixelH, 0);
    EXPECT_FALSE(fromReply->isPublicProject);
    EXPECT_EQ(fromReply->typeFold, 103);
    EXPECT_EQ(fromReply->labelModel, nullptr);

    VideoModel local;
    EXPECT_EQ(local.videoPixelW, 480);
    EXPECT_EQ(local.videoPixelH, 480);
    EXPECT_TRUE(local.isPublicProject);
    ASSERT_TRUE(local.labelModel);
    EXPECT_EQ(local.labelModel->type, 0);

    for (const char* notDict : {"null", "[]", "3", "\"x\""}) {
        EXPECT_EQ(VideoModel::initDataWithJsonDict(Json::parse(notDict)), nullptr) << notDict;
    }
}

// Guards against ids, counters and texts being lost when the service sends
// numbers as texts or texts as numbers.
TEST(VideoModelTest, ReadsNumbersOrTextsAlike) {
    const char* reply = R"({
        "userid": 7, "videoid": "123456789012", "projectid": 55,
        "url_thumb": "http://t/l.jpg", "url_thumb_m": "http://t/m.jpg", "url_thumb_s": "http://t/s.jpg",
        "url_video": "http://v/1.mp4", "length": "9.5", "pixelw": "480", "pixelh": 480,
        "praisecounter": "12", "ispraised": 1, "playcounter": 3.0, "recordtime": 1420000000123,
        "createtime": "1420000000999", "description": "hi", "username": "u", "isconcerned": "1",
        "labelDetail": {"id": "9", "name": "tag", "type": 0}, "commentcounter": null})";
    auto v = VideoModel::initDataWithJsonDict(Json::parse(reply));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->userID, "7");
    EXPECT_EQ(v->videoID, "123456789012");
    EXPECT_EQ(v->projectID, "55");
    EXPECT_DOUBLE_EQ(v->videoLength, 9.5);
    EXPECT_EQ(v->videoPixelW, 480);
    EXPECT_EQ(v->praiseCount, 12);
    EXPECT_EQ(v->isPraised, 1);
    EXPECT_EQ(v->playCount, 3);
    EXPECT_EQ(v->recordTime, 1420000000123LL);
    EXPECT_EQ(v->publishTime, 1420000000999LL);
    EXPECT_TRUE(v->isConcerned);
    EXPECT_EQ(v->commentCounter, 0);
    ASSERT_TRUE(v->labelModel);
    EXPECT_EQ(v->labelModel->labelId, 9);
    EXPECT_EQ(v->labelModel->type, 1);  // the service's type 0 is a label
    EXPECT_TRUE(v->isExistPlayUrl());

    // A label value that is not an object gives an empty label record.
    auto noLabel = VideoModel::initDataWithJsonDict(Json{{"labelDetail", "x"}});
    ASSERT_TRUE(noLabel->labelModel);
    EXPECT_EQ(noLabel->labelModel->type, 0);
    EXPECT_FALSE(noLabel->isExistPlayUrl());
}

// Guards against a copy sharing its label with the original, or carrying the
// unfolded-description flag over.
TEST(VideoModelTest, DeepCopyIsIndependent) {
    auto v = VideoModel::initDataWithJsonDict(Json{{"labelDetail", {{"id", 1}, {"type", 1}}}, {"videoid", 5}});
    v->isPraisedLoading = true;
    v->isOpenDesc = true;
    v->typeFold = 102;
    auto copy = v->deepCopy();
    EXPECT_EQ(copy->videoID, "5");
    EXPECT_TRUE(copy->isPraisedLoading);
    EXPECT_EQ(copy->typeFold, 102);
    EXPECT_FALSE(copy->isOpenDesc);
    ASSERT_TRUE(copy->labelModel);
    EXPECT_NE(copy->labelModel, v->labelModel);
    copy->labelModel->labelName = "changed";
    EXPECT_EQ(v->labelModel->labelName, "");
    v->labelModel.reset();
    EXPECT_EQ(v->deepCopy()->labelModel, nullptr);
}

struct EntryCase {
    const char* reply;
    size_t clips;
    int32_t category;
    int32_t isPublic;
    std::vector<std::string> clipIds;
};

// Guards against feed entries being read into the wrong shape: one-clip
// entries, empty lists, mixed lists and the public default.
TEST(ProjectListModelTest, FeedEntriesAsTable) {
    const EntryCase cases[] = {
        {R"({"projectid": 1, "videoid": 10, "category": 5})", 1, 1, 1, {"10"}},
        {R"({"projectid": 1, "videos": []})", 0, 0, 1, {}},
        {R"({"projectid": 1, "videos": [{"videoid": 1}, 7, "x", null, {"videoid": "2"}], "category": 3})",
         2,
         3,
         1,
         {"1", "2"}},
        {R"({"projectid": 1, "videos": {"videoid": 1}, "ispublic": 0})", 0, 0, 0, {}},
        {R"({"projectid": 1, "videos": null, "videoid": 4, "ispublic": null})", 1, 1, 0, {"4"}},
        {R"({"projectid": 1, "videos": [], "ispublic": "1"})", 0, 0, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        auto p = ProjectListModel::initDataWithJsonDict(Json::parse(c.reply));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->videosArr.size(), c.clips);
        EXPECT_EQ(p->category, c.category);
        EXPECT_EQ(p->isPublic, c.isPublic);
        EXPECT_EQ(p->currentIndex, 0);
        std::vector<std::string> ids;
        for (const auto& v : p->videosArr) ids.push_back(v->videoID);
        EXPECT_EQ(ids, c.clipIds);
    }
    EXPECT_EQ(ProjectListModel::initDataWithJsonDict(Json()), nullptr);
    EXPECT_EQ(ProjectListModel::initDataWithJsonDict(Json::array()), nullptr);
}

// Guards against the creation time losing digits or the row height of an
// empty project depending on a cell that is not there.
TEST(ProjectListModelTest, CreationTimeAndEmptyRowHeight) {
    auto p = ProjectListModel::initDataWithJsonDict(
        Json::parse(R"({"createtime": 1420070400000, "videos": [], "durationday": 2147483647, "isperfect": "1"})"));
    EXPECT_EQ(p->createTime, "1420070400000");
    EXPECT_EQ(p->createTimeDate, "2015-01-01 08:00:00");  // Asia/Shanghai
    EXPECT_EQ(p->durationDay, ProjectListModel::kDurationWithoutEnd);
    EXPECT_TRUE(p->isPerfect);
    EXPECT_EQ(p->getModelHeight(), 78);
}

// Guards against the detail page's one-clip project missing the owner taken
// from its clip.
TEST(ProjectListModelTest, DetailPageProjectTakesOwnerFromClip) {
    auto p = ProjectListModel::initDetailVCDataWithJsonDict(
        Json::parse(R"({"userid": 3, "username": "u", "projectid": 9, "portrait": "p", "isconcerned": 1})"));
    ASSERT_EQ(p->videosArr.size(), 1u);
    EXPECT_EQ(p->category, 1);
    EXPECT_EQ(p->isPublic, 1);
    EXPECT_EQ(p->isConcerned, 1);
    EXPECT_EQ(p->userID, "3");
    EXPECT_EQ(p->projectID, "9");
    EXPECT_EQ(p->userPhoto, "p");
    EXPECT_EQ(ProjectListModel::initDetailVCDataWithJsonDict(Json::object())->videosArr.size(), 1u);
}

// Guards against the relation of a profile being read from the wrong values.
TEST(UserInfoModelTest, RelationFromConcernedValue) {
    const std::pair<const char*, int32_t> cases[] = {
        {R"({"isconcerned": -1})", 4}, {R"({"isconcerned": 1})", 2}, {R"({"isconcerned": "0"})", 1}, {R"({})", 1},
        {R"({"isconcerned": 5})", 0},
    };
    for (const auto& [reply, type] : cases) {
        auto u = UserInfoModel::initWithUserInfoDict(Json::parse(reply));
        ASSERT_TRUE(u);
        EXPECT_EQ(u->type, type) << reply;
    }
    EXPECT_EQ(UserInfoModel::initWithUserInfoDict(Json()), nullptr);
}

// Guards against archived records losing fields, or restoring state that the
// archive does not hold (clip list, flags, medal).
TEST(ArchiveTest, RecordsRoundTripThroughKeyedDictionaries) {
    auto p = ProjectListModel::initDataWithJsonDict(Json::parse(
        R"({"projectid": 8, "typeid": 3, "projectname": "日记 'one'", "projectinfo": "i", "ispublic": 0,
            "durationday": 21, "currentday": 4, "status": 1, "username": "u", "portrait": "p", "userid": 2,
            "isconcerned": 1, "isuploaded": 1, "createtime": 1420070400000, "isperfect": 1, "category": 6,
            "videos": [{"videoid": 1}]})"));
    p->isSelected = true;
    PlistValue archive = p->encodeWithCoder();
    ASSERT_TRUE(archive.isDictionary());
    EXPECT_EQ(archive.dictionary()->size(), 17u);
    EXPECT_TRUE(archive.find("isPublic")->isReal());
    auto back = ProjectListModel::initWithCoder(archive);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->projectID, "8");
    EXPECT_EQ(back->typeID, 3);
    EXPECT_EQ(back->projectName, "日记 'one'");
    EXPECT_EQ(back->isPublic, 0);
    EXPECT_EQ(back->isUploaded, 1);
    EXPECT_EQ(back->durationDay, 21);
    EXPECT_EQ(back->status, 1);
    EXPECT_EQ(back->category, 6);
    EXPECT_EQ(back->userID, "2");
    EXPECT_EQ(back->createTime, "1420070400000");
    EXPECT_EQ(back->createTimeDate, "2015-01-01 08:00:00");
    EXPECT_TRUE(back->isPerfect);
    EXPECT_TRUE(back->videosArr.empty());
    EXPECT_FALSE(back->isSelected);
    EXPECT_EQ(back->getModelHeight(), 78);
    // Missing or mistyped keys read as empty; a non-dictionary is no record.
    PlistValue::Dictionary odd{{"projectID", PlistValue(int64_t{5})}, {"typeID", PlistValue("x")}};
    auto partial = ProjectListModel::initWithCoder(PlistValue(odd));
    EXPECT_EQ(partial->projectID, "");
    EXPECT_EQ(partial->typeID, 0);
    EXPECT_EQ(ProjectListModel::initWithCoder(PlistValue("text")), nullptr);

    auto user = UserInfoModel::initWithUserInfoDict(Json::parse(
        R"({"userid": 1, "username": "n", "portrait": "p", "isconcerned": -1, "ismedal": 1,
            "councerncounter": 3, "fanscounter": "4", "runpronum": 5, "userinfo": "d"})"));
    EXPECT_TRUE(user->hasMedal);
    auto userBack = UserInfoModel::initWithCoder(user->encodeWithCoder());
    ASSERT_TRUE(userBack);
    EXPECT_EQ(user->encodeWithCoder().find("potrait")->string()[0], "p");
    EXPECT_EQ(userBack->userID, "1");
    EXPECT_EQ(userBack->type, 4);
    EXPECT_EQ(userBack->countFans, 4);
    EXPECT_EQ(userBack->runProjectNum, 5);
    EXPECT_EQ(userBack->description, "d");
    EXPECT_FALSE(userBack->hasMedal);

    QuelmoTokenModel token;
    token.accessToken = "a";
    token.refreshToken = "r";
    token.expiresTime = 7200;
    token.expiresBaseTime = 1420070400;
    auto tokenBack = QuelmoTokenModel::initWithCoder(token.encodeWithCoder());
    ASSERT_TRUE(tokenBack);
    EXPECT_EQ(tokenBack->accessToken, "a");
    EXPECT_EQ(tokenBack->refreshToken, "r");
    EXPECT_EQ(tokenBack->expiresTime, 7200);
    EXPECT_EQ(tokenBack->expiresBaseTime, 1420070400);
}

// Guards against comment ids and times being read as anything but the
// decimal text of the numbers sent.
TEST(CommentAndFriendModelTest, IdsAsDecimalText) {
    auto c = CommentModel::initWithJsonDict(Json::parse(
        R"({"videoid": 12, "commenter": 34, "publishtime": 1420000000123, "replyto": "0", "commentid": 99,
            "comment": "好"})"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->videoId, "12");
    EXPECT_EQ(c->commentUserId, "34");
    EXPECT_EQ(c->commentTime, "1420000000123");
    EXPECT_EQ(c->commentedUserId, "0");
    EXPECT_EQ(c->commentId, "99");
    EXPECT_FALSE(c->isFakeComment);

    auto f = FriendModel::initWithFriendModelDict(Json::parse(R"({"userid": 5, "status": "2"})"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->userID, "5");
    EXPECT_EQ(f->followStatus, 2);
    EXPECT_EQ(FriendModel::initWithFriendModelDict(Json("x")), nullptr);

    EXPECT_EQ(AddLabelModel::initDataWithJsonDict(Json()), nullptr);
    auto activity = AddLabelModel::initDataWithJsonDict(Json{{"type", 1}});
    EXPECT_EQ(activity->type, 2);
}

// Guards against a new post starting in a state that an upload or the draft
// box would misread.
TEST(PostModelTest, NewPostDefaults) {
    PostModel post;
    EXPECT_EQ(post.uploadType, UploadStatusType_Failed);
    EXPECT_EQ(post.uploadFileType, UploadFileType_None);
    EXPECT_EQ(post.progress, 0);
    EXPECT_FALSE(post.isShareToBesides);
    EXPECT_FALSE(post.isShareToWeibo);
    EXPECT_FALSE(post.isInQueue);
    EXPECT_EQ(post.failedType, 0);
    EXPECT_TRUE(post.videoModel);
    EXPECT_TRUE(post.uploadModel);
    EXPECT_FALSE(post.isReadyProcess());
    post.htmlUrl = "http://page";
    EXPECT_FALSE(post.isReadyProcess());
    post.videoModel->videoUrl = "http://v";
    EXPECT_TRUE(post.isReadyProcess());
}

// Guards against the effect choice being kept in a form that does not read
// back, or a malformed stored text stopping the program.
TEST(PostModelTest, EffectChoiceRoundTrip) {
    PostModel post;
    Json choice = {{"101", {{"id", 3}, {"name", "梦境"}}}, {"music", "/a/b \"c\".m4a"}, {"mute", true}};
    post.setFilterDict(choice);
    EXPECT_EQ(post.filterDict(), choice);
    EXPECT_EQ(post.filterString, choice.dump());  // compact UTF-8 JSON
    post.setFilterDict(Json());
    EXPECT_TRUE(post.filterString.empty());
    EXPECT_TRUE(post.filterDict().is_null());
    post.filterString = "{not json";
    EXPECT_TRUE(post.filterDict().is_null());
}

// Guards against a draft losing its music when the container or the
// installation is moved: a song under the resources, the caches or the
// container is stored relative to that folder and read under it as it is
// now; a whole path stored by an earlier version is still read, also once
// its container has moved; a song elsewhere keeps its whole path.
TEST(PostModelTest, ADraftsSongFollowsItsMovedFolder) {
    namespace fs = std::filesystem;
    const std::string first = Sandbox::useTemporaryRoot();
    auto makeSong = [](const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "song";
        return path;
    };
    const auto shipped = Bundle::main().pathForResource("song_rain", "m4a", "music");
    ASSERT_TRUE(shipped);
    const std::string cut = makeSong(Sandbox::cachesPath() + "/IncidentalMusic/im100.m4a");
    const std::string mine = makeSong(Sandbox::documentsPath() + "/songs/mine.m4a");
    const std::string oldWhole = Sandbox::cachesPath() + "/IncidentalMusic/im200.m4a";
    makeSong(oldWhole);
    struct Case {
        const char* what;
        std::string chosen;
        std::string storedStart;  // how the row keeps it
        std::string afterMove;    // the path read once the container moved; empty: as chosen
    };
    const std::string second = first + "-moved";
    const std::vector<Case> cases = {
        {"shipped song", *shipped, "resources:", ""},
        {"cut song", cut, "caches:", second},
        {"song in the documents", mine, "container:", second},
        {"song elsewhere", "/nowhere/else/song.m4a", "/nowhere/else/", ""},
    };
    std::vector<PostModel> posts(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        posts[i].setFilterDict(Json{{"music", cases[i].chosen}, {"mute", true}});
        const Json row = Json::parse(posts[i].filterString);
        EXPECT_EQ(row["music"].get<std::string>().rfind(cases[i].storedStart, 0), 0u) << row.dump();
        EXPECT_EQ(posts[i].filterDict()["music"], cases[i].chosen);
        EXPECT_EQ(posts[i].filterDict()["mute"], true);
    }
    PostModel earlier;  // a row written before songs were kept relative
    earlier.filterString = Json{{"music", oldWhole}}.dump();
    EXPECT_EQ(earlier.filterDict()["music"], oldWhole);

    // The container moves (a person's data copied to another place).
    fs::rename(first, second);
    Sandbox::useRoot(second);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string now = posts[i].filterDict()["music"].get<std::string>();
        if (cases[i].afterMove.empty()) {
            EXPECT_EQ(now, cases[i].chosen);
        } else {
            EXPECT_EQ(now.rfind(second + "/", 0), 0u) << now;
            EXPECT_TRUE(fs::exists(now)) << now;
        }
    }
    const std::string found = earlier.filterDict()["music"].get<std::string>();
    EXPECT_EQ(found, Sandbox::cachesPath() + "/IncidentalMusic/im200.m4a");
    EXPECT_TRUE(fs::exists(found));
    std::error_code ec;
    fs::remove_all(second, ec);
    Sandbox::useTemporaryRoot();
}

// Guards against the upload taking the unrendered clip, or a path in the
// wrong folder, when the catalogue names a rendered file.
TEST(PostModelTest, FileToUploadFollowsRenderedName) {
    test::ScopedScreenOpeners keep;
    PostModel post;
    post.localVideoPath = "/docs/recordMovie/123/clip.mp4";
    ScreenOpeners::shared().renderedVideoName = [](const Json& choice, int64_t type) {
        return choice.is_object() && type == 101 ? std::string("rendered_3.mp4") : std::string();
    };
    EXPECT_EQ(post.videoFilterUrl(), "/docs/recordMovie/123/clip.mp4");
    post.filterType = 101;
    post.setFilterDict(Json{{"101", 3}});
    EXPECT_EQ(post.videoFilterUrl(), "/docs/recordMovie/123/rendered_3.mp4");
    post.localVideoPath.clear();
    EXPECT_EQ(post.videoFilterUrl(), "");
}

// Guards against a post taking its own recording for the rendered file when
// the catalogue's rule is missing: an export would then write over the
// recording, and an upload would send the unrendered clip. So would a row
// height or an upload queue that silently falls back.
TEST(PostModelTest, MissingHooksRefuseInsteadOfGuessing) {
    test::ScopedScreenOpeners keep;
    ScreenOpeners::shared() = ScreenOpeners{};
    PostModel post;
    post.localVideoPath = "/docs/recordMovie/123/clip.mp4";
    post.filterType = 101;
    post.setFilterDict(Json{{"101", 3}});
    EXPECT_EQ(post.videoFilterUrl(), "") << "no rule: no file, never the recording";
    ProjectListModel project;
    project.videosArr.push_back(std::make_shared<VideoModel>());
    EXPECT_EQ(project.getModelHeight(), 0) << "no measure: the row is not shown";
}

// Guards against the post screen's copy changing the editor's post.
TEST(PostModelTest, DeepCopyIsIndependent) {
    PostModel post;
    post.failedType = 4;
    post.uploadType = UploadStatusType_Uploading;
    post.uploadModel->urlVideo = "v";
    post.videoModel->videoDes = "d";
    post.editTime = 77;
    auto copy = post.deepCopy();
    EXPECT_EQ(copy->failedType, 0);
    EXPECT_EQ(copy->uploadType, UploadStatusType_Uploading);
    EXPECT_EQ(copy->editTime, 77);
    EXPECT_EQ(copy->uploadModel->urlVideo, "v");
    copy->videoModel->videoDes = "changed";
    copy->uploadModel->urlVideo = "changed";
    EXPECT_EQ(post.videoModel->videoDes, "d");
    EXPECT_EQ(post.uploadModel->urlVideo, "v");
}

}  // namespace
}  // namespace qv
