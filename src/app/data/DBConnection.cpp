/*
 * Keeps one SQLite handle for the whole process and runs statements on it without reporting their
 * outcome. The handle is opened by the first call that needs it, including a transaction call or
 * runSQLMore, and stays open until closeDatabase; a later call then opens it anew. Opening and
 * closing take the same mutex, which is released before a statement runs.
 */
#include "app/data/DBConnection.h"

#include <sqlite3.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/base/Bundle.h"
#include "platform/base/Sandbox.h"

namespace qv {

namespace {

std::mutex& handleMutex() {
    static std::mutex m;
    return m;
}

sqlite3*& handle() {
    static sqlite3* db = nullptr;
    return db;
}

void runIgnoringResult(const char* sql) {
    sqlite3* db = DBConnection::openDatabase(DBConnection::kDatabaseFileName);
    if (db) sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

}  // namespace

bool DBConnection::createCopyOfDatabaseIfNeeded(const std::string& fileName) {
    std::error_code ec;
    std::string destination = Sandbox::documentsPath() + "/" + fileName;
    if (std::filesystem::exists(destination, ec)) return true;
    // The bundle looks a resource up by name and extension: "QuelmoSchool.sqlite" is split at its
    // last dot into "QuelmoSchool" and "sqlite".
    auto dot = fileName.rfind('.');
    auto found = dot == std::string::npos
                     ? Bundle::main().pathForResource(fileName)
                     : Bundle::main().pathForResource(fileName.substr(0, dot), fileName.substr(dot + 1));
    std::string source = found.value_or(std::string());
    if (source.empty()) return false;
    return std::filesystem::copy_file(source, destination, ec) && !ec;
}

sqlite3* DBConnection::openDatabase(const std::string& fileName) {
    std::lock_guard<std::mutex> lock(handleMutex());
    sqlite3*& db = handle();
    // An open handle is returned whatever name is passed; the name counts only while none is open.
    if (db) return db;
    std::string path = Sandbox::documentsPath() + "/" + fileName;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        // SQLite usually allocates a handle even when opening fails, so it must be closed before
        // the slot is emptied for another try.
        sqlite3_close(db);
        db = nullptr;
    }
    return db;
}

void DBConnection::closeDatabase() {
    std::lock_guard<std::mutex> lock(handleMutex());
    sqlite3*& db = handle();
    if (db) sqlite3_close_v2(db);
    db = nullptr;
}

void DBConnection::beginTransaction() { runIgnoringResult("BEGIN"); }

void DBConnection::commitTransaction() { runIgnoringResult("COMMIT"); }

void DBConnection::runSQLMore(const std::string& sql) { runIgnoringResult(sql.c_str()); }

}  // namespace qv
