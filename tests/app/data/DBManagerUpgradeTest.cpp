// The local database's upgrades from the tables of earlier versions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "app/data/DBManagerTestSupport.h"
#include "app/data/DataSandbox.h"
#include "app/data/PostModel.h"
#include "app/data/VideoModel.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace dbmanager_test;

class DBManagerUpgradeTest : public DataSandbox {};

struct UpgradeCase {
    const char* name;
    const char* draftTable;  // nullptr: no draft table
    bool keepsDrafts;
};

// Guards against the first start of this version dropping every draft and
// record folder when the preference flags were lost while the database
// survived; only a missing or pre-2.1.0 table takes the destructive branch,
// and missing tables are created on that same start. Even that branch keeps
// a record folder that holds a clip: it is a user's recording.
TEST_F(DBManagerUpgradeTest, FirstStartUpgradeAsTable) {
    const UpgradeCase cases[] = {
        {"previous version's table", kPreviousDraftTable, true},
        {"current table, preferences lost", nullptr, true},  // filled below with the full table
        {"older table", kOlderDraftTable, false},
        {"no draft table", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const std::string folder = FileUtil::getRecordMoviePath() + "/1420000000123";
        fs::create_directories(folder);
        std::ofstream(folder + "/clip.mp4") << "clip";
        const std::string leftover = FileUtil::getRecordMoviePath() + "/1420000000999";
        fs::create_directories(leftover);
        std::ofstream(leftover + "/thumb.jpg") << "thumb";
        {
            RawDatabase raw(databasePath());
            if (c.draftTable) raw.exec(c.draftTable);
            if (std::string(c.name).find("preferences lost") != std::string::npos) {
                std::string full = DBManager::kCreateVideoDraftSQL;
                full.replace(full.find("%@"), 2, "videodraft");
                raw.exec(full);
            }
            if (c.draftTable || c.keepsDrafts) {
                raw.exec(
                    "INSERT INTO videodraft (userid, videodes, recordtime, videofolderpath) "
                    "VALUES ('', 'it''s kept', 1420000000123, '/recordMovie/1420000000123')");
            }
        }
        ASSERT_TRUE(AppSetting::isFirstStartVersion_2_2_0());
        ASSERT_TRUE(DBManager::createDefaultTableList_2_2_0());
        EXPECT_FALSE(AppSetting::isFirstStartVersion_2_2_0());
        EXPECT_EQ(DBManager::isTableExist("videodraft"), true);
        EXPECT_EQ(DBManager::isTableExist("videocount"), true);
        EXPECT_TRUE(fs::is_directory(FileUtil::getRecordMoviePath()));
        std::vector<std::shared_ptr<PostModel>> drafts;
        DBManager::readVideoDraftTo(drafts);
        if (c.keepsDrafts) {
            ASSERT_EQ(drafts.size(), 1u);
            EXPECT_EQ(drafts[0]->videoModel->videoDes, "it's kept");
            EXPECT_EQ(drafts[0]->videoModel->videoUrl, "");
            EXPECT_EQ(drafts[0]->uploadFileType, 0);
            EXPECT_TRUE(fs::exists(folder + "/clip.mp4"));
            RawDatabase raw(databasePath());
            EXPECT_EQ(raw.rows("SELECT count(*) FROM pragma_table_info('videodraft')")[0][0], "32");
            // The file an earlier run left in its rollback-journal mode is
            // kept open in write-ahead-log mode from here on.
            EXPECT_EQ(raw.rows("PRAGMA journal_mode")[0][0], "wal");
        } else {
            EXPECT_TRUE(drafts.empty());
            EXPECT_TRUE(fs::exists(folder + "/clip.mp4"));
            EXPECT_FALSE(fs::exists(leftover));
        }
        // A second start changes nothing.
        ASSERT_TRUE(DBManager::saveVideoDraft(*makePost(99)));
        DBManager::resetConnection();
        ASSERT_TRUE(DBManager::createDefaultTableList_2_2_0());
        drafts.clear();
        DBManager::readVideoDraftTo(drafts);
        EXPECT_EQ(drafts.size(), c.keepsDrafts ? 2u : 1u);
        TearDown();
    }
}

// Guards against a damaged database file on the first start costing the
// user's recordings: the file is set aside and the fresh database's start
// deletes no folder that holds a clip.
TEST_F(DBManagerUpgradeTest, DamagedFileOnFirstStartTouchesNoRecording) {
    const std::string folder = FileUtil::getRecordMoviePath() + "/1420000000123";
    fs::create_directories(folder);
    std::ofstream(folder + "/clip.mp4") << "clip";
    std::ofstream(databasePath(), std::ios::trunc) << "this is not a database file, just some text that stays......";
    ASSERT_TRUE(DBManager::createDefaultTableList_2_2_0());
    EXPECT_TRUE(fs::exists(folder + "/clip.mp4"));
    EXPECT_EQ(DBManager::isTableExist("videodraft"), true);
}

// Guards against the upgrade of a previous version's table leaving the ten
// new columns out, or adding them twice; a table upgraded this way has an
// untyped step column, as the earlier upgrade made it.
TEST_F(DBManagerUpgradeTest, UpgradeAddsTheNewColumnsOnce) {
    RawDatabase(databasePath()).exec(kPreviousDraftTable);
    DBManager::createDefaultTableList_2_2_0();
    DBManager::addNewColumnsIn_2_2_0();
    RawDatabase raw(databasePath());
    auto columns = raw.rows("SELECT name, type, dflt_value FROM pragma_table_info('videodraft')");
    ASSERT_EQ(columns.size(), 32u);
    EXPECT_EQ(columns[22], (std::vector<std::string>{"playurl", "TEXT", "<null>"}));
    EXPECT_EQ(columns[31], (std::vector<std::string>{"uploadtype", "", "0"}));
}

// Guards against the earlier upgrade losing drafts or files: a listed draft
// whose clip lies loose in Documents moves into a record folder of its own
// and its row follows; drafts it cannot move, drafts of another user and
// drafts already in a folder stay as they were; a move that fails half-way
// puts the clip back.
TEST_F(DBManagerUpgradeTest, EarlierUpgradeMovesLooseClipsIntoRecordFolders) {
    DBManager::createDefaultTableList();
    AppSetting::saveUserID(std::string("42"));
    auto file = [](const std::string& path) { std::ofstream(path) << path; };
    auto draft = [&](int64_t time, const std::string& video, const std::string& image, const std::string& folder) {
        auto p = makePost(time);
        p->localVideoPath = video;
        p->localImagePath = image;
        p->videoPathFolder = folder;
        p->filterType = 3;
        p->editTime = time;
        ASSERT_TRUE(DBManager::saveVideoDraft(*p));
    };
    const std::string docs = documents();
    const std::string record = FileUtil::getRecordMoviePath();
    file(docs + "/1420000000123.mp4");
    file(docs + "/1420000000123.jpg");
    draft(1420000000123, docs + "/1420000000123.mp4", docs + "/1420000000123.jpg", "");
    draft(2, docs + "/gone.mp4", "", "");  // clip missing
    fs::create_directories(record + "/3");
    file(record + "/3/3.mp4");
    draft(3, record + "/3/3.mp4", "", record + "/3");  // already in a folder
    file(docs + "/999.mp4");
    file(docs + "/999.jpg");
    fs::create_directories(record + "/999");
    file(record + "/999/999.jpg");  // the cover cannot move
    draft(999, docs + "/999.mp4", docs + "/999.jpg", "");
    file(docs + "/other.mp4");
    RawDatabase(databasePath())
        .exec("INSERT INTO videodraft (userid, recordtime, videopath, filtertype) VALUES ('7', 5, '/other.mp4', 3)");

    ASSERT_TRUE(AppSetting::isFirstStartVersion_2_1_0());
    ASSERT_TRUE(DBManager::createDefaultTableList_2_1_0());
    EXPECT_FALSE(AppSetting::isFirstStartVersion_2_1_0());

    RawDatabase raw(databasePath());
    auto rows = raw.rows(
        "SELECT recordtime, videopath, imagepath, videofolderpath, filtertype FROM videodraft "
        "ORDER BY recordtime");
    const std::vector<std::vector<std::string>> expected = {
        {"2", "/gone.mp4", "", "", "3"},
        {"3", "/recordMovie/3/3.mp4", "", "/recordMovie/3", "3"},
        {"5", "/other.mp4", "<null>", "<null>", "3"},
        {"999", "/999.mp4", "/999.jpg", "", "3"},
        {"1420000000123", "/recordMovie/1420000000123/1420000000123.mp4",
         "/recordMovie/1420000000123/1420000000123.jpg", "/recordMovie/1420000000123", "0"},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE(fs::exists(record + "/1420000000123/1420000000123.mp4"));
    EXPECT_TRUE(fs::exists(record + "/1420000000123/1420000000123.jpg"));
    EXPECT_FALSE(fs::exists(docs + "/1420000000123.mp4"));
    EXPECT_TRUE(fs::exists(docs + "/999.mp4"));
    EXPECT_TRUE(fs::exists(docs + "/999.jpg"));
    EXPECT_FALSE(fs::exists(record + "/999/999.mp4"));
    EXPECT_TRUE(fs::exists(docs + "/other.mp4"));

    // Run once only: a later loose clip stays where it is.
    draft(6, docs + "/other.mp4", "", "");
    ASSERT_TRUE(DBManager::createDefaultTableList_2_1_0());
    EXPECT_TRUE(fs::exists(docs + "/other.mp4"));
}

}  // namespace
}  // namespace qv
