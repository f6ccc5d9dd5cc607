#pragma once
// A thin connection to one SQLite database file: open, close, run a
// statement with bound values, run a query and step through its rows reading
// columns by name, and test whether a table exists. Values are always bound,
// never formatted into the statement's text.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qv {

using SQLValue = std::variant<std::nullptr_t, int64_t, double, std::string>;

// One row of a query, read by column name. Readers that find a value they
// cannot convert leave their result unset and record the reason, so a
// damaged row is reported instead of read as something else.
class SQLRow {
public:
    SQLRow(sqlite3_stmt* stmt, const std::map<std::string, int>& columns);

    bool hasColumn(const std::string& name) const;
    bool isNull(const std::string& name) const;
    // A text column; NULL gives "". Numbers give their text.
    std::optional<std::string> text(const std::string& name) const;
    // An integer column; NULL gives 0; a whole real or a numeric text is
    // accepted.
    std::optional<int64_t> integer(const std::string& name) const;
    // A real column; NULL gives 0; an integer or a numeric text is accepted.
    std::optional<double> real(const std::string& name) const;
    std::vector<uint8_t> blob(const std::string& name) const;
    int64_t rowid() const;

    // The first problem a reader met in this row, empty when none.
    const std::string& problem() const { return problem_; }

private:
    int index(const std::string& name) const;
    void note(const std::string& message) const;

    sqlite3_stmt* stmt_;
    const std::map<std::string, int>& columns_;
    mutable std::string problem_;
};

class SQLiteConnection {
public:
    explicit SQLiteConnection(std::string path);
    ~SQLiteConnection();
    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;

    // Whether the file at path is there and damaged: SQLite finds it is no
    // database or its integrity check fails; problem then says how. A
    // missing, locked or unreadable file is not called damaged.
    static bool isDamaged(const std::string& path, std::string& problem);

    const std::string& path() const { return path_; }
    // Opens the file (creating an empty database when it is missing).
    bool open();
    // Closes; the log is written back into the file only while the file
    // still starts as a database (one gone bad under the connection is
    // left as it is, with its log, to be set aside).
    void close();
    // Whether the file starts as a database does: an empty or missing one
    // (made at the first write) counts, one another program or a failing
    // disk wrote over does not.
    static bool startsAsDatabase(const std::string& path);
    bool isOpen() const { return db_ != nullptr; }

    // Runs one statement with the values bound in order; true on success.
    bool execute(const std::string& sql, const std::vector<SQLValue>& values = {});
    // Runs a query; the callback sees each row and returns false to stop.
    bool query(const std::string& sql, const std::vector<SQLValue>& values,
               const std::function<bool(const SQLRow&)>& row);
    // Whether a table of that name exists (names compared without case);
    // none when the database cannot be read.
    std::optional<bool> tableExists(const std::string& name);
    // The column names of a table in table order, empty when it is missing.
    std::vector<std::string> columnsOf(const std::string& table);
    // Rows changed by the last statement.
    int64_t changes() const;
    // The last error message of the connection, or of opening it.
    const std::string& lastError() const { return lastError_; }
    // The primary SQLite result code of that error (SQLITE_BUSY,
    // SQLITE_CONSTRAINT, ...); 0 when nothing failed yet.
    int lastErrorCode() const { return lastErrorCode_; }

private:
    sqlite3_stmt* prepare(const std::string& sql, const std::vector<SQLValue>& values);

    std::string path_;
    sqlite3* db_ = nullptr;
    std::string lastError_;
    int lastErrorCode_ = 0;
};

}  // namespace qv
