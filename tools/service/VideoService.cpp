/*
 * Builds the shared groundwork of a short-video web service on SQLite: tables and seed rows,
 * caller checks, file storage, JSON records and the table of routes. A request enters through a
 * route bound in install, its parameters are read by helpers such as integer and viewer, and rows
 * become reply data through the record functions before envelope wraps them. The record functions
 * build on one another: a project record holds clip records, and a one-clip entry merges a clip
 * with its project. They share the database and the data folder, and paths are stored relative to
 * that folder. The constructor prepares folders, tables and seed rows in that order, so install
 * can be called on any constructed object.
 */
#include "VideoService.h"

#include "RequestChecks.h"

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

namespace qv::service {

namespace {

// 24 hours in milliseconds. Project days are counted in these steps from the moment of creation,
// not from midnight.
constexpr int64_t kDayMs = 86400000;
// The largest signed 32-bit number, used as a duration that never runs out. It is compared for
// equality before any day arithmetic, so such a project never counts as ended.
constexpr int64_t kEndless = 2147483647;

int64_t asInt(const Json& v) {
    if (v.is_number_integer()) {
        return v.get<int64_t>();
    }
    if (v.is_number()) {
        return static_cast<int64_t>(v.get<double>());
    }
    return 0;
}

// NULL and non-text values become an empty string, where a bare get<std::string>() would throw.
std::string asText(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

}  // namespace

VideoService::VideoService(ServiceDatabase& db, std::filesystem::path dataDir, std::string origin)
    : db_(db), keys_(db), dataDir_(std::move(dataDir)), origin_(std::move(origin)) {
    // The folders are built from the member dataDir_, because the parameter dataDir has been moved
    // from by now. The calls that follow depend on their order: seedConfiguration reads and fills
    // tables that createSchema makes.
    std::filesystem::create_directories(dataDir_ / "files");
    std::filesystem::create_directories(dataDir_ / "resources");
    createSchema();
    createAccountSchema();
    seedConfiguration();
}

void VideoService::createSchema() {
    // IF NOT EXISTS keeps the data of an earlier run, but also means that a column changed here
    // does not reach a table that already exists. AUTOINCREMENT keeps ids from being reused and
    // makes SQLite create sqlite_sequence, which the seeding writes to. The paired primary keys of
    // praises and follows allow one row per user and target. Clips are marked deleted by a flag,
    // so queries must filter on it, and projectid 0 or labelid 0 means none.
    db_.exec(R"SQL(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS users(id INTEGER PRIMARY KEY AUTOINCREMENT, mobile TEXT, bindtype INTEGER,
  thirdid TEXT, username TEXT NOT NULL DEFAULT '', portrait TEXT NOT NULL DEFAULT '',
  userinfo TEXT NOT NULL DEFAULT '', ismedal INTEGER NOT NULL DEFAULT 0, deviceid TEXT, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tokens(token TEXT PRIMARY KEY, uid INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS smscodes(mobile TEXT, day TEXT, count INTEGER NOT NULL, PRIMARY KEY(mobile, day));
CREATE TABLE IF NOT EXISTS projects(id INTEGER PRIMARY KEY AUTOINCREMENT, uid INTEGER NOT NULL,
  typeid INTEGER NOT NULL DEFAULT 1, name TEXT NOT NULL, info TEXT NOT NULL DEFAULT '',
  duration INTEGER NOT NULL, ispublic INTEGER NOT NULL DEFAULT 1, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS videos(id INTEGER PRIMARY KEY AUTOINCREMENT, uid INTEGER NOT NULL,
  projectid INTEGER NOT NULL DEFAULT 0, description TEXT NOT NULL DEFAULT '', labelid INTEGER NOT NULL DEFAULT 0,
  tobeside INTEGER NOT NULL DEFAULT 0, recordtime INTEGER NOT NULL DEFAULT 0, bitrate INTEGER NOT NULL DEFAULT 0,
  pixelw INTEGER NOT NULL DEFAULT 480, pixelh INTEGER NOT NULL DEFAULT 480, length REAL NOT NULL DEFAULT 0,
  bytenum INTEGER NOT NULL DEFAULT 0, video_path TEXT NOT NULL, thumb_path TEXT NOT NULL DEFAULT '',
  anonymous INTEGER NOT NULL DEFAULT 0, deleted INTEGER NOT NULL DEFAULT 0, shares INTEGER NOT NULL DEFAULT 0,
  plays INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS praises(uid INTEGER NOT NULL, videoid INTEGER NOT NULL, PRIMARY KEY(uid, videoid));
CREATE TABLE IF NOT EXISTS follows(uid INTEGER NOT NULL, fuid INTEGER NOT NULL, created INTEGER NOT NULL,
  PRIMARY KEY(uid, fuid));
CREATE TABLE IF NOT EXISTS comments(id INTEGER PRIMARY KEY AUTOINCREMENT, videoid INTEGER NOT NULL,
  uid INTEGER NOT NULL, replyto INTEGER NOT NULL DEFAULT 0, comment TEXT NOT NULL, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS messages(id INTEGER PRIMARY KEY AUTOINCREMENT, uid INTEGER NOT NULL,
  midtype INTEGER NOT NULL, fromuid INTEGER NOT NULL DEFAULT 0, videoid INTEGER NOT NULL DEFAULT 0,
  content TEXT NOT NULL DEFAULT '', created INTEGER NOT NULL, unread INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS labels(id INTEGER PRIMARY KEY, name TEXT NOT NULL, type INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS activities(id INTEGER PRIMARY KEY, name TEXT NOT NULL, picture TEXT NOT NULL,
  description TEXT NOT NULL, startdate TEXT NOT NULL, enddate TEXT NOT NULL, isfinish INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS reports(id INTEGER PRIMARY KEY AUTOINCREMENT, uid INTEGER, projectid INTEGER,
  videoid INTEGER, content TEXT, created INTEGER);
CREATE TABLE IF NOT EXISTS suggestions(id INTEGER PRIMARY KEY AUTOINCREMENT, uid INTEGER, contents TEXT,
  created INTEGER);
CREATE TABLE IF NOT EXISTS runs(id INTEGER PRIMARY KEY AUTOINCREMENT, deviceid TEXT, type TEXT, uid INTEGER,
  created INTEGER);
)SQL");
}

void VideoService::seedConfiguration() {
    // The marker is inserted in the same transaction as the seed rows, so it is there only once
    // all of them are. Without this check a second start would collide with the fixed label ids.
    // The sequence values are the last ids used, so the first user becomes 10001, the first
    // project 20001 and the first clip 30001.
    if (db_.one("SELECT value FROM meta WHERE key = 'configured'")) {
        return;
    }
    // Ids of different kinds live in different ranges, so a mix-up shows.
    db_.exec(R"SQL(
BEGIN;
INSERT INTO sqlite_sequence(name, seq) VALUES ('users', 10000), ('projects', 20000), ('videos', 30000),
  ('comments', 40000), ('messages', 50000);
INSERT INTO labels(id, name, type) VALUES (1, '搞笑', 0), (2, '萌宠', 0), (3, '美食', 0), (4, '旅行', 0),
  (101, '夏日随手拍', 1);
INSERT INTO activities(id, name, picture, description, startdate, enddate, isfinish) VALUES
  (101, '夏日随手拍', 'files/activity-101.jpg', '用十秒记录你的夏天', '2015-06-01', '2015-08-31', 0),
  (102, '新年快乐', 'files/activity-102.jpg', '拍下你的新年', '2015-01-01', '2015-02-28', 1);
INSERT INTO meta(key, value) VALUES ('configured', '1');
COMMIT;
)SQL");
}

// Wraps every result in the same body: "resultcode" and "data" are present each time, "message"
// only when there is text. The result code travels inside the body; no other field of the Reply is
// set here.
Reply VideoService::envelope(int code, Json data, const std::string& message) {
    Json body = {{"resultcode", code}, {"data", std::move(data)}};
    if (!message.empty()) {
        body["message"] = message;
    }
    Reply r;
    // Stored text may hold bytes that are not valid UTF-8. With the default handler dump would
    // throw on them; replace puts the Unicode replacement character there and the reply still goes
    // out.
    r.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return r;
}

int64_t VideoService::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A missing parameter and one that parseDecimal refuses both give nullopt, so a caller that must
// tell them apart has to look at call.param itself.
std::optional<int64_t> VideoService::integer(const Call& call, const std::string& key) {
    const std::string* v = call.param(key);
    if (!v) {
        return std::nullopt;
    }
    return parseDecimal(*v);
}

// Writes offset and limit only on success; after false the caller's variables are unchanged and
// must not be used for a query.
bool VideoService::paging(const Call& call, int64_t& offset, int64_t& limit) {
    auto page = integer(call, "pagenum");
    auto size = integer(call, "pagesize");
    // A page size above 1000 is refused, not reduced to 1000, so a caller never gets fewer rows
    // than it asked for without notice. Exactly 1000 is accepted.
    if (!page || !size || *size > 1000) {
        return false;
    }
    auto first = pageOffset(*page, *size);
    if (!first) {
        return false;
    }
    offset = *first;
    limit = *size;
    return true;
}

// A plain byte search, so a listed word also counts in the middle of a longer text. One hit is
// enough and the search stops there.
bool VideoService::sensitive(const std::string& text) {
    for (const char* word : {"敏感词", "违禁"}) {
        if (text.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Has three outcomes: no uid or an empty one gives uid 0 and not rejected, a uid with a bad or
// missing token gives rejected, and a matching pair gives the uid. Both of the first two leave uid
// at 0, so a handler open to anonymous callers must test rejected as well.
VideoService::Viewer VideoService::viewer(const Call& call) {
    Viewer v;
    const std::string* uid = call.param("uid");
    if (!uid || uid->empty()) {
        return v;
    }
    const std::string* token = call.param("token");
    auto id = integer(call, "uid");
    if (!token || !id) {
        v.rejected = true;
        return v;
    }
    // The token's stored owner must equal the uid that the request claims, so a valid token of one
    // user does not serve for the id of another.
    if (db_.scalar("SELECT uid FROM tokens WHERE token = ?", {*token}) != *id) {
        v.rejected = true;
        return v;
    }
    v.uid = *id;
    return v;
}

std::string VideoService::issueToken(int64_t uid) {
    static std::mt19937_64 random{std::random_device{}()};
    std::ostringstream s;
    s << std::hex << random() << random();
    // Rows are keyed by token, not by user, so a new token leaves the user's earlier ones in place
    // and several sign-ins can be valid side by side.
    db_.run("INSERT OR REPLACE INTO tokens(token, uid) VALUES (?, ?)", {s.str(), uid});
    return s.str();
}

std::string VideoService::storeFile(const std::string& content, const std::string& extension) {
    static std::mt19937_64 random{std::random_device{}()};
    std::ostringstream name;
    // The name joins the time in milliseconds and 32 random bits, both in hex, so files written in
    // the same millisecond still get different names. The extension is appended as given and must
    // bring its own dot. Unlike the upload overload, the same content stored twice makes two
    // files.
    name << std::hex << nowMs() << '-' << (random() & 0xffffffffu) << extension;
    std::filesystem::path path = dataDir_ / "files" / name.str();
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
    return "files/" + name.str();
}

std::string VideoService::storeFile(const UploadedFile& upload, const std::string& extension) {
    // The name depends on the bytes and the extension, so equal bytes sent with two different
    // extensions are kept as two files.
    const std::string name = IdempotencyKeys::fileDigest(upload.path) + extension;
    std::filesystem::path path = dataDir_ / "files" / name;
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        return "files/" + name;  // the same bytes are there already
    }
    // Within one file system a rename puts the finished file under its final name in one step,
    // without copying its bytes. When it cannot, it reports through ec and does not throw, which
    // leads to the copy below.
    std::filesystem::rename(upload.path, path, ec);
    if (ec) {
        // Another file system: copy, and the upload's file goes with the request.
        std::filesystem::copy_file(upload.path, path, std::filesystem::copy_options::overwrite_existing, ec);
        // copy_file clears ec when it succeeds, so this tests the copy alone and not the failed
        // rename before it.
        if (ec) {
            throw std::runtime_error("cannot store " + path.string() + ": " + ec.message());
        }
    }
    return "files/" + name;
}

// An empty path stays empty, so a user without a portrait gets no address instead of one that
// names the bare folder. Otherwise "files/a.mp4" becomes the origin followed by
// /snsvideo/files/a.mp4, the prefix that install routes to serveFile.
std::string VideoService::fileUrl(const std::string& relativePath) const {
    if (relativePath.empty()) {
        return {};
    }
    return origin_ + "/snsvideo/" + relativePath;
}

bool VideoService::fileExists(const std::string& relativePath) const {
    // rfind with position 0 can match only at the very start, which makes it a prefix test that
    // does not scan the rest of the text.
    if (relativePath.rfind("files/", 0) != 0) {
        return false;
    }
    // Six is the length of "files/", so "files/a.mp4" leaves "a.mp4", and "files/" alone leaves an
    // empty name, which is refused below.
    std::string name = relativePath.substr(6);
    // One plain name: no folder, no way up, no NUL (which would end the
    // name early on disk while the whole text were stored).
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
        !isCleanText(name)) {
        return false;
    }
    // A folder of that name does not count as an uploaded file.
    return std::filesystem::is_regular_file(dataDir_ / "files" / name);
}

// Gives 2 when both follow each other, 1 when only the viewer follows, and 0 otherwise. Being
// followed without following back is also 0, so the result cannot be used to find followers.
// Nobody (0) on either side has no relation.
int VideoService::relation(int64_t viewer, int64_t other) {
    if (viewer == 0 || other == 0) {
        return 0;
    }
    bool follows = db_.scalar("SELECT COUNT(*) FROM follows WHERE uid = ? AND fuid = ?", {viewer, other}) > 0;
    bool followed = db_.scalar("SELECT COUNT(*) FROM follows WHERE uid = ? AND fuid = ?", {other, viewer}) > 0;
    return follows ? (followed ? 2 : 1) : 0;
}

void VideoService::addMessage(int64_t to, int midtype, int64_t from, int64_t videoid, const std::string& content) {
    // Nobody is notified of their own action, and a clip without an owner (0) has no one to
    // notify. The unread flag is not named in the insert because its column defaults to 1.
    if (to == 0 || to == from) {
        return;
    }
    db_.run("INSERT INTO messages(uid, midtype, fromuid, videoid, content, created) VALUES (?, ?, ?, ?, ?, ?)",
            {to, midtype, from, videoid, content, nowMs()});
}

// Deleted and anonymous clips look the same to the caller as an id that does not exist: nullopt.
std::optional<Json> VideoService::liveVideo(int64_t id) {
    return db_.one("SELECT * FROM videos WHERE id = ? AND deleted = 0 AND anonymous = 0", {id});
}

// Judges only ownership and the project's public flag. It does not look at the deleted flag, so
// the row should come from a query that has filtered on it, as liveVideo does.
bool VideoService::visibleTo(const Json& videoRow, int64_t viewer) {
    // The test for 0 matters for clips stored with uid 0: without it, a caller who is not signed
    // in would pass as their owner.
    if (asInt(videoRow["uid"]) == viewer && viewer != 0) {
        return true;
    }
    int64_t pid = asInt(videoRow["projectid"]);
    // A clip outside any project is open to everyone, and the query runs only for clips that
    // belong to one.
    return pid == 0 || db_.scalar("SELECT ispublic FROM projects WHERE id = ?", {pid}) != 0;
}

// An unknown user gives an empty object, so a caller that needs to report a missing user must
// check for that.
Json VideoService::userRecord(int64_t uid, int64_t viewer) {
    auto row = db_.one("SELECT * FROM users WHERE id = ?", {uid});
    if (!row) {
        return Json::object();
    }
    int concerned = 0;
    // A third value beside 0 and 1: -1 tells that the record is the viewer's own, where following
    // makes no sense.
    if (viewer == uid) {
        concerned = -1;
    } else if (viewer != 0 && db_.scalar("SELECT COUNT(*) FROM follows WHERE uid = ? AND fuid = ?", {viewer, uid})) {
        concerned = 1;
    }
    int64_t now = nowMs();
    int64_t running = 0;
    for (const auto& p : db_.query("SELECT duration, created FROM projects WHERE uid = ?", {uid})) {
        // Days start at 1 and turn over at the project's hour of creation. A project made 30 hours
        // ago gives 30 / 24 = 1, plus 1, so day 2: with a duration of 2 it still runs, with a
        // duration of 1 it is over.
        int64_t day = (now - asInt(p["created"])) / kDayMs + 1;
        if (asInt(p["duration"]) == kEndless || day <= asInt(p["duration"])) {
            ++running;
        }
    }
    return {
        {"userid", uid},
        {"username", asText((*row)["username"])},
        {"portrait", fileUrl(asText((*row)["portrait"]))},
        {"userinfo", asText((*row)["userinfo"])},
        {"ismedal", asInt((*row)["ismedal"])},
        {"isconcerned", concerned},
        {"councerncounter", db_.scalar("SELECT COUNT(*) FROM follows WHERE uid = ?", {uid})},
        {"fanscounter", db_.scalar("SELECT COUNT(*) FROM follows WHERE fuid = ?", {uid})},
        {"runpronum", running},
    };
}

// Needs a complete videos row, since it reads most of its columns. It runs several queries for
// each clip, so the cost of a list grows with its length.
Json VideoService::videoRecord(const Json& row, int64_t viewer) {
    int64_t vid = asInt(row["id"]);
    int64_t owner = asInt(row["uid"]);
    int64_t pid = asInt(row["projectid"]);
    auto user = db_.one("SELECT username, portrait FROM users WHERE id = ?", {owner});
    int64_t currentDay = 1;
    if (pid != 0) {
        if (auto p = db_.one("SELECT created FROM projects WHERE id = ?", {pid})) {
            // Measured from the clip's own creation and not from now, so the number stays fixed as
            // time passes. A clip made 50 hours after its project gives 50 / 24 = 2, plus 1, so
            // day 3. A clip without a project stays at 1.
            currentDay = (asInt(row["created"]) - asInt((*p)["created"])) / kDayMs + 1;
        }
    }
    std::string thumb = fileUrl(asText(row["thumb_path"]));
    // The three thumbnail keys carry the same address, because one thumbnail is stored per clip.
    // "ispraised" is a count that can only be 0 or 1, given the primary key of praises.
    // "isconcerned" is a JSON boolean here but a number in project records, which oneClipEntry
    // evens out.
    Json record = {
        {"userid", owner},
        {"videoid", vid},
        {"projectid", pid},
        {"url_thumb", thumb},
        {"url_thumb_m", thumb},
        {"url_thumb_s", thumb},
        {"url_video", fileUrl(asText(row["video_path"]))},
        {"isComposite", 0},
        {"length", row["length"]},
        {"pixelw", asInt(row["pixelw"])},
        {"pixelh", asInt(row["pixelh"])},
        {"currentday", currentDay},
        {"status", 0},
        {"ispraised",
         viewer ? db_.scalar("SELECT COUNT(*) FROM praises WHERE uid = ? AND videoid = ?", {viewer, vid}) : 0},
        {"praisecounter", db_.scalar("SELECT COUNT(*) FROM praises WHERE videoid = ?", {vid})},
        {"sharecounter", asInt(row["shares"])},
        {"playcounter", asInt(row["plays"])},
        {"bitrate", asInt(row["bitrate"])},
        {"recordtime", asInt(row["recordtime"])},
        {"createtime", asInt(row["created"])},
        {"description", asText(row["description"])},
        {"username", user ? asText((*user)["username"]) : std::string()},
        {"portrait", user ? fileUrl(asText((*user)["portrait"])) : std::string()},
        {"commentcounter", db_.scalar("SELECT COUNT(*) FROM comments WHERE videoid = ?", {vid})},
        {"isconcerned", relation(viewer, owner) != 0},
    };
    // The key "labelDetail" is left out altogether when the clip has no label or its label has no
    // row.
    if (int64_t label = asInt(row["labelid"])) {
        if (auto l = db_.one("SELECT * FROM labels WHERE id = ?", {label})) {
            record["labelDetail"] = {{"id", label}, {"name", (*l)["name"]}, {"type", (*l)["type"]}};
        }
    }
    return record;
}

Json VideoService::projectRecord(const Json& row, int64_t viewer, bool withVideos) {
    int64_t pid = asInt(row["id"]);
    int64_t owner = asInt(row["uid"]);
    int64_t created = asInt(row["created"]);
    int64_t duration = asInt(row["duration"]);
    int64_t now = nowMs();
    int64_t currentDay = (now - created) / kDayMs + 1;
    // The last day still counts as running: with a duration of 3, days 1 to 3 are open and the
    // project ends when day 4 begins, 72 hours after creation.
    bool ended = duration != kEndless && currentDay > duration;
    // The start of the current project day. For a project made at 18:00 each day begins at 18:00,
    // so a clip made that morning belongs to the day before and leaves "isuploaded" at 0 from then
    // on.
    int64_t todayStart = created + (currentDay - 1) * kDayMs;
    auto user = db_.one("SELECT username, portrait FROM users WHERE id = ?", {owner});
    // Counts the project days that have at least one clip left. Clips made 1 and 5 hours after
    // creation both divide to 0 and count as one day; one made after 25 hours gives 1 and adds a
    // second. "isperfect" compares this with the duration, so deleting the only clip of a day can
    // take it away.
    int64_t days =
        db_.scalar("SELECT COUNT(DISTINCT (created - ?) / ?) FROM videos WHERE projectid = ? AND deleted = 0",
                   {created, kDayMs, pid});
    // Once the project has ended, "currentday" stops at the duration: a 3-day project looked at on
    // its tenth day reports 3.
    Json record = {
        {"projectid", pid},
        {"typeid", asInt(row["typeid"])},
        {"projectname", asText(row["name"])},
        {"projectinfo", asText(row["info"])},
        {"category", 0},
        {"ispublic", asInt(row["ispublic"])},
        {"durationday", duration},
        {"currentday", ended ? duration : currentDay},
        {"status", ended ? 1 : 0},
        {"username", user ? asText((*user)["username"]) : std::string()},
        {"portrait", user ? fileUrl(asText((*user)["portrait"])) : std::string()},
        {"userid", owner},
        {"isconcerned", relation(viewer, owner) != 0 ? 1 : 0},
        {"isuploaded", db_.scalar("SELECT COUNT(*) FROM videos WHERE projectid = ? AND deleted = 0 AND created >= ?",
                                  {pid, todayStart}) > 0
                           ? 1
                           : 0},
        {"createtime", created},
        {"isperfect", ended && days >= duration ? 1 : 0},
    };
    Json videos = Json::array();
    // Without videos the list stays empty and the clip queries are saved. With them, the clips are
    // included whatever "ispublic" says, so the caller must decide first whether this viewer may
    // see the project.
    if (withVideos) {
        for (const auto& v :
             db_.query("SELECT * FROM videos WHERE projectid = ? AND deleted = 0 ORDER BY id DESC", {pid})) {
            videos.push_back(videoRecord(v, viewer));
        }
    }
    // Every project record carries its list (possibly empty): an entry
    // without one is read as a single clip.
    record["videos"] = std::move(videos);
    return record;
}

Json VideoService::oneClipEntry(const Json& videoRow, int64_t viewer) {
    Json entry = videoRecord(videoRow, viewer);
    int64_t pid = asInt(videoRow["projectid"]);
    if (auto p = db_.one("SELECT * FROM projects WHERE id = ?", {pid})) {
        Json project = projectRecord(*p, viewer, false);
        // The list must go, because an entry with one is read as a whole project and not as a
        // single clip.
        project.erase("videos");
        for (auto& [key, value] : project.items()) {
            // Where both records have a key, the clip's value wins: "createtime", "currentday" and
            // "status" describe the clip, while "projectname" or "durationday" are added from the
            // project.
            if (!entry.contains(key)) {
                entry[key] = value;
            }
        }
    }
    // Has to come after the merge, which copies the project's own "category" of 0. Setting it here
    // also covers clips without a project.
    entry["category"] = 1;
    // Replaces the boolean from videoRecord with 1 or 0, the form that project records use, so
    // entries of both kinds can stand in one list.
    entry["isconcerned"] = relation(viewer, asInt(videoRow["uid"])) != 0 ? 1 : 0;
    return entry;
}

Json VideoService::commentRecord(const Json& row) {
    int64_t commenter = asInt(row["uid"]);
    // Holds the id of the user being answered, not of a comment, which is why the name is looked
    // up in users. With 0, or a user who no longer has a row, the name is empty.
    int64_t replyto = asInt(row["replyto"]);
    auto c = db_.one("SELECT username, portrait FROM users WHERE id = ?", {commenter});
    auto r = db_.one("SELECT username FROM users WHERE id = ?", {replyto});
    return {
        {"videoid", asInt(row["videoid"])},
        {"commenter", commenter},
        {"commenter_name", c ? asText((*c)["username"]) : std::string()},
        {"commenter_portrait", c ? fileUrl(asText((*c)["portrait"])) : std::string()},
        {"publishtime", asInt(row["created"])},
        {"comment", asText(row["comment"])},
        {"replyto", replyto},
        {"replyto_name", r ? asText((*r)["username"]) : std::string()},
        {"commentid", asInt(row["id"])},
    };
}

// "userid" is the sender and "relationuid" the receiver, the reverse of the columns' plain names,
// where uid is the receiver.
Json VideoService::messageRecord(const Json& row) {
    int64_t from = asInt(row["fromuid"]);
    int64_t vid = asInt(row["videoid"]);
    auto u = db_.one("SELECT username, portrait FROM users WHERE id = ?", {from});
    // The deleted flag is not checked, so a message keeps its thumbnail after the clip was marked
    // deleted. A message about no clip gets an empty one.
    auto v = db_.one("SELECT thumb_path FROM videos WHERE id = ?", {vid});
    return {
        {"mid", asInt(row["id"])},
        {"midtype", asInt(row["midtype"])},
        {"userid", from},
        {"username", u ? asText((*u)["username"]) : std::string()},
        {"userportrait", u ? fileUrl(asText((*u)["portrait"])) : std::string()},
        {"relationuid", asInt(row["uid"])},
        {"urlthumb", v ? fileUrl(asText((*v)["thumb_path"])) : std::string()},
        {"videoid", vid},
        {"content", asText(row["content"])},
        {"createtime", asInt(row["created"])},
    };
}

// "status" is the three-valued result of relation, so a list can show mutual follows apart from
// one-sided ones. An unknown user gives an empty object.
Json VideoService::friendEntry(int64_t uid, int64_t viewer) {
    auto u = db_.one("SELECT * FROM users WHERE id = ?", {uid});
    if (!u) {
        return Json::object();
    }
    return {
        {"userid", uid},
        {"username", asText((*u)["username"])},
        {"portrait", fileUrl(asText((*u)["portrait"]))},
        {"userinfo", asText((*u)["userinfo"])},
        {"status", relation(viewer, uid)},
    };
}

// Whether an activity is finished comes from the stored flag and is not worked out from "enddate",
// so passing that date alone changes nothing.
Json VideoService::activityRecord(const Json& row) const {
    return {
        {"id", asInt(row["id"])},
        {"name", asText(row["name"])},
        {"picture", fileUrl(asText(row["picture"]))},
        {"description", asText(row["description"])},
        {"startdate", asText(row["startdate"])},
        {"enddate", asText(row["enddate"])},
        {"isfinish", asInt(row["isfinish"]) != 0},
    };
}

// The gate and the handlers keep this pointer, so the service must stay alive and in place for as
// long as the server may call them.
void VideoService::install(ServiceServer& server) {
    server.setUploadDirectory(dataDir_ / "uploads");
    std::filesystem::create_directories(dataDir_ / "uploads");
    // The uploads that create a video for a user need that user's login
    // before any of the file is read; the file upload of an anonymous post
    // needs none, but one that names a user needs that user's token.
    server.setUploadGate([this](const Call& call) -> std::optional<Reply> {
        // Testing for uid 0 refuses both a caller without a uid and one whose token failed, since
        // viewer leaves uid at 0 in either case.
        if (call.path == "/snsvideo/api/v2/video/create" && viewer(call).uid == 0) {
            return envelope(kTokenInvalid);
        }
        // Testing only rejected lets a request without a uid through, which anonymous posts need.
        if (call.path == "/snsvideo/api/v3/video/fileupload" && viewer(call).rejected) {
            return envelope(kTokenInvalid);
        }
        return std::nullopt;
    });
    auto bind = [&](const char* method, const char* path, Reply (VideoService::*fn)(const Call&)) {
        // The inner lambda copies this and fn because it is called long after install has
        // returned. The reference capture of the outer one is used only while install runs.
        server.route(method, std::string("/snsvideo/") + path, [this, fn](const Call& c) { return (this->*fn)(c); });
    };
    // A create is done once per Idempotency-Key of its user (or of the
    // anonymous requests); a request whose token is not its user's is
    // refused before any key is looked at.
    auto bindCreate = [&](const char* method, const char* path, Reply (VideoService::*fn)(const Call&)) {
        server.route(method, std::string("/snsvideo/") + path, [this, fn](const Call& c) {
            Viewer v = viewer(c);
            if (v.rejected) {
                return envelope(kTokenInvalid);
            }
            // The scope, such as "user:10001" or "anonymous", keeps equal keys of different users
            // apart. It is built from the checked uid and not from the raw parameter. The handler
            // is passed as a callback, so once can decide whether it runs.
            return keys_.once(c, v.uid != 0 ? "user:" + std::to_string(v.uid) : std::string("anonymous"),
                              [&] { return (this->*fn)(c); });
        });
    };
    // Accounts, uploads and service information.
    bind("POST", "api/v3/video/fileupload", &VideoService::fileUpload);
    bindCreate("POST", "api/v3/video/create", &VideoService::videoCreate);
    bindCreate("POST", "api/v3/anonvideo/create", &VideoService::anonVideoCreate);
    // Checked twice on purpose: the gate requires a login before the file is read, while
    // bindCreate handles the key once the call has arrived.
    bindCreate("POST", "api/v2/video/create", &VideoService::videoCreateWithFiles);
    // The sign-in paths use bind, which leaves token checks to the handler. Under bindCreate a
    // client still sending an outdated uid and token would be refused before it could sign in
    // again.
    bind("POST", "api/v4/user/register", &VideoService::userRegister);
    bind("GET", "api/user/login", &VideoService::userLogin);
    bind("POST", "api/smspwd/send", &VideoService::smsSend);
    bind("POST", "api/smspwd/verify", &VideoService::smsVerify);
    bind("GET", "api/v2/common/runcounter", &VideoService::runCounter);
    bind("GET", "api/share/create", &VideoService::shareCreate);
    bind("POST", "api/video/playcounter", &VideoService::playCounter);
    bind("GET", "api/server/status", &VideoService::serverStatus);
    bind("GET", "api/getpicture", &VideoService::homePicture);
    bind("GET", "api/resource/list", &VideoService::resourceList);
    bind("GET", "api/resource/get", &VideoService::resourceGet);
    // Needs a prefix route because the file's name is the rest of the path.
    server.routePrefix("GET", "/snsvideo/files/", [this](const Call& c) { return serveFile(c); });
    // Videos, comments, follows and feeds.
    server.route("GET", "/snsvideo/api/video/praise", [this](const Call& c) { return praise(c, true); });
    server.route("GET", "/snsvideo/api/video/cancelpraise", [this](const Call& c) { return praise(c, false); });
    bind("GET", "api/video/delete", &VideoService::videoDelete);
    // Following and unfollowing share one handler, and the flag gives the direction. Only the
    // follow path carries "v2".
    server.route("GET", "/snsvideo/api/v2/user/concern", [this](const Call& c) { return concern(c, true); });
    server.route("GET", "/snsvideo/api/user/cancelconcern", [this](const Call& c) { return concern(c, false); });
    bind("GET", "api/report", &VideoService::report);
    bind("POST", "api/video/detail", &VideoService::videoDetail);
    bindCreate("POST", "api/videocomment/create", &VideoService::commentCreate);
    bind("GET", "api/videocomment/delete", &VideoService::commentDelete);
    bind("GET", "api/videocomment/list", &VideoService::commentList);
    bind("GET", "api/video/getlist", &VideoService::projectVideos);
    bind("GET", "api/v2/common/plist", &VideoService::recommendedFeed);
    bind("GET", "api/new/plist", &VideoService::newestFeed);
    bind("GET", "api/activity/list/getvideos", &VideoService::activityVideos);
    // Projects, activities and labels.
    bindCreate("GET", "api/project/create", &VideoService::projectCreate);
    bind("GET", "api/project/update", &VideoService::projectUpdate);
    bind("GET", "api/project/remove", &VideoService::projectRemove);
    bind("GET", "api/v2/project/list/byconcern", &VideoService::projectsOfFollowed);
    bind("GET", "api/v2/project/list/byuid", &VideoService::projectsOfUser);
    bind("GET", "api/project/list/setting", &VideoService::projectsOwn);
    bind("GET", "api/project/list/search", &VideoService::projectSearch);
    // Answers like the search path above, through the same handler, so a change to projectSearch
    // affects both.
    bind("GET", "api/project/list/query", &VideoService::projectSearch);
    bind("GET", "api/project/list/channel", &VideoService::projectsOfType);
    bind("GET", "api/label/get", &VideoService::labels);
    bind("GET", "api/activity/getunderway", &VideoService::activitiesUnderway);
    bind("GET", "api/activity/getfinish", &VideoService::activitiesFinished);
    bind("GET", "api/activity/getdetails", &VideoService::activityDetail);
    // Messages and users.
    bind("GET", "api/v2/user/getnewmsgcount", &VideoService::unreadCounts);
    bind("GET", "api/user/getmessagelist", &VideoService::messageList);
    bind("GET", "api/user/removeallmsg", &VideoService::messagesClear);
    bind("GET", "api/user/deletemsg", &VideoService::messageDelete);
    bind("GET", "api/user/getinfo", &VideoService::userInfo);
    bind("GET", "api/user/setinfo", &VideoService::userSetInfo);
    // Uses GET but stores a row, so it goes through bindCreate like the other creates: a repeat
    // with the same key must not store the suggestion twice.
    bindCreate("GET", "api/user/suggest", &VideoService::suggest);
    bind("GET", "api/user/list/concerncells", &VideoService::followList);
    bind("GET", "api/user/list/search", &VideoService::userSearch);
}

}  // namespace qv::service
