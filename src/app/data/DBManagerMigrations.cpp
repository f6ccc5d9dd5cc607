// The start-up set-up and the upgrades of the draft table from earlier
// versions, and the repair of a draft table that refuses drafts.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>

#include <sqlite3.h>
#include <strings.h>

#include "app/core/AppSetting.h"
#include "app/core/FileUtil.h"
#include "app/data/DBManager.h"
#include "app/data/DBManagerSupport.h"
#include "app/data/PostModel.h"
#include "app/data/SQLiteConnection.h"
#include "app/data/VideoModel.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"

namespace qv {

using namespace dbmanager_detail;

namespace {

// The columns of the draft table of the previous version (2.1.0).
const char* const kPreviousDraftColumns[] = {
    "userid",      "videoid",         "projectid",      "projectname",      "ispublicproject", "ispartvideos",
    "imagepath",   "videofolderpath", "videopath",      "recordsessionkey", "videolength",     "videopixelw",
    "videopixelh", "bitrate",         "videodes",       "recordtime",       "filtertype",      "filterstring",
    "edittime",    "isinqueue",       "issharetoweibo", "issharetobesides"};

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
        if (!wasThereAtSetUp(entry)) continue;  // this run's recording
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

// The drafts are looked up by their record folder (is a folder listed, the
// rows of a deleted folder): an index on it, made on every start so that a
// database file of an earlier version gets it too, keeps each look-up from
// going through the whole table. A table that cannot take one (a view in
// its place, a file that cannot be written) works on without it.
void indexDraftFolders() {
    Session s;
    if (!s) return;
    if (!s->execute("CREATE INDEX IF NOT EXISTS videodraft_videofolderpath ON videodraft (videofolderpath)"))
        logMessage(LogLevel::Warning, "the drafts' record folders cannot be indexed: " + s->lastError());
}

}  // namespace

// ---------------------------------------------------------------- upgrades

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
        closeConnection();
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
    indexDraftFolders();
    return true;
}

}  // namespace qv
