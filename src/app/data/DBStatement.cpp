/*
 * Wraps one SQLite statement: the constructor prepares it on the shared database handle, then
 * values are bound, step runs it, and the getters read the row that step reached. If opening or
 * preparing fails the pointer stays null, and every method then does nothing or returns an empty
 * value, except step, which reports misuse. Before binding again after a step, call reset; it
 * keeps the earlier bindings.
 */
#include "app/data/DBStatement.h"

#include <sqlite3.h>

#include "app/data/DBConnection.h"

namespace qv {

DBStatement::DBStatement(const std::string& sql) {
    sqlite3* db = DBConnection::openDatabase(DBConnection::kDatabaseFileName);
    if (db && sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

// Finalising a null statement does nothing in SQLite, so an unprepared object needs no check.
DBStatement::~DBStatement() { sqlite3_finalize(stmt_); }

int DBStatement::step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE; }

void DBStatement::reset() {
    if (stmt_) sqlite3_reset(stmt_);
}

std::string DBStatement::getString(int index) const {
    if (!stmt_) return {};
    // The text is fetched before its byte count, so the count is that of the UTF-8 form; using it
    // keeps any zero bytes inside the text.
    const unsigned char* t = sqlite3_column_text(stmt_, index);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(stmt_, index)))
             : std::string();
}

// SQLite keeps the low 32 bits, so 4294967297 reads as 1; larger numbers need getInt64.
int32_t DBStatement::getInt32(int index) const { return stmt_ ? sqlite3_column_int(stmt_, index) : 0; }

double DBStatement::getDouble(int index) const { return stmt_ ? sqlite3_column_double(stmt_, index) : 0; }

int64_t DBStatement::getInt64(int index) const { return stmt_ ? sqlite3_column_int64(stmt_, index) : 0; }

bool DBStatement::getBool(int index) const { return getInt32(index) != 0; }

std::vector<uint8_t> DBStatement::getData(int index) const {
    if (!stmt_) return {};
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, index));
    int n = sqlite3_column_bytes(stmt_, index);
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

void DBStatement::bindString(const std::string& value, int index) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go once this returns.
    if (stmt_) sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

void DBStatement::bindInt32(int32_t value, int index) {
    if (stmt_) sqlite3_bind_int(stmt_, index, value);
}

void DBStatement::bindDouble(double value, int index) {
    if (stmt_) sqlite3_bind_double(stmt_, index, value);
}

void DBStatement::bindInt64(int64_t value, int index) {
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
}

void DBStatement::bindData(const std::vector<uint8_t>& value, int index) {
    if (stmt_) sqlite3_bind_blob(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

void DBStatement::bindBool(bool value, int index) { bindInt32(value ? 1 : 0, index); }

}  // namespace qv
