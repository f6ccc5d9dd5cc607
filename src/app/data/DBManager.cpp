#include "app/data/DBManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include <sqlite3.h>
#include <strings.h>
#include <unistd.h>

#include "app/core/AppSetting.h"
#include "app/core/FileUtil.h"
#include "app/data/PostModel.h"
#include "app/data/RecordSessionFile.h"
#include "app/data/SQLiteConnection.h"
#include "app/data/UploadResultModel.h"
#include "app/data/VideoModel.h"
#include "platform/base/Bundle.h"
#include "platform/base/FileManager.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/PlistValue.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"
#include "platform/media/MediaAsset.h"

namespace qv {

const char* const DBManager::kCreateVideoCountSQL =
    "CREATE TABLE %@ (videoid TEXT PRIMARY KEY  NOT NULL  UNIQUE , playcount INTEGER)";
const char* const DBManager::kCreateVideoDraftSQL =
    "CREATE TABLE %@ (userid TEXT, videoid TEXT DEFAULT \"\",projectid TEXT DEFAULT \"\",projectname TEXT DEFAULT "
    "\"\", ispublicproject BOOL DEFAULT 1, ispartvideos BOOL DEFAULT 1, imagepath TEXT, videofolderpath TEXT, "
    "videopath TEXT, recordsessionkey TEXT, videolength FLOAT DEFAULT 0, videopixelw INTEGER DEFAULT 0, videopixelh "
    "INTEGER DEFAULT 0, bitrate INTEGER DEFAULT 0, videodes TEXT DEFAULT \"\", recordtime INTEGER DEFAULT 0 "
    ",filtertype INTEGER, filterstring TEXT, edittime INTEGER DEFAULT 0, isinqueue BOOL DEFAULT 0, issharetoweibo "
    "BOOL DEFAULT 0, issharetobesides BOOL DEFAULT 0, playurl TEXT, htmlurl TEXT, imageurll TEXT, imageurlm TEXT, "
    "imageurls TEXT, uploadfileurll TEXT, uploadfileurlm TEXT, uploadfileurls TEXT, uploadfileurlvideo TEXT, "
    "uploadtype INTEGER DEFAULT 0)";

namespace {

// The columns of the draft table of the previous version (2.1.0).
const char* const kPreviousDraftColumns[] = {
    "userid",          "videoid",     "projectid",   "projectname", "ispublicproject", "ispartvideos",
    "imagepath",       "videofolderpath", "videopath", "recordsessionkey", "videolength", "videopixelw",
    "videopixelh",     "bitrate",     "videodes",    "recordtime",  "filtertype",      "filterstring",
    "edittime",        "isinqueue",   "issharetoweibo", "issharetobesides"};

// The columns that version 2.2.0 adds, as "alter table" defines them.
const char* const kNewColumns_2_2_0[][2] = {
    {"playurl", "playurl TEXT"},
    {"htmlurl", "htmlurl TEXT"},
    {"imageurll", "imageurll TEXT"},
    {"imageurlm", "imageurlm TEXT"},
    {"imageurls", "imageurls TEXT"},
    {"uploadfileurll", "uploadfileurll TEXT"},
    {"uploadfileurlm", "uploadfileurlm TEXT"},
    {"uploadfileurls", "uploadfileurls TEXT"},
    {"uploadfileurlvideo", "uploadfileurlvideo TEXT"},
    {"uploadtype", "uploadtype DEFAULT 0"},
};

std::mutex& connectionMutex() {
    static std::mutex m;
    return m;
}

std::unique_ptr<SQLiteConnection>& connectionSlot() {
    static auto* slot = new std::unique_ptr<SQLiteConnection>();  // never destroyed: lives until the process ends
    return *slot;
}

// The sandbox generation the connection was made for.
uint64_t& connectionGeneration() {
    static uint64_t generation = 0;
    return generation;
}

std::string documentsPath() { return Sandbox::documentsPath(); }

std::string withName(const char* sql, const std::string& table) {
    std::string s(sql);
    auto at = s.find("%@");
    if (at != std::string::npos) s.replace(at, 2, table);
    return s;
}

// Opens the connection for one operation and closes it at the end.
class Session {
public:
    Session() : db_(DBManager::createDataBase()), ok_(db_.open()) {}
    ~Session() { db_.close(); }
    explicit operator bool() const { return ok_; }
    SQLiteConnection* operator->() { return &db_; }
    SQLiteConnection& db() { return db_; }

private:
    SQLiteConnection& db_;
    bool ok_;
};

int64_t boolValue(bool b) { return b ? 1 : 0; }

// A clip file of no more than this many bytes holds no picture.
constexpr std::uintmax_t kMinimumClipBytes = 100;

std::string signedInUserID() { return AppSetting::getUserID().value_or(std::string()); }

// The user a draft row belongs to: the one who published the post (its clip
// keeps that owner when the save comes after a logout), else whoever is
// signed in now ("" when nobody is).
std::string draftOwner(const VideoModel& video) { return video.userID.empty() ? signedInUserID() : video.userID; }

// A file that is a user's recording: a clip, or the session file the
// recorder keeps beside its segments.
bool isRecordingFile(const std::filesystem::path& file) {
    if (file.filename() == "sessionConfig.dat") return true;
    const std::string extension = file.extension().string();
    for (const char* clip : {".mp4", ".mov", ".m4v"})
        if (strcasecmp(extension.c_str(), clip) == 0) return true;
    return false;
}

// Whether the entry is, or is a folder that holds, a recording file.
bool holdsRecording(const std::filesystem::path& entry) {
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(entry, ec))) {
        return isRecordingFile(entry);
    }
    for (std::filesystem::recursive_directory_iterator it(entry, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && isRecordingFile(it->path())) return true;
    }
    // A folder that cannot be read through is kept.
    return static_cast<bool>(ec);
}

// Empties the record-folder tree for a fresh installation and makes sure it
// exists; failures are ignored. A fresh installation has no recording, so
// an entry that holds a clip or a session file is a user's recording,
// whatever the settings say, and stays.
void deleteRecordMovieAllFile() {
    const std::filesystem::path tree = FileUtil::getRecordMoviePath();
    // A tree that a link takes out of the container holds another
    // program's files.
    if (!Sandbox::holds(tree.string())) {
        logMessage(LogLevel::Warning, "the record folders " + tree.string() +
                                          " lead out of the container; left as they are while starting afresh");
        return;
    }
    std::error_code ec;
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator it(tree, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
    }
    size_t kept = 0;
    for (const auto& entry : entries) {
        if (holdsRecording(entry)) {
            ++kept;
            continue;
        }
        std::filesystem::remove_all(entry, ec);
    }
    if (kept > 0) {
        logMessage(LogLevel::Warning,
                   std::to_string(kept) + " record folder(s) with recordings kept while starting afresh");
    }
    std::filesystem::create_directories(tree, ec);
}

// Moves the database file at `path` aside with its journal, so that a fresh
// one is made in its place; `problem` says why, for the log. Returns where
// it went, none when it could not be moved.
std::optional<std::string> setAside(const std::string& path, const std::string& problem) {
    std::error_code ec;
    std::string aside = path + ".damaged-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    // A file set aside earlier in the same second keeps its name.
    for (int n = 2; std::filesystem::exists(aside, ec); ++n) {
        aside = path + ".damaged-" + std::to_string(static_cast<long long>(std::time(nullptr))) + "-" +
                std::to_string(n);
    }
    std::filesystem::rename(path, aside, ec);
    if (ec) {
        logMessage(LogLevel::Error, "database " + path + " is damaged (" + problem +
                                        ") and cannot be set aside: " + ec.message());
        return std::nullopt;
    }
    for (const char* companion : {"-journal", "-wal", "-shm"}) {
        std::error_code ignored;
        if (std::filesystem::exists(path + companion, ignored)) {
            std::filesystem::rename(path + companion, aside + companion, ignored);
        }
    }
    logMessage(LogLevel::Error, "database damaged (" + problem + "), set aside as " + aside + "; a new one is made");
    return aside;
}

// At start: a database file that SQLite refuses, or whose integrity check
// fails, is moved aside, instead of every later start running without a
// database.
void setAsideIfDamaged(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return;
    std::string problem;
    if (SQLiteConnection::isDamaged(path, problem)) setAside(path, problem);
}

// At start: a database file whose permissions refuse writing (as another
// program, or a backup put back, may leave it) refuses every draft of every
// run. When its folder still takes files, it is set aside and a writable
// copy of it, rows and journal and all, takes its place.
void replaceIfUnwritable(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || ::access(path.c_str(), W_OK) == 0) return;
    if (::access(fs::path(path).parent_path().c_str(), W_OK) != 0) return;  // nothing can be done here
    const auto aside = setAside(path, "the file cannot be written");
    if (!aside) return;
    for (const char* companion : {"", "-journal", "-wal", "-shm"}) {
        const std::string from = *aside + companion, to = path + companion;
        if (!fs::exists(from, ec)) continue;
        if (fs::copy_file(from, to, ec))
            fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
        if (ec) {
            logMessage(LogLevel::Error, "database " + path + ": a writable copy cannot be made (" + ec.message() +
                                            "); a new one is made");
            for (const char* made : {"", "-journal", "-wal", "-shm"}) fs::remove(path + made, ec);
            return;
        }
    }
    logMessage(LogLevel::Warning, "database " + path + " could not be written; a writable copy takes its place");
}

// The first designed draft column that the table lacks; none when it has
// them all or cannot be read.
std::optional<std::string> missingDraftColumn(SQLiteConnection& db) {
    const auto columns = db.columnsOf(DBManager::kVideoDraftTable);
    if (columns.empty()) return std::nullopt;
    auto has = [&](const char* name) {
        return std::any_of(columns.begin(), columns.end(),
                           [&](const std::string& c) { return strcasecmp(c.c_str(), name) == 0; });
    };
    for (const char* column : kPreviousDraftColumns)
        if (!has(column)) return std::string(column);
    for (const auto& column : kNewColumns_2_2_0)
        if (!has(column[0])) return std::string(column[0]);
    return std::nullopt;
}

std::vector<SQLValue> draftValues(const PostModel& post) {
    const VideoModel& v = *post.videoModel;
    const UploadResultModel empty;
    const UploadResultModel& u = post.uploadModel ? *post.uploadModel : empty;
    return {
        draftOwner(v),
        v.videoID,
        v.projectID,
        v.projectName,
        boolValue(v.isPublicProject),
        boolValue(v.isPartVideos),
        DBManager::relativeToDocuments(post.localImagePath),
        DBManager::relativeToDocuments(post.localVideoPath),
        DBManager::relativeToDocuments(post.videoPathFolder),
        v.recordSessonKey,
        // videolength follows below; the caller fills its precision.
        0.0,
        static_cast<int64_t>(v.videoPixelW),
        static_cast<int64_t>(v.videoPixelH),
        static_cast<int64_t>(v.bitrate),
        v.videoDes,
        post.filterType,
        post.filterString,
        post.editTime,
        boolValue(post.isInQueue),
        boolValue(post.isShareToWeibo),
        boolValue(post.isShareToBesides),
        v.videoUrl,
        post.htmlUrl,
        v.thumbUrl,
        v.thumbUrlM,
        v.thumbUrlS,
        u.urlL,
        u.urlM,
        u.urlS,
        u.urlVideo,
        static_cast<int64_t>(post.uploadFileType),
    };
}

std::string nullAsEmpty(std::string s) { return s == "null" ? std::string() : s; }

// Fills a post from a draft row; false (with the row's problem) when a
// value cannot be read.
bool readDraftFromSet(const SQLRow& row, PostModel& post) {
    auto video = std::make_shared<VideoModel>();
    auto editTime = row.integer("edittime");
    auto recordTime = row.integer("recordtime");
    auto isPublic = row.integer("ispublicproject");
    auto isPart = row.integer("ispartvideos");
    auto inQueue = row.integer("isinqueue");
    auto weibo = row.integer("issharetoweibo");
    auto besides = row.integer("issharetobesides");
    auto filterType = row.integer("filtertype");
    auto pixelW = row.integer("videopixelw");
    auto pixelH = row.integer("videopixelh");
    auto bitrate = row.integer("bitrate");
    auto length = row.real("videolength");
    auto filterString = row.text("filterstring");
    auto imagePath = row.text("imagepath");
    auto videoPath = row.text("videopath");
    auto folderPath = row.text("videofolderpath");
    auto userID = row.text("userid");
    auto videoID = row.text("videoid");
    auto sessionKey = row.text("recordsessionkey");
    auto htmlUrl = row.text("htmlurl");
    auto urlL = row.text("uploadfileurll");
    auto urlM = row.text("uploadfileurlm");
    auto urlS = row.text("uploadfileurls");
    auto urlVideo = row.text("uploadfileurlvideo");
    auto playUrl = row.text("playurl");
    auto thumbL = row.text("imageurll");
    auto thumbM = row.text("imageurlm");
    auto thumbS = row.text("imageurls");
    auto description = row.text("videodes");
    auto projectID = row.text("projectid");
    auto projectName = row.text("projectname");
    if (!row.problem().empty()) return false;
    if (row.isNull("recordtime")) return false;

    post.editTime = *editTime;
    video->recordTime = *recordTime;
    video->isPublicProject = *isPublic != 0;
    video->isPartVideos = *isPart != 0;
    post.isInQueue = *inQueue != 0;
    post.isShareToWeibo = *weibo != 0;
    post.isShareToBesides = *besides != 0;
    post.filterType = *filterType;
    video->videoPixelW = static_cast<int32_t>(*pixelW);
    video->videoPixelH = static_cast<int32_t>(*pixelH);
    video->bitrate = static_cast<int32_t>(*bitrate);
    video->videoLength = *length;
    post.filterString = *filterString;
    post.localImagePath = DBManager::absoluteFromDocuments(*imagePath);
    post.localVideoPath = DBManager::absoluteFromDocuments(*videoPath);
    post.videoPathFolder = DBManager::absoluteFromDocuments(*folderPath);
    video->userID = *userID;
    video->videoID = *videoID;
    video->recordSessonKey = *sessionKey;
    post.htmlUrl = nullAsEmpty(*htmlUrl);
    post.uploadModel->urlL = nullAsEmpty(*urlL);
    post.uploadModel->urlM = nullAsEmpty(*urlM);
    post.uploadModel->urlS = nullAsEmpty(*urlS);
    post.uploadModel->urlVideo = nullAsEmpty(*urlVideo);
    video->videoUrl = nullAsEmpty(*playUrl);
    video->thumbUrl = nullAsEmpty(*thumbL);
    video->thumbUrlM = nullAsEmpty(*thumbM);
    video->thumbUrlS = nullAsEmpty(*thumbS);
    video->videoDes = nullAsEmpty(*description);
    video->projectID = nullAsEmpty(*projectID);
    video->projectName = nullAsEmpty(*projectName);
    post.uploadFileType = UploadFileType_None;
    post.videoModel = std::move(video);
    return true;
}

// Inserts the post as a new draft row.
bool insertDraft(SQLiteConnection& db, const PostModel& post) {
    std::vector<SQLValue> values = draftValues(post);
    // The insert keeps the length at single precision.
    values[10] = static_cast<double>(static_cast<float>(post.videoModel->videoLength));
    // Column order of the insert: ..., videodes, recordtime, filtertype, ...
    values.insert(values.begin() + 15, SQLValue(post.videoModel->recordTime));
    return db.execute(
        "INSERT INTO videodraft (userid,videoid,projectid, projectname, ispublicproject, ispartvideos, "
        "imagepath,videopath, videofolderpath,recordsessionkey,videolength,videopixelw,videopixelh,bitrate,videodes,"
        "recordtime,filtertype, filterstring, edittime, isinqueue, issharetoweibo, issharetobesides, playurl, "
        "htmlurl, imageurll, imageurlm, imageurls, uploadfileurll, uploadfileurlm, uploadfileurls, "
        "uploadfileurlvideo, uploadtype) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
        values);
}

// A clip that plays: a file past the bare minimum that opens with a
// picture of some length (a segment cut off by the end of the process has
// no index and does not open).
bool isReadableClip(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) <= kMinimumClipBytes || ec)
        return false;
    const auto asset = MediaAsset::open(path);
    return asset->isReadable() && asset->hasVideo() && asset->videoFrameCount() > 0 &&
           asset->duration().seconds() > 0;
}

// The latest modification of the files, in seconds since 1970; now when
// none can be read.
int64_t latestWriteTime(const std::vector<std::string>& files) {
    int64_t latest = 0;
    for (const auto& file : files) {
        std::error_code ec;
        const auto written = std::filesystem::last_write_time(file, ec);
        if (ec) continue;
        latest = std::max<int64_t>(latest, std::chrono::duration_cast<std::chrono::seconds>(
                                               std::chrono::file_clock::to_sys(written).time_since_epoch())
                                               .count());
    }
    return latest > 0 ? latest : static_cast<int64_t>(std::time(nullptr));
}

// The folder a draft deletion renamed, or none for any other folder.
std::optional<std::string> deletedFolderOrigin(const std::string& folder) {
    const std::string suffix = DBManager::kDeletedFolderSuffix;
    if (folder.size() <= suffix.size() || folder.compare(folder.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    return folder.substr(0, folder.size() - suffix.size());
}

SQLValue idValue(const std::string& videoID) {
    // An empty id is no id: the key's not-null rule refuses it.
    if (videoID.empty()) return nullptr;
    return videoID;
}

// Why the draft table refuses a draft row, none when it takes one. A row
// like those the drafts are written with is inserted inside a savepoint and
// taken back at once. Only a refusal of the row itself counts (a constraint,
// a column or object that cannot take it); a database that is busy, locked,
// full or read-only, or has no draft object at all, says nothing about the
// table.
std::optional<std::string> draftRowRefusal() {
    Session s;
    if (!s) return std::nullopt;
    bool present = false;
    int64_t latest = 0;
    const bool read = s->query("SELECT name FROM sqlite_master WHERE lower(name) = lower(?)",
                               {std::string(DBManager::kVideoDraftTable)}, [&](const SQLRow&) {
                                   present = true;
                                   return false;
                               });
    if (!read || !present) return std::nullopt;
    // A record time no row has, so that a unique key is not what refuses it.
    if (!s->query("SELECT max(recordtime) AS latest FROM videodraft", {}, [&](const SQLRow& row) {
            latest = row.integer("latest").value_or(0);
            return false;
        }))
        return std::nullopt;
    PostModel probe;
    probe.videoModel = std::make_shared<VideoModel>();
    probe.videoModel->recordTime = std::max<int64_t>(static_cast<int64_t>(std::time(nullptr)), latest + 1);
    probe.videoModel->isPartVideos = true;
    probe.editTime = probe.videoModel->recordTime * 1000;
    probe.videoPathFolder = documentsPath() + "/recordMovie/probe-" + std::to_string(probe.videoModel->recordTime);
    if (!s->execute("SAVEPOINT draftprobe")) return std::nullopt;
    const bool inserted = insertDraft(s.db(), probe);
    const int code = s->lastErrorCode();
    const std::string error = s->lastError();
    s->execute("ROLLBACK TO draftprobe");
    s->execute("RELEASE draftprobe");
    if (inserted) return std::nullopt;
    if (code == SQLITE_CONSTRAINT || code == SQLITE_ERROR || code == SQLITE_MISMATCH) return error;
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- set-up

SQLiteConnection& DBManager::createDataBase() {
    std::lock_guard<std::mutex> lock(connectionMutex());
    auto& slot = connectionSlot();
    // A new sandbox root (a test's) is a new container with its own file.
    if (slot && connectionGeneration() != Sandbox::generation()) slot.reset();
    if (!slot) {
        connectionGeneration() = Sandbox::generation();
        createCopyOfDatabaseIfNeeded(kDatabaseFileName);
        const std::string path = documentsPath() + "/" + kDatabaseFileName;
        setAsideIfDamaged(path);
        replaceIfUnwritable(path);
        slot = std::make_unique<SQLiteConnection>(path);
    }
    return *slot;
}

void DBManager::resetConnection() {
    std::lock_guard<std::mutex> lock(connectionMutex());
    connectionSlot().reset();
}

bool DBManager::createCopyOfDatabaseIfNeeded(const std::string& fileName) {
    std::error_code ec;
    std::string destination = documentsPath() + "/" + fileName;
    if (std::filesystem::exists(destination, ec)) return true;
    auto dot = fileName.rfind('.');
    auto found = dot == std::string::npos
                     ? Bundle::main().pathForResource(fileName)
                     : Bundle::main().pathForResource(fileName.substr(0, dot), fileName.substr(dot + 1));
    std::string source = found.value_or(std::string());
    if (source.empty() || !std::filesystem::is_regular_file(source, ec)) return false;
    return std::filesystem::copy_file(source, destination, ec) && !ec;
}

bool DBManager::createTable(const std::string& name, const std::string& createSQL) {
    Session s;
    if (!s) return false;
    const auto exists = s->tableExists(name);
    if (!exists) return false;  // cannot be read: nothing is created on a guess
    if (*exists) return true;
    if (!s->execute(createSQL)) return false;
    AppSetting::saveDataBaseVersion(1);
    return true;
}

void DBManager::createDefaultTable() {
    createTable(kVideoCountTable, withName(kCreateVideoCountSQL, kVideoCountTable));
    createTable(kVideoDraftTable, withName(kCreateVideoDraftSQL, kVideoDraftTable));
}

std::optional<bool> DBManager::isTableExist(const std::string& name) {
    Session s;
    if (!s) return std::nullopt;
    return s->tableExists(name);
}

bool DBManager::dropVideoDraftTable() {
    Session s;
    if (!s) return false;
    const auto exists = s->tableExists(kVideoDraftTable);
    if (!exists) return false;
    if (!*exists) return true;
    return s->execute(withName("DROP TABLE %@", kVideoDraftTable));
}

void DBManager::addNewColumnsIn_2_2_0() {
    Session s;
    if (!s) return;
    auto columns = s->columnsOf(kVideoDraftTable);
    auto has = [&](const std::string& c) {
        for (const auto& existing : columns)
            if (strcasecmp(existing.c_str(), c.c_str()) == 0) return true;
        return false;
    };
    for (const auto& column : kNewColumns_2_2_0) {
        if (has(column[0])) continue;
        // A failing statement is ignored; the next one still runs.
        s->execute(std::string("alter table videodraft add ") + column[1]);
    }
    AppSetting::saveDataBaseVersion(1);
}

bool DBManager::createDefaultTableList() {
    createDataBase();
    createDefaultTable();
    return true;
}

bool DBManager::createDefaultTableList_2_1_0() {
    createDataBase();
    const std::optional<bool> hasDrafts =
        AppSetting::isFirstStartVersion_2_1_0() ? isTableExist(kVideoDraftTable) : std::optional<bool>(false);
    std::vector<std::shared_ptr<PostModel>> drafts;
    if (!hasDrafts || (*hasDrafts && !readVideoDraftTo(drafts))) {
        // Not done: the drafts this upgrade is for stay where they are, and
        // the next start tries again.
        logMessage(LogLevel::Warning, "the drafts cannot be read; their upgrade waits for the next start");
        return false;
    }
    if (*hasDrafts) {
        for (const auto& post : drafts) {
            if (!post->videoPathFolder.empty() || !FileUtil::isExist(post->localVideoPath)) continue;
            if (!moveAndSaveVideoDraft(*post)) {
                logMessage(LogLevel::Warning, "draft " + std::to_string(post->videoModel->recordTime) +
                                                  " could not be moved into a record folder; left as it was");
            }
        }
    }
    createDefaultTable();
    AppSetting::firstHadStartedVersion_2_1_0();
    return true;
}

bool DBManager::moveAndSaveVideoDraft(PostModel& post) {
    if (!post.videoModel || !FileUtil::isExist(post.localVideoPath)) return false;
    const std::string videoName = FileUtil::getFileName(post.localVideoPath);
    const std::string folderName = FileUtil::getFileName(videoName, ".mp4");
    if (folderName.empty() || folderName == "." || folderName == ".." || folderName == videoName) return false;
    const std::string folder = FileUtil::getRecordMoviePath() + "/" + folderName;
    FileUtil::createDir(folder);
    if (!FileManager::isDirectory(folder)) return false;

    struct Move {
        std::string from, to;
    };
    std::vector<Move> moved;
    auto moveInto = [&](const std::string& from) -> std::optional<std::string> {
        const std::string to = folder + "/" + FileUtil::getFileName(from);
        if (from == to) return to;
        if (!FileManager::moveItem(from, to)) return std::nullopt;
        moved.push_back({from, to});
        return to;
    };
    auto undo = [&]() {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) FileManager::moveItem(it->to, it->from);
    };

    const std::string oldVideo = post.localVideoPath, oldImage = post.localImagePath, oldFolder = post.videoPathFolder;
    const int64_t oldFilterType = post.filterType;
    auto video = moveInto(post.localVideoPath);
    if (!video) return false;
    std::string image = post.localImagePath;
    if (FileUtil::isExist(image)) {
        auto movedImage = moveInto(image);
        if (!movedImage) {
            undo();
            return false;
        }
        image = *movedImage;
    }
    post.localVideoPath = *video;
    post.localImagePath = image;
    post.videoPathFolder = folder;
    post.filterType = 0;
    if (saveVideoDraft(post)) return true;
    undo();
    post.localVideoPath = oldVideo;
    post.localImagePath = oldImage;
    post.videoPathFolder = oldFolder;
    post.filterType = oldFilterType;
    return false;
}

namespace {

// A folder the recorder makes, named by its 17-digit stamp, or one a draft
// deletion marked.
bool isRecordFolderName(std::string name) {
    const std::string deleted = DBManager::kDeletedFolderSuffix;
    if (name.size() > deleted.size() && name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
        name.resize(name.size() - deleted.size());
    return name.size() == 17 && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

size_t DBManager::tidyRecordFolders() {
    namespace fs = std::filesystem;
    // Only the record folders the program made, in the container: a tree
    // that a link takes elsewhere, and whatever else lies in it, are left.
    const std::string tree = FileUtil::getRecordMoviePath();
    if (!Sandbox::holds(tree)) {
        logMessage(LogLevel::Warning, "the record folders " + tree + " lead out of the container; left as they are");
        return 0;
    }
    {
        // Without the drafts nothing can be judged.
        Session s;
        if (!s || !s->query("SELECT recordtime FROM videodraft LIMIT 1", {}, [](const SQLRow&) { return false; })) {
            logMessage(LogLevel::Warning, "the drafts cannot be read; record folders are left as they are");
            return 0;
        }
    }
    std::error_code ec;
    std::vector<fs::path> folders;
    for (fs::directory_iterator it(tree, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError) && !it->is_symlink(typeError) &&
            isRecordFolderName(it->path().filename().string()))
            folders.push_back(it->path());
    }
    std::sort(folders.begin(), folders.end());
    size_t recovered = 0;
    for (const auto& folder : folders) {
        // A draft deleted by a run that ended half-way: its row goes now,
        // then its folder.
        if (auto original = deletedFolderOrigin(folder.string())) {
            Session s;
            if (!s || !s->execute("DELETE FROM videodraft WHERE videofolderpath = ?", {relativeToDocuments(*original)}))
                continue;
            fs::remove_all(folder, ec);
            continue;
        }
        std::error_code emptyError;
        if (fs::is_empty(folder, emptyError)) {
            fs::remove(folder, emptyError);
            continue;
        }
        if (emptyError) continue;
        const DraftListing listing = isExistVideoPathFolder(folder.string());
        if (listing == DraftListing::Listed) continue;
        if (listing == DraftListing::Unknown) {
            logMessage(LogLevel::Warning, "record folder " + folder.filename().string() +
                                              ": the drafts cannot be read; left as it is");
            continue;
        }
        // An import's trimmed clip is no recording: its cropped clip, in a
        // folder of its own, is the one that makes the draft.
        std::error_code markerError;
        if (fs::exists(folder / RecordSessionFile::kImportIntermediateFileName, markerError)) {
            fs::remove_all(folder, ec);
            logMessage(LogLevel::Warning, "record folder " + folder.filename().string() +
                                              " held an import's intermediate clip that no draft listed; removed");
            continue;
        }
        // The user who recorded it, as the session file names them.
        const std::optional<std::string> owner = RecordSessionFile::recordingUser(folder.string());

        // What the folder holds that can still be played: the segments its
        // session file lists when they are all whole, else the readable
        // segment files in the order of their numbers, else its merged clip.
        std::vector<std::string> segments;
        bool sessionHolds = false;
        if (const auto listed = RecordSessionFile::listedSegments(folder.string()); listed && !listed->empty()) {
            sessionHolds = std::all_of(listed->begin(), listed->end(), isReadableClip);
            if (sessionHolds) segments = *listed;
        }
        if (!sessionHolds) {
            for (const auto& file : RecordSessionFile::segmentFilesIn(folder.string()))
                if (isReadableClip(file)) segments.push_back(file);
        }
        // The merged clip is named after the folder; a clip of another name
        // (an earlier version's) is taken when that one does not play.
        fs::path merged = folder / (folder.filename().string() + ".mp4");
        bool hasMerged = segments.empty() && isReadableClip(merged.string());
        if (segments.empty() && !hasMerged) {
            std::vector<fs::path> clips;
            std::error_code listError;
            for (fs::directory_iterator it(folder, listError), end; !listError && it != end; it.increment(listError))
                if (isRecordingFile(it->path()) && it->path().filename() != RecordSessionFile::kFileName)
                    clips.push_back(it->path());
            std::sort(clips.begin(), clips.end());
            for (const auto& clip : clips) {
                if (clip == merged || !isReadableClip(clip.string())) continue;
                merged = clip;
                hasMerged = true;
                break;
            }
        }
        if (segments.empty() && !hasMerged) {
            fs::remove_all(folder, ec);
            logMessage(LogLevel::Warning, "record folder " + folder.filename().string() +
                                              " held nothing readable and no draft listed it; removed");
            continue;
        }
        if (!segments.empty() && !sessionHolds) {
            // The session is rebuilt from the segment files, as the
            // recorder would have written it.
            PlistValue::Dictionary session;
            session["RecordSegments"] = PlistValue::stringArray(segments);
            session["Date"] = PlistValue::date(static_cast<double>(latestWriteTime(segments)));
            if (owner) session[RecordSessionFile::kUserIDKey] = *owner;
            std::string writeError;
            if (!PropertyList::writeFile((folder / RecordSessionFile::kFileName).string(), PlistValue(session),
                                         &writeError)) {
                logMessage(LogLevel::Warning, "record folder " + folder.filename().string() +
                                                  ": the session file cannot be written (" + writeError +
                                                  "); left as it is");
                continue;
            }
        }

        // Saved as the recorder saves a draft; the record time is the
        // session's, moved on where another draft has that one.
        auto post = std::make_shared<PostModel>();
        post->videoModel = std::make_shared<VideoModel>();
        int64_t recordTime = 0;
        if (!segments.empty()) {
            if (auto session = PropertyList::readFile((folder / RecordSessionFile::kFileName).string())) {
                if (const PlistValue* date = session->find("Date")) {
                    if (auto seconds = date->dateValue(); seconds && std::isfinite(*seconds) && *seconds > 0 &&
                                                          *seconds < 4102444800.0)
                        recordTime = static_cast<int64_t>(*seconds);
                }
            }
        }
        if (recordTime == 0) {
            recordTime = latestWriteTime(segments.empty() ? std::vector<std::string>{merged.string()} : segments);
        }
        post->videoModel->recordTime = recordTime;
        // The draft is the recording user's; one recorded while nobody was
        // signed in (""), or by an earlier version that named nobody, goes
        // to whoever is signed in now.
        if (owner) post->videoModel->userID = *owner;
        while (isExitVideoDraftWithRecordTime(*post)) ++post->videoModel->recordTime;
        post->videoPathFolder = folder.string();
        if (segments.empty()) {
            post->videoModel->isPartVideos = false;
            post->localVideoPath = merged.string();
            post->videoModel->videoLength = std::max(0.0, MediaAsset::open(merged.string())->duration().seconds());
        } else {
            post->videoModel->isPartVideos = true;
        }
        const fs::path thumb = folder / (folder.filename().string() + ".jpg");
        if (fs::is_regular_file(thumb, ec)) post->localImagePath = thumb.string();
        post->editTime = static_cast<int64_t>(std::time(nullptr)) * 1000;
        if (saveVideoDraft(*post)) {
            ++recovered;
            logMessage(LogLevel::Warning, "record folder " + folder.filename().string() +
                                              " held a recording that no draft listed; it is a draft again");
        }
    }
    return recovered;
}

bool DBManager::createDefaultTableList_2_2_0() {
    createDataBase();
    if (AppSetting::isFirstStartVersion_2_2_0()) {
        // The drafts of the previous version are kept whenever the table
        // has its columns, whatever the preference flags say: they may have
        // been lost while the database survived. Only a table that is
        // missing or older than the previous version is dropped together
        // with the record folders.
        std::optional<bool> keepDrafts;
        {
            Session s;
            std::vector<std::string> columns;
            bool read = s && s->query("SELECT name FROM pragma_table_info(?)", {std::string(kVideoDraftTable)},
                                      [&](const SQLRow& row) {
                                          if (auto name = row.text("name")) columns.push_back(*name);
                                          return true;
                                      });
            if (read) {
                bool hasPrevious = !columns.empty();
                for (const char* needed : kPreviousDraftColumns) {
                    bool found = false;
                    for (const auto& c : columns) found = found || strcasecmp(c.c_str(), needed) == 0;
                    hasPrevious = hasPrevious && found;
                }
                keepDrafts = hasPrevious;
            }
        }
        // Without a readable database nothing can be judged: no file is
        // touched and the upgrade is tried again on the next start.
        if (keepDrafts) {
            if (*keepDrafts) {
                addNewColumnsIn_2_2_0();
            } else {
                logMessage(LogLevel::Info, "draft table missing or older than the previous version; starting afresh");
                dropVideoDraftTable();
                deleteRecordMovieAllFile();
            }
            AppSetting::firstHadStartedVersion_2_2_0();
        }
    }
    // A draft table lacking a column that every draft is written with
    // refuses every new draft. When only this version's columns are
    // missing they are added; a table that still lacks one is set aside
    // with its file, as a damaged file is, and a fresh one takes the drafts.
    auto missingColumn = [] {
        Session s;
        return s ? missingDraftColumn(s.db()) : std::nullopt;
    };
    auto startAfresh = [](const std::string& problem) {
        const std::string path = documentsPath() + "/" + kDatabaseFileName;
        resetConnection();
        setAside(path, problem);
        createDataBase();
    };
    auto missing = missingColumn();
    if (missing && std::any_of(std::begin(kNewColumns_2_2_0), std::end(kNewColumns_2_2_0),
                               [&](const auto& column) { return *missing == column[0]; })) {
        addNewColumnsIn_2_2_0();
        missing = missingColumn();
    }
    if (missing) startAfresh("the draft table has no column " + *missing);
    createDefaultTable();
    // A table with every column may still refuse every draft; the drafts
    // it lists, set aside with it, come back from their record folders.
    if (auto refusal = draftRowRefusal()) {
        startAfresh("the draft table refuses new drafts: " + *refusal);
        createDefaultTable();
    }
    return true;
}

// ---------------------------------------------------------------- drafts

DraftListing DBManager::draftWithRecordTime(const PostModel& post) {
    if (!post.videoModel) return DraftListing::Unknown;
    Session s;
    if (!s) return DraftListing::Unknown;
    bool found = false;
    if (!s->query("SELECT recordtime FROM videodraft WHERE recordtime = ?", {post.videoModel->recordTime},
                  [&](const SQLRow&) {
                      found = true;
                      return false;
                  }))
        return DraftListing::Unknown;
    return found ? DraftListing::Listed : DraftListing::Unlisted;
}

bool DBManager::isExitVideoDraftWithRecordTime(const PostModel& post) {
    return draftWithRecordTime(post) == DraftListing::Listed;
}

bool DBManager::saveVideoDraft(const PostModel& post) {
    if (!post.videoModel) return false;
    switch (draftWithRecordTime(post)) {
        case DraftListing::Listed: return updateVideoDraftWithPostModel(post);
        case DraftListing::Unlisted: return insertVideoDraftWithPostModel(post);
        case DraftListing::Unknown: break;
    }
    // An insert on a guess would leave two rows of one post.
    logMessage(LogLevel::Warning, "the drafts cannot be read; the draft of " + post.videoPathFolder + " is not saved");
    return false;
}

bool DBManager::insertVideoDraftWithPostModel(const PostModel& post) {
    if (!post.videoModel) return false;
    Session s;
    return s && insertDraft(s.db(), post);
}

bool DBManager::updateVideoDraftWithPostModel(const PostModel& post) {
    if (!post.videoModel) return false;
    Session s;
    if (!s) return false;
    std::vector<SQLValue> values = draftValues(post);
    // The update keeps the length to six decimal places.
    values[10] = std::round(post.videoModel->videoLength * 1e6) / 1e6;
    values.push_back(post.videoModel->recordTime);
    return s->execute(
        "UPDATE videodraft SET userid=?, videoid=?,projectid=?,projectname=?,ispublicproject=?,ispartvideos=?,"
        "imagepath=?,videopath=?,videofolderpath=?,recordsessionkey=?,videolength=?,videopixelw=?,videopixelh=?,"
        "bitrate=?,videodes=?,filtertype=?,filterstring=?,edittime=?,isinqueue=?,issharetoweibo=?,"
        "issharetobesides=?, playurl=?, htmlurl=?, imageurll=?, imageurlm=?, imageurls=?, uploadfileurll=?, "
        "uploadfileurlm=?, uploadfileurls=?, uploadfileurlvideo=?, uploadtype=?  WHERE recordtime=?",
        values);
}

std::optional<size_t> DBManager::readVideoDraftTo(std::vector<std::shared_ptr<PostModel>>& list) {
    Session s;
    if (!s) return std::nullopt;
    const size_t before = list.size();
    size_t damaged = 0;
    // The signed-in user's drafts and those saved while nobody was signed
    // in (userid "" or null); a draft keeps its publisher, so one user's
    // clip is never listed for another.
    const std::string user = signedInUserID();
    const char* const statement =
        "SELECT rowid AS rowid, * FROM videodraft WHERE userid=? or userid=? or userid is null order by edittime desc";
    const bool read = s->query(statement, {user, std::string()}, [&](const SQLRow& row) {
            auto post = std::make_shared<PostModel>();
            if (readDraftFromSet(row, *post)) {
                list.push_back(std::move(post));
            } else {
                ++damaged;
                logMessage(LogLevel::Warning, "draft row " + std::to_string(row.rowid()) + " is damaged (" +
                                                  (row.problem().empty() ? "no record time" : row.problem()) +
                                                  "); left in the table and not listed");
            }
            return true;
        });
    if (!read) {
        // Part of a list is no list: what was read goes again.
        list.resize(before);
        logMessage(LogLevel::Error, "the drafts cannot be read: " + s->lastError());
        return std::nullopt;
    }
    return damaged;
}

bool DBManager::deleteVideoOneDraftWith(const PostModel& post) {
    if (!post.videoModel) return false;
    Session s;
    return s && s->execute("DELETE FROM videodraft WHERE recordtime = ?", {post.videoModel->recordTime});
}

DraftListing DBManager::isExistVideoPathFolder(const std::string& folder) {
    Session s;
    if (!s) return DraftListing::Unknown;
    bool found = false;
    const bool read = s->query("SELECT recordtime FROM videodraft WHERE videofolderpath = ?",
                               {relativeToDocuments(folder)}, [&](const SQLRow&) {
                                   found = true;
                                   return false;
                               });
    if (!read) return DraftListing::Unknown;
    return found ? DraftListing::Listed : DraftListing::Unlisted;
}

bool DBManager::clearVideoDraft() {
    Session s;
    return s && s->execute("DELETE FROM videodraft WHERE userid = ?", {signedInUserID()});
}

bool DBManager::clearAllVideoDraft() {
    Session s;
    return s && s->execute("DELETE FROM videodraft");
}

// ---------------------------------------------------------------- play counts

int64_t DBManager::readVideoCountWithVideoID(const std::string& videoID) {
    Session s;
    if (!s) return 0;
    int64_t count = 0;
    s->query("SELECT * FROM videocount WHERE videoid = ?", {idValue(videoID)}, [&](const SQLRow& row) {
        auto c = row.integer("playcount");
        if (c) {
            count = *c;
        } else {
            logMessage(LogLevel::Warning, "play count of " + videoID + " is damaged: " + row.problem());
        }
        return false;
    });
    return count;
}

bool DBManager::saveVideoPlayCountWithVideoID(const std::string& videoID) {
    int64_t count = readVideoCountWithVideoID(videoID);
    return count > 0 ? updatePlayCountWithVideoID(videoID, count + 1) : insertPlayCountWithVideoID(videoID, 1);
}

bool DBManager::insertPlayCountWithVideoID(const std::string& videoID, int64_t playCount) {
    Session s;
    return s && s->execute("INSERT INTO videocount (videoid,playcount) VALUES(?,?)", {idValue(videoID), playCount});
}

bool DBManager::updatePlayCountWithVideoID(const std::string& videoID, int64_t playCount) {
    Session s;
    return s && s->execute("UPDATE videocount SET playcount = ? WHERE videoid = ?", {playCount, idValue(videoID)});
}

void DBManager::readAllVideoCount(std::vector<Json>& list) {
    Session s;
    if (!s) return;
    s->query("SELECT * FROM videocount", {}, [&](const SQLRow& row) {
        auto id = row.text("videoid");
        auto count = row.integer("playcount");
        if (!id || !count || id->empty()) {
            logMessage(LogLevel::Warning, "a play-count row is damaged (" + row.problem() + "); not uploaded");
            return true;
        }
        if (*count > 0) list.push_back(Json{{"videoid", *id}, {"playcounter", *count}});
        return true;
    });
}

bool DBManager::clearVideoCountTable(const std::vector<Json>& uploaded) {
    Session s;
    if (!s) return false;
    if (!s->execute("BEGIN")) return false;
    bool ok = true;
    for (const Json& item : uploaded) {
        if (!item.is_object()) continue;
        auto id = item.find("videoid");
        auto count = item.find("playcounter");
        if (id == item.end() || !id->is_string() || count == item.end() || !count->is_number_integer()) continue;
        ok = ok && s->execute("UPDATE videocount SET playcount = playcount - ? WHERE videoid = ?",
                              {count->get<int64_t>(), id->get<std::string>()});
    }
    ok = ok && s->execute("DELETE FROM videocount WHERE playcount <= 0");
    if (!ok) {
        s->execute("ROLLBACK");
        return false;
    }
    return s->execute("COMMIT");
}

// ---------------------------------------------------------------- paths

std::string DBManager::relativeToDocuments(const std::string& path) {
    std::string documents = documentsPath();
    if (!documents.empty() && path.compare(0, documents.size(), documents) == 0 &&
        (path.size() == documents.size() || path[documents.size()] == '/')) {
        return path.substr(documents.size());
    }
    return path;
}

std::string DBManager::absoluteFromDocuments(const std::string& stored) {
    if (stored.empty()) return stored;
    return documentsPath() + stored;
}

}  // namespace qv
