// The local database's drafts: the schema they are written to, texts and
// paths as stored, whose drafts are listed, and rows or tables that cannot
// be read.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <optional>
#include <tuple>
#include <vector>

#include "app/data/DBManagerTestSupport.h"
#include "app/data/DataSandbox.h"
#include "app/data/PostModel.h"
#include "app/data/UploadResultModel.h"
#include "app/data/VideoModel.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace dbmanager_test;

class DBManagerDraftTest : public DataSandbox {};

using Column = std::tuple<std::string, std::string, int, std::string, int>;  // name, type, notnull, default, pk

// Guards against tables whose columns, types or defaults differ from what
// earlier versions of the application created and still read.
TEST_F(DBManagerDraftTest, SchemaReadBackEqualsTheDesignedTables) {
    ASSERT_TRUE(DBManager::createDefaultTableList_2_2_0());
    RawDatabase raw(databasePath());
    auto schema = [&](const std::string& table) {
        std::vector<Column> columns;
        for (auto& r : raw.rows("PRAGMA table_info(" + table + ")")) {
            columns.emplace_back(r[1], r[2], std::stoi(r[3]), r[4], std::stoi(r[5]));
        }
        return columns;
    };
    const std::vector<Column> videocount = {
        {"videoid", "TEXT", 1, "<null>", 1},
        {"playcount", "INTEGER", 0, "<null>", 0},
    };
    const std::string n = "<null>";
    const std::vector<Column> videodraft = {
        {"userid", "TEXT", 0, n, 0},
        {"videoid", "TEXT", 0, "\"\"", 0},
        {"projectid", "TEXT", 0, "\"\"", 0},
        {"projectname", "TEXT", 0, "\"\"", 0},
        {"ispublicproject", "BOOL", 0, "1", 0},
        {"ispartvideos", "BOOL", 0, "1", 0},
        {"imagepath", "TEXT", 0, n, 0},
        {"videofolderpath", "TEXT", 0, n, 0},
        {"videopath", "TEXT", 0, n, 0},
        {"recordsessionkey", "TEXT", 0, n, 0},
        {"videolength", "FLOAT", 0, "0", 0},
        {"videopixelw", "INTEGER", 0, "0", 0},
        {"videopixelh", "INTEGER", 0, "0", 0},
        {"bitrate", "INTEGER", 0, "0", 0},
        {"videodes", "TEXT", 0, "\"\"", 0},
        {"recordtime", "INTEGER", 0, "0", 0},
        {"filtertype", "INTEGER", 0, n, 0},
        {"filterstring", "TEXT", 0, n, 0},
        {"edittime", "INTEGER", 0, "0", 0},
        {"isinqueue", "BOOL", 0, "0", 0},
        {"issharetoweibo", "BOOL", 0, "0", 0},
        {"issharetobesides", "BOOL", 0, "0", 0},
        {"playurl", "TEXT", 0, n, 0},
        {"htmlurl", "TEXT", 0, n, 0},
        {"imageurll", "TEXT", 0, n, 0},
        {"imageurlm", "TEXT", 0, n, 0},
        {"imageurls", "TEXT", 0, n, 0},
        {"uploadfileurll", "TEXT", 0, n, 0},
        {"uploadfileurlm", "TEXT", 0, n, 0},
        {"uploadfileurls", "TEXT", 0, n, 0},
        {"uploadfileurlvideo", "TEXT", 0, n, 0},
        {"uploadtype", "INTEGER", 0, "0", 0},
    };
    EXPECT_EQ(schema("videocount"), videocount);
    EXPECT_EQ(schema("videodraft"), videodraft);
    EXPECT_EQ(raw.rows("SELECT count(*) FROM sqlite_master WHERE type = 'table'")[0][0], "2");
    EXPECT_FALSE(AppSetting::isFirstStartVersion_2_2_0());
}

// Guards against texts with quotes, "%" or emoji being cut, changed or run as
// SQL, by the insert and by the update alike; paths stay relative.
TEST_F(DBManagerDraftTest, DraftWithHostileTextsRoundTrips) {
    DBManager::createDefaultTableList_2_2_0();
    AppSetting::saveUserID(std::string("42"));
    const std::string hostile = "it's \"quoted\" 100% ' OR 1=1; -- 😀 %s %@ \\n";
    auto post = makePost(1420000000123);
    post->videoModel->videoDes = hostile;
    post->videoModel->projectName = hostile;
    post->videoModel->projectID = "7";
    post->videoModel->isPublicProject = false;
    post->videoModel->videoLength = 9.87654321;
    post->videoModel->bitrate = 1200;
    post->filterString = R"({"music":"/it's/a.m4a","mute":false})";
    post->filterType = 101;
    post->localVideoPath = documents() + "/recordMovie/1420000000123/clip.mp4";
    post->localImagePath = documents() + "/recordMovie/1420000000123/thumb.jpg";
    post->videoPathFolder = documents() + "/recordMovie/1420000000123";
    post->uploadModel->urlVideo = "/srv/v'1.mp4";
    post->uploadFileType = UploadFileType_FileUploaded;
    post->editTime = 5;
    post->isShareToWeibo = true;
    ASSERT_TRUE(DBManager::saveVideoDraft(*post));

    RawDatabase raw(databasePath());
    auto stored = raw.rows("SELECT videodes, videopath, videofolderpath, uploadtype, userid FROM videodraft");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][0], hostile);
    EXPECT_EQ(stored[0][1], "/recordMovie/1420000000123/clip.mp4");
    EXPECT_EQ(stored[0][2], "/recordMovie/1420000000123");
    EXPECT_EQ(stored[0][3], "1");
    EXPECT_EQ(stored[0][4], "42");

    auto check = [&](const std::string& description) {
        std::vector<std::shared_ptr<PostModel>> drafts;
        EXPECT_EQ(DBManager::readVideoDraftTo(drafts), 0u);
        ASSERT_EQ(drafts.size(), 1u);
        const PostModel& back = *drafts[0];
        EXPECT_EQ(back.videoModel->videoDes, description);
        EXPECT_EQ(back.videoModel->projectName, hostile);
        EXPECT_EQ(back.videoModel->projectID, "7");
        EXPECT_FALSE(back.videoModel->isPublicProject);
        EXPECT_NEAR(back.videoModel->videoLength, 9.876543, 1e-5);
        EXPECT_EQ(back.videoModel->bitrate, 1200);
        EXPECT_EQ(back.videoModel->recordTime, 1420000000123);
        EXPECT_EQ(back.filterString, post->filterString);
        EXPECT_EQ(back.filterType, 101);
        EXPECT_EQ(back.localVideoPath, post->localVideoPath);
        EXPECT_EQ(back.localImagePath, post->localImagePath);
        EXPECT_EQ(back.videoPathFolder, post->videoPathFolder);
        EXPECT_EQ(back.uploadModel->urlVideo, "/srv/v'1.mp4");
        EXPECT_EQ(back.uploadFileType, UploadFileType_None);  // the step is not read back
        EXPECT_EQ(back.uploadType, UploadStatusType_Failed);
        EXPECT_TRUE(back.isShareToWeibo);
    };
    check(hostile);

    // The update path: the same record time updates the one row.
    post->videoModel->videoDes = hostile + " (edited) ''";
    ASSERT_TRUE(DBManager::saveVideoDraft(*post));
    EXPECT_EQ(raw.rows("SELECT count(*) FROM videodraft")[0][0], "1");
    check(hostile + " (edited) ''");
    EXPECT_EQ(DBManager::isExistVideoPathFolder(post->videoPathFolder), DraftListing::Listed);
    EXPECT_EQ(DBManager::isExistVideoPathFolder(documents() + "/recordMovie/' OR '1'='1"), DraftListing::Unlisted);
}

// Guards against a post without files storing or reading back a bare
// Documents path.
TEST_F(DBManagerDraftTest, PostWithoutPathsReadsBackEmpty) {
    DBManager::createDefaultTableList_2_2_0();
    ASSERT_TRUE(DBManager::saveVideoDraft(*makePost(1)));
    std::vector<std::shared_ptr<PostModel>> drafts;
    DBManager::readVideoDraftTo(drafts);
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0]->localVideoPath, "");
    EXPECT_EQ(drafts[0]->localImagePath, "");
    EXPECT_EQ(drafts[0]->videoPathFolder, "");
}

// Guards against a clip published twice: the key its create goes out with
// must outlive the run, stay with its own draft through the draft's later
// writes, and leave the drafts readable.
TEST_F(DBManagerDraftTest, ADraftKeepsTheKeyOfItsClipsCreate) {
    ASSERT_TRUE(DBManager::createDefaultTableList_2_2_0());
    auto post = makePost(42);
    EXPECT_FALSE(DBManager::saveCreateKeyOfDraft(*post, "no-row"));
    ASSERT_TRUE(DBManager::saveVideoDraft(*post));
    EXPECT_EQ(DBManager::createKeyOfDraft(*post), "");
    ASSERT_TRUE(DBManager::saveCreateKeyOfDraft(*post, "key-42"));
    post->videoModel->videoDes = "edited";
    ASSERT_TRUE(DBManager::saveVideoDraft(*post));
    ASSERT_TRUE(DBManager::saveVideoDraft(*makePost(43)));
    DBManager::resetConnection();
    EXPECT_EQ(DBManager::createKeyOfDraft(*post), "key-42");
    EXPECT_EQ(DBManager::createKeyOfDraft(*makePost(43)), "");
    std::vector<std::shared_ptr<PostModel>> drafts;
    ASSERT_EQ(DBManager::readVideoDraftTo(drafts), std::optional<size_t>(0));
    EXPECT_EQ(drafts.size(), 2u);
}

// Guards against drafts of another user being listed, against drafts saved
// while nobody was signed in vanishing at a login, and the listing not
// being newest edit first.
TEST_F(DBManagerDraftTest, ListsTheSignedInUsersDraftsAndThoseWithoutAUserNewestFirst) {
    DBManager::createDefaultTableList_2_2_0();
    auto save = [](int64_t time, int64_t edit, const std::string& user) {
        AppSetting::saveUserID(std::optional<std::string>(user));
        if (user.empty()) AppSetting::removeUserID();
        auto p = makePost(time);
        p->editTime = edit;
        ASSERT_TRUE(DBManager::saveVideoDraft(*p));
    };
    save(1, 10, "");
    save(2, 30, "me");
    save(3, 20, "other");
    save(4, 40, "me");
    RawDatabase(databasePath()).exec("INSERT INTO videodraft (userid, recordtime, edittime) VALUES (NULL, 5, 25)");
    auto listed = [](std::optional<std::string> user) {
        if (user) AppSetting::saveUserID(*user);
        else AppSetting::removeUserID();
        std::vector<std::shared_ptr<PostModel>> drafts;
        DBManager::readVideoDraftTo(drafts);
        std::vector<int64_t> times;
        for (auto& d : drafts) times.push_back(d->videoModel->recordTime);
        return times;
    };
    // Saved while nobody was signed in ("" and null): listed for whoever is.
    EXPECT_EQ(listed("me"), (std::vector<int64_t>{4, 2, 5, 1}));
    EXPECT_EQ(listed("other"), (std::vector<int64_t>{5, 3, 1}));
    EXPECT_EQ(listed(std::nullopt), (std::vector<int64_t>{5, 1}));
}

// Guards the owner of a clip whose upload fails after its publisher signed
// out: the draft is saved under the publisher, the next user does not see
// it, the publisher does; a draft without a publisher still goes to whoever
// is signed in.
TEST_F(DBManagerDraftTest, ADraftKeepsItsPublisherAcrossALogout) {
    DBManager::createDefaultTableList_2_2_0();
    auto published = makePost(7);
    published->videoModel->userID = "alice";
    AppSetting::removeUserID();  // the logout came first
    ASSERT_TRUE(DBManager::saveVideoDraft(*published));
    auto mine = makePost(8);
    AppSetting::saveUserID(std::string("bob"));
    ASSERT_TRUE(DBManager::saveVideoDraft(*mine));
    EXPECT_EQ(RawDatabase(databasePath()).rows("SELECT userid FROM videodraft ORDER BY recordtime"),
              (std::vector<std::vector<std::string>>{{"alice"}, {"bob"}}));
    auto listed = [](const std::string& user) {
        AppSetting::saveUserID(user);
        std::vector<std::shared_ptr<PostModel>> drafts;
        DBManager::readVideoDraftTo(drafts);
        std::vector<int64_t> times;
        for (auto& d : drafts) times.push_back(d->videoModel->recordTime);
        return times;
    };
    EXPECT_EQ(listed("bob"), (std::vector<int64_t>{8}));
    EXPECT_EQ(listed("alice"), (std::vector<int64_t>{7}));
}

// Guards against a damaged row (a value of the wrong kind written by a
// damaged file or another program) crashing the reader or being listed as
// garbage; it is reported, left in place, and the other drafts still list.
TEST_F(DBManagerDraftTest, DamagedDraftRowIsReportedNotCrashedOn) {
    DBManager::createDefaultTableList_2_2_0();
    ASSERT_TRUE(DBManager::saveVideoDraft(*makePost(1)));
    {
        RawDatabase raw(databasePath());
        raw.exec("INSERT INTO videodraft (userid, recordtime) VALUES ('', 'not a time')");
        raw.exec("INSERT INTO videodraft (userid, recordtime, edittime) VALUES ('', 2, x'00ff')");
        raw.exec("INSERT INTO videodraft (userid, recordtime, videolength) VALUES ('', 3, 'long')");
        raw.exec("INSERT INTO videodraft (userid, recordtime, videodes) VALUES ('', 4, x'c328')");
    }
    std::vector<std::shared_ptr<PostModel>> drafts;
    EXPECT_EQ(DBManager::readVideoDraftTo(drafts), 4u);
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0]->videoModel->recordTime, 1);
    EXPECT_EQ(RawDatabase(databasePath()).rows("SELECT count(*) FROM videodraft")[0][0], "5");

    // A file that is not a database: every operation answers no, nothing stops.
    DBManager::resetConnection();
    { std::ofstream(databasePath(), std::ios::trunc) << "this is not a database file, just some text......"; }
    drafts.clear();
    EXPECT_FALSE(DBManager::saveVideoDraft(*makePost(9)));
    EXPECT_EQ(DBManager::readVideoDraftTo(drafts), std::nullopt) << "no list, not an empty one";
    EXPECT_TRUE(drafts.empty());
    EXPECT_EQ(DBManager::readVideoCountWithVideoID("1"), 0);
}

// Guards the draft list read without its fields (the draft box's, the More
// page's count) against listing a row the full read skips as damaged, or
// skipping one it lists: values of every kind a column may hold, one row
// each, give the same drafts in the same order and the same damaged count,
// and each listed row then reads as the full read reads it.
TEST_F(DBManagerDraftTest, TheDraftsListedWithoutTheirFieldsAreTheFullReadsOnes) {
    DBManager::createDefaultTableList_2_2_0();
    struct Row {
        const char* columns;
        const char* values;
    };
    const Row rows[] = {
        {"recordtime, videodes", "1, 'plain'"},
        {"recordtime", "NULL"},
        {"recordtime", "'not a time'"},
        {"recordtime", "'3'"},  // a number as text reads
        {"recordtime", "4.0"},  // a whole real reads
        {"recordtime, edittime", "5, x'00ff'"},
        {"recordtime, edittime", "6, 'soon'"},
        {"recordtime, filtertype", "7, '12'"},
        {"recordtime, bitrate", "8, 1.5"},
        {"recordtime, isinqueue", "9, 1e300"},
        {"recordtime, videolength", "10, 'long'"},
        {"recordtime, videolength", "11, '2.5'"},
        {"recordtime, videolength", "12, 9e999"},
        {"recordtime, videolength", "13, 7"},
        {"recordtime, videodes", "14, x'c328'"},
        {"recordtime, projectname", "15, 42"},
        {"recordtime, uploadfileurlvideo", "16, x''"},
        {"recordtime, imagepath", "17, '/recordMovie/17/17.jpg'"},
    };
    {
        RawDatabase raw(databasePath());
        int64_t edit = 1000;
        for (const auto& row : rows) {
            const std::string columns = row.columns;
            const bool hasEdit = columns.find("edittime") != std::string::npos;
            raw.exec("INSERT INTO videodraft (userid, " + columns + (hasEdit ? "" : ", edittime") + ") VALUES (''," +
                     row.values + (hasEdit ? "" : ", " + std::to_string(edit--)) + ")");
        }
    }
    std::vector<std::shared_ptr<PostModel>> full;
    const auto fullDamaged = DBManager::readVideoDraftTo(full);
    std::vector<DBManager::DraftKey> keys;
    const auto keysDamaged = DBManager::readVideoDraftKeysTo(keys);
    ASSERT_TRUE(fullDamaged);
    EXPECT_EQ(keysDamaged, fullDamaged);
    EXPECT_GT(*fullDamaged, 5u) << "the table has damaged rows to skip";
    std::vector<int64_t> fullTimes, keyTimes;
    std::vector<int64_t> rowids;
    for (const auto& draft : full) fullTimes.push_back(draft->videoModel->recordTime);
    for (const auto& key : keys) {
        keyTimes.push_back(key.recordTime);
        rowids.push_back(key.rowid);
    }
    EXPECT_EQ(keyTimes, fullTimes);

    // Read by their rows, in another order than listed.
    std::reverse(rowids.begin(), rowids.end());
    const auto read = DBManager::readVideoDraftsWithRowIDs(rowids);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), full.size());
    for (size_t i = 0; i < full.size(); ++i) {
        const auto& draft = (*read)[full.size() - 1 - i];
        ASSERT_TRUE(draft) << "row " << rowids[full.size() - 1 - i];
        EXPECT_EQ(draft->videoModel->recordTime, full[i]->videoModel->recordTime);
        EXPECT_EQ(draft->videoModel->videoDes, full[i]->videoModel->videoDes);
        EXPECT_EQ(draft->videoModel->videoLength, full[i]->videoModel->videoLength);
        EXPECT_EQ(draft->localImagePath, full[i]->localImagePath);
        EXPECT_EQ(draft->editTime, full[i]->editTime);
    }
    // A row gone since gives no draft in its place.
    ASSERT_EQ(keys.back().recordTime, 17) << "the oldest edit";
    RawDatabase(databasePath()).exec("DELETE FROM videodraft WHERE recordtime = 17");
    const auto afterDelete = DBManager::readVideoDraftsWithRowIDs({keys.back().rowid, keys.front().rowid});
    ASSERT_TRUE(afterDelete);
    ASSERT_EQ(afterDelete->size(), 2u);
    EXPECT_FALSE((*afterDelete)[0]);
    EXPECT_TRUE((*afterDelete)[1]);
}

// Guards against a draft table that cannot be read passing for one without
// drafts: the list is no answer (and nothing is appended), whether a row
// has a record time is no answer, a save of a listed post inserts no second
// row, the earlier upgrade is tried again at the next start, and nothing is
// created or dropped on a guess.
TEST_F(DBManagerDraftTest, ADraftTableThatCannotBeReadIsNoAnswer) {
    DBManager::createDefaultTableList_2_2_0();
    auto post = makePost(1420070461);
    post->videoPathFolder = FileUtil::getRecordMoviePath() + "/20150101010101001";
    ASSERT_TRUE(DBManager::saveVideoDraft(*post));
    std::vector<std::shared_ptr<PostModel>> drafts{makePost(1)};
    {
        // Another program holds the file alone (taken before the connection
        // is opened again: a write-ahead log lets readers past a writer).
        DBManager::resetConnection();
        RawDatabase other(databasePath());
        other.exec("PRAGMA locking_mode = EXCLUSIVE");
        other.exec("BEGIN EXCLUSIVE");
        other.exec("SELECT count(*) FROM videodraft");
        EXPECT_EQ(DBManager::readVideoDraftTo(drafts), std::nullopt);
        EXPECT_EQ(drafts.size(), 1u) << "nothing appended";
        EXPECT_EQ(DBManager::draftListingOfRecordTime(*post), DraftListing::Unknown);
        EXPECT_FALSE(DBManager::isExitVideoDraftWithRecordTime(*post));
        EXPECT_FALSE(DBManager::saveVideoDraft(*post));
        EXPECT_EQ(DBManager::isTableExist("videodraft"), std::nullopt);
        EXPECT_FALSE(DBManager::dropVideoDraftTable());
        EXPECT_TRUE(GlobalData::sharedInstance().marrayDraft().empty());
        EXPECT_TRUE(GlobalData::sharedInstance().isDraftListUnread());
        // The earlier upgrade cannot read the drafts it is for: not done.
        EXPECT_FALSE(DBManager::createDefaultTableList_2_1_0());
        EXPECT_TRUE(AppSetting::isFirstStartVersion_2_1_0());
        other.exec("ROLLBACK");
    }
    drafts.clear();
    EXPECT_EQ(DBManager::readVideoDraftTo(drafts), 0u);
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(DBManager::draftListingOfRecordTime(*post), DraftListing::Listed);
    EXPECT_EQ(DBManager::draftListingOfRecordTime(*makePost(2)), DraftListing::Unlisted);
    post->videoModel->videoDes = "again";
    ASSERT_TRUE(DBManager::saveVideoDraft(*post));
    EXPECT_EQ(RawDatabase(databasePath()).rows("SELECT videodes FROM videodraft"),
              (std::vector<std::vector<std::string>>{{"again"}}));
    EXPECT_EQ(GlobalData::sharedInstance().marrayDraft().size(), 1u);
    EXPECT_FALSE(GlobalData::sharedInstance().isDraftListUnread());
    // The next start does the upgrade and marks it done.
    EXPECT_TRUE(DBManager::createDefaultTableList_2_1_0());
    EXPECT_FALSE(AppSetting::isFirstStartVersion_2_1_0());
}

}  // namespace
}  // namespace qv
