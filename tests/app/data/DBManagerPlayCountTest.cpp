// The local database's play counts: hostile ids, plays counted while an
// upload is under way, and plays written behind the caller.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "app/data/DBManagerTestSupport.h"
#include "app/data/DataSandbox.h"
#include "app/data/PostModel.h"
#include "app/data/VideoModel.h"
#include "platform/base/Json.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace dbmanager_test;

class DBManagerPlayCountTest : public DataSandbox {};

// Guards against a video id from the service being run as SQL: a hostile id
// is one more key, and every other row stays as it was.
TEST_F(DBManagerPlayCountTest, HostileVideoIdChangesNothingElse) {
    DBManager::createDefaultTableList_2_2_0();
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(DBManager::saveVideoPlayCountWithVideoID("1"));
    ASSERT_TRUE(DBManager::saveVideoPlayCountWithVideoID("2"));
    const std::string hostile = "1 OR 1=1";
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(DBManager::saveVideoPlayCountWithVideoID(hostile));
    ASSERT_TRUE(DBManager::saveVideoPlayCountWithVideoID("3'; DROP TABLE videodraft; --"));
    EXPECT_EQ(DBManager::readVideoCountWithVideoID("1"), 2);
    EXPECT_EQ(DBManager::readVideoCountWithVideoID("2"), 1);
    EXPECT_EQ(DBManager::readVideoCountWithVideoID(hostile), 3);
    EXPECT_EQ(DBManager::readVideoCountWithVideoID("01"), 0);  // ids compare as text
    EXPECT_EQ(DBManager::isTableExist("videodraft"), true);
    DBManager::finishPlayCountWrites();
    RawDatabase raw(databasePath());
    auto rows =
        raw.rows("SELECT videoid, typeof(videoid), playcount, typeof(playcount) FROM videocount ORDER BY rowid");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "text", "2", "integer"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{hostile, "text", "3", "integer"}));

    // A draft whose video id is hostile updates only its own row.
    auto a = makePost(10);
    a->videoModel->videoID = hostile;
    auto b = makePost(11);
    b->videoModel->videoDes = "keep";
    ASSERT_TRUE(DBManager::saveVideoDraft(*a));
    ASSERT_TRUE(DBManager::saveVideoDraft(*b));
    a->videoModel->videoDes = "changed";
    ASSERT_TRUE(DBManager::saveVideoDraft(*a));
    EXPECT_EQ(raw.rows("SELECT videodes FROM videodraft WHERE recordtime = 11")[0][0], "keep");
    // No id is no count: the key's not-null rule refuses it.
    EXPECT_FALSE(DBManager::saveVideoPlayCountWithVideoID(""));
}

// Guards against plays counted while an upload is under way being cleared
// with the uploaded counts.
TEST_F(DBManagerPlayCountTest, PlaysCountedDuringUploadSurviveIt) {
    DBManager::createDefaultTableList_2_2_0();
    for (int i = 0; i < 3; ++i) DBManager::saveVideoPlayCountWithVideoID("100");
    DBManager::saveVideoPlayCountWithVideoID("200");
    std::vector<Json> uploaded;
    DBManager::readAllVideoCount(uploaded);
    ASSERT_EQ(uploaded.size(), 2u);
    EXPECT_EQ(uploaded[0], (Json{{"videoid", "100"}, {"playcounter", 3}}));
    // Plays during the upload.
    DBManager::saveVideoPlayCountWithVideoID("100");
    DBManager::saveVideoPlayCountWithVideoID("300");
    ASSERT_TRUE(DBManager::clearVideoCountTable(uploaded));
    EXPECT_EQ(DBManager::readVideoCountWithVideoID("100"), 1);
    EXPECT_EQ(DBManager::readVideoCountWithVideoID("200"), 0);
    EXPECT_EQ(DBManager::readVideoCountWithVideoID("300"), 1);
    // After the next accepted upload every count is gone; the next play is 1.
    std::vector<Json> next;
    DBManager::readAllVideoCount(next);
    ASSERT_TRUE(DBManager::clearVideoCountTable(next));
    next.clear();
    DBManager::readAllVideoCount(next);
    EXPECT_TRUE(next.empty());
    DBManager::saveVideoPlayCountWithVideoID("100");
    EXPECT_EQ(DBManager::readVideoCountWithVideoID("100"), 1);
}

// Guards against a play's write holding the main loop while the disk
// commits: with the file held by another connection the plays show at once
// and land in the file once it is free again; a write the table refuses
// takes its play back.
TEST_F(DBManagerPlayCountTest, PlaysShowAtOnceAndAreWrittenBehindTheCaller) {
    DBManager::createDefaultTableList_2_2_0();
    EXPECT_EQ(DBManager::readVideoCountWithVideoID("7"), 0);
    {
        RawDatabase holder(databasePath());
        holder.exec("BEGIN EXCLUSIVE");
        ASSERT_TRUE(DBManager::saveVideoPlayCountWithVideoID("7"));
        ASSERT_TRUE(DBManager::saveVideoPlayCountWithVideoID("7"));
        EXPECT_EQ(DBManager::readVideoCountWithVideoID("7"), 2) << "shown while the file is held";
        holder.exec("COMMIT");
    }
    DBManager::finishPlayCountWrites();
    EXPECT_EQ(RawDatabase(databasePath()).rows("SELECT playcount FROM videocount WHERE videoid = '7'"),
              (std::vector<std::vector<std::string>>{{"2"}}));

    RawDatabase(databasePath()).exec("DROP TABLE videocount");
    ASSERT_TRUE(DBManager::saveVideoPlayCountWithVideoID("8"));
    DBManager::finishPlayCountWrites();
    EXPECT_EQ(DBManager::readVideoCountWithVideoID("8"), 0) << "a play the table refused is not shown";
}

// Guards against a wait for the queued plays that has no end (going to the
// background must not hang on a database another process holds): a bounded
// wait says the writes are still queued; once the file is free they land.
TEST_F(DBManagerPlayCountTest, ABoundedWaitForThePlaysSaysWhetherTheyLanded) {
    DBManager::createDefaultTableList_2_2_0();
    EXPECT_TRUE(DBManager::finishPlayCountWrites(0.0)) << "nothing queued";
    EXPECT_EQ(DBManager::readVideoCountWithVideoID("9"), 0);  // the counts known before the file is held
    {
        RawDatabase holder(databasePath());
        holder.exec("BEGIN EXCLUSIVE");
        ASSERT_TRUE(DBManager::saveVideoPlayCountWithVideoID("9"));
        EXPECT_FALSE(DBManager::finishPlayCountWrites(0.0)) << "the write waits for the file";
        holder.exec("COMMIT");
    }
    ASSERT_TRUE(DBManager::finishPlayCountWrites(60.0));
}

// Guards against a play written after its sandbox changed landing in the
// next one's database: each play goes to the file it was counted for.
TEST_F(DBManagerPlayCountTest, PlaysLandInTheDatabaseTheyWereCountedFor) {
    DBManager::createDefaultTableList_2_2_0();
    const std::string first = databasePath();
    ASSERT_TRUE(DBManager::saveVideoPlayCountWithVideoID("1"));
    Sandbox::useRoot(Sandbox::rootPath() + "/next");
    DBManager::createDefaultTableList_2_2_0();
    EXPECT_EQ(DBManager::readVideoCountWithVideoID("1"), 0);
    ASSERT_TRUE(DBManager::saveVideoPlayCountWithVideoID("2"));
    DBManager::finishPlayCountWrites();
    EXPECT_EQ(RawDatabase(first).rows("SELECT videoid, playcount FROM videocount"),
              (std::vector<std::vector<std::string>>{{"1", "1"}}));
    EXPECT_EQ(RawDatabase(databasePath()).rows("SELECT videoid, playcount FROM videocount"),
              (std::vector<std::vector<std::string>>{{"2", "1"}}));
}

}  // namespace
}  // namespace qv
