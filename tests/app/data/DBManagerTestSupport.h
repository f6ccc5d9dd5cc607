#pragma once
// What the database's tests share: direct access to the file, a post of a
// record time, the files a damaged database was set aside as, and draft
// tables as earlier versions made them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/data/DBManager.h"
#include "app/data/PostModel.h"
#include "app/data/VideoModel.h"
#include "platform/base/Sandbox.h"

namespace qv::dbmanager_test {

// Direct access to the database file, for reading back what was stored and
// for planting rows that the application would never write.
class RawDatabase {
public:
    explicit RawDatabase(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
    ~RawDatabase() { sqlite3_close(db_); }
    void exec(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
    }
    // Every row of a query, each column as text ("<null>" for NULL).
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const unsigned char* t = sqlite3_column_text(stmt, i);
                row.push_back(t ? reinterpret_cast<const char*>(t) : "<null>");
            }
            out.push_back(row);
        }
        sqlite3_finalize(stmt);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

// A new post whose clip has the record time.
inline std::shared_ptr<PostModel> makePost(int64_t recordTime) {
    auto post = std::make_shared<PostModel>();
    post->videoModel->recordTime = recordTime;
    return post;
}

// The names of the database files set aside in Documents (without the
// log, index and journal set aside beside each).
inline std::vector<std::string> setAsideFiles() {
    std::vector<std::string> out;
    const std::string prefix = std::string(DBManager::kDatabaseFileName) + ".damaged-";
    for (const auto& entry : std::filesystem::directory_iterator(Sandbox::documentsPath())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && !name.ends_with("-wal") && !name.ends_with("-shm") &&
            !name.ends_with("-journal"))
            out.push_back(name);
    }
    return out;
}

// The draft table of the previous version (2.1.0): its 22 columns.
inline const char* const kPreviousDraftTable =
    "CREATE TABLE videodraft (userid TEXT, videoid TEXT DEFAULT \"\",projectid TEXT DEFAULT \"\",projectname TEXT "
    "DEFAULT \"\", ispublicproject BOOL DEFAULT 1, ispartvideos BOOL DEFAULT 1, imagepath TEXT, videofolderpath "
    "TEXT, videopath TEXT, recordsessionkey TEXT, videolength FLOAT DEFAULT 0, videopixelw INTEGER DEFAULT 0, "
    "videopixelh INTEGER DEFAULT 0, bitrate INTEGER DEFAULT 0, videodes TEXT DEFAULT \"\", recordtime INTEGER "
    "DEFAULT 0 ,filtertype INTEGER, filterstring TEXT, edittime INTEGER DEFAULT 0, isinqueue BOOL DEFAULT 0, "
    "issharetoweibo BOOL DEFAULT 0, issharetobesides BOOL DEFAULT 0)";
// A draft table older than the previous version.
inline const char* const kOlderDraftTable =
    "CREATE TABLE videodraft (userid TEXT, videopath TEXT, videofolderpath TEXT, imagepath TEXT, videodes TEXT, "
    "recordtime INTEGER)";

// The designed draft table under another name, with more after its
// columns (a column, a constraint).
inline std::string designedDraftTable(const std::string& name, const std::string& more = "") {
    std::string sql = DBManager::kCreateVideoDraftSQL;
    sql.replace(sql.find("%@"), 2, name);
    sql.insert(sql.rfind(')'), more);
    return sql;
}

}  // namespace qv::dbmanager_test
