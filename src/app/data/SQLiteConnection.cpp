/*
 * Wraps the SQLite C API so that a statement is prepared, bound, stepped and finalized within one
 * call. execute and query both go through prepare, which needs an open database and hands over a
 * statement that its caller must finalize. query maps column names to indexes once and lends each
 * row to the callback as an SQLRow. A failed statement leaves its text and primary code in the
 * connection, while a value that cannot be converted is noted in the row.
 */
#include "app/data/SQLiteConnection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/base/Log.h"

namespace qv {

namespace {

// A numeric text in full (leading and trailing blanks allowed).
std::optional<int64_t> parseWholeInteger(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::nullopt;
    size_t e = s.find_last_not_of(" \t");
    std::string t = s.substr(b, e - b + 1);
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    long long v = std::strtoll(t.c_str(), &end, 10);
    if (errno == 0 && end && *end == '\0' && end != t.c_str()) return static_cast<int64_t>(v);
    // Texts such as "12.0" or "1e3" end the integer reading early and are read again as reals,
    // giving 12 and 1000; "12.5" is refused because it is not whole.
    double d = std::strtod(t.c_str(), &end);
    if (end && *end == '\0' && end != t.c_str() && std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) {
        return static_cast<int64_t>(d);
    }
    return std::nullopt;
}

// Accepts the text only when one finite number fills it apart from blanks: " 1.5 " gives 1.5,
// while "1.5x", "inf" and a blank text give nothing.
std::optional<double> parseWholeReal(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::nullopt;
    char* end = nullptr;
    double d = std::strtod(s.c_str() + b, &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    if (end && *end == '\0' && end != s.c_str() + b && std::isfinite(d)) return d;
    return std::nullopt;
}

}  // namespace

// The row borrows both the statement and the column map, so it may be used only inside the query
// callback and must not be stored.
SQLRow::SQLRow(sqlite3_stmt* stmt, const std::map<std::string, int>& columns) : stmt_(stmt), columns_(columns) {}

int SQLRow::index(const std::string& name) const {
    auto it = columns_.find(name);
    return it == columns_.end() ? -1 : it->second;
}

void SQLRow::note(const std::string& message) const {
    // Later problems in the same row are dropped, so the message names the first cause.
    if (problem_.empty()) problem_ = message;
}

bool SQLRow::hasColumn(const std::string& name) const { return index(name) >= 0; }

// A missing column counts as null and leaves no problem behind, unlike in text, integer and real.
bool SQLRow::isNull(const std::string& name) const {
    int i = index(name);
    return i < 0 || sqlite3_column_type(stmt_, i) == SQLITE_NULL;
}

std::optional<std::string> SQLRow::text(const std::string& name) const {
    int i = index(name);
    if (i < 0) {
        note("no column " + name);
        return std::nullopt;
    }
    switch (sqlite3_column_type(stmt_, i)) {
        case SQLITE_NULL: return std::string();
        case SQLITE_BLOB: note("column " + name + " holds bytes, not text"); return std::nullopt;
        default: {
            const unsigned char* t = sqlite3_column_text(stmt_, i);
            // The length is asked for after the text, because fetching the text may convert the
            // value and change its byte count. Using it also keeps zero bytes inside the text.
            int n = sqlite3_column_bytes(stmt_, i);
            return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(n)) : std::string();
        }
    }
}

std::optional<int64_t> SQLRow::integer(const std::string& name) const {
    int i = index(name);
    if (i < 0) {
        note("no column " + name);
        return std::nullopt;
    }
    switch (sqlite3_column_type(stmt_, i)) {
        case SQLITE_NULL: return 0;
        case SQLITE_INTEGER: return static_cast<int64_t>(sqlite3_column_int64(stmt_, i));
        case SQLITE_FLOAT: {
            double d = sqlite3_column_double(stmt_, i);
            // Keeps the cast within int64; a larger or non-finite real falls through to the noted
            // problem.
            if (std::isfinite(d) && std::fabs(d) < 9.2e18) return static_cast<int64_t>(d);
            break;
        }
        case SQLITE_TEXT: {
            const unsigned char* t = sqlite3_column_text(stmt_, i);
            if (auto v = parseWholeInteger(t ? reinterpret_cast<const char*>(t) : "")) return v;
            break;
        }
        default: break;
    }
    note("column " + name + " does not hold an integer");
    return std::nullopt;
}

std::optional<double> SQLRow::real(const std::string& name) const {
    int i = index(name);
    if (i < 0) {
        note("no column " + name);
        return std::nullopt;
    }
    switch (sqlite3_column_type(stmt_, i)) {
        case SQLITE_NULL: return 0.0;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT: {
            double d = sqlite3_column_double(stmt_, i);
            if (std::isfinite(d)) return d;
            break;
        }
        case SQLITE_TEXT: {
            const unsigned char* t = sqlite3_column_text(stmt_, i);
            if (auto v = parseWholeReal(t ? reinterpret_cast<const char*>(t) : "")) return v;
            break;
        }
        default: break;
    }
    note("column " + name + " does not hold a number");
    return std::nullopt;
}

// A missing column, NULL and an empty blob all give an empty vector. The bytes are copied because
// SQLite's pointer ends with the next step.
std::vector<uint8_t> SQLRow::blob(const std::string& name) const {
    int i = index(name);
    if (i < 0) return {};
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, i));
    int n = sqlite3_column_bytes(stmt_, i);
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

// Works only when the query's result has a column named rowid; otherwise it gives -1.
int64_t SQLRow::rowid() const {
    int i = index("rowid");
    return i < 0 ? -1 : sqlite3_column_int64(stmt_, i);
}

SQLiteConnection::SQLiteConnection(std::string path) : path_(std::move(path)) {}

bool SQLiteConnection::isDamaged(const std::string& path, std::string& problem) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // Extended codes carry the primary code in their low byte, so the mask lets 267
    // (SQLITE_CORRUPT_VTAB) count as 11 (SQLITE_CORRUPT).
    auto refused = [](int code) {
        code &= 0xff;
        return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
    };
    bool damaged = false;
    if (rc != SQLITE_OK) {
        damaged = refused(rc);
        problem = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    } else {
        sqlite3_stmt* stmt = nullptr;
        // Opening alone hardly reads the file, so a foreign one usually shows itself only when
        // this check reads its pages.
        rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
        // One step is enough: a sound database gives the single row "ok", a damaged one gives its
        // first finding.
        if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const unsigned char* verdict = sqlite3_column_text(stmt, 0);
            problem = verdict ? reinterpret_cast<const char*>(verdict) : "";
            // For a sound file problem is left as "ok", not empty, so callers must go by the
            // returned flag.
            damaged = problem != "ok";
        } else {
            problem = sqlite3_errmsg(db);
            damaged = refused(rc) || refused(sqlite3_extended_errcode(db));
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close_v2(db);
    return damaged;
}

SQLiteConnection::~SQLiteConnection() { close(); }

bool SQLiteConnection::open() {
    if (db_) return true;
    int rc =
        sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails. Its message is copied first,
        // because closing the handle frees it.
        lastError_ = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        lastErrorCode_ = rc & 0xff;
        logMessage(LogLevel::Error, "database " + path_ + " cannot be opened: " + lastError_);
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    // A lock held by another connection is waited for up to 2 seconds before the statement fails
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 2000);
    return true;
}

void SQLiteConnection::close() {
    if (db_) {
        // Must be set before closing: when the last connection to a database in WAL mode closes,
        // SQLite copies the log into the file and removes it.
        if (!startsAsDatabase(path_)) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

bool SQLiteConnection::startsAsDatabase(const std::string& path) {
    // The array counts its closing zero, which is also the 16th byte of SQLite's file header, so
    // all 16 bytes are compared.
    static constexpr char kHeader[] = "SQLite format 3";
    if (path.empty()) return true;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Only a missing file passes here; one that cannot be opened for another reason gives false.
    if (fd < 0) return errno == ENOENT;
    char head[sizeof kHeader] = {};
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    // An empty file yields 0 bytes and passes; one of 1 to 15 bytes is too short and fails.
    return got == 0 || (got == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kHeader, sizeof head) == 0);
}

sqlite3_stmt* SQLiteConnection::prepare(const std::string& sql, const std::vector<SQLValue>& values) {
    if (!db_) {
        lastError_ = "database is not open";
        lastErrorCode_ = SQLITE_MISUSE;
        return nullptr;
    }
    sqlite3_stmt* stmt = nullptr;
    // An empty or comment-only text compiles to no statement although SQLite reports success,
    // hence the second test.
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK || !stmt) {
        lastError_ = sqlite3_errmsg(db_);
        lastErrorCode_ = sqlite3_errcode(db_) & 0xff;
        logMessage(LogLevel::Warning, "statement cannot be prepared (" + lastError_ + "): " + sql);
        sqlite3_finalize(stmt);
        return nullptr;
    }
    // SQLite numbers placeholders from 1, while result columns count from 0.
    int n = 1;
    for (const SQLValue& v : values) {
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::nullptr_t>(v)) {
            rc = sqlite3_bind_null(stmt, n);
        } else if (auto i = std::get_if<int64_t>(&v)) {
            rc = sqlite3_bind_int64(stmt, n, *i);
        } else if (auto d = std::get_if<double>(&v)) {
            rc = sqlite3_bind_double(stmt, n, *d);
        } else {
            const std::string& s = std::get<std::string>(v);
            // SQLITE_TRANSIENT makes SQLite copy the text, so the statement does not depend on the
            // caller's values.
            rc = sqlite3_bind_text(stmt, n, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        }
        // More values than placeholders end here with SQLITE_RANGE; placeholders left without a
        // value stay NULL.
        if (rc != SQLITE_OK) {
            lastError_ = sqlite3_errmsg(db_);
            lastErrorCode_ = sqlite3_errcode(db_) & 0xff;
            sqlite3_finalize(stmt);
            return nullptr;
        }
        ++n;
    }
    return stmt;
}

bool SQLiteConnection::execute(const std::string& sql, const std::vector<SQLValue>& values) {
    sqlite3_stmt* stmt = prepare(sql, values);
    if (!stmt) return false;
    int rc;
    // Rows the statement may give are dropped, but it is stepped to its end so that all its work
    // is done.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    bool ok = rc == SQLITE_DONE;
    if (!ok) {
        lastError_ = sqlite3_errmsg(db_);
        lastErrorCode_ = sqlite3_errcode(db_) & 0xff;
        logMessage(LogLevel::Warning, "statement failed (" + lastError_ + "): " + sql);
    }
    sqlite3_finalize(stmt);
    return ok;
}

bool SQLiteConnection::query(const std::string& sql, const std::vector<SQLValue>& values,
                             const std::function<bool(const SQLRow&)>& row) {
    sqlite3_stmt* stmt = prepare(sql, values);
    if (!stmt) return false;
    std::map<std::string, int> columns;
    for (int i = 0, n = sqlite3_column_count(stmt); i < n; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        // Of two result columns with the same name the first wins, since emplace leaves an
        // existing entry alone.
        if (name) columns.emplace(name, i);
    }
    int rc;
    bool stopped = false;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        // A new SQLRow for each step starts with no problem, so one row's fault is not reported
        // for the next.
        SQLRow r(stmt, columns);
        if (!row(r)) {
            stopped = true;
            break;
        }
    }
    // A stop by the callback leaves rc at SQLITE_ROW, so it has to be counted as success
    // separately.
    bool ok = stopped || rc == SQLITE_DONE;
    if (!ok) {
        lastError_ = sqlite3_errmsg(db_);
        lastErrorCode_ = sqlite3_errcode(db_) & 0xff;
        logMessage(LogLevel::Warning, "query failed (" + lastError_ + "): " + sql);
    }
    sqlite3_finalize(stmt);
    return ok;
}

std::optional<bool> SQLiteConnection::tableExists(const std::string& name) {
    bool found = false;
    // Stopping at the first match is a success for query, so an unset result means that the query
    // itself failed.
    if (!query("SELECT name FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?)", {name},
               [&](const SQLRow&) {
                   found = true;
                   return false;
               }))
        return std::nullopt;
    return found;
}

std::vector<std::string> SQLiteConnection::columnsOf(const std::string& table) {
    std::vector<std::string> names;
    query("SELECT name FROM pragma_table_info(?)", {table}, [&](const SQLRow& r) {
        if (auto n = r.text("name")) names.push_back(*n);
        return true;
    });
    return names;
}

// Statements other than INSERT, UPDATE and DELETE leave SQLite's count alone, so ask right after
// the change in question.
int64_t SQLiteConnection::changes() const { return db_ ? sqlite3_changes64(db_) : 0; }

}  // namespace qv
