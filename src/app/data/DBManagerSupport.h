#pragma once
// What the files of DBManager share: the connection of one operation and the
// few helpers that more than one of them uses. Used by those files only.
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/data/DBManager.h"
#include "app/data/SQLiteConnection.h"
#include "platform/base/Sandbox.h"

namespace qv {

class DispatchQueue;
class PostModel;

namespace dbmanager_detail {

inline std::string documentsPath() { return Sandbox::documentsPath(); }

// A path as the tables keep it (below the documents folder, or empty) made
// whole with the documents folder given: a reader of many rows asks for the
// folder once, as asking makes sure it exists on disk.
inline std::string underDocuments(const std::string& stored, const std::string& documents) {
    return stored.empty() ? stored : documents + stored;
}

// A path as the tables keep it, with the documents folder given: the rest
// after that folder, or the path unchanged when it lies elsewhere (as an
// earlier version stored it). A writer of many paths looks the folder up
// once, for the same reason as above.
inline std::string relativeToDocuments(const std::string& path, const std::string& documents) {
    if (!documents.empty() && path.compare(0, documents.size(), documents) == 0 &&
        (path.size() == documents.size() || path[documents.size()] == '/')) {
        return path.substr(documents.size());
    }
    return path;
}

// Held by every operation on the database file, whatever its thread: the
// play counts are written on a queue of their own while the main thread
// reads and writes drafts, and the one connection is not for two threads
// at once. Taken before the counts kept in memory (DBManagerPlayCount.cpp),
// never while waiting for that queue.
std::recursive_mutex& operationMutex();

// Returns once the set-up that DBManager::setUpInBackground began is done;
// at once when none is under way or on the thread that runs it. Called
// before the operation lock is taken (the set-up takes it).
void waitForSetUp();

// Whether the entry of the record-folder tree was there when the set-up
// that DBManager::setUpInBackground began was asked for (always, when none
// is under way): the set-up runs late on a slow disk, and a folder the
// recorder makes meanwhile is this run's recording, neither the tidying's
// nor a fresh installation's to remove.
bool wasThereAtSetUp(const std::filesystem::path& entry);

// Opens the kept connection, the first time in write-ahead-log mode: a
// commit appends to the log without waiting for the disk to sync (a kill
// loses nothing committed; a power cut may lose the last commits, never
// the file), and a checkpoint syncs the file now and then. A file that
// cannot take the log (read-only) stays in its own mode.
bool openKept(SQLiteConnection& db);

// The kept connection for one operation, under the operation lock, once the
// database is set up.
class Session {
public:
    Session()
        : setUp_((waitForSetUp(), true)),
          lock_(operationMutex()),
          db_(DBManager::createDataBase()),
          ok_(openKept(db_)) {}
    explicit operator bool() const { return ok_; }
    SQLiteConnection* operator->() { return &db_; }
    SQLiteConnection& db() { return db_; }

private:
    bool setUp_;
    std::unique_lock<std::recursive_mutex> lock_;
    SQLiteConnection& db_;
    bool ok_;
};

// A read: on the main thread on a connection of its own, which no write
// holds (the write-ahead log lets a reader past a writer), so that the main
// thread does not wait behind a write on the queue for the disk; it reads
// what is committed. Elsewhere, or before the kept connection is made for
// the container, a Session.
class ReadSession {
public:
    ReadSession();
    explicit operator bool() const { return db_ != nullptr; }
    SQLiteConnection* operator->() { return db_; }
    SQLiteConnection& db() { return *db_; }

private:
    std::unique_lock<std::mutex> lock_;
    std::optional<Session> session_;
    SQLiteConnection* db_ = nullptr;
};

// Work run one piece at a time on a serial queue of its own, with the
// number of pieces still to run: waiting for them is waiting for that
// number to reach zero, which a process forked with none queued (its copy
// has no worker threads) does not wait for at all. Made once and never
// destroyed: a piece may run until the process ends, and the queue's worker
// counts down on the object itself (a weak handle would let it skip the
// count, and every wait would wait for ever).
class QueuedWork {
public:
    explicit QueuedWork(const std::string& label);
    ~QueuedWork() = delete;
    void send(std::function<void()> work);
    void finish();
    // False when the time ran out first.
    bool finish(double seconds);

private:
    std::shared_ptr<DispatchQueue> queue_;
    std::mutex mutex_;
    std::condition_variable idle_;
    size_t outstanding_ = 0;
};

// The database's queue: the writes (the play counts, the drafts saved from
// the main thread), one at a time in the order sent. Never destroyed.
QueuedWork& databaseWork();

// A file that is a user's recording: a clip, or the session file the
// recorder keeps beside its segments.
bool isRecordingFile(const std::filesystem::path& file);

// Moves the database file at `path` aside with its journal, so that a fresh
// one is made in its place; `problem` says why, for the log. Returns where
// it went, none when it could not be moved.
std::optional<std::string> setAside(const std::string& path, const std::string& problem);

// Closes the kept connection and forgets the play counts (for a file set
// aside under it), without waiting for the queues: the set-up calls it on
// the database's queue.
void closeConnection();

// Forgets the play counts kept in memory, so that the next read takes them
// from the file again (a new connection, a test's fresh sandbox).
void forgetPlayCounts();
// Reads the play counts into memory now (the set-up does, so that the main
// thread never reads them from the file).
void loadPlayCounts();

// Inserts the post as a new draft row.
bool insertDraft(SQLiteConnection& db, const PostModel& post);

}  // namespace dbmanager_detail
}  // namespace qv
