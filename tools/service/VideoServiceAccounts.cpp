// Accounts, uploads and the service's information requests.
#include "VideoService.h"

#include "MessengerPlatform.h"
#include "OutsideSharing.h"
#include "RequestChecks.h"

#include <ctime>
#include <fstream>
#include <sstream>

namespace qv::service {

namespace {

// Handles accounts, uploads, clip creation and the small counters and listings of the service,
// with all lasting state in the database and in files under the data directory. An upload is
// stored first and its path entered in uploadcopies; creating a clip then names that path and must
// pass claimUpload, which ties it to a user. Sign-in by outside identity, token or SMS code ends
// in signedIn, whose record of the last account later decides whether anonymous posting is open.
// Handlers check the viewer and the parameters before they write, and answer failures with a
// result code or a plain 404.
bool validMobile(const std::string& m) {
    if (m.size() != 11 || m[0] != '1') {
        return false;
    }
    for (char c : m) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Gives the local calendar date, such as 2024-05-01. smsSend keys its daily count by this text, so
// the quota starts afresh at local midnight.
std::string today() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

// Finds the first file part with this field name, or null. The pointer leads into call.files, so
// it must not outlive the call.
const UploadedFile* part(const Call& call, const std::string& field) {
    for (const auto& f : call.files) {
        if (f.field == field) {
            return &f;
        }
    }
    return nullptr;
}

// Reports through ok whether the file could be opened. A missing file gives empty text with ok
// false, which resourceList treats as an empty catalogue and not as an error.
std::string readResourceFile(const std::filesystem::path& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Can run again on an existing database: tables are created only when absent. The move out of the
// old uploads table empties it last, so a second run finds nothing to move, and OR IGNORE leaves
// counts already kept in uploadcopies alone.
void VideoService::createAccountSchema() {
    // uploadcopies counts, for each path, the uploads that no clip has taken yet; uploadclaims
    // lists the users who may use the path. The same path can have several claimants, which is why
    // the pair is the key.
    db_.exec(R"SQL(
CREATE TABLE IF NOT EXISTS smssent(mobile TEXT PRIMARY KEY, sentms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS anonbans(uid INTEGER PRIMARY KEY);
CREATE TABLE IF NOT EXISTS uploads(path TEXT PRIMARY KEY, uid INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS uploadcopies(path TEXT PRIMARY KEY, unclaimed INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS uploadclaims(path TEXT NOT NULL, uid INTEGER NOT NULL, PRIMARY KEY(path, uid));
)SQL");
    // Uploads kept by an earlier stand-in (one owner a path, 0 for none yet)
    // move to the tables of copies and claims once.
    db_.exec(R"SQL(
INSERT OR IGNORE INTO uploadcopies(path, unclaimed) SELECT path, 1 FROM uploads WHERE uid = 0;
INSERT OR IGNORE INTO uploadcopies(path, unclaimed) SELECT path, 0 FROM uploads WHERE uid != 0;
INSERT OR IGNORE INTO uploadclaims(path, uid) SELECT path, uid FROM uploads WHERE uid != 0;
DELETE FROM uploads;
)SQL");
}

// Keeps one value for the whole service, not one a device or user: each sign-in replaces the one
// before. anonymousBanned reads it back and casts the text to an integer.
void VideoService::signedIn(int64_t uid) {
    db_.run("INSERT OR REPLACE INTO meta(key, value) VALUES ('lastsignin', ?)", {std::to_string(uid)});
}

// Asks the platform chosen by bindtype whose token this is. An unknown bindtype gives an empty
// string; callers must therefore make sure the identity they compare with is not empty, or the two
// would match.
std::string VideoService::outsideIdentity(int64_t bindtype, const std::string& token) {
    switch (bindtype) {
        case 0: return messengerUserOfToken(db_, token);
        case 1: return outsideUserOfToken(db_, "qq", token);
        case 2: return outsideUserOfToken(db_, "wechat", token);
        case 3: return outsideUserOfToken(db_, "weibo", token);
        default: return {};
    }
}

// Decides whether uid may put this path into a clip, and spends one unclaimed copy if there is
// one. With two unnamed uploads of one path the count is 2: users 5 and 8 each take one, user 9 is
// then refused, while 5 and 8 can use the path again through their claims.
bool VideoService::claimUpload(const std::string& relativePath, int64_t uid) {
    auto copies = db_.one("SELECT unclaimed FROM uploadcopies WHERE path = ?", {relativePath});
    if (!copies) {
        return true;  // not uploaded: a file the stand-in made itself
    }
    if ((*copies)["unclaimed"].get<int64_t>() > 0) {
        // An upload no clip took yet goes into this one, whoever holds the
        // bytes already.
        db_.run("UPDATE uploadcopies SET unclaimed = unclaimed - 1 WHERE path = ?", {relativePath});
        // The user may hold a claim from before; the copy is still spent, but the claim is not
        // entered twice.
        db_.run("INSERT OR IGNORE INTO uploadclaims(path, uid) VALUES (?, ?)", {relativePath, uid});
        return true;
    }
    return db_.one("SELECT uid FROM uploadclaims WHERE path = ? AND uid = ?", {relativePath, uid}).has_value();
}

// Anonymous calls are judged by the account that signed in last. Before any sign-in the inner
// query yields NULL, which equals no uid, so the count is 0 and posting is open.
bool VideoService::anonymousBanned() {
    return db_.scalar(
               "SELECT COUNT(*) FROM anonbans WHERE uid = "
               "(SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'lastsignin')") != 0;
}

// Stores the video and an optional thumbnail and records who may use them. A viewer with uid 0 who
// was not rejected may upload too; those files wait as unclaimed copies until a clip takes them.
Reply VideoService::fileUpload(const Call& call) {
    Viewer v = viewer(call);
    if (v.rejected) {
        return envelope(kTokenInvalid);
    }
    const UploadedFile* thumb = part(call, "thumb");
    const UploadedFile* video = part(call, "video");
    // Checked before anything is stored, so a refused upload leaves no thumbnail behind.
    if (!video || video->size == 0) {
        return invalid("the upload has no \"video\" part");
    }
    std::string videoPath = storeFile(*video, ".mp4");
    // An empty thumbnail part counts as none: the path stays empty and the loop below skips it.
    std::string thumbPath = thumb && thumb->size > 0 ? storeFile(*thumb, ".jpg") : std::string();
    for (const std::string& path : {videoPath, thumbPath}) {
        if (path.empty()) {
            continue;
        }
        // A named upload adds no unclaimed copy, since its claim is written here. If the path
        // already has a row, its count of copies from unnamed uploads stays as it was.
        if (v.uid != 0) {
            // An upload that names its user is that user's at once.
            db_.run("INSERT OR IGNORE INTO uploadcopies(path, unclaimed) VALUES (?, 0)", {path});
            db_.run("INSERT OR IGNORE INTO uploadclaims(path, uid) VALUES (?, ?)", {path, v.uid});
        } else {
            // The first unnamed upload of a path sets the count to 1, the second raises it to 2,
            // so that two separate uploads of the same path can go into two clips.
            db_.run(
                "INSERT INTO uploadcopies(path, unclaimed) VALUES (?, 1) "
                "ON CONFLICT(path) DO UPDATE SET unclaimed = unclaimed + 1",
                {path});
        }
    }
    // One thumbnail serves all three sizes; the client still gets the three fields.
    return envelope(kSuccess, {{"video_path", videoPath},
                               {"thumb_l_path", thumbPath},
                               {"thumb_m_path", thumbPath},
                               {"thumb_s_path", thumbPath}});
}

// Makes a clip of a signed-in user from files uploaded before. The row is written last, after the
// text, files, project and label have been checked.
Reply VideoService::videoCreate(const Call& call) {
    Viewer v = viewer(call);
    if (v.uid == 0) {
        return envelope(kTokenInvalid);
    }
    std::string description = call.paramOr("description");
    if (sensitive(description)) {
        return envelope(kSensitive);
    }
    std::string videoPath = call.paramOr("video_path");
    // The order matters: claimUpload can spend a copy, so it must run only once the file is known
    // to exist.
    if (!fileExists(videoPath) || !claimUpload(videoPath, v.uid)) {
        return invalid("\"video_path\" names no uploaded file");
    }
    std::string thumbPath = call.paramOr("thumb_l_path");
    if (!thumbPath.empty() && (!fileExists(thumbPath) || !claimUpload(thumbPath, v.uid))) {
        return invalid("\"thumb_l_path\" names no uploaded file");
    }
    // The claims are already written at this point. If the project is refused, the user can send
    // the same paths again, because claimUpload finds the claim made the first time.
    int64_t pid = integer(call, "projectid").value_or(0);
    if (pid != 0) {
        auto p = db_.one("SELECT uid FROM projects WHERE id = ?", {pid});
        // A project of another user gets the same answer as one that does not exist. Project 0
        // means the clip belongs to none and skips this check.
        if (!p || (*p)["uid"].get<int64_t>() != v.uid) {
            return envelope(kGone, Json::object(), "no such project of this user");
        }
    }
    int64_t label = integer(call, "label").value_or(0);
    // An unknown label does not stop the clip; it is saved with label 0.
    if (label != 0 && !db_.one("SELECT id FROM labels WHERE id = ?", {label})) {
        label = 0;
    }
    // The fourteen values follow the column list in order, so a new column needs its value at the
    // same place. Missing numbers become 0, except the 480 by 480 picture size. The created time
    // is the server's, while recordtime comes from the client.
    int64_t vid = db_.run(
        "INSERT INTO videos(uid, projectid, description, labelid, tobeside, recordtime, bitrate, pixelw, pixelh, "
        "length, bytenum, video_path, thumb_path, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {v.uid, pid, description, label, integer(call, "toBeside").value_or(0), integer(call, "recordtime").value_or(0),
         integer(call, "bitrate").value_or(0), integer(call, "pixelw").value_or(480),
         integer(call, "pixelh").value_or(480), integer(call, "length").value_or(0),
         integer(call, "bytenum").value_or(0), videoPath, thumbPath, nowMs()});
    std::string thumb = fileUrl(thumbPath);
    return envelope(kSuccess, {{"videoid", vid},
                               {"projectid", pid},
                               {"url_video", fileUrl(videoPath)},
                               {"url_thumb", thumb},
                               {"url_thumb_m", thumb},
                               {"url_thumb_s", thumb}});
}

// Makes a clip with no owner: uid 0 and the anonymous flag set. Project, label and description are
// not read from the call.
Reply VideoService::anonVideoCreate(const Call& call) {
    if (anonymousBanned()) {
        return envelope(kAnonymousBanned);
    }
    std::string videoPath = call.paramOr("video_path");
    // Anonymous clips claim under uid 0, so a path claimed only by a signed-in user, with no
    // unclaimed copy left, is refused here.
    if (!fileExists(videoPath) || !claimUpload(videoPath, 0)) {
        return invalid("\"video_path\" names no uploaded file");
    }
    std::string thumbPath = call.paramOr("thumb_l_path");
    // Unlike in videoCreate, an unusable thumbnail is dropped and the clip is made without one.
    if (!thumbPath.empty() && (!fileExists(thumbPath) || !claimUpload(thumbPath, 0))) {
        thumbPath.clear();
    }
    int64_t vid = db_.run(
        "INSERT INTO videos(uid, recordtime, bitrate, pixelw, pixelh, length, video_path, thumb_path, anonymous, created) "
        "VALUES (0, ?, ?, ?, ?, ?, ?, ?, 1, ?)",
        {integer(call, "recordtime").value_or(0), integer(call, "bitrate").value_or(0),
         integer(call, "pixelw").value_or(480), integer(call, "pixelh").value_or(480),
         integer(call, "length").value_or(0), videoPath, thumbPath, nowMs()});
    std::string thumb = fileUrl(thumbPath);
    return envelope(kSuccess, {{"videoid", vid},
                               {"url_video", fileUrl(videoPath)},
                               {"url_thumb_l", thumb},
                               {"url_thumb_m", thumb},
                               {"url_thumb_s", thumb}});
}

// Does an upload and a clip creation in one call by running fileUpload and then videoCreate on its
// result.
Reply VideoService::videoCreateWithFiles(const Call& call) {
    Viewer v = viewer(call);
    // Tested before the upload so that nothing is stored without a user. It also means fileUpload
    // claims the files for this uid, which lets the claim in videoCreate succeed.
    if (v.uid == 0) {
        return envelope(kTokenInvalid);
    }
    Reply upload = fileUpload(call);
    Json uploaded = Json::parse(upload.body);
    // The upload's own error reply goes back unchanged.
    if (uploaded["resultcode"] != kSuccess) {
        return upload;
    }
    // The call is const, so the paths go into a copy. They replace any paths the client sent, and
    // an empty thumbnail path passes through videoCreate as no thumbnail.
    Call create = call;
    for (const char* key : {"video_path", "thumb_l_path", "thumb_m_path", "thumb_s_path"}) {
        create.params[key] = uploaded["data"][key].get<std::string>();
    }
    create.params.erase("label");
    return videoCreate(create);
}

// Serves both the first sign-in of an outside identity and later ones: it creates the account or
// finds it by bindtype and thirdid, then stores the token and signs the account in.
Reply VideoService::userRegister(const Call& call) {
    std::string thirdid = call.paramOr("thirdid");
    auto bindtype = integer(call, "bindtype");
    if (thirdid.empty() || !bindtype || *bindtype < 0 || *bindtype > 3) {
        return invalid("registration needs \"thirdid\" and a \"bindtype\" of 0 to 3");
    }
    // The identity is taken only with the access token its own platform
    // issued for it: a made-up token, or another identity's, takes nothing.
    const std::string token = call.paramOr("token");
    if (token.empty() || outsideIdentity(*bindtype, token) != thirdid) {
        return envelope(kTokenInvalid);
    }
    std::string name = call.paramOr("username");
    if (sensitive(name)) {
        return envelope(kSensitive);
    }
    // The lookup gives 0 when there is no such row, which the code takes as a new account.
    int64_t uid = db_.scalar("SELECT id FROM users WHERE bindtype = ? AND thirdid = ?", {*bindtype, thirdid});
    if (uid == 0) {
        // A number is kept only as the messenger knows it for its user: an
        // SMS login of that number then reaches this account, so a number
        // the client names would hand it someone else's.
        std::string mobile = call.paramOr("mobileNo");
        if (*bindtype != 0 || mobile != messengerMobileOf(db_, thirdid)) {
            mobile.clear();
        }
        // A missing number is stored as NULL and not as empty text, so that no comparison by
        // mobile, such as the one in smsVerify, can match this account.
        uid = db_.run(
            "INSERT INTO users(mobile, bindtype, thirdid, username, deviceid, created) VALUES (?, ?, ?, ?, ?, ?)",
            {mobile.empty() ? Json(nullptr) : Json(mobile), *bindtype, thirdid, name, call.paramOr("deviceid"),
             nowMs()});
    } else if (!name.empty()) {
        // An empty name in a later registration keeps the old one.
        db_.run("UPDATE users SET username = ? WHERE id = ?", {name, uid});
    }
    // The part named 1_1 holds the portrait. It is saved for new and existing accounts alike;
    // without it, or with an empty one, the portrait stays as it is.
    if (const UploadedFile* image = part(call, "1_1"); image && image->size > 0) {
        db_.run("UPDATE users SET portrait = ? WHERE id = ?", {storeFile(*image, ".png"), uid});
    }
    // The outside access token signs the account in: the application keeps
    // it as its token of this service.
    db_.run("INSERT OR REPLACE INTO tokens(token, uid) VALUES (?, ?)", {token, uid});
    signedIn(uid);
    Json record = userRecord(uid, uid);
    record["token"] = token;
    return envelope(kSuccess, record);
}

// Signs in an existing account by uid and token; it never creates one.
Reply VideoService::userLogin(const Call& call) {
    auto uid = integer(call, "uid");
    std::string token = call.paramOr("token");
    if (!uid || token.empty()) {
        return invalid("login needs \"uid\" and \"token\"");
    }
    auto user = db_.one("SELECT bindtype, thirdid FROM users WHERE id = ?", {*uid});
    if (!user) {
        return envelope(kGone);
    }
    // A token the service issued to this user, or a fresh access token of
    // the account's own outside identity (the messenger's, after a
    // refresh), which then signs the account in. Anything else is refused.
    if (db_.scalar("SELECT uid FROM tokens WHERE token = ?", {token}) != *uid) {
        const Json& thirdid = (*user)["thirdid"];
        const Json& bindtype = (*user)["bindtype"];
        // Accounts made by smsVerify are inserted without a thirdid, so they can pass only with a
        // token from the table. The type tests come first because the get calls would throw on a
        // null value.
        if (!thirdid.is_string() || thirdid.get<std::string>().empty() || !bindtype.is_number_integer() ||
            outsideIdentity(bindtype.get<int64_t>(), token) != thirdid.get<std::string>()) {
            return envelope(kTokenInvalid);
        }
        // Remembering the token lets the next login pass by the table alone, without asking the
        // platform.
        db_.run("INSERT OR REPLACE INTO tokens(token, uid) VALUES (?, ?)", {token, *uid});
    }
    signedIn(*uid);
    return envelope(kSuccess);
}

// Counts the request against the number's daily quota and notes its time, from which smsVerify
// measures the code's age.
Reply VideoService::smsSend(const Call& call) {
    std::string mobile = call.paramOr("mobile");
    if (!validMobile(mobile)) {
        return invalid("\"mobile\" must be an 11-digit number");
    }
    if (mobile.rfind("170", 0) == 0) {
        return envelope(kNotRegistered);
    }
    std::string day = today();
    // With no row the count is 0, so requests finding 0, 1 and 2 pass and the fourth of the day
    // finds 3 and is refused.
    int64_t sent = db_.scalar("SELECT count FROM smscodes WHERE mobile = ? AND day = ?", {mobile, day});
    if (sent >= 3) {
        return envelope(kLimit);
    }
    db_.run("INSERT OR REPLACE INTO smscodes(mobile, day, count) VALUES (?, ?, ?)", {mobile, day, sent + 1});
    // One row a number: a new request replaces the time, so the lifetime runs from the latest one.
    db_.run("INSERT OR REPLACE INTO smssent(mobile, sentms) VALUES (?, ?)", {mobile, nowMs()});
    return envelope(kSuccess);
}

// Checks the code and its age, then signs in the account holding this number, creating it on the
// first login.
Reply VideoService::smsVerify(const Call& call) {
    std::string mobile = call.paramOr("mobile");
    if (!validMobile(mobile)) {
        return invalid("\"mobile\" must be an 11-digit number");
    }
    if (mobile.rfind("170", 0) == 0) {
        return envelope(kNotRegistered);
    }
    if (call.paramOr("smspwd") != kSmsCode) {
        return envelope(kWrongCode);
    }
    // An age exactly equal to the lifetime already counts as expired.
    if (auto sent = db_.one("SELECT sentms FROM smssent WHERE mobile = ?", {mobile});
        sent && nowMs() - (*sent)["sentms"].get<int64_t>() >= kSmsCodeLifetimeMs) {
        return envelope(kCodeExpired);
    }
    int64_t uid = db_.scalar("SELECT id FROM users WHERE mobile = ?", {mobile});
    if (uid == 0) {
        // The default name ends in the last four digits: 13800000001 becomes 用户0001.
        uid = db_.run("INSERT INTO users(mobile, bindtype, username, deviceid, created) VALUES (?, 0, ?, ?, ?)",
                      {mobile, "用户" + mobile.substr(7), call.paramOr("deviceid"), nowMs()});
    }
    signedIn(uid);
    // The quelmoid is derived from the uid and sent as text: uid 12 gives "800000012". It is not
    // stored here.
    return envelope(kSuccess,
                    {{"userid", uid}, {"quelmoid", std::to_string(800000000 + uid)}, {"token", issueToken(uid)}});
}

// Logs one run of the application. A viewer without an account is accepted and logged with uid 0.
Reply VideoService::runCounter(const Call& call) {
    Viewer v = viewer(call);
    if (v.rejected) {
        return envelope(kTokenInvalid);
    }
    std::string type = call.paramOr("type");
    if (type != "1" && type != "2") {
        return invalid("\"type\" must be 1 or 2");
    }
    db_.run("INSERT INTO runs(deviceid, type, uid, created) VALUES (?, ?, ?, ?)",
            {call.paramOr("deviceid"), type, v.uid, nowMs()});
    return envelope(kSuccess);
}

Reply VideoService::shareCreate(const Call& call) {
    Viewer v = viewer(call);
    if (v.rejected) {
        return envelope(kTokenInvalid);
    }
    auto vid = integer(call, "videoid");
    // A missing or unreadable id takes the same path as a clip that is gone. Existence is settled
    // before visibility, since visibleTo needs the row.
    auto video = vid ? liveVideo(*vid) : std::nullopt;
    if (!video) {
        return envelope(kGone);
    }
    if (!visibleTo(*video, v.uid)) {
        return envelope(kPrivate);
    }
    db_.run("UPDATE videos SET shares = shares + 1 WHERE id = ?", {*vid});
    return envelope(kSuccess);
}

Reply VideoService::playCounter(const Call& call) {
    Viewer v = viewer(call);
    if (v.rejected) {
        return envelope(kTokenInvalid);
    }
    auto counts = readPlayCounts(call.body);
    if (!counts) {
        return invalid("the body must be a JSON object whose \"data\" is a list");
    }
    // The update compares before it adds: at 9223372036854775802 plays, a report of 10 exceeds the
    // limit less 10, so the total is set to the limit.
    for (const PlayCount& count : *counts) {
        // Plays are counted of the clips the viewer can play: not of a
        // deleted or anonymous one, nor of one in another's private diary.
        auto video = liveVideo(count.videoID);
        // Such an entry is skipped without an error, so the other counts of the same report are
        // still added.
        if (!video || !visibleTo(*video, v.uid)) {
            continue;
        }
        // Held at the largest integer: SQLite would turn an overflowing sum
        // into a floating-point number.
        db_.run(
            "UPDATE videos SET plays = CASE WHEN plays > 9223372036854775807 - ? "
            "THEN 9223372036854775807 ELSE plays + ? END WHERE id = ?",
            {count.plays, count.plays, count.videoID});
    }
    return envelope(kSuccess);
}

Reply VideoService::serverStatus(const Call&) {
    Reply r;
    // The flag stands beside resultcode at the top level, not inside data, so the reply is built
    // by hand and not with envelope.
    r.body = Json{{"resultcode", kSuccess}, {"allowPublishAnonVideo", !anonymousBanned()}}.dump();
    return r;
}

Reply VideoService::homePicture(const Call&) {
    return envelope(kSuccess, {{"id", 1}, {"picture_big", fileUrl("files/home.jpg")}});
}

// Sends the catalogue of resources, leaving out the data of those the client already has in the
// same or a newer version.
Reply VideoService::resourceList(const Call& call) {
    Json asked = parseRequestJson(call.paramOr("categorys"));
    if (!asked.is_array()) {
        return invalid("\"categorys\" must be a JSON list");
    }
    std::map<int64_t, int64_t> known;
    for (const auto& entry : asked) {
        if (!entry.is_object() || !entry.contains("category") || !entry["category"].is_number_integer()) {
            return invalid("each \"categorys\" entry needs an integer \"category\"");
        }
        // A missing or non-integer version counts as 0. If a category is listed twice, the later
        // entry wins.
        known[entry["category"].get<int64_t>()] =
            entry.value("version", Json(0)).is_number_integer() ? entry["version"].get<int64_t>() : 0;
    }
    bool ok = false;
    std::string text = readResourceFile(dataDir_ / "resources" / "list.json", ok);
    // Parsing without exceptions turns broken JSON into a discarded value, which is no array and
    // so ends in the throw below. Only a file that cannot be opened passes as an empty list.
    Json catalogue = ok ? Json::parse(text, nullptr, false) : Json::array();
    if (!catalogue.is_array()) {
        throw std::runtime_error("resources/list.json is not a JSON list");
    }
    Json reply = Json::array();
    for (const auto& entry : catalogue) {
        if (!entry.is_object() || !entry.contains("id")) {
            continue;
        }
        Json out = entry;
        int64_t id = entry["id"].is_number_integer() ? entry["id"].get<int64_t>() : 0;
        int64_t version = entry.value("version", Json(0)).is_number_integer() ? entry["version"].get<int64_t>() : 0;
        auto it = known.find(id);
        // The request's category is matched with the catalogue's id. If the client has version 3
        // and the catalogue 3, the entry is sent with an empty data list; at catalogue version 4
        // it goes out whole.
        if (it != known.end() && it->second >= version) {
            out["data"] = Json::array();
        }
        reply.push_back(std::move(out));
    }
    return envelope(kSuccess, reply);
}

Reply VideoService::resourceGet(const Call& call) {
    auto id = integer(call, "id");
    if (!id || *id <= 0) {
        return {404, "text/plain", "no such resource"};
    }
    // The file name is built from the parsed number, not from the text of the request, so "007"
    // leads to 7.zip.
    auto path = dataDir_ / "resources" / (std::to_string(*id) + ".zip");
    std::error_code ec;
    // With the error code passed in, a file system error yields false and so a 404, where the
    // other overload would throw.
    if (!std::filesystem::is_regular_file(path, ec)) {
        return {404, "text/plain", "no such resource"};
    }
    return Reply::fromFile(std::move(path), "application/zip");
}

Reply VideoService::serveFile(const Call& call) {
    // The prefix is cut off by length without being compared, so this handler must be called only
    // for paths that begin with it.
    std::string name = call.path.substr(std::string("/snsvideo/files/").size());
    if (!fileExists("files/" + name)) {
        return {404, "text/plain", "no such file"};
    }
    std::string type = "application/octet-stream";
    // The extension is compared as written, so a name ending in .MP4 is served as plain bytes.
    auto ext = std::filesystem::path(name).extension().string();
    if (ext == ".mp4") {
        type = "video/mp4";
    } else if (ext == ".jpg" || ext == ".jpeg") {
        type = "image/jpeg";
    } else if (ext == ".png") {
        type = "image/png";
    }
    return Reply::fromFile(dataDir_ / "files" / name, type);
}

}  // namespace qv::service
