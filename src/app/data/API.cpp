/*
 * Turns the app's actions into server requests. A typical call lets prepare add the client type,
 * version and account values, adds its own parameters and passes the map to a GET, POST or upload
 * method with the request path. A request refused here ends in failLocally and sends nothing. In
 * publishing, the v3 create calls name files by the paths in the post's upload model, while the v2
 * one sends the files themselves.
 */
#include "app/data/API.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/core/AppSetting.h"
#include "app/core/StringAddition.h"
#include "app/data/AddLabelModel.h"
#include "app/data/GlobalData.h"
#include "app/data/PostModel.h"
#include "app/data/QVStatistics.h"
#include "app/data/UploadResultModel.h"
#include "app/data/VideoModel.h"
#include "platform/base/Bundle.h"
#include "platform/base/Json.h"
#include "platform/base/RunLoop.h"
#include "platform/media/MediaAsset.h"

namespace qv {

namespace {

// The avatar of an outside identity is given up after this many seconds of
// the whole download; the default head goes instead.
constexpr double kAvatarDownloadTimeout = 15.0;

// Gives no value for an empty path, a file that does not open or a read error. An empty file is a
// success with empty contents, so callers can tell it from a missing one. The whole file is held
// in memory.
std::optional<std::string> readWholeFile(const std::string& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return out.str();
}

// An empty value leaves the map as it is: the key is not added, and a value already under it is
// not cleared.
void putIfPresent(ServerConnection::Params& params, const char* key, const std::string& value) {
    if (!value.empty()) {
        params[key] = value;
    }
}

// "%i" of the whole seconds of the clip's length: that of the file that is
// published, which a recording made on a busy device may have measured
// otherwise, or the post's own when the file cannot be read.
std::string wholeSecondsOfVideo(const PostModel& post) {
    // The post must have a video model; the callers test that before they get here.
    double seconds = post.videoModel->videoLength;
    const auto clip = MediaAsset::open(post.videoFilterUrl());
    if (clip->isReadable() && clip->hasVideo() && clip->duration().seconds() > 0) seconds = clip->duration().seconds();
    // Whole seconds as the file's times give them: an end a rounding short
    // of a second (1.9999999) is that second.
    return std::to_string(static_cast<int>(seconds + 1e-6));
}

// The parameters that both video-create requests take from the post.
ServerConnection::Params videoCreateParams(PostModel& post) {
    ServerConnection::Params p;
    VideoModel& video = *post.videoModel;
    if (video.projectID.empty()) {
        // Written into the post's own model, not just the request, so the "0" stays there after
        // the call.
        video.projectID = "0";
    }
    p["projectid"] = video.projectID;
    p["toBeside"] = post.isShareToBesides ? "1" : "0";
    p["recordtime"] = std::to_string(video.recordTime);
    p["bitrate"] = "123123";
    p["pixelw"] = std::to_string(video.videoPixelW);
    p["pixelh"] = std::to_string(video.videoPixelH);
    p["length"] = wholeSecondsOfVideo(post);
    // With an error code the size query does not throw; a file that cannot be measured is sent as
    // "0" bytes.
    std::error_code ec;
    auto size = std::filesystem::file_size(post.videoFilterUrl(), ec);
    p["bytenum"] = std::to_string(ec ? 0 : size);
    p["description"] = video.videoDes;
    return p;
}

// Adds the addresses that an earlier upload left in the post. Without an upload model, or for an
// empty address, the keys stay out of the request.
void addUploadedPaths(ServerConnection::Params& p, const PostModel& post) {
    if (!post.uploadModel) {
        return;
    }
    putIfPresent(p, "thumb_l_path", post.uploadModel->urlL);
    putIfPresent(p, "thumb_m_path", post.uploadModel->urlM);
    putIfPresent(p, "thumb_s_path", post.uploadModel->urlS);
    putIfPresent(p, "video_path", post.uploadModel->urlVideo);
}

std::string pageText(int n) { return std::to_string(n); }

// The portrait sent when a registration has none of its own.
std::string defaultPortrait() {
    // A missing resource gives empty bytes rather than no value, so the registration calls still
    // have a portrait part to pass on.
    auto path = Bundle::main().pathForResource("user_head_default@2x", "png");
    return path ? readWholeFile(*path).value_or(std::string()) : std::string();
}

}  // namespace

// Adds the common values and then the account values that the rule asks for, overwriting entries
// of the same name. Only the Required rule can refuse; it then reports the failure itself, so a
// caller just returns. Callers that use another rule may ignore the result.
bool API::prepare(Params& params, Account rule) {
    params["clienttype"] = kClientType;
    params["version"] = AppSetting::getAppVersionCurrent();
    const std::optional<std::string> uid = AppSetting::getUserID();
    const std::optional<std::string> token = AppSetting::getToken();
    switch (rule) {
        case Account::Required:
            // The user id alone decides. A missing token does not stop the request; it is merely
            // left out.
            if (!uid || uid->empty()) {
                failLocally();
                return false;
            }
            if (token) {
                params["token"] = *token;
            }
            params["uid"] = *uid;
            break;
        case Account::IfLoggedIn:
            // Stored values are not enough here: while isLogin is false neither id nor token is
            // sent, even if both are known.
            if (AppSetting::isLogin()) {
                if (uid) {
                    params["uid"] = *uid;
                }
                if (token) {
                    params["token"] = *token;
                }
            }
            break;
        // Sends whatever is stored without asking isLogin, each value on its own, so a token may
        // go without an id.
        case Account::IfKnown:
            if (token) {
                params["token"] = *token;
            }
            if (uid) {
                params["uid"] = *uid;
            }
            break;
        // Calls that use this rule and still need an id or token add them on their own, from their
        // arguments or the settings.
        case Account::None: break;
    }
    return true;
}

// --- accounts, uploads and service information ---

void API::api_fileUpload(const PostModel& post) {
    Params p;
    if (!prepare(p, Account::None)) {
        return;
    }
    // Both files are read whole before anything is sent. Without a readable
    // clip there is nothing to upload: the request fails here and sends
    // nothing. A missing cover leaves its part out; the clip goes alone.
    auto cover = readWholeFile(post.localImagePath);
    auto video = readWholeFile(post.videoFilterUrl());
    if (!video) {
        failLocally();
        return;
    }
    asyncPostWithDataImage("api/v3/video/fileupload", cover, video, p);
}

void API::api_postVideoInfo(PostModel& post) {
    if (!post.videoModel) {
        failLocally();
        return;
    }
    Params p;
    if (!prepare(p, Account::Required)) {
        return;
    }
    Params create = videoCreateParams(post);
    const auto& label = post.videoModel->labelModel;
    // A label of type 0 counts as none: id 12 with type 0 is sent as "0", with type 1 as "12".
    create["label"] = label && label->type != 0 ? std::to_string(label->labelId) : "0";
    addUploadedPaths(create, post);
    // Insert does not replace existing entries, but the two maps have no key in common, so every
    // account value arrives.
    create.insert(p.begin(), p.end());
    asyncPost("api/v3/video/create", create);
}

// Fills its map by hand instead of through videoCreateParams: no project, label, byte count or
// description goes along, no account is needed, and the post is left unchanged.
void API::api_htmlCreated(const PostModel& post) {
    if (!post.videoModel) {
        failLocally();
        return;
    }
    Params p;
    if (!prepare(p, Account::None)) {
        return;
    }
    const VideoModel& video = *post.videoModel;
    p["recordtime"] = std::to_string(video.recordTime);
    p["bitrate"] = "123123";
    p["pixelw"] = std::to_string(video.videoPixelW);
    p["pixelh"] = std::to_string(video.videoPixelH);
    p["length"] = wholeSecondsOfVideo(post);
    addUploadedPaths(p, post);
    asyncPost("api/v3/anonvideo/create", p);
}

void API::api_postUploadVideoFiles(PostModel& post) {
    if (!post.videoModel) {
        failLocally();
        return;
    }
    Params p;
    // Comes before the files are read, so a request without an account costs no disk access.
    if (!prepare(p, Account::Required)) {
        return;
    }
    auto cover = readWholeFile(post.localImagePath);
    auto video = readWholeFile(post.videoFilterUrl());
    // Stricter than api_fileUpload: here a missing cover refuses the request too, because this one
    // call carries both the files and the video's data.
    if (!cover || !video) {
        failLocally();
        return;
    }
    Params create = videoCreateParams(post);
    create.insert(p.begin(), p.end());
    asyncPostWithDataImage("api/v2/video/create", cover, video, create);
}

void API::api_Register(MessengerProfile& profile) {
    Params p;
    prepare(p, Account::None);
    // The "0" for a missing id or number is stored in the caller's profile as well as sent.
    if (profile.fid.empty()) {
        profile.fid = "0";
    }
    if (profile.mobileNO.empty()) {
        profile.mobileNO = "0";
    }
    putIfPresent(p, "token", AppSetting::getToken().value_or(std::string()));
    p["bindtype"] = "0";
    p["thirdid"] = profile.quelmoID;
    // The profile keeps its name percent-encoded; a malformed escape is sent as it stands.
    p["username"] = URLDecodedString(profile.name).value_or(profile.name);
    p["sid"] = profile.fid;
    p["mobileNo"] = profile.mobileNO;
    p["deviceid"] = AppSetting::getDeviceID();
    p["channel"] = "0";
    // Set before the request goes out, so the flag already stands when an answer arrives.
    setIsAPIRegister(true);
    // The profile's own photo takes precedence; the bundled portrait is read only when there is
    // none.
    std::optional<Bytes> image = profile.dataPhoto ? profile.dataPhoto : std::optional<Bytes>(defaultPortrait());
    asyncPostWithDataImage("api/v4/user/register", image, std::nullopt, p);
}

void API::api_RegisterWithInfo(LoginResult& result) {
    // Translates the login type to the server's number: 4 to "1", 5 to "2", 3 to "3". Any other
    // type is refused before the result is changed or a picture is fetched.
    const char* bindtype = result.type == 4 ? "1" : result.type == 5 ? "2" : result.type == 3 ? "3" : nullptr;
    if (!bindtype) {
        failLocally();
        return;
    }
    Params p;
    prepare(p, Account::None);
    if (result.name.empty()) {
        // Also changes the caller's result, so the name it holds afterwards matches the one that
        // was sent.
        result.name = kNoNameUser;
    }
    putIfPresent(p, "token", AppSetting::getToken().value_or(std::string()));
    p["bindtype"] = bindtype;
    p["thirdid"] = result.ID;
    p["username"] = result.name;
    p["deviceid"] = AppSetting::getDeviceID();
    p["channel"] = "0";
    setIsAPIRegister(true);
    // The picture's bytes are part of the request, so they are fetched first, and the calling
    // thread waits here until the download ends or its time is up.
    std::optional<Bytes> avatar = downloadSynchronously(result.urlPhoto, kAvatarDownloadTimeout);
    // An empty download is treated like a failed one.
    if (!avatar || avatar->empty()) {
        avatar = defaultPortrait();
    }
    asyncPostWithDataImage("api/v4/user/register", avatar, std::nullopt, p);
}

// Logs in with the id and token given, not the stored ones, hence the None rule. Under another
// rule stored values would enter the map first, and an empty argument would leave them there.
void API::api_Login(const std::string& userId, const std::string& token) {
    Params p;
    prepare(p, Account::None);
    putIfPresent(p, "token", token);
    putIfPresent(p, "uid", userId);
    p["deviceid"] = AppSetting::getDeviceID();
    p["channel"] = "0";
    asyncGet("api/user/login", p);
}

void API::api_GetSMSPassword(const std::string& phoneNumber) {
    Params p;
    prepare(p, Account::None);
    putIfPresent(p, "mobile", phoneNumber);
    asyncPost("api/smspwd/send", p);
}

// Second step of the phone login: the number must be the one given to api_GetSMSPassword, sent
// back together with the code received.
void API::api_LoginWithPhoneNum(const std::string& phoneNumber, const std::string& smsVerifyCode) {
    Params p;
    prepare(p, Account::None);
    putIfPresent(p, "mobile", phoneNumber);
    putIfPresent(p, "smspwd", smsVerifyCode);
    p["deviceid"] = AppSetting::getDeviceID();
    p["channel"] = "0";
    asyncPost("api/smspwd/verify", p);
}

void API::api_UploadRunCounterWithType(const std::string& type) {
    // Switched off before the send, so that even an early failure finds it off. None of the calls
    // here turns it on again.
    setShowNetErrToast(false);
    Params p;
    prepare(p, Account::IfKnown);
    p["deviceid"] = AppSetting::getDeviceID();
    putIfPresent(p, "type", type);
    p["channel"] = "0";
    asyncGet("api/v2/common/runcounter", p);
}

void API::api_ShareCreate(const VideoModel& video) {
    setShowNetErrToast(false);
    Params p;
    prepare(p, Account::IfKnown);
    putIfPresent(p, "owner", video.userID);
    putIfPresent(p, "projectid", video.projectID);
    putIfPresent(p, "videoid", video.videoID);
    asyncGet("api/share/create", p);
}

// Sends a JSON body instead of a parameter map, so prepare is not used: client type and version
// are written into the body by hand, and no account goes along.
void API::api_UploadVideoPlayCount(const Json& counts) {
    setShowNetErrToast(false);
    Json body = Json::object();
    // Null counts leave "data" out of the body; the request is sent all the same.
    if (!counts.is_null()) {
        body["data"] = counts;
    }
    body["clienttype"] = kClientType;
    body["version"] = AppSetting::getAppVersionCurrent();
    asyncPostWithJsonData("api/video/playcounter", body.dump(), {});
}

void API::api_getServerStatus() {
    setShowNetErrToast(false);
    // Goes out with an empty map, without even the client type and version.
    asyncGet("api/server/status", {});
}

void API::api_updateMainPage() {
    setShowNetErrToast(false);
    Params p;
    prepare(p, Account::None);
    asyncGet("api/getpicture", p);
}

// Writes the list as JSON text by hand, with ids and versions always as whole numbers: an entry
// with id 3 and version "2" gives [{"category":3,"version":2}]. Anything but an array gives "[]".
std::string API::resourceCategoriesText(const Json& entries) {
    // Reads a number leniently: 2.9 becomes 2, the text "12a" becomes 12, and a text without
    // leading digits or beyond the range becomes 0 through the catch. Other kinds of value, null
    // included, are 0 too.
    auto integer = [](const Json& v) -> long long {
        if (v.is_number_integer()) {
            return v.get<long long>();
        }
        if (v.is_number()) {
            return static_cast<long long>(v.get<double>());
        }
        if (v.is_string()) {
            try {
                return std::stoll(v.get<std::string>());
            } catch (const std::exception&) {
            }
        }
        return 0;
    };
    std::string text = "[";
    if (entries.is_array()) {
        for (const Json& e : entries) {
            // An entry that is no object or lacks a key is not skipped; the null put in its place
            // is written as 0.
            const Json id = e.is_object() && e.contains("id") ? e["id"] : Json();
            const Json version = e.is_object() && e.contains("version") ? e["version"] : Json();
            text += "{\"category\":" + std::to_string(integer(id)) +
                    ",\"version\":" + std::to_string(integer(version)) + "},";
        }
    }
    // Each entry ends in a comma, and the last one is turned into the closing bracket. With no
    // entries the text is still "[", so the bracket is added instead.
    if (text.back() == ',') {
        text.back() = ']';
    } else {
        text += ']';
    }
    return text;
}

void API::api_getResourceList(const Json& entries) {
    setShowNetErrToast(false);
    Params p;
    prepare(p, Account::None);
    p["categorys"] = resourceCategoriesText(entries);
    asyncGet("api/resource/list", p);
}

void API::api_downloadResourcezipFile(const std::string& resourceId) {
    setShowNetErrToast(false);
    Params p;
    prepare(p, Account::None);
    putIfPresent(p, "id", resourceId);
    asyncGet("api/resource/get", p);
}

// --- videos, comments, follows and feeds ---

void API::api_Love(const std::string& projectId, const std::string& videoId) {
    Params p;
    // The refusal has already been reported inside prepare, so returning is all that is left to
    // do.
    if (!prepare(p, Account::Required)) {
        return;
    }
    putIfPresent(p, "projectid", projectId);
    putIfPresent(p, "videoid", videoId);
    asyncGet("api/video/praise", p);
}

void API::api_LoveCancel(const std::string& projectId, const std::string& videoId) {
    Params p;
    if (!prepare(p, Account::Required)) {
        return;
    }
    putIfPresent(p, "projectid", projectId);
    putIfPresent(p, "videoid", videoId);
    asyncGet("api/video/cancelpraise", p);
}

void API::api_DeleteVideo(const std::string& videoId, const std::string& projectId) {
    Params p;
    if (!prepare(p, Account::Required)) {
        return;
    }
    putIfPresent(p, "projectid", projectId);
    putIfPresent(p, "videoid", videoId);
    asyncGet("api/video/delete", p);
}

namespace {

// The follows-changed flag and the usage statistics live on the main
// thread; follow requests may be sent from the action queue.
void onMainThread(std::function<void()> work) {
    // On the main thread the work is done before this returns; from another thread it is only
    // queued, and the caller goes on without waiting. Work must therefore not refer to the
    // caller's locals.
    if (RunLoop::isMainThread()) {
        work();
    } else {
        dispatchMainAsync(std::move(work));
    }
}

void markFollowsChanged() {
    onMainThread([] { GlobalData::sharedInstance().setIsAttentionChanged(true); });
}

}  // namespace

void API::api_Attention(const std::string& userId) {
    Params p;
    if (!prepare(p, Account::Required)) {
        return;
    }
    // Set once the account check has passed and before the request is sent. It is not taken back
    // here if the request fails.
    markFollowsChanged();
    putIfPresent(p, "concerneduid", userId);
    asyncGet("api/v2/user/concern", p);
    // Reached only by a follow that passed the account check, so refused ones are not counted.
    onMainThread([] { QVStatistics::defaultStatistics().setStatisticsClick("5001", "500100009"); });
}

void API::api_AttentionCancel(const std::string& userId) {
    Params p;
    // Unlike api_Attention, this does not refuse without a stored user id; the request then goes
    // out without "uid".
    prepare(p, Account::IfKnown);
    markFollowsChanged();
    putIfPresent(p, "concerneduid", userId);
    asyncGet("api/user/cancelconcern", p);
}

void API::api_ReportProjectOrVideo(const Params& content) {
    Params p;
    prepare(p, Account::IfKnown);
    // Copies a value under the server's name for it and drops missing and empty ones alike.
    auto take = [&](const char* from, const char* to) {
        auto it = content.find(from);
        if (it != content.end() && !it->second.empty()) {
            p[to] = it->second;
        }
    };
    take("projectId", "projectid");
    take("videoId", "videoid");
    take("content", "content");
    asyncGet("api/report", p);
}

void API::api_getVideoDetailWithVideoId(const std::string& videoId) {
    Params p;
    prepare(p, Account::IfLoggedIn);
    putIfPresent(p, "videoid", videoId);
    asyncPost("api/video/detail", p);
}

void API::api_releaseVideoCommentWithVideoId(const std::string& videoId, const std::string& replyTo,
                                             const std::string& comment) {
    Params p;
    prepare(p, Account::IfLoggedIn);
    putIfPresent(p, "videoid", videoId);
    // Left out when empty, so a comment that answers nobody carries no "replyto" at all.
    putIfPresent(p, "replyto", replyTo);
    putIfPresent(p, "comment", comment);
    asyncPost("api/videocomment/create", p);
}

void API::api_deleteVideoCommentWithCommentId(const std::string& commentId) {
    Params p;
    prepare(p, Account::IfLoggedIn);
    putIfPresent(p, "commentid", commentId);
    asyncGet("api/videocomment/delete", p);
}

void API::api_getVideoCommentListWithVideoId(const std::string& videoId, const std::string& offsetCommentId,
                                             const std::string& size) {
    Params p;
    prepare(p, Account::IfLoggedIn);
    putIfPresent(p, "offsetcommentid", offsetCommentId);
    putIfPresent(p, "videoid", videoId);
    putIfPresent(p, "size", size);
    asyncGet("api/videocomment/list", p);
}

void API::api_GetVideoListWithPjId(const std::string& projectId, const std::string& friendId, const std::string& offset,
                                   int pageSize) {
    Params p;
    prepare(p, Account::IfKnown);
    putIfPresent(p, "friendid", friendId);
    putIfPresent(p, "projectid", projectId);
    putIfPresent(p, "offset", offset);
    // Numbers are sent whatever their value, 0 included; only empty texts are left out.
    p["pagesize"] = pageText(pageSize);
    asyncGet("api/video/getlist", p);
}

void API::api_GetProjectListByRecommondWithPageNum(int pageNum, int pageSize) {
    Params p;
    prepare(p, Account::IfKnown);
    p["pagenum"] = pageText(pageNum);
    p["pagesize"] = pageText(pageSize);
    // A fixed value: the caller chooses the page but not the category.
    p["category"] = "r";
    asyncGet("api/v2/common/plist", p);
}

void API::api_GetTheNewestViedoListWithPageNum(int pageNum, int pageSize) {
    Params p;
    prepare(p, Account::IfLoggedIn);
    p["pagenum"] = pageText(pageNum);
    p["pagesize"] = pageText(pageSize);
    asyncGet("api/new/plist", p);
}

void API::api_GetActivityVideoListWithId(int activityId, int pageNum, int pageSize) {
    Params p;
    prepare(p, Account::IfLoggedIn);
    p["id"] = pageText(activityId);
    p["pagenum"] = pageText(pageNum);
    p["pagesize"] = pageText(pageSize);
    asyncGet("api/activity/list/getvideos", p);
}

// --- projects, activities and labels ---

void API::api_CreateProject(const Params& content) {
    Params p;
    if (!prepare(p, Account::Required)) {
        return;
    }
    // Passes on an empty value as long as its key is present, unlike the helper of the same name
    // in api_ReportProjectOrVideo. Only an absent key is left out.
    auto take = [&](const char* from, const char* to) {
        auto it = content.find(from);
        if (it != content.end()) {
            p[to] = it->second;
        }
    };
    take("categoryId", "typeid");
    // The name goes as typed: a "%" in it is the user's, not an escape.
    take("pjName", "name");
    take("dayNum", "duration");
    take("privacyId", "ispublic");
    asyncGet("api/project/create", p);
}

void API::api_ModifyProjectInfoWithContent(const Params& content) {
    Params p;
    prepare(p, Account::IfKnown);
    // Only what the caller put into the content is sent: with projectId "7" and pjName "Trip" the
    // request has projectid=7 and name=Trip, and says nothing of type, duration or privacy.
    auto take = [&](const char* from, const char* to) {
        auto it = content.find(from);
        if (it != content.end()) {
            p[to] = it->second;
        }
    };
    take("projectId", "projectid");
    take("typeId", "typeid");
    take("pjName", "name");
    // The content key differs from the "dayNum" of api_CreateProject, though both are sent as
    // "duration"; a value under the wrong key would be dropped without notice.
    take("durationNum", "duration");
    take("privacyId", "ispublic");
    asyncGet("api/project/update", p);
}

void API::api_DeletePjWithPjId(const std::string& projectId) {
    Params p;
    prepare(p, Account::IfKnown);
    putIfPresent(p, "projectid", projectId);
    asyncGet("api/project/remove", p);
}

void API::api_GetConcernProjectListPageNum(int pageNum, int pageSize) {
    Params p;
    prepare(p, Account::IfKnown);
    p["pagenum"] = pageText(pageNum);
    p["pagesize"] = pageText(pageSize);
    asyncGet("api/v2/project/list/byconcern", p);
}

void API::api_getProjectListByFriendid(const std::string& friendId, int pageNum, int pageSize) {
    Params p;
    prepare(p, Account::IfKnown);
    // The user's own id is not sent as a friend's; the "uid" from prepare stands for that case.
    // With no id stored, every id that is not empty goes out as "friendid".
    if (!friendId.empty() && friendId != AppSetting::getUserID().value_or(std::string())) {
        p["friendid"] = friendId;
    }
    p["pagenum"] = pageText(pageNum);
    p["pagesize"] = pageText(pageSize);
    asyncGet("api/v2/project/list/byuid", p);
}

// The argument is not used: the account values added by prepare are all that tells the server
// whose list is wanted.
void API::api_getSettingProjectList(const std::string&) {
    Params p;
    prepare(p, Account::IfKnown);
    asyncGet("api/project/list/setting", p);
}

void API::api_SearchProject(const std::string& text, int pageNum, int pageSize) {
    Params p;
    prepare(p, Account::IfKnown);
    putIfPresent(p, "name", text);
    p["pagenum"] = pageText(pageNum);
    p["pagesize"] = pageText(pageSize);
    asyncGet("api/project/list/search", p);
}

// Takes and sends the same parameters as api_SearchProject; just the request path differs, so a
// change to one set of parameters may concern the other.
void API::api_SearchProjectList(const std::string& text, int pageNum, int pageSize) {
    Params p;
    prepare(p, Account::IfKnown);
    putIfPresent(p, "name", text);
    p["pagenum"] = pageText(pageNum);
    p["pagesize"] = pageText(pageSize);
    asyncGet("api/project/list/query", p);
}

void API::api_GetChannelProjectList(int projectType, int pageNum, int pageSize) {
    Params p;
    prepare(p, Account::IfKnown);
    p["typeid"] = pageText(projectType);
    p["pagenum"] = pageText(pageNum);
    p["pagesize"] = pageText(pageSize);
    asyncGet("api/project/list/channel", p);
}

// No account values go with this request or the three activity requests below, so each is the same
// whoever is signed in.
void API::api_GetLabelAndActivityList() {
    Params p;
    prepare(p, Account::None);
    asyncGet("api/label/get", p);
}

void API::api_GetUnderwayActivityList() {
    Params p;
    prepare(p, Account::None);
    asyncGet("api/activity/getunderway", p);
}

void API::api_GetFinishedActivityListWithPageNum(int pageNum, int pageSize) {
    Params p;
    prepare(p, Account::None);
    p["pagenum"] = pageText(pageNum);
    p["pagesize"] = pageText(pageSize);
    asyncGet("api/activity/getfinish", p);
}

void API::api_GetActivityDetailWithId(int activityId) {
    Params p;
    prepare(p, Account::None);
    p["id"] = pageText(activityId);
    asyncGet("api/activity/getdetails", p);
}

// --- messages and users ---

namespace {

// Gives the server's category for a list type, or null for a type it does not know. Callers must
// test for null before they put the result into a parameter.
const char* categoryOf(int listType) {
    switch (listType) {
        case MessageListType_Notification: return "1";
        case MessageListType_Comment: return "0";
        default: return nullptr;
    }
}

}  // namespace

void API::api_GetMessageNotification(const std::string& userId) {
    setShowNetErrToast(false);
    Params p;
    prepare(p, Account::None);
    // The id comes from the argument and the token from the settings, so the caller must pass the
    // user that the stored token belongs to.
    putIfPresent(p, "uid", userId);
    putIfPresent(p, "token", AppSetting::getToken().value_or(std::string()));
    asyncGet("api/v2/user/getnewmsgcount", p);
}

void API::api_GetMessageListType(int listType, const std::string& offset, const std::string& count) {
    const char* category = categoryOf(listType);
    if (!category) {
        failLocally();
        return;
    }
    Params p;
    prepare(p, Account::IfKnown);
    putIfPresent(p, "offset", offset);
    p["category"] = category;
    putIfPresent(p, "pagesize", count);
    asyncGet("api/user/getmessagelist", p);
}

void API::api_ClearMessageListType(int listType) {
    const char* category = categoryOf(listType);
    // Stops an unknown type before a request is built, which matters here because the request
    // removes a whole category of messages.
    if (!category) {
        failLocally();
        return;
    }
    Params p;
    prepare(p, Account::IfKnown);
    p["category"] = category;
    asyncGet("api/user/removeallmsg", p);
}

void API::api_DeleteMessage(const std::string& messageId) {
    Params p;
    prepare(p, Account::IfKnown);
    putIfPresent(p, "mid", messageId);
    asyncGet("api/user/deletemsg", p);
}

void API::api_GetUserInfoWithId(const std::string& userId) {
    Params p;
    prepare(p, Account::IfKnown);
    // The user being looked up goes as "fuid", apart from the "uid" of the asking user that
    // prepare adds.
    putIfPresent(p, "fuid", userId);
    asyncGet("api/user/getinfo", p);
}

void API::api_ModifyUserInfoWithContent(const std::string& text) {
    Params p;
    prepare(p, Account::IfKnown);
    // Assigned directly so that an empty text is sent too and can replace the old one;
    // putIfPresent would drop it.
    p["info"] = text;
    asyncGet("api/user/setinfo", p);
}

void API::api_FeedbackWithContent(const std::string& text) {
    Params p;
    prepare(p, Account::IfKnown);
    putIfPresent(p, "contents", text);
    asyncGet("api/user/suggest", p);
}

void API::api_GetConcernAndFollowListPageNum(int pageNum, int pageSize, int type, const std::string& userId) {
    Params p;
    prepare(p, Account::None);
    // Here "uid" names the user whose list is wanted, who need not be the signed-in one. With the
    // None rule an empty id leaves the key out instead of letting the stored id take its place.
    putIfPresent(p, "uid", userId);
    putIfPresent(p, "token", AppSetting::getToken().value_or(std::string()));
    p["pagenum"] = pageText(pageNum);
    p["pagesize"] = pageText(pageSize);
    p["type"] = pageText(type);
    asyncGet("api/user/list/concerncells", p);
}

void API::api_SearchUser(const std::string& text, int pageNum, int pageSize) {
    Params p;
    prepare(p, Account::IfKnown);
    // An empty search text is left out, yet the request is still sent with its page values.
    putIfPresent(p, "name", text);
    p["pagenum"] = pageText(pageNum);
    p["pagesize"] = pageText(pageSize);
    asyncGet("api/user/list/search", p);
}

}  // namespace qv
