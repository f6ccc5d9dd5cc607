// The local database: schema, drafts, play counts, the first-start upgrade
// and rows that a damaged file or an older version left behind.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "app/data/DataSandbox.h"
#include "app/data/PostModel.h"
#include "app/data/RecordSessionFile.h"
#include "app/data/UploadResultModel.h"
#include "app/data/VideoModel.h"
#include "platform/base/Json.h"
#include "platform/base/PlistValue.h"
#include "platform/base/PropertyList.h"
#include "platform/base/UserDefaults.h"
#include "support/MediaFixtures.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Direct access to the database file, for reading back what was stored and
// for planting rows that the application would never write.
class RawDatabase {
public:
    explicit RawDatabase(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
    ~RawDatabase() { sqlite3_close(db_); }
    void exec(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
    }
    // Every row of a query, each column as text ("<null>" for NULL).
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const unsigned char* t = sqlite3_column_text(stmt, i);
                row.push_back(t ? reinterpret_cast<const char*>(t) : "<null>");
            }
            out.push_back(row);
        }
        sqlite3_finalize(stmt);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

std::shared_ptr<PostModel> makePost(int64_t recordTime) {
    auto post = std::make_shared<PostModel>();
    post->videoModel->recordTime = recordTime;
    return post;
}

class DBManagerTest : public DataSandbox {};

using Column = std::tuple<std::string, std::string, int, std::string, int>;  // name, type, notnull, default, pk

// Guards against tables whose columns, types or defaults differ from what
// earlier versions of the application created and still read.
TEST_F(DBManagerTest, SchemaReadBackEqualsTheDesignedTables) {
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
        {"userid", "TEXT", 0, n, 0},           {"videoid", "TEXT", 0, "\"\"", 0},
        {"projectid", "TEXT", 0, "\"\"", 0},     {"projectname", "TEXT", 0, "\"\"", 0},
        {"ispublicproject", "BOOL", 0, "1", 0},  {"ispartvideos", "BOOL", 0, "1", 0},
        {"imagepath", "TEXT", 0, n, 0},          {"videofolderpath", "TEXT", 0, n, 0},
        {"videopath", "TEXT", 0, n, 0},          {"recordsessionkey", "TEXT", 0, n, 0},
        {"videolength", "FLOAT", 0, "0", 0},     {"videopixelw", "INTEGER", 0, "0", 0},
        {"videopixelh", "INTEGER", 0, "0", 0},   {"bitrate", "INTEGER", 0, "0", 0},
        {"videodes", "TEXT", 0, "\"\"", 0},      {"recordtime", "INTEGER", 0, "0", 0},
        {"filtertype", "INTEGER", 0, n, 0},      {"filterstring", "TEXT", 0, n, 0},
        {"edittime", "INTEGER", 0, "0", 0},      {"isinqueue", "BOOL", 0, "0", 0},
        {"issharetoweibo", "BOOL", 0, "0", 0},   {"issharetobesides", "BOOL", 0, "0", 0},
        {"playurl", "TEXT", 0, n, 0},            {"htmlurl", "TEXT", 0, n, 0},
        {"imageurll", "TEXT", 0, n, 0},          {"imageurlm", "TEXT", 0, n, 0},
        {"imageurls", "TEXT", 0, n, 0},          {"uploadfileurll", "TEXT", 0, n, 0},
        {"uploadfileurlm", "TEXT", 0, n, 0},     {"uploadfileurls", "TEXT", 0, n, 0},
        {"uploadfileurlvideo", "TEXT", 0, n, 0}, {"uploadtype", "INTEGER", 0, "0", 0},
    };
    EXPECT_EQ(schema("videocount"), videocount);
    EXPECT_EQ(schema("videodraft"), videodraft);
    EXPECT_EQ(raw.rows("SELECT count(*) FROM sqlite_master WHERE type = 'table'")[0][0], "2");
    EXPECT_FALSE(AppSetting::isFirstStartVersion_2_2_0());
}

// Guards against texts with quotes, "%" or emoji being cut, changed or run as
// SQL, by the insert and by the update alike; paths stay relative.
TEST_F(DBManagerTest, DraftWithHostileTextsRoundTrips) {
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
TEST_F(DBManagerTest, PostWithoutPathsReadsBackEmpty) {
    DBManager::createDefaultTableList_2_2_0();
    ASSERT_TRUE(DBManager::saveVideoDraft(*makePost(1)));
    std::vector<std::shared_ptr<PostModel>> drafts;
    DBManager::readVideoDraftTo(drafts);
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0]->localVideoPath, "");
    EXPECT_EQ(drafts[0]->localImagePath, "");
    EXPECT_EQ(drafts[0]->videoPathFolder, "");
}

// Guards against drafts of another user being listed, against drafts saved
// while nobody was signed in vanishing at a login, and the listing not
// being newest edit first.
TEST_F(DBManagerTest, ListsTheSignedInUsersDraftsAndThoseWithoutAUserNewestFirst) {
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
TEST_F(DBManagerTest, ADraftKeepsItsPublisherAcrossALogout) {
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

// How a record folder is left by the start-up tidying.
enum class Tidied { Gone, Untouched, SegmentDraft, ClipDraft };

struct RecordFolderCase {
    const char* name;
    const char* stamp;
    // Fills the folder; `clip` is a whole one-second clip to copy.
    std::function<void(const std::string& folder, const std::string& clip)> plant;
    Tidied outcome;
    std::vector<std::string> segments;  // a segment draft's session, by file suffix
    const char* clipName = nullptr;     // a clip draft's clip, when not "<stamp>.mp4"
};

// Guards the start-up tidying of the record folders against keeping for
// ever, or losing, a recording that no draft lists (the process ended on the
// recorder, the editor or the post screen): a folder holding segments that
// play becomes a draft of them, its session file written anew from the
// segment files in the order of their numbers; one holding only its merged
// clip becomes a draft of that clip; one with nothing that plays (a segment
// cut off by the end of the process, bytes of no clip) goes, and so does an
// import's trimmed clip marked as the crop step's source; a folder a row
// lists is left alone. Each recording is listed once.
TEST_F(DBManagerTest, StartUpMakesEveryUnlistedRecordingADraftAndRemovesTheRest) {
    DBManager::createDefaultTableList_2_2_0();
    test::ScratchDir scratch;
    const std::string clip = test::makeColourClip(scratch.path(), "clip.mp4", 1);
    ASSERT_FALSE(clip.empty());
    const std::string cut = scratch.path() + "/cut.mp4";
    fs::copy_file(clip, cut);
    fs::resize_file(cut, fs::file_size(cut) / 2);
    const std::string garbage = test::makeGarbageFile(scratch.path(), "garbage.mp4");

    auto file = [](const std::string& folder, const std::string& suffix) {
        return folder + "/" + fs::path(folder).filename().string() + suffix;
    };
    auto put = [&](const std::string& folder, const std::string& suffix, const std::string& from) {
        fs::copy_file(from, file(folder, suffix), fs::copy_options::overwrite_existing);
        return file(folder, suffix);
    };
    auto session = [&](const std::string& folder, const std::vector<std::string>& suffixes) {
        std::vector<std::string> listed;
        for (const auto& suffix : suffixes) listed.push_back("/elsewhere/" + fs::path(file(folder, suffix)).filename().string());
        PlistValue::Dictionary d;
        d["RecordSegments"] = PlistValue::stringArray(listed);
        d["Date"] = PlistValue::date(1420000000.5);
        ASSERT_TRUE(PropertyList::writeFile(folder + "/sessionConfig.dat", PlistValue(d)));
    };
    auto cover = [&](const std::string& folder) { std::ofstream(file(folder, ".jpg")) << "jpeg"; };

    const RecordFolderCase cases[] = {
        {"empty", "20150101010101001", [](const std::string&, const std::string&) {}, Tidied::Gone, {}},
        {"saved, its row never written", "20150101010101002",
         [&](const std::string& f, const std::string& c) {
             put(f, ".0.mp4", c);
             put(f, ".1.mp4", c);
             session(f, {".0.mp4", ".1.mp4"});
             cover(f);
         },
         Tidied::SegmentDraft, {".0.mp4", ".1.mp4"}},
        {"session lists a segment that is gone", "20150101010101003",
         [&](const std::string& f, const std::string& c) {
             put(f, ".0.mp4", c);
             session(f, {".0.mp4", ".1.mp4"});
         },
         Tidied::SegmentDraft, {".0.mp4"}},
        {"ended on the post screen: segments, the last one cut off, merged clip, cover", "20150101010101004",
         [&](const std::string& f, const std::string& c) {
             put(f, ".10.mp4", c);
             put(f, ".0.mp4", c);
             put(f, ".2.mp4", c);
             put(f, ".11.mp4", cut);
             put(f, ".mp4", c);
             cover(f);
         },
         Tidied::SegmentDraft, {".0.mp4", ".2.mp4", ".10.mp4"}},
        {"an import's clip alone", "20150101010101005",
         [&](const std::string& f, const std::string& c) { put(f, ".mp4", c); }, Tidied::ClipDraft, {}},
        {"an import's trimmed clip, left for the crop step", "20150101010101010",
         [&](const std::string& f, const std::string& c) {
             put(f, ".mp4", c);
             std::ofstream(f + "/" + RecordSessionFile::kImportIntermediateFileName);
         },
         Tidied::Gone, {}},
        {"an earlier version's clip of another name", "20150101010101009",
         [&](const std::string& f, const std::string& c) {
             put(f, ".mp4", garbage);
             fs::copy_file(c, f + "/merged.mp4");
         },
         Tidied::ClipDraft, {}, "merged.mp4"},
        {"nothing plays", "20150101010101006",
         [&](const std::string& f, const std::string&) {
             put(f, ".0.mp4", cut);
             put(f, ".1.mp4", garbage);
             put(f, ".mp4", cut);
             cover(f);
         },
         Tidied::Gone, {}},
        {"session of segments that do not play", "20150101010101007",
         [&](const std::string& f, const std::string&) {
             put(f, ".0.mp4", garbage);
             session(f, {".0.mp4"});
         },
         Tidied::Gone, {}},
        {"listed by a draft", "20150101010101008",
         [&](const std::string& f, const std::string&) {
             put(f, ".0.mp4", garbage);
             auto row = makePost(1420000000);
             row->videoPathFolder = f;
             ASSERT_TRUE(DBManager::saveVideoDraft(*row));
         },
         Tidied::Untouched, {}},
    };
    const std::string root = FileUtil::getRecordMoviePath();
    size_t drafts = 0;
    for (const auto& c : cases) {
        fs::create_directories(root + "/" + c.stamp);
        c.plant(root + "/" + c.stamp, clip);
        drafts += c.outcome == Tidied::SegmentDraft || c.outcome == Tidied::ClipDraft;
    }

    EXPECT_EQ(DBManager::tidyRecordFolders(), drafts);
    std::vector<std::shared_ptr<PostModel>> listed;
    DBManager::readVideoDraftTo(listed);
    EXPECT_EQ(listed.size(), drafts + 1) << "with the draft that was there";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = root + "/" + c.stamp;
        std::shared_ptr<PostModel> draft;
        for (auto& d : listed)
            if (d->videoPathFolder == folder) draft = d;
        switch (c.outcome) {
            case Tidied::Gone:
                EXPECT_FALSE(fs::exists(folder));
                EXPECT_FALSE(draft);
                break;
            case Tidied::Untouched:
                EXPECT_TRUE(fs::exists(file(folder, ".0.mp4")));
                ASSERT_TRUE(draft);
                EXPECT_EQ(draft->videoModel->recordTime, 1420000000);
                break;
            case Tidied::SegmentDraft: {
                ASSERT_TRUE(draft);
                EXPECT_TRUE(draft->videoModel->isPartVideos);
                EXPECT_EQ(draft->localVideoPath, "");
                std::vector<std::string> expected;
                for (const auto& suffix : c.segments) expected.push_back(file(folder, suffix));
                EXPECT_EQ(RecordSessionFile::listedSegments(folder), expected);
                EXPECT_EQ(draft->localImagePath, fs::exists(file(folder, ".jpg")) ? file(folder, ".jpg") : "");
                break;
            }
            case Tidied::ClipDraft:
                ASSERT_TRUE(draft);
                EXPECT_FALSE(draft->videoModel->isPartVideos);
                EXPECT_EQ(draft->localVideoPath, c.clipName ? folder + "/" + c.clipName : file(folder, ".mp4"));
                EXPECT_NEAR(draft->videoModel->videoLength, 1.0, 0.1);
                EXPECT_FALSE(fs::exists(folder + "/sessionConfig.dat"));
                break;
        }
    }
    // The session's time, moved past the one the listed draft has.
    std::set<int64_t> times;
    for (auto& d : listed) times.insert(d->videoModel->recordTime);
    EXPECT_EQ(times.size(), listed.size()) << "every draft its own record time";
    EXPECT_TRUE(times.count(1420000001));

    EXPECT_EQ(DBManager::tidyRecordFolders(), 0u) << "listed once";
    listed.clear();
    DBManager::readVideoDraftTo(listed);
    EXPECT_EQ(listed.size(), drafts + 1);
}

// Guards against a damaged row (a value of the wrong kind written by a
// damaged file or another program) crashing the reader or being listed as
// garbage; it is reported, left in place, and the other drafts still list.
TEST_F(DBManagerTest, DamagedDraftRowIsReportedNotCrashedOn) {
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

// Guards against a video id from the service being run as SQL: a hostile id
// is one more key, and every other row stays as it was.
TEST_F(DBManagerTest, HostileVideoIdChangesNothingElse) {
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
    RawDatabase raw(databasePath());
    auto rows = raw.rows("SELECT videoid, typeof(videoid), playcount, typeof(playcount) FROM videocount ORDER BY rowid");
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
TEST_F(DBManagerTest, PlaysCountedDuringUploadSurviveIt) {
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

// The draft table of the previous version (2.1.0): its 22 columns.
const char* kPreviousDraftTable =
    "CREATE TABLE videodraft (userid TEXT, videoid TEXT DEFAULT \"\",projectid TEXT DEFAULT \"\",projectname TEXT "
    "DEFAULT \"\", ispublicproject BOOL DEFAULT 1, ispartvideos BOOL DEFAULT 1, imagepath TEXT, videofolderpath "
    "TEXT, videopath TEXT, recordsessionkey TEXT, videolength FLOAT DEFAULT 0, videopixelw INTEGER DEFAULT 0, "
    "videopixelh INTEGER DEFAULT 0, bitrate INTEGER DEFAULT 0, videodes TEXT DEFAULT \"\", recordtime INTEGER "
    "DEFAULT 0 ,filtertype INTEGER, filterstring TEXT, edittime INTEGER DEFAULT 0, isinqueue BOOL DEFAULT 0, "
    "issharetoweibo BOOL DEFAULT 0, issharetobesides BOOL DEFAULT 0)";
// A draft table older than the previous version.
const char* kOlderDraftTable =
    "CREATE TABLE videodraft (userid TEXT, videopath TEXT, videofolderpath TEXT, imagepath TEXT, videodes TEXT, "
    "recordtime INTEGER)";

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
TEST_F(DBManagerTest, FirstStartUpgradeAsTable) {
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
                raw.exec("INSERT INTO videodraft (userid, videodes, recordtime, videofolderpath) "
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
TEST_F(DBManagerTest, DamagedFileOnFirstStartTouchesNoRecording) {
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
TEST_F(DBManagerTest, UpgradeAddsTheNewColumnsOnce) {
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
TEST_F(DBManagerTest, EarlierUpgradeMovesLooseClipsIntoRecordFolders) {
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
    draft(2, docs + "/gone.mp4", "", "");                                      // clip missing
    fs::create_directories(record + "/3");
    file(record + "/3/3.mp4");
    draft(3, record + "/3/3.mp4", "", record + "/3");                          // already in a folder
    file(docs + "/999.mp4");
    file(docs + "/999.jpg");
    fs::create_directories(record + "/999");
    file(record + "/999/999.jpg");                                             // the cover cannot move
    draft(999, docs + "/999.mp4", docs + "/999.jpg", "");
    file(docs + "/other.mp4");
    RawDatabase(databasePath())
        .exec("INSERT INTO videodraft (userid, recordtime, videopath, filtertype) VALUES ('7', 5, '/other.mp4', 3)");

    ASSERT_TRUE(AppSetting::isFirstStartVersion_2_1_0());
    ASSERT_TRUE(DBManager::createDefaultTableList_2_1_0());
    EXPECT_FALSE(AppSetting::isFirstStartVersion_2_1_0());

    RawDatabase raw(databasePath());
    auto rows = raw.rows("SELECT recordtime, videopath, imagepath, videofolderpath, filtertype FROM videodraft "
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

namespace qv {
namespace {

// Writes a database of a few pages and cuts it to half its length.
void writeCutShortDatabase(const std::string& path) {
    {
        RawDatabase raw(path);
        raw.exec("CREATE TABLE filler (a TEXT)");
        for (int i = 0; i < 200; ++i) raw.exec("INSERT INTO filler VALUES (hex(randomblob(200)))");
    }
    fs::resize_file(path, fs::file_size(path) / 2);
}

std::vector<std::string> setAsideFiles() {
    std::vector<std::string> out;
    const std::string prefix = std::string(DBManager::kDatabaseFileName) + ".damaged-";
    for (const auto& entry : fs::directory_iterator(Sandbox::documentsPath())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) out.push_back(name);
    }
    return out;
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
TEST_F(DBManagerTest, DamagedStartKeepsRecordingsAndHealsTheDatabase) {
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

// The designed draft table under another name, with more after its
// columns (a column, a constraint).
std::string designedDraftTable(const std::string& name, const std::string& more = "") {
    std::string sql = DBManager::kCreateVideoDraftSQL;
    sql.replace(sql.find("%@"), 2, name);
    sql.insert(sql.rfind(')'), more);
    return sql;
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
TEST_F(DBManagerTest, DraftTableOfTheWrongShapeIsSetAsideAndDraftsAreSavedAgain) {
    const DraftTableShapeCase cases[] = {
        {"no userid", "CREATE TABLE videodraft (videoid TEXT, videopath TEXT, recordtime INTEGER, edittime INTEGER)",
         true},
        {"older than the previous version", kOlderDraftTable, true},
        {"previous version's table", kPreviousDraftTable, false},
        {"a column it does not know that must not be null", designedDraftTable("videodraft", ", albumid TEXT NOT NULL"),
         true, "INSERT INTO videodraft (recordtime, videopath, albumid) VALUES (7, '/recordMovie/7/7.mp4', 'a')"},
        {"a check no new draft passes", designedDraftTable("videodraft", ", CHECK (edittime = 0)"), true},
        {"a view in its place",
         designedDraftTable("olddraft") + "; CREATE VIEW videodraft AS SELECT * FROM olddraft", true,
         "INSERT INTO olddraft (recordtime, videopath) VALUES (7, '/recordMovie/7/7.mp4')"},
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


// Guards against a draft the database refuses being lost in silence: the
// save answers no, the recording's folder and files stay, and the next
// start, which sets the refusing table aside, offers the recording again
// as a draft of the user who recorded it.
TEST_F(DBManagerTest, ARefusedDraftSaveKeepsTheRecordingForTheNextStart) {
    DBManager::createDefaultTableList_2_2_0();
    test::ScratchDir scratch;
    const std::string clip = test::makeColourClip(scratch.path(), "clip.mp4", 1);
    ASSERT_FALSE(clip.empty());
    AppSetting::saveUserID(std::string("alice"));
    const std::string folder = FileUtil::getRecordMoviePath() + "/20150101010101001";
    fs::create_directories(folder);
    ASSERT_TRUE(RecordSessionFile::writeRecordingUser(folder, "alice"));
    fs::copy_file(clip, folder + "/20150101010101001.0.mp4");
    // Another program left the draft table refusing every new row.
    {
        RawDatabase raw(databasePath());
        raw.exec("DROP TABLE videodraft");
        raw.exec(designedDraftTable("videodraft", ", albumid TEXT NOT NULL"));
    }
    auto post = makePost(1420070461);
    post->videoModel->isPartVideos = true;
    post->videoPathFolder = folder;
    EXPECT_FALSE(GlobalData::sharedInstance().saveVideoDraft(post));
    EXPECT_TRUE(GlobalData::sharedInstance().marrayDraft().empty());
    EXPECT_TRUE(fs::exists(folder + "/20150101010101001.0.mp4"));

    // The next start, with another user signed in.
    AppSetting::saveUserID(std::string("bob"));
    DBManager::resetConnection();
    ASSERT_TRUE(DBManager::createDefaultTableList_2_2_0());
    EXPECT_EQ(setAsideFiles().size(), 1u);
    EXPECT_EQ(DBManager::tidyRecordFolders(), 1u);
    EXPECT_EQ(DBManager::isExistVideoPathFolder(folder), DraftListing::Listed);
    EXPECT_EQ(RawDatabase(databasePath()).rows("SELECT userid FROM videodraft"),
              (std::vector<std::vector<std::string>>{{"alice"}}));
    EXPECT_EQ(RecordSessionFile::recordingUser(folder), "alice") << "the rebuilt session keeps its user";
    EXPECT_EQ(RecordSessionFile::listedSegments(folder),
              (std::vector<std::string>{folder + "/20150101010101001.0.mp4"}));
    AppSetting::saveUserID(std::string("alice"));
    EXPECT_EQ(GlobalData::sharedInstance().marrayDraft().size(), 1u);
}

// Guards the owner of a recovered recording: the user its session file
// names, whoever is signed in at that start; a folder an earlier version
// left, whose session names nobody, goes to the user signed in.
TEST_F(DBManagerTest, ARecoveredRecordingGoesToTheUserWhoRecordedIt) {
    DBManager::createDefaultTableList_2_2_0();
    test::ScratchDir scratch;
    const std::string clip = test::makeColourClip(scratch.path(), "clip.mp4", 1);
    ASSERT_FALSE(clip.empty());
    struct Case {
        const char* stamp;
        std::optional<std::string> recordedBy;  // none: an earlier version's session file
        bool segments;                          // segments, or an import's clip alone
        const char* owner;
    } cases[] = {
        {"20150101010101001", "alice", true, "alice"},
        {"20150101010101002", "alice", false, "alice"},
        {"20150101010101003", std::nullopt, true, "bob"},
    };
    const std::string root = FileUtil::getRecordMoviePath();
    for (const auto& c : cases) {
        const std::string folder = root + "/" + c.stamp;
        fs::create_directories(folder);
        if (c.recordedBy) {
            ASSERT_TRUE(RecordSessionFile::writeRecordingUser(folder, *c.recordedBy));
        } else {
            PlistValue::Dictionary old;
            old["Date"] = PlistValue::date(1420000000.5);
            ASSERT_TRUE(PropertyList::writeFile(folder + "/sessionConfig.dat", PlistValue(old)));
        }
        fs::copy_file(clip, folder + "/" + c.stamp + (c.segments ? ".0.mp4" : ".mp4"));
    }
    AppSetting::saveUserID(std::string("bob"));
    ASSERT_EQ(DBManager::tidyRecordFolders(), std::size(cases));
    RawDatabase raw(databasePath());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        EXPECT_EQ(raw.rows("SELECT userid FROM videodraft WHERE videofolderpath = '/recordMovie/" +
                           std::string(c.stamp) + "'"),
                  (std::vector<std::vector<std::string>>{{c.owner}}));
    }
}

// Guards against the start-up tidying reaching outside the container or
// taking what the program did not make. With the record folder tree a link
// to another folder, neither the first start's wipe nor the tidying touches
// anything there, whatever it holds; inside the container the tidying takes
// only folders named by a record stamp: other folders and files stay, and a
// link named like a record folder stays with what it names.
TEST_F(DBManagerTest, TidyingStaysInsideTheContainer) {
    test::ScratchDir outside;
    const std::string there = outside.path();
    auto plantIn = [](const std::string& top) {
        fs::create_directories(top + "/notes");
        fs::create_directories(top + "/photos");
        std::ofstream(top + "/photos/a.jpg") << "photo";
        std::ofstream(top + "/readme.txt") << "text";
        fs::create_directories(top + "/20150101010101001");
        fs::create_directories(top + "/20150101010101002");
        std::ofstream(top + "/20150101010101002/20150101010101002.jpg") << "thumb";
    };
    plantIn(there);
    const std::vector<std::string> before = test::treeListing(there);
    std::string tree = FileUtil::getRecordMoviePath();
    fs::remove_all(tree);
    fs::create_directory_symlink(there, tree);
    ASSERT_TRUE(AppSetting::isFirstStartVersion_2_2_0());
    ASSERT_TRUE(DBManager::createDefaultTableList_2_2_0());  // no draft table: starts afresh
    EXPECT_EQ(DBManager::tidyRecordFolders(), 0u);
    EXPECT_EQ(test::treeListing(there), before);
    EXPECT_TRUE(fs::is_symlink(tree));

    TearDown();
    SetUp();
    ASSERT_TRUE(DBManager::createDefaultTableList_2_2_0());
    tree = FileUtil::getRecordMoviePath();
    plantIn(tree);
    fs::create_directories(there + "/elsewhere");
    fs::create_directory_symlink(there + "/elsewhere", tree + "/20150101010101003");
    EXPECT_EQ(DBManager::tidyRecordFolders(), 0u);
    EXPECT_EQ(test::treeListing(tree),
              (std::vector<std::string>{"20150101010101003", "notes/", "photos/", "photos/a.jpg", "readme.txt"}));
    EXPECT_TRUE(fs::is_directory(there + "/elsewhere"));
}

// Guards against a database that cannot answer (locked by another program)
// counting as "no draft lists it": the folder's listing is unknown, the
// start-up tidying touches no folder, a save answers no, and the table is
// not set aside; once the lock goes, the tidying does its work.
TEST_F(DBManagerTest, ALockedDatabaseIsNoAnswerAndNothingIsRemoved) {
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
    RawDatabase other(databasePath());
    // Another program writes: the drafts read, but none is saved, and the
    // start does not take the busy table for one that refuses drafts.
    other.exec("BEGIN IMMEDIATE");
    EXPECT_FALSE(DBManager::saveVideoDraft(*makePost(9)));
    DBManager::resetConnection();
    ASSERT_TRUE(DBManager::createDefaultTableList_2_2_0());
    EXPECT_TRUE(setAsideFiles().empty());
    other.exec("ROLLBACK");
    // It holds the file alone: nothing can be read.
    other.exec("BEGIN EXCLUSIVE");
    EXPECT_EQ(DBManager::isExistVideoPathFolder(listed), DraftListing::Unknown);
    EXPECT_EQ(DBManager::tidyRecordFolders(), 0u);
    for (const auto& folder : {listed, unlisted, unreadable}) EXPECT_TRUE(fs::exists(folder)) << folder;
    other.exec("ROLLBACK");

    EXPECT_EQ(DBManager::tidyRecordFolders(), 1u);
    EXPECT_EQ(DBManager::isExistVideoPathFolder(unlisted), DraftListing::Listed);
    EXPECT_FALSE(fs::exists(unreadable));
    EXPECT_TRUE(fs::exists(listed));
}

// Guards against a draft table that cannot be read passing for one without
// drafts: the list is no answer (and nothing is appended), whether a row
// has a record time is no answer, a save of a listed post inserts no second
// row, the earlier upgrade is tried again at the next start, and nothing is
// created or dropped on a guess.
TEST_F(DBManagerTest, ADraftTableThatCannotBeReadIsNoAnswer) {
    DBManager::createDefaultTableList_2_2_0();
    auto post = makePost(1420070461);
    post->videoPathFolder = FileUtil::getRecordMoviePath() + "/20150101010101001";
    ASSERT_TRUE(DBManager::saveVideoDraft(*post));
    std::vector<std::shared_ptr<PostModel>> drafts{makePost(1)};
    {
        RawDatabase other(databasePath());
        // Another program holds the file alone.
        other.exec("BEGIN EXCLUSIVE");
        EXPECT_EQ(DBManager::readVideoDraftTo(drafts), std::nullopt);
        EXPECT_EQ(drafts.size(), 1u) << "nothing appended";
        EXPECT_EQ(DBManager::draftWithRecordTime(*post), DraftListing::Unknown);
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
    EXPECT_EQ(DBManager::draftWithRecordTime(*post), DraftListing::Listed);
    EXPECT_EQ(DBManager::draftWithRecordTime(*makePost(2)), DraftListing::Unlisted);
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

// Guards against a database file left unwritable (its permissions, as a
// backup put back or another program may leave them) refusing every draft
// of every later run: the next start sets it aside, a writable copy takes
// its place with its drafts, and the record folder left unlisted is a draft
// again. Run as a user whom permissions bind (root's writes pass them).
TEST_F(DBManagerTest, AnUnwritableDatabaseIsReplacedByAWritableCopyAtStart) {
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
    for (const auto& entry : fs::directory_iterator(documents()))
        if (entry.path().filename().string().starts_with(std::string(DBManager::kDatabaseFileName) + ".damaged-"))
            ++aside;
    EXPECT_EQ(aside, 1u);
}

}  // namespace
}  // namespace qv
