// The plays counted on this phone that the video service has not received.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/core/AppNotifications.h"
#include "app/data/DBManager.h"
#include "app/data/DBManagerSupport.h"
#include "app/data/SQLiteConnection.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Sandbox.h"

namespace qv {

using namespace dbmanager_detail;

namespace {

SQLValue idValue(const std::string& videoID) {
    // An empty id is no id: the key's not-null rule refuses it.
    if (videoID.empty()) return nullptr;
    return videoID;
}

}  // namespace

// ---------------------------------------------------------------- play counts

namespace {

// The count kept for the clip, 0 when there is none (or it is damaged).
int64_t readCount(SQLiteConnection& db, const std::string& videoID) {
    int64_t count = 0;
    db.query("SELECT * FROM videocount WHERE videoid = ?", {idValue(videoID)}, [&](const SQLRow& row) {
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

bool updateCount(SQLiteConnection& db, const std::string& videoID, int64_t playCount) {
    return db.execute("UPDATE videocount SET playcount = ? WHERE videoid = ?", {playCount, idValue(videoID)});
}

bool insertCount(SQLiteConnection& db, const std::string& videoID, int64_t playCount) {
    return db.execute("INSERT INTO videocount (videoid,playcount) VALUES(?,?)", {idValue(videoID), playCount});
}

// The counts as the table holds them once the writes queued so far are
// done, for the database file of one sandbox. Read from the file once, on
// first use; the main thread counts and reads, the queue takes back a play
// whose write failed.
class KnownCounts {
public:
    struct Target {
        std::string path;
        uint64_t generation = 0;
    };

    // The file the counts belong to, reading them from it first when they
    // are not known yet for the current sandbox; none when the database
    // cannot be opened. Takes the operation lock (the reading's Session).
    std::optional<Target> load() {
        const uint64_t generation = Sandbox::generation();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (target_ && target_->generation == generation) return target_;
        }
        Session s;
        if (!s) return std::nullopt;
        std::unordered_map<std::string, int64_t> counts;
        bool damaged = false;
        const bool read = s->query("SELECT * FROM videocount", {}, [&](const SQLRow& row) {
            auto id = row.text("videoid");
            auto count = row.integer("playcount");
            if (!id || !count) {
                damaged = true;  // read as none, as a read of its own row would
                return true;
            }
            if (*count != 0) counts[*id] = *count;
            return true;
        });
        if (!read) return std::nullopt;
        if (damaged) logMessage(LogLevel::Warning, "a play-count row is damaged; it shows no plays");
        std::lock_guard<std::mutex> lock(mutex_);
        target_ = Target{s->path(), generation};
        counts_ = std::move(counts);
        return target_;
    }

    int64_t count(const std::string& videoID) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = counts_.find(videoID);
        return it == counts_.end() ? 0 : it->second;
    }

    // Adds to a count of the given file's; nothing when the counts now known
    // are another file's.
    void add(const Target& target, const std::string& videoID, int64_t plays) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!target_ || target_->generation != target.generation || target_->path != target.path) return;
        const int64_t now = (counts_[videoID] += plays);
        if (now <= 0) counts_.erase(videoID);
    }

    void set(const Target& target, const std::string& videoID, int64_t playCount) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!target_ || target_->generation != target.generation || target_->path != target.path) return;
        if (playCount == 0) counts_.erase(videoID);
        else counts_[videoID] = playCount;
    }

    void forget() {
        std::lock_guard<std::mutex> lock(mutex_);
        target_.reset();
        counts_.clear();
    }

private:
    std::mutex mutex_;
    std::optional<Target> target_;
    std::unordered_map<std::string, int64_t> counts_;
};

KnownCounts& knownCounts() {
    static auto* known = new KnownCounts();  // never destroyed: a queued write may run until the process ends
    return *known;
}

QueuedWork& writes() { return databaseWork(); }

// Runs `work` on the file the counts were known for, under the operation
// lock: on the kept connection while it is that file's, else on one of its
// own (a sandbox left since); false when the file cannot be opened.
bool onFile(const KnownCounts::Target& target, const std::function<bool(SQLiteConnection&)>& work) {
    if (target.generation == Sandbox::generation()) {
        Session s;
        if (s && s->path() == target.path) return work(s.db());
    }
    std::lock_guard<std::recursive_mutex> operation(operationMutex());
    SQLiteConnection db(target.path);
    return db.open() && work(db);
}

// Every row of the table, as readAllVideoCount answers.
void readAllCounts(std::vector<Json>& list) {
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

}  // namespace

namespace dbmanager_detail {

void forgetPlayCounts() { knownCounts().forget(); }

void loadPlayCounts() { knownCounts().load(); }

QueuedWork& databaseWork() {
    static auto* queue = new QueuedWork("database");  // never destroyed: a queued write may run until the process ends
    return *queue;
}

QueuedWork::QueuedWork(const std::string& label) : queue_(DispatchQueue::serial(label)) {}

void QueuedWork::send(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++outstanding_;
    }
    queue_->async([this, work = std::move(work)] {
        work();
        std::lock_guard<std::mutex> lock(mutex_);
        if (--outstanding_ == 0) idle_.notify_all();
    });
}

void QueuedWork::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return outstanding_ == 0; });
}

bool QueuedWork::finish(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return outstanding_ == 0; });
}

}  // namespace dbmanager_detail

int64_t DBManager::readVideoCountWithVideoID(const std::string& videoID) {
    // While the set-up reads them, the counts known so far (none): a row
    // shows its clip's own count rather than wait for the disk.
    if (!isReady()) return knownCounts().count(videoID);
    if (!knownCounts().load()) return 0;
    return knownCounts().count(videoID);
}

namespace {

// Adds the play to the file the counts are known for, on the queue; a play
// that cannot be stored is taken back from what the rows show.
void writePlay(const KnownCounts::Target& target, const std::string& videoID) {
    const bool written = onFile(target, [&](SQLiteConnection& db) {
        const int64_t count = readCount(db, videoID);
        return count > 0 ? updateCount(db, videoID, count + 1) : insertCount(db, videoID, 1);
    });
    if (written) return;
    logMessage(LogLevel::Warning, "a play of " + videoID + " cannot be stored; it is not counted");
    knownCounts().add(target, videoID, -1);
    // The rows showing the clip showed the play at once: they show it
    // taken back too.
    DispatchQueue::main()->async(
        [videoID] { NotificationCenter::defaultCenter().post(NotificationVideoPlayCountTakenBack, videoID, {}); });
}

}  // namespace

// Counted once for each time a clip plays to its end: shown at once, and
// read and written on one opening of the file on the queue.
bool DBManager::saveVideoPlayCountWithVideoID(const std::string& videoID) {
    if (videoID.empty()) return false;  // no id is no key
    // A play counted while the set-up runs is counted on the queue after
    // it, in order with the plays after it and before any reading of the
    // counts queued after it (written there, not queued again behind them).
    if (!isReady()) {
        writes().send([videoID] {
            const auto target = knownCounts().load();
            if (!target) return;
            knownCounts().add(*target, videoID, 1);
            writePlay(*target, videoID);
        });
        return true;
    }
    const auto target = knownCounts().load();
    if (!target) return false;
    knownCounts().add(*target, videoID, 1);
    writes().send([target = *target, videoID] { writePlay(target, videoID); });
    return true;
}

bool DBManager::insertPlayCountWithVideoID(const std::string& videoID, int64_t playCount) {
    const auto target = knownCounts().load();
    if (!target) return false;
    finishPlayCountWrites();
    const bool ok = onFile(*target, [&](SQLiteConnection& db) { return insertCount(db, videoID, playCount); });
    if (ok) knownCounts().set(*target, videoID, playCount);
    return ok;
}

bool DBManager::updatePlayCountWithVideoID(const std::string& videoID, int64_t playCount) {
    const auto target = knownCounts().load();
    if (!target) return false;
    finishPlayCountWrites();
    bool changed = false;
    const bool ok = onFile(*target, [&](SQLiteConnection& db) {
        if (!updateCount(db, videoID, playCount)) return false;
        changed = db.changes() > 0;
        return true;
    });
    if (changed) knownCounts().set(*target, videoID, playCount);
    return ok;
}

void DBManager::finishPlayCountWrites() { writes().finish(); }

bool DBManager::finishPlayCountWrites(double seconds) { return writes().finish(seconds); }

void DBManager::readAllVideoCount(std::vector<Json>& list) {
    finishPlayCountWrites();
    readAllCounts(list);
}

void DBManager::readAllVideoCount(std::function<void(std::vector<Json>)> read) {
    writes().send([read = std::move(read)] {
        std::vector<Json> list;
        readAllCounts(list);
        read(std::move(list));
    });
}

bool DBManager::clearVideoCountTable(const std::vector<Json>& uploaded) {
    std::vector<std::pair<std::string, int64_t>> carried;
    for (const Json& item : uploaded) {
        if (!item.is_object()) continue;
        auto id = item.find("videoid");
        auto count = item.find("playcounter");
        if (id == item.end() || !id->is_string() || count == item.end() || !count->is_number_integer()) continue;
        carried.emplace_back(id->get<std::string>(), count->get<int64_t>());
    }
    const auto target = knownCounts().load();
    if (!target) return false;
    for (const auto& [id, count] : carried) knownCounts().add(*target, id, -count);
    writes().send([target = *target, carried] {
        const bool cleared = onFile(target, [&](SQLiteConnection& db) {
            if (!db.execute("BEGIN")) return false;
            bool ok = true;
            for (const auto& [id, count] : carried)
                ok = ok && db.execute("UPDATE videocount SET playcount = playcount - ? WHERE videoid = ?", {count, id});
            ok = ok && db.execute("DELETE FROM videocount WHERE playcount <= 0");
            if (!ok) {
                db.execute("ROLLBACK");
                return false;
            }
            return db.execute("COMMIT");
        });
        if (cleared) return;
        logMessage(LogLevel::Warning, "the uploaded play counts cannot be cleared; they stay for the next upload");
        for (const auto& [id, count] : carried) knownCounts().add(target, id, count);
    });
    return true;
}

}  // namespace qv
