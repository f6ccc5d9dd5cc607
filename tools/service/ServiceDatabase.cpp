/*
 * Runs SQL on one SQLite connection, opened in the constructor and closed in the destructor. Calls
 * that take parameters go through prepare, which compiles the text and binds the JSON arguments,
 * and then step the statement to its end. query turns rows into JSON objects; one is built on
 * query, and scalar on one. SQLite failures in these calls surface as std::runtime_error with its
 * message.
 */
#include "ServiceDatabase.h"

#include <sqlite3.h>

#include <stdexcept>

namespace qv::service {

namespace {

// Owns a compiled statement so that it is finalized on every way out, including when a bind or a
// step throws. Finalizing a null pointer does nothing.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
}

void prepare(sqlite3* db, Statement& st, const std::string& sql, const std::vector<Json>& args) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st.stmt, nullptr) != SQLITE_OK) {
        fail(db, "prepare " + sql);
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const Json& v = args[i];
        // SQLite numbers parameters from 1, so args[0] fills the first placeholder.
        const int index = static_cast<int>(i + 1);
        int rc = SQLITE_OK;
        if (v.is_null()) {
            rc = sqlite3_bind_null(st.stmt, index);
        } else if (v.is_boolean()) {
            rc = sqlite3_bind_int64(st.stmt, index, v.get<bool>() ? 1 : 0);
        } else if (v.is_number_integer()) {
            rc = sqlite3_bind_int64(st.stmt, index, v.get<int64_t>());
        } else if (v.is_number()) {
            rc = sqlite3_bind_double(st.stmt, index, v.get<double>());
        } else if (v.is_string()) {
            const std::string& s = v.get_ref<const std::string&>();
            rc = sqlite3_bind_text(st.stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        } else {
            // Lists and objects are stored as their JSON text. SQLITE_TRANSIENT makes SQLite copy
            // it, which is needed because s is gone before the statement is stepped.
            const std::string s = v.dump();
            rc = sqlite3_bind_text(st.stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) {
            fail(db, "bind " + sql);
        }
    }
}

}  // namespace

ServiceDatabase::ServiceDatabase(const std::string& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
        // A failed open can still leave a handle, which holds the message, so the text is copied
        // before the close. The destructor does not run when a constructor throws, so the handle
        // is closed here.
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("cannot open " + file + ": " + message);
    }
    // Waits up to five seconds for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(db_, 5000);
}

ServiceDatabase::~ServiceDatabase() { sqlite3_close(db_); }

void ServiceDatabase::exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("exec: " + message);
    }
}

int64_t ServiceDatabase::run(const std::string& sql, const std::vector<Json>& args) {
    Statement st;
    prepare(db_, st, sql, args);
    int rc;
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        fail(db_, "step " + sql);
    }
    // This id belongs to the connection, not the statement: after an UPDATE it is still that of an
    // earlier insert, or 0 if there was none.
    return sqlite3_last_insert_rowid(db_);
}

std::vector<Json> ServiceDatabase::query(const std::string& sql, const std::vector<Json>& args) {
    Statement st;
    prepare(db_, st, sql, args);
    std::vector<Json> rows;
    int rc;
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
        Json row = Json::object();
        const int n = sqlite3_column_count(st.stmt);
        for (int c = 0; c < n; ++c) {
            const char* name = sqlite3_column_name(st.stmt, c);
            switch (sqlite3_column_type(st.stmt, c)) {
                case SQLITE_INTEGER: row[name] = static_cast<int64_t>(sqlite3_column_int64(st.stmt, c)); break;
                case SQLITE_FLOAT: row[name] = sqlite3_column_double(st.stmt, c); break;
                case SQLITE_NULL: row[name] = nullptr; break;
                default: {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.stmt, c));
                    // Text and blobs both land here. The byte count keeps embedded NULs, and it is
                    // asked for after the text because fetching the text may convert the value.
                    row[name] = std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(st.stmt, c)));
                }
            }
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        fail(db_, "step " + sql);
    }
    return rows;
}

std::optional<Json> ServiceDatabase::one(const std::string& sql, const std::vector<Json>& args) {
    auto rows = query(sql, args);
    if (rows.empty()) {
        return std::nullopt;
    }
    return std::move(rows.front());
}

int64_t ServiceDatabase::scalar(const std::string& sql, const std::vector<Json>& args) {
    auto row = one(sql, args);
    if (!row || row->empty()) {
        return 0;
    }
    const Json& v = row->begin().value();
    // NULL, as SUM gives over no rows, and text both fall through to 0; a real loses its fraction,
    // so 2.9 gives 2.
    if (v.is_number_integer()) {
        return v.get<int64_t>();
    }
    if (v.is_number()) {
        return static_cast<int64_t>(v.get<double>());
    }
    return 0;
}

}  // namespace qv::service
