// The local database at a start after damage: a damaged or unwritable file,
// a draft table of the wrong shape, a database another program holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <vector>

#include "app/data/DBManagerTestSupport.h"
#include "app/data/DataSandbox.h"
#include "app/data/PostModel.h"
#include "app/data/VideoModel.h"
#include "platform/base/UserDefaults.h"
#include "support/MediaFixtures.h"

#include <sys/wait.h>
#include <unistd.h>

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace dbmanager_test;

class DBManagerRepairTest : public DataSandbox {};

// Writes a database of a few pages and cuts it to half its length.
void writeCutShortDatabase(const std::string& path) {
    {
        RawDatabase raw(path);
        raw.exec("CREATE TABLE filler (a TEXT)");
        for (int i = 0; i < 200; ++i) raw.exec("INSERT INTO filler VALUES (hex(randomblob(200)))");
    }
    fs::resize_file(path, fs::file_size(path) / 2);
}

struct DamagedStartCase {
    const char* name;
    void (*plant)(const std::string& path);  // writes the database file as the phone left it
    bool setAside;                           // whether the file is damaged and moved aside
};

// Guards against a start with a damaged settings file and a database that
// is empty or damaged deleting the user's recordings ("starting afresh"),
// and against a damaged database never being repaired, so that no draft
// could be saved again. The recordings stay, a damaged file is moved aside
// once and a fresh database takes drafts.
TEST_F(DBManagerRepairTest, DamagedStartKeepsRecordingsAndHealsTheDatabase) {
    const DamagedStartCase cases[] = {
        {"empty file", [](const std::string& p) { std::ofstream(p, std::ios::trunc); }, false},
        {"database without tables", [](const std::string& p) { RawDatabase(p).exec("PRAGMA user_version = 3"); },
         false},
        {"random bytes",
         [](const std::string& p) {
             std::ofstream out(p, std::ios::binary | std::ios::trunc);
             for (int i = 0; i < 8192; ++i) out.put(static_cast<char>((i * 7919 + 13) % 251));
         },
         true},
        {"cut short", writeCutShortDatabase, true},
        {"text", [](const std::string& p) { std::ofstream(p, std::ios::trunc) << "not a database at all, as text"; },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The settings file is damaged: every first-start flag reads as a
        // first start.
        UserDefaults::standard().setBool("settled", true);
        ASSERT_TRUE(UserDefaults::standard().synchronize());
        std::ofstream(UserDefaults::standard().path(), std::ios::trunc) << "<plist><dict><key>";
        Sandbox::useRoot(Sandbox::rootPath());
        ASSERT_TRUE(AppSetting::isFirstStartVersion_2_2_0());
        ASSERT_TRUE(UserDefaults::standard().loadProblem().has_value());

        const std::string tree = FileUtil::getRecordMoviePath();
        fs::create_directories(tree + "/1420000000001");
        std::ofstream(tree + "/1420000000001/merged.mp4") << "clip";
        fs::create_directories(tree + "/1420000000002/segments");
        std::ofstream(tree + "/1420000000002/sessionConfig.dat") << "session";
        std::ofstream(tree + "/1420000000002/segments/0.MOV") << "segment";
        fs::create_directories(tree + "/1420000000003");
        std::ofstream(tree + "/1420000000003/thumb.jpg") << "thumb";
        std::ofstream(tree + "/loose_1.mp4") << "clip";
        std::ofstream(tree + "/stray.tmp") << "stray";
        c.plant(databasePath());

        DBManager::resetConnection();
        ASSERT_TRUE(DBManager::createDefaultTableList_2_2_0());
        EXPECT_TRUE(fs::exists(tree + "/1420000000001/merged.mp4"));
        EXPECT_TRUE(fs::exists(tree + "/1420000000002/sessionConfig.dat"));
        EXPECT_TRUE(fs::exists(tree + "/1420000000002/segments/0.MOV"));
        EXPECT_TRUE(fs::exists(tree + "/loose_1.mp4"));
        EXPECT_FALSE(fs::exists(tree + "/1420000000003"));
        EXPECT_FALSE(fs::exists(tree + "/stray.tmp"));
        EXPECT_EQ(setAsideFiles().size(), c.setAside ? 1u : 0u);

        // Drafts are saved and read back on the healed database, also after
        // the next start, which sets nothing aside again.
        auto post = makePost(1420000000001);
        post->videoPathFolder = tree + "/1420000000001";
        ASSERT_TRUE(DBManager::saveVideoDraft(*post));
        DBManager::resetConnection();
        ASSERT_TRUE(DBManager::createDefaultTableList_2_2_0());
        std::vector<std::shared_ptr<PostModel>> drafts;
        DBManager::readVideoDraftTo(drafts);
        ASSERT_EQ(drafts.size(), 1u);
        EXPECT_EQ(drafts[0]->videoPathFolder, tree + "/1420000000001");
        EXPECT_EQ(setAsideFiles().size(), c.setAside ? 1u : 0u);
        TearDown();
    }
}

struct DraftTableShapeCase {
    const char* name;
    std::string table;  // the draft table as an earlier run left it
    bool setAside;
    // The row it holds (record time 7).
    std::string seed = "INSERT INTO videodraft (recordtime, videopath) VALUES (7, '/recordMovie/7/7.mp4')";
};

// Guards against a draft table of the wrong shape being kept as it is, so
// that every later draft is refused ("table videodraft has no column named
// userid", a column of another program that must not be null, a check no
// draft passes, a view that takes no row): the file is set aside as a
// damaged one is, keeping the old rows, and a fresh table takes the drafts;
// a table lacking only this version's columns gets them and keeps its rows
// in place.
TEST_F(DBManagerRepairTest, DraftTableOfTheWrongShapeIsSetAsideAndDraftsAreSavedAgain) {
    const DraftTableShapeCase cases[] = {
        {"no userid", "CREATE TABLE videodraft (videoid TEXT, videopath TEXT, recordtime INTEGER, edittime INTEGER)",
         true},
        {"older than the previous version", kOlderDraftTable, true},
        {"previous version's table", kPreviousDraftTable, false},
        {"a column it does not know that must not be null", designedDraftTable("videodraft", ", albumid TEXT NOT NULL"),
         true, "INSERT INTO videodraft (recordtime, videopath, albumid) VALUES (7, '/recordMovie/7/7.mp4', 'a')"},
        {"a check no new draft passes", designedDraftTable("videodraft", ", CHECK (edittime = 0)"), true},
        {"a view in its place", designedDraftTable("olddraft") + "; CREATE VIEW videodraft AS SELECT * FROM olddraft",
         true, "INSERT INTO olddraft (recordtime, videopath) VALUES (7, '/recordMovie/7/7.mp4')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        AppSetting::firstHadStartedVersion_2_2_0();  // not the first start: no upgrade runs
        {
            RawDatabase raw(databasePath());
            raw.exec(c.table);
            raw.exec(c.seed);
            raw.exec("CREATE TABLE videocount (videoid TEXT PRIMARY KEY NOT NULL UNIQUE, playcount INTEGER)");
        }
        DBManager::resetConnection();
        ASSERT_TRUE(DBManager::createDefaultTableList_2_2_0());
        ASSERT_TRUE(DBManager::saveVideoDraft(*makePost(8)));
        std::vector<std::shared_ptr<PostModel>> drafts;
        DBManager::readVideoDraftTo(drafts);
        std::set<int64_t> times;
        for (auto& d : drafts) times.insert(d->videoModel->recordTime);
        EXPECT_EQ(times, (c.setAside ? std::set<int64_t>{8} : std::set<int64_t>{7, 8}));
        EXPECT_EQ(DBManager::isTableExist("videocount"), true);
        const auto aside = setAsideFiles();
        ASSERT_EQ(aside.size(), c.setAside ? 1u : 0u);
        if (c.setAside) {
            RawDatabase old(Sandbox::documentsPath() + "/" + aside[0]);
            EXPECT_EQ(old.rows("SELECT recordtime FROM videodraft"), (std::vector<std::vector<std::string>>{{"7"}}));
        }
        // The next start finds the table in shape and sets nothing aside.
        DBManager::resetConnection();
        ASSERT_TRUE(DBManager::createDefaultTableList_2_2_0());
        EXPECT_EQ(setAsideFiles().size(), c.setAside ? 1u : 0u);
        drafts.clear();
        DBManager::readVideoDraftTo(drafts);
        EXPECT_EQ(drafts.size(), times.size());
        TearDown();
    }
}

// Guards against a database that cannot answer (locked by another program)
// counting as "no draft lists it": the folder's listing is unknown, the
// start-up tidying touches no folder, a save answers no, and the table is
// not set aside; once the lock goes, the tidying does its work.
TEST_F(DBManagerRepairTest, ALockedDatabaseIsNoAnswerAndNothingIsRemoved) {
    DBManager::createDefaultTableList_2_2_0();
    test::ScratchDir scratch;
    const std::string clip = test::makeColourClip(scratch.path(), "clip.mp4", 1);
    ASSERT_FALSE(clip.empty());
    const std::string root = FileUtil::getRecordMoviePath();
    const std::string listed = root + "/20150101010101001", unlisted = root + "/20150101010101002",
                      unreadable = root + "/20150101010101003";
    for (const auto& folder : {listed, unlisted, unreadable}) fs::create_directories(folder);
    fs::copy_file(clip, listed + "/20150101010101001.mp4");
    fs::copy_file(clip, unlisted + "/20150101010101002.mp4");
    std::ofstream(unreadable + "/20150101010101003.mp4") << "no clip";
    auto post = makePost(1420070461);
    post->videoPathFolder = listed;
    ASSERT_TRUE(DBManager::saveVideoDraft(*post));
    {
        RawDatabase other(databasePath());
        // Another program writes: the drafts read, but none is saved, and
        // the start does not take the busy table for one that refuses drafts.
        other.exec("BEGIN IMMEDIATE");
        EXPECT_FALSE(DBManager::saveVideoDraft(*makePost(9)));
        DBManager::resetConnection();
        ASSERT_TRUE(DBManager::createDefaultTableList_2_2_0());
        EXPECT_TRUE(setAsideFiles().empty());
        other.exec("ROLLBACK");
    }
    {
        // It holds the file alone: nothing can be read. (A write-ahead log
        // lets readers past a writer; a program that takes the file for
        // itself before the next start opens it, shuts them out.)
        DBManager::resetConnection();
        RawDatabase alone(databasePath());
        alone.exec("PRAGMA locking_mode = EXCLUSIVE");
        alone.exec("BEGIN EXCLUSIVE");
        alone.exec("SELECT count(*) FROM videodraft");
        EXPECT_EQ(DBManager::isExistVideoPathFolder(listed), DraftListing::Unknown);
        EXPECT_EQ(DBManager::tidyRecordFolders(), 0u);
        for (const auto& folder : {listed, unlisted, unreadable}) EXPECT_TRUE(fs::exists(folder)) << folder;
        alone.exec("ROLLBACK");
    }

    EXPECT_EQ(DBManager::tidyRecordFolders(), 1u);
    EXPECT_EQ(DBManager::isExistVideoPathFolder(unlisted), DraftListing::Listed);
    EXPECT_FALSE(fs::exists(unreadable));
    EXPECT_TRUE(fs::exists(listed));
}

// Guards against a database file left unwritable (its permissions, as a
// backup put back or another program may leave them) refusing every draft
// of every later run: the next start sets it aside, a writable copy takes
// its place with its drafts, and the record folder left unlisted is a draft
// again. Run as a user whom permissions bind (root's writes pass them).
TEST_F(DBManagerRepairTest, AnUnwritableDatabaseIsReplacedByAWritableCopyAtStart) {
    DBManager::createDefaultTableList_2_2_0();
    ASSERT_TRUE(DBManager::saveVideoDraft(*makePost(7)));
    test::ScratchDir scratch;
    const std::string clip = test::makeColourClip(scratch.path(), "clip.mp4", 1);
    ASSERT_FALSE(clip.empty());
    const std::string folder = FileUtil::getRecordMoviePath() + "/20150101010101001";
    fs::create_directories(folder);
    fs::copy_file(clip, folder + "/20150101010101001.mp4");
    DBManager::resetConnection();
    fs::permissions(databasePath(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (geteuid() == 0) {
        for (const auto& entry : fs::recursive_directory_iterator(Sandbox::rootPath()))
            ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
        ASSERT_EQ(lchown(Sandbox::rootPath().c_str(), 65534, 65534), 0);
    }
    // The start runs in a child process as that user; its exit status tells
    // what it found, one bit a fault.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(64);
        if (::access(databasePath().c_str(), W_OK) == 0) _exit(65);  // the file must refuse writing
        int faults = 0;
        DBManager::resetConnection();
        if (!DBManager::createDefaultTableList_2_2_0()) faults |= 1;
        if (DBManager::tidyRecordFolders() != 1) faults |= 2;
        if (!DBManager::saveVideoDraft(*makePost(8))) faults |= 4;
        std::vector<std::shared_ptr<PostModel>> drafts;
        if (DBManager::readVideoDraftTo(drafts) != 0u || drafts.size() != 3) faults |= 8;
        if (DBManager::isExistVideoPathFolder(folder) != DraftListing::Listed) faults |= 16;
        _exit(faults);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: start, 2: folder not listed again, 4: save, 8: drafts, 16: listing; "
                                         "64: no such user, 65: the file takes writes";
    size_t aside = 0;
    for (const auto& entry : fs::directory_iterator(documents())) {
        // The file's log and index go aside beside it, under its name.
        const std::string name = entry.path().filename().string();
        if (name.starts_with(std::string(DBManager::kDatabaseFileName) + ".damaged-") && !name.ends_with("-wal") &&
            !name.ends_with("-shm") && !name.ends_with("-journal"))
            ++aside;
    }
    EXPECT_EQ(aside, 1u);
}

}  // namespace
}  // namespace qv
