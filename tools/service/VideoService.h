// The video service stand-in: every request under /snsvideo/ with its
// parameters, reply keys and result codes, over state kept in SQLite in the
// data folder (service.sqlite) and uploaded files in <data>/files, served back
// under /snsvideo/files/ (Range requests answered with 206).
//
// Accounts: the SMS code is "123456" for every number; numbers that begin
// with "170" are not registered with the messenger (215); at most three codes
// a day per number (214). A sent code lives 10 minutes: verified later, it
// has expired (219) until a new one is sent; a number that was never sent a
// code takes it at any time (tests log in that way).
//
// Accounts are the service's to give: a token is one the service issued
// (an SMS verify) or the access token of an outside identity (the
// messenger's, QQ's, WeChat's or Weibo's) that its platform issued for the
// identity a registration or a token login names; a token the client made
// up is refused with 201. A request that acts on a user's clips, comments,
// diaries, profile or messages, or reads what only that user may, is
// answered only for the owner of the token it carries.
//
// Creates (a clip, a comment, a diary, feedback, an anonymous clip sent to
// friends) honour the Idempotency-Key header (IdempotencyKeys.h), scoped to
// the user of the token (or to anonymous requests).
//
// Uploaded files belong to the account that uploaded them (when the upload
// named one) and then to the first clip made of them: a clip of another
// user names no uploaded file.
//
// Anonymous posting: the stand-in serves one installation, and anonymous
// requests carry no account, so it judges them by the account that signed in
// last (SMS verify, registration or token login). While that account is
// banned from anonymous posting (the demo's "13800000004"), anonymous creates
// are refused with 218 and the server status says "allowPublishAnonVideo"
// false. A request that carries "uid" must carry a "token"
// the service issued for that user (login, SMS verify or registration), else
// the reply is 201. Texts containing "敏感词" or "违禁" are refused with 208.
//
// Effect resources: <data>/resources/list.json (a JSON array of category
// entries {"id", "version", "data": [items]}) is the catalogue, and
// <data>/resources/<id>.zip the package of resource id; both are read on
// every request, so a test or a later tool can drop files there.
#pragma once

#include "IdempotencyKeys.h"
#include "ServiceDatabase.h"
#include "ServiceServer.h"

#include <filesystem>
#include <optional>
#include <string>

namespace qv::service {

class VideoService {
public:
    VideoService(ServiceDatabase& db, std::filesystem::path dataDir, std::string origin);

    void install(ServiceServer& server);
    // Demo content: users, follows, projects and clips made with the ffmpeg
    // command line, once per data folder. Returns false with a message on failure.
    bool seedDemo(std::string& error);
    // The feeds' part of the demo (after seedDemo's users): projects of
    // others in every shape, the demo user's diaries of every state, follows,
    // followers, unread messages of every kind, running and finished
    // activities with clips and a much-commented clip.
    bool seedFeedDemo(std::string& error);
    // With n > 0, after the demo: n more users, each with a public diary of
    // one clip older than the demo's, n comments on the demo's much-commented
    // clip, n comment messages to the demo user, and n users it follows and
    // n who follow it; once per data folder. For measuring how the
    // application copes as its lists grow.
    bool seedScale(int64_t n, std::string& error);
    // The demo's sender of notices (a user of its own with a portrait, whom
    // nobody signs in as), made on first use.
    int64_t demoNoticeSender();

    // Result codes.
    static constexpr int kSuccess = 200;
    static constexpr int kTokenInvalid = 201;
    static constexpr int kInvalidParameter = 203;
    static constexpr int kGone = 207;
    static constexpr int kSensitive = 208;
    static constexpr int kPrivate = 209;
    static constexpr int kWrongCode = 212;
    static constexpr int kAlreadyDone = 213;
    static constexpr int kLimit = 214;
    static constexpr int kNotRegistered = 215;
    static constexpr int kAnonymousBanned = 218;
    static constexpr int kCodeExpired = 219;

    // The SMS code of every number.
    static constexpr const char* kSmsCode = "123456";
    // How long a sent SMS code can be verified.
    static constexpr int64_t kSmsCodeLifetimeMs = 10 * 60 * 1000;

private:
    struct Viewer {
        int64_t uid = 0;        // 0: nobody
        bool rejected = false;  // a uid with a wrong or missing token
    };

    void createSchema();
    // The SMS send times and the anonymous-posting bans.
    void createAccountSchema();
    // Remembers the account that signed in last on this installation.
    void signedIn(int64_t uid);
    // Whether the account that signed in last is banned from anonymous posting.
    bool anonymousBanned();
    void seedConfiguration();

    // Replies.
    static Reply envelope(int code, Json data = Json::object(), const std::string& message = {});
    static Reply invalid(const std::string& message) { return envelope(kInvalidParameter, Json::object(), message); }

    // Accounts and parameters.
    Viewer viewer(const Call& call);
    std::string issueToken(int64_t uid);
    // The outside identity (third-party id) that an access token proves for
    // a bind type (0 messenger, 1 QQ, 2 WeChat, 3 Weibo); empty when none.
    std::string outsideIdentity(int64_t bindtype, const std::string& token);
    // Whether an uploaded file may go into a clip of the user, marking it
    // the user's: an upload of its bytes that no clip took yet goes into
    // this one (each anonymous upload is taken once), or the user holds it
    // already (an upload that named the user, or a clip of it made before).
    bool claimUpload(const std::string& relativePath, int64_t uid);
    static bool sensitive(const std::string& text);
    static std::optional<int64_t> integer(const Call& call, const std::string& key);
    static int64_t nowMs();
    // "pagenum" (from 0) and "pagesize" as SQL offset and limit; false when malformed.
    static bool paging(const Call& call, int64_t& offset, int64_t& limit);

    // Files.
    std::string storeFile(const std::string& content, const std::string& extension);
    // Moves an uploaded file part into the files folder; its relative path.
    // An upload is named by the SHA-256 of its bytes, as a content-addressed
    // store names it: the same file sent again (a publish sent again after a
    // restart) gets the same path, so the create that names it is the same
    // request again and its Idempotency-Key answers it with the first clip.
    std::string storeFile(const UploadedFile& upload, const std::string& extension);
    std::string fileUrl(const std::string& relativePath) const;
    bool fileExists(const std::string& relativePath) const;

    // Records.
    Json userRecord(int64_t uid, int64_t viewer);
    Json videoRecord(const Json& row, int64_t viewer);
    Json projectRecord(const Json& row, int64_t viewer, bool withVideos);
    Json oneClipEntry(const Json& videoRow, int64_t viewer);
    Json commentRecord(const Json& row);
    Json messageRecord(const Json& row);
    Json friendEntry(int64_t uid, int64_t viewer);
    Json activityRecord(const Json& row) const;
    int relation(int64_t viewer, int64_t other);
    void addMessage(int64_t to, int midtype, int64_t from, int64_t videoid, const std::string& content);
    std::optional<Json> liveVideo(int64_t id);
    bool visibleTo(const Json& videoRow, int64_t viewer);

    // Accounts, uploads and service information.
    Reply fileUpload(const Call& call);
    Reply videoCreate(const Call& call);
    Reply anonVideoCreate(const Call& call);
    Reply videoCreateWithFiles(const Call& call);
    Reply userRegister(const Call& call);
    Reply userLogin(const Call& call);
    Reply smsSend(const Call& call);
    Reply smsVerify(const Call& call);
    Reply runCounter(const Call& call);
    Reply shareCreate(const Call& call);
    Reply playCounter(const Call& call);
    Reply serverStatus(const Call& call);
    Reply homePicture(const Call& call);
    Reply resourceList(const Call& call);
    Reply resourceGet(const Call& call);
    Reply serveFile(const Call& call);

    // Videos, comments, follows and feeds.
    Reply praise(const Call& call, bool on);
    Reply videoDelete(const Call& call);
    Reply concern(const Call& call, bool on);
    Reply report(const Call& call);
    Reply videoDetail(const Call& call);
    Reply commentCreate(const Call& call);
    Reply commentDelete(const Call& call);
    Reply commentList(const Call& call);
    Reply projectVideos(const Call& call);
    Reply recommendedFeed(const Call& call);
    Reply newestFeed(const Call& call);
    Reply activityVideos(const Call& call);

    // Projects, activities and labels.
    Reply projectCreate(const Call& call);
    Reply projectUpdate(const Call& call);
    Reply projectRemove(const Call& call);
    Reply projectsOfFollowed(const Call& call);
    Reply projectsOfUser(const Call& call);
    Reply projectsOwn(const Call& call);
    Reply projectSearch(const Call& call);
    Reply projectsOfType(const Call& call);
    Reply labels(const Call& call);
    Reply activitiesUnderway(const Call& call);
    Reply activitiesFinished(const Call& call);
    Reply activityDetail(const Call& call);

    // Messages and users.
    Reply unreadCounts(const Call& call);
    Reply messageList(const Call& call);
    Reply messagesClear(const Call& call);
    Reply messageDelete(const Call& call);
    Reply userInfo(const Call& call);
    Reply userSetInfo(const Call& call);
    Reply suggest(const Call& call);
    Reply followList(const Call& call);
    Reply userSearch(const Call& call);

    ServiceDatabase& db_;
    IdempotencyKeys keys_;
    std::filesystem::path dataDir_;
    std::string origin_;
    // Whether seedDemo has already put the feeds' part's files in place.
    bool feedFilesReady_ = false;
};

}  // namespace qv::service
