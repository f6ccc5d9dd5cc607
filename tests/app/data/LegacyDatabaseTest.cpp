// The older database layer: its version record and its nine tables.
#include <gtest/gtest.h>

#include <map>

#include "app/data/DBConnection.h"
#include "app/data/DBController.h"
#include "app/data/DBHelper.h"
#include "app/data/SQLiteConnection.h"
#include "platform/base/Sandbox.h"

namespace qv {
namespace {

class LegacyDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sandbox::useTemporaryRoot();
        DBConnection::closeDatabase();
    }
    void TearDown() override { DBConnection::closeDatabase(); }
};

// Guards against the version record being read or written at the wrong
// places, and a missing table or row stopping anything.
TEST_F(LegacyDatabaseTest, VersionRecord) {
    EXPECT_EQ(DBController::getDBVersion(), "");  // no table
    DBController::modifyDBVersionWithString("1.2.3.4");
    DBConnection::runSQLMore(
        "CREATE TABLE version (id INTEGER, version0 INTEGER, version1 INTEGER, version2 INTEGER, version3 INTEGER);"
        "INSERT INTO version VALUES (1, 0, 0, 0, 0);");
    DBController::modifyDBVersionWithString("2.2.0.7");
    EXPECT_EQ(DBController::getDBVersion(), "2.2.0.7");
    DBController::modifyDBVersionWithDictionary({{"version0", 3}, {"version1", 1}, {"version3", 9}});
    std::map<std::string, int64_t> version;
    DBController::loadDBVersion(version);
    EXPECT_EQ(version,
              (std::map<std::string, int64_t>{{"version0", 3}, {"version1", 1}, {"version2", 0}, {"version3", 0}}));
    DBController::update();
}

// Guards against the helper creating fewer tables, or failing on a second run.
TEST_F(LegacyDatabaseTest, HelperCreatesItsTables) {
    DBHelper helper;
    EXPECT_FALSE(helper.createTable("config", "CREATE TABLE %@(key varchar)"));  // no connection
    ASSERT_TRUE(helper.createDBFile());
    EXPECT_TRUE(helper.createDefaultTable());
    EXPECT_TRUE(helper.createDefaultTable());
    for (const char* table : {"friendfeed", "schoolfeed", "userfeed", "profile", "user", "config", "readingdata",
                              "campuscard", "comment"}) {
        EXPECT_EQ(helper.db()->tableExists(table), true) << table;
    }
    EXPECT_EQ(helper.db()->columnsOf("readingdata"),
              (std::vector<std::string>{"userid", "readingdataPInfo", "readingdataCInfo"}));
}

}  // namespace
}  // namespace qv
