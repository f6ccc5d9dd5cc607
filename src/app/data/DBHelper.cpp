/*
 * Holds one shared connection to the older database file and creates its tables. The calls build
 * on each other: createDBFile puts the bundled file in place and opens it through loadDB, and
 * createDefaultTable then walks the table list, letting createTable add what is missing. Without a
 * connection from loadDB or setDb, no table is created.
 */
#include "app/data/DBHelper.h"

#include <filesystem>
#include <system_error>

#include "app/data/SQLiteConnection.h"
#include "platform/base/Bundle.h"
#include "platform/base/Sandbox.h"

namespace qv {

namespace {

const char* const kFeedTable = "CREATE TABLE %@(feedid varchar PRIMARY KEY,feedcontent BLOB,userid integer)";

// Each pair is a table name and its statement, in which "%@" stands for the name; this lets the
// three feed tables share one layout.
const char* const kTables[][2] = {
    {"friendfeed", kFeedTable},
    {"schoolfeed", kFeedTable},
    {"userfeed", kFeedTable},
    {"profile", "CREATE TABLE %@(userid varchar PRIMARY KEY,profiledata BLOB)"},
    {"user", "CREATE TABLE %@(account nvarchar PRIMARY KEY,screenname nvarchar,oauth BLOB)"},
    {"config", "CREATE TABLE %@(key varchar PRIMARY KEY,value nvarchar)"},
    {"readingdata", "CREATE TABLE %@(userid varchar PRIMARY KEY,readingdataPInfo BLOB, readingdataCInfo BLOB)"},
    {"campuscard", "CREATE TABLE %@(schoolcode varchar PRIMARY KEY,campusCardInfo BLOB)"},
    {"comment", "CREATE TABLE %@(commentid Integer PRIMARY KEY,commentdata ntext,feeddata ntext,userid Integer);"},
};

}  // namespace

DBHelper& DBHelper::shareDB() {
    static auto* instance = new DBHelper();  // never destroyed: lives until the process ends
    return *instance;
}

bool DBHelper::createDBFile() {
    std::error_code ec;
    std::string destination = Sandbox::documentsPath() + "/" + kDatabaseFileName;
    if (!std::filesystem::exists(destination, ec)) {
        if (auto source = Bundle::main().pathForResource("QuelmoSchool", "sqlitedb")) {
            // A failed copy does not end the set-up; the result is that of loadDB alone.
            std::filesystem::copy_file(*source, destination, ec);
        }
    }
    return loadDB(kDatabaseFileName);
}

bool DBHelper::loadDB(const std::string& fileName) {
    // Replacing the connection destroys the previous one, so a pointer obtained earlier from db()
    // must not be used after this.
    db_ = std::make_unique<SQLiteConnection>(Sandbox::documentsPath() + "/" + fileName);
    return db_->open();
}

bool DBHelper::createDefaultTable() {
    for (const auto& table : kTables) createTable(table[0], table[1]);
    return true;
}

bool DBHelper::createTable(const std::string& name, const std::string& createSQL) {
    if (!db_ || !db_->open()) return false;
    const auto exists = db_->tableExists(name);
    if (!exists) return false;  // cannot be read: nothing is created on a guess
    if (*exists) return true;
    std::string sql = createSQL;
    auto at = sql.find("%@");
    // The two characters of the first "%@" give way to the name, so "CREATE TABLE %@(key" becomes
    // "CREATE TABLE config(key"; a statement without the mark runs unchanged.
    if (at != std::string::npos) sql.replace(at, 2, name);
    return db_->execute(sql);
}

// Takes ownership and destroys the connection held before; passing null makes createTable return
// false until another is set.
void DBHelper::setDb(std::unique_ptr<SQLiteConnection> db) { db_ = std::move(db); }

}  // namespace qv
