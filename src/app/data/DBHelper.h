#pragma once
// The older layer's connection object on "QuelmoSchool.sqlitedb" with its
// nine tables of feeds, profiles, accounts and school data.
#include <memory>
#include <string>

namespace qv {

class SQLiteConnection;

class DBHelper {
public:
    static constexpr const char* kDatabaseFileName = "QuelmoSchool.sqlitedb";

    static DBHelper& shareDB();

    // Copies the file from the bundle when missing, then loadDB.
    bool createDBFile();
    // Makes a connection on Documents/fileName and opens it.
    bool loadDB(const std::string& fileName);
    bool createDefaultTable();
    // True when the table exists or its statement succeeded; false without
    // a connection.
    bool createTable(const std::string& name, const std::string& createSQL);

    SQLiteConnection* db() const { return db_.get(); }
    void setDb(std::unique_ptr<SQLiteConnection> db);

private:
    std::unique_ptr<SQLiteConnection> db_;
};

}  // namespace qv
