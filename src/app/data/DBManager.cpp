// The database's set-up: the one connection, the tables and the paths as
// stored. The drafts, the play counts, the upgrades and the start-up tidying
// of the record folders live in DBManager*.cpp beside this file.
#include "app/data/DBManager.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/core/AppSetting.h"
#include "app/core/FileUtil.h"
#include "app/data/DBManagerSupport.h"
#include "app/data/RecordFolderTidying.h"
#include "app/data/SQLiteConnection.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/MainQueue.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Sandbox.h"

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

namespace dbmanager_detail {

std::recursive_mutex& operationMutex() {
    static auto* m = new std::recursive_mutex();  // never destroyed: a queued write may run until the process ends
    return *m;
}

std::optional<std::string> setAside(const std::string& path, const std::string& problem) {
    std::error_code ec;
    std::string aside = path + ".damaged-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    // A file set aside earlier in the same second keeps its name.
    for (int n = 2; std::filesystem::exists(aside, ec); ++n) {
        aside =
            path + ".damaged-" + std::to_string(static_cast<long long>(std::time(nullptr))) + "-" + std::to_string(n);
    }
    std::filesystem::rename(path, aside, ec);
    if (ec) {
        logMessage(LogLevel::Error,
                   "database " + path + " is damaged (" + problem + ") and cannot be set aside: " + ec.message());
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

bool openKept(SQLiteConnection& db) {
    // A connection kept open would go on writing into its log over a file
    // a failing disk or another program wrote over, and a write that
    // seemed to succeed would be lost with the file: every operation fails
    // instead, as a connection opened anew on it would, until the next
    // start sets the file aside.
    if (!SQLiteConnection::startsAsDatabase(db.path())) {
        if (db.isOpen()) {
            logMessage(LogLevel::Error, "database " + db.path() + " is no longer a database; nothing is written to it");
            db.close();
        }
        return false;
    }
    if (db.isOpen()) return true;
    if (!db.open()) return false;
    db.execute("PRAGMA journal_mode=WAL");
    db.execute("PRAGMA synchronous=NORMAL");
    return true;
}

}  // namespace dbmanager_detail

using namespace dbmanager_detail;

namespace {

std::mutex& connectionMutex() {
    static std::mutex m;
    return m;
}

std::unique_ptr<SQLiteConnection>& connectionSlot() {
    static auto* slot = new std::unique_ptr<SQLiteConnection>();  // never destroyed: lives until the process ends
    return *slot;
}

// The main thread's reading connection, and the sandbox generation it was
// made for.
struct Reader {
    std::unique_ptr<SQLiteConnection> db;
    uint64_t generation = 0;
};

std::mutex& readerMutex() {
    static auto* m = new std::mutex();  // never destroyed, as the connection's
    return *m;
}

Reader& readerSlot() {
    static auto* reader = new Reader();  // never destroyed: lives until the process ends
    return *reader;
}

// The sandbox generation the connection was made for.
uint64_t& connectionGeneration() {
    static uint64_t generation = 0;
    return generation;
}

std::string withName(const char* sql, const std::string& table) {
    std::string s(sql);
    auto at = s.find("%@");
    if (at != std::string::npos) s.replace(at, 2, table);
    return s;
}

// At start: a database file that SQLite refuses, or whose integrity check
// fails, is moved aside, instead of every later start running without a
// database.
void setAsideIfDamaged(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return;
    std::string problem;
    // A file written over with a log beside it can read as a database
    // through the log: the header is looked at first.
    if (!SQLiteConnection::startsAsDatabase(path)) setAside(path, "the file is not a database");
    else if (SQLiteConnection::isDamaged(path, problem)) setAside(path, problem);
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

}  // namespace

// ---------------------------------------------------------------- set-up

namespace {

// The set-up that setUpInBackground began: whether it is under way, the
// thread that runs it, and what waits on the main queue for its end.
struct SetUpState {
    std::mutex mutex;
    std::condition_variable done;
    bool running = false;
    std::thread::id runner;
    std::vector<std::function<void()>> waiting;
    // The names in the record-folder tree when the set-up was asked for.
    std::optional<std::set<std::string>> present;
};

SetUpState& setUpState() {
    static auto* state = new SetUpState();  // never destroyed: the set-up may run until the process ends
    return *state;
}

}  // namespace

void dbmanager_detail::waitForSetUp() {
    SetUpState& state = setUpState();
    std::unique_lock<std::mutex> lock(state.mutex);
    if (!state.running || state.runner == std::this_thread::get_id()) return;
    if (RunLoop::isMainThread())
        logMessage(LogLevel::Warning, "the main thread waits for the database's set-up (use DBManager::whenReady)");
    state.done.wait(lock, [&] { return !state.running; });
}

bool dbmanager_detail::wasThereAtSetUp(const std::filesystem::path& entry) {
    SetUpState& state = setUpState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return !state.running || !state.present || state.present->count(entry.filename().string()) > 0;
}

void DBManager::setUpInBackground(std::function<void()> tidied) {
    // The names alone, read at once: the entries the set-up may judge.
    std::set<std::string> present;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(FileUtil::getRecordMoviePath(), ec), end; !ec && it != end;
         it.increment(ec))
        present.insert(it->path().filename().string());
    {
        std::lock_guard<std::mutex> lock(setUpState().mutex);
        setUpState().running = true;
        setUpState().present = std::move(present);
    }
    databaseWork().send([tidied = std::move(tidied)]() mutable {
        SetUpState& state = setUpState();
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            state.runner = std::this_thread::get_id();
        }
        createDefaultTableList_2_2_0();
        loadPlayCounts();
        // The rows of half-done draft deletions go before anything reads
        // the drafts; the folders' files are judged on the tidying's queue.
        RecordFolderTidying::startInBackground(std::move(tidied));
        std::vector<std::function<void()>> waiting;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            state.running = false;
            state.runner = {};
            state.present.reset();
            waiting.swap(state.waiting);
        }
        state.done.notify_all();
        for (auto& ready : waiting) dispatchMainAsync(std::move(ready));
    });
}

bool DBManager::isReady() {
    std::lock_guard<std::mutex> lock(setUpState().mutex);
    return !setUpState().running;
}

void DBManager::whenReady(std::function<void()> ready) {
    {
        std::lock_guard<std::mutex> lock(setUpState().mutex);
        if (setUpState().running) {
            setUpState().waiting.push_back(std::move(ready));
            return;
        }
    }
    dispatchMainAsync(std::move(ready));
}

SQLiteConnection& DBManager::createDataBase() {
    std::lock_guard<std::recursive_mutex> operation(operationMutex());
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
    // The plays counted so far land in the file they were counted for, and
    // a start's tidying ends in the container it began in.
    finishPlayCountWrites();
    RecordFolderTidying::finish();
    closeConnection();
}

void dbmanager_detail::closeConnection() {
    std::lock_guard<std::recursive_mutex> operation(operationMutex());
    {
        std::lock_guard<std::mutex> reading(readerMutex());
        readerSlot().db.reset();
    }
    std::lock_guard<std::mutex> lock(connectionMutex());
    connectionSlot().reset();
    forgetPlayCounts();
}

ReadSession::ReadSession() {
    if (RunLoop::isMainThread()) {
        waitForSetUp();
        lock_ = std::unique_lock<std::mutex>(readerMutex());
        // The file the kept connection has made ready (set aside when
        // damaged, replaced when unwritable) for the current container.
        std::string path;
        {
            std::lock_guard<std::mutex> lock(connectionMutex());
            if (connectionSlot() && connectionGeneration() == Sandbox::generation()) path = connectionSlot()->path();
        }
        if (!path.empty()) {
            Reader& reader = readerSlot();
            if (!reader.db || reader.generation != Sandbox::generation() || reader.db->path() != path) {
                reader.db = std::make_unique<SQLiteConnection>(path);
                reader.generation = Sandbox::generation();
            }
            if (!SQLiteConnection::startsAsDatabase(path)) {
                reader.db.reset();  // it would read through the log over a file gone bad
                return;
            }
            if (reader.db->open()) db_ = reader.db.get();
            return;
        }
        lock_.unlock();
    }
    session_.emplace();
    if (*session_) db_ = &session_->db();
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
    ReadSession s;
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

// ---------------------------------------------------------------- paths

std::string DBManager::relativeToDocuments(const std::string& path) {
    return dbmanager_detail::relativeToDocuments(path, documentsPath());
}

std::string DBManager::absoluteFromDocuments(const std::string& stored) {
    return stored.empty() ? stored : underDocuments(stored, documentsPath());
}

}  // namespace qv
