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

// Opens the connection for one operation and closes it at the end.
class Session {
public:
    Session() : lock_(operationMutex()), db_(DBManager::createDataBase()), ok_(db_.open()) {}
    ~Session() { db_.close(); }
    explicit operator bool() const { return ok_; }
    SQLiteConnection* operator->() { return &db_; }
    SQLiteConnection& db() { return db_; }

private:
    std::unique_lock<std::recursive_mutex> lock_;
    SQLiteConnection& db_;
    bool ok_;
};

// Work run one piece at a time on a serial queue of its own, with the
// number of pieces still to run: waiting for them is waiting for that
// number to reach zero, which a process forked with none queued (its copy
// has no worker threads) does not wait for at all. Made once and never
// destroyed: a piece may run until the process ends.
class QueuedWork {
public:
    explicit QueuedWork(const std::string& label);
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

// Forgets the play counts kept in memory, so that the next read takes them
// from the file again (a new connection, a test's fresh sandbox).
void forgetPlayCounts();

// Inserts the post as a new draft row.
bool insertDraft(SQLiteConnection& db, const PostModel& post);

}  // namespace dbmanager_detail
}  // namespace qv
