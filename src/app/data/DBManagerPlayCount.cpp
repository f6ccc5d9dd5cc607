// The plays counted on this phone that the video service has not received.
#include <string>
#include <vector>

#include "app/data/DBManager.h"
#include "app/data/DBManagerSupport.h"
#include "app/data/SQLiteConnection.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"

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

}  // namespace

int64_t DBManager::readVideoCountWithVideoID(const std::string& videoID) {
    Session s;
    return s ? readCount(s.db(), videoID) : 0;
}

// Counted once for each time a clip plays to its end: read and written on
// one opening of the database.
bool DBManager::saveVideoPlayCountWithVideoID(const std::string& videoID) {
    Session s;
    if (!s) return false;
    const int64_t count = readCount(s.db(), videoID);
    return count > 0 ? updateCount(s.db(), videoID, count + 1) : insertCount(s.db(), videoID, 1);
}

bool DBManager::insertPlayCountWithVideoID(const std::string& videoID, int64_t playCount) {
    Session s;
    return s && insertCount(s.db(), videoID, playCount);
}

bool DBManager::updatePlayCountWithVideoID(const std::string& videoID, int64_t playCount) {
    Session s;
    return s && updateCount(s.db(), videoID, playCount);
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

}  // namespace qv
