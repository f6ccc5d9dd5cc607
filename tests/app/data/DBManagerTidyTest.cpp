// The start-up tidying of the record folders: every unlisted recording a
// draft again, to the user who recorded it, and nothing outside the
// program's own folders touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "app/data/DBManagerTestSupport.h"
#include "app/data/DataSandbox.h"
#include "app/data/PostModel.h"
#include "app/data/RecordFolderTidying.h"
#include "app/data/RecordSessionFile.h"
#include "app/data/VideoModel.h"
#include "platform/base/PlistValue.h"
#include "platform/base/PropertyList.h"
#include "support/FileStatusCalls.h"
#include "support/MediaFixtures.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace dbmanager_test;

class DBManagerTidyTest : public DataSandbox {
protected:
    void tidyManyDrafts(bool background);
};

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
TEST_F(DBManagerTidyTest, StartUpMakesEveryUnlistedRecordingADraftAndRemovesTheRest) {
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
        for (const auto& suffix : suffixes)
            listed.push_back("/elsewhere/" + fs::path(file(folder, suffix)).filename().string());
        PlistValue::Dictionary d;
        d["RecordSegments"] = PlistValue::stringArray(listed);
        d["Date"] = PlistValue::date(1420000000.5);
        ASSERT_TRUE(PropertyList::writeFile(folder + "/sessionConfig.dat", PlistValue(d)));
    };
    auto cover = [&](const std::string& folder) { std::ofstream(file(folder, ".jpg")) << "jpeg"; };

    const RecordFolderCase cases[] = {
        {"empty", "20150101010101001", [](const std::string&, const std::string&) {}, Tidied::Gone, {}},
        {"saved, its row never written",
         "20150101010101002",
         [&](const std::string& f, const std::string& c) {
             put(f, ".0.mp4", c);
             put(f, ".1.mp4", c);
             session(f, {".0.mp4", ".1.mp4"});
             cover(f);
         },
         Tidied::SegmentDraft,
         {".0.mp4", ".1.mp4"}},
        {"session lists a segment that is gone",
         "20150101010101003",
         [&](const std::string& f, const std::string& c) {
             put(f, ".0.mp4", c);
             session(f, {".0.mp4", ".1.mp4"});
         },
         Tidied::SegmentDraft,
         {".0.mp4"}},
        {"ended on the post screen: segments, the last one cut off, merged clip, cover",
         "20150101010101004",
         [&](const std::string& f, const std::string& c) {
             put(f, ".10.mp4", c);
             put(f, ".0.mp4", c);
             put(f, ".2.mp4", c);
             put(f, ".11.mp4", cut);
             put(f, ".mp4", c);
             cover(f);
         },
         Tidied::SegmentDraft,
         {".0.mp4", ".2.mp4", ".10.mp4"}},
        {"an import's clip alone",
         "20150101010101005",
         [&](const std::string& f, const std::string& c) { put(f, ".mp4", c); },
         Tidied::ClipDraft,
         {}},
        {"an import's trimmed clip, left for the crop step",
         "20150101010101010",
         [&](const std::string& f, const std::string& c) {
             put(f, ".mp4", c);
             std::ofstream(f + "/" + RecordSessionFile::kImportIntermediateFileName);
         },
         Tidied::Gone,
         {}},
        {"an earlier version's clip of another name",
         "20150101010101009",
         [&](const std::string& f, const std::string& c) {
             put(f, ".mp4", garbage);
             fs::copy_file(c, f + "/merged.mp4");
         },
         Tidied::ClipDraft,
         {},
         "merged.mp4"},
        {"nothing plays",
         "20150101010101006",
         [&](const std::string& f, const std::string&) {
             put(f, ".0.mp4", cut);
             put(f, ".1.mp4", garbage);
             put(f, ".mp4", cut);
             cover(f);
         },
         Tidied::Gone,
         {}},
        {"session of segments that do not play",
         "20150101010101007",
         [&](const std::string& f, const std::string&) {
             put(f, ".0.mp4", garbage);
             session(f, {".0.mp4"});
         },
         Tidied::Gone,
         {}},
        {"listed by a draft",
         "20150101010101008",
         [&](const std::string& f, const std::string&) {
             put(f, ".0.mp4", garbage);
             auto row = makePost(1420000000);
             row->videoPathFolder = f;
             ASSERT_TRUE(DBManager::saveVideoDraft(*row));
         },
         Tidied::Untouched,
         {}},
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

// Guards the tidying of a container with many drafts against judging a
// folder by a stale or wrongly formed list of the drafts' folders, read once
// for all of them: among dozens of listed folders (their files are never
// opened, so bytes of no clip stay), the unlisted recordings between them
// become drafts, a deleted draft's folder goes with its row (its folder's
// name sorts after a listed one's), an empty folder goes even while a row
// names it, and a second start finds nothing to do. Done at start, its file
// work off the main thread, it removes and lists the same; the drafts read
// while that work runs hold no half-deleted one, and every folder they name
// but the empty one is there when it ends.
TEST_F(DBManagerTidyTest, ManyDraftsAreTidiedAsOneByOne) {
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "the file work on the tidying's queue" : "all at once");
        if (background) {
            TearDown();
            SetUp();
        }
        tidyManyDrafts(background);
    }
}

void DBManagerTidyTest::tidyManyDrafts(bool background) {
    DBManager::createDefaultTableList_2_2_0();
    test::ScratchDir scratch;
    const std::string clip = test::makeColourClip(scratch.path(), "clip.mp4", 1);
    ASSERT_FALSE(clip.empty());
    const std::string garbage = test::makeGarbageFile(scratch.path(), "garbage.mp4");
    const std::string root = FileUtil::getRecordMoviePath();
    auto folderOf = [&](int n) { return root + "/" + std::to_string(20150101010100000LL + n); };
    auto fileIn = [](const std::string& folder, const std::string& suffix) {
        return folder + "/" + fs::path(folder).filename().string() + suffix;
    };
    constexpr int kListed = 60;
    for (int n = 0; n < kListed; ++n) {
        const std::string folder = folderOf(2 * n);
        fs::create_directories(folder);
        fs::copy_file(garbage, fileIn(folder, ".0.mp4"));
        std::ofstream(fileIn(folder, ".jpg")) << "jpeg";
        auto row = makePost(1420000000 + n);
        row->videoPathFolder = folder;
        ASSERT_TRUE(DBManager::saveVideoDraft(*row));
    }
    // Unlisted recordings between the listed folders.
    const std::vector<int> orphans = {1, 51, 119};
    for (int n : orphans) {
        fs::create_directories(folderOf(n));
        fs::copy_file(clip, fileIn(folderOf(n), ".0.mp4"));
    }
    // A deletion cut short: the draft's folder renamed, its row still there.
    const std::string deleted = folderOf(2 * 10);
    fs::rename(deleted, deleted + DBManager::kDeletedFolderSuffix);
    // A listed folder left empty.
    const std::string emptied = folderOf(2 * 20);
    fs::remove_all(emptied);
    fs::create_directories(emptied);

    if (background) {
        RecordFolderTidying::startInBackground();
        std::vector<std::shared_ptr<PostModel>> shown;
        ASSERT_TRUE(DBManager::readVideoDraftTo(shown));
        RecordFolderTidying::finish();
        EXPECT_GE(shown.size(), static_cast<size_t>(kListed - 1));
        for (const auto& draft : shown) {
            EXPECT_NE(draft->videoPathFolder, deleted) << "a draft whose deletion the tidying finishes";
            if (draft->videoPathFolder != emptied) {
                EXPECT_TRUE(fs::is_directory(draft->videoPathFolder)) << draft->videoPathFolder;
            }
        }
    } else {
        EXPECT_EQ(DBManager::tidyRecordFolders(), orphans.size());
    }
    RawDatabase raw(databasePath());
    EXPECT_EQ(raw.rows("SELECT count(*) FROM videodraft"),
              (std::vector<std::vector<std::string>>{{std::to_string(kListed - 1 + orphans.size())}}));
    std::set<std::string> listed;
    for (const auto& row : raw.rows("SELECT videofolderpath FROM videodraft")) listed.insert(row[0]);
    auto isListed = [&](const std::string& folder) { return listed.count(DBManager::relativeToDocuments(folder)) > 0; };
    for (int n = 0; n < kListed; ++n) {
        const std::string folder = folderOf(2 * n);
        if (folder == deleted || folder == emptied) continue;
        ASSERT_TRUE(fs::exists(fileIn(folder, ".0.mp4"))) << folder;
        ASSERT_TRUE(fs::exists(fileIn(folder, ".jpg"))) << folder;
        ASSERT_TRUE(isListed(folder)) << folder;
    }
    for (int n : orphans) EXPECT_TRUE(isListed(folderOf(n))) << n;
    EXPECT_FALSE(fs::exists(deleted + DBManager::kDeletedFolderSuffix));
    EXPECT_FALSE(fs::exists(deleted));
    EXPECT_FALSE(isListed(deleted));
    EXPECT_FALSE(fs::exists(emptied));
    EXPECT_TRUE(isListed(emptied)) << "its row is the draft box's to drop";

    EXPECT_EQ(DBManager::tidyRecordFolders(), 0u) << "listed once";
    EXPECT_EQ(raw.rows("SELECT count(*) FROM videodraft"),
              (std::vector<std::vector<std::string>>{{std::to_string(kListed - 1 + orphans.size())}}));
}

// Guards the start's main-thread part of the tidying against asking the file
// system about every draft (it looked the documents folder up once a record
// folder, thousands of calls before the first frame): the file-status calls
// it makes do not grow with the drafts.
TEST_F(DBManagerTidyTest, TheStartAsksTheFileSystemNothingPerDraft) {
    DBManager::createDefaultTableList_2_2_0();
    const std::string root = FileUtil::getRecordMoviePath();
    int made = 0;
    auto addDrafts = [&](int count) {
        for (int i = 0; i < count; ++i, ++made) {
            const std::string folder = root + "/" + std::to_string(20150101010100000LL + made);
            fs::create_directories(folder);
            std::ofstream(folder + "/" + fs::path(folder).filename().string() + ".jpg") << "jpeg";
            auto row = makePost(1420000000 + made);
            row->videoPathFolder = folder;
            ASSERT_TRUE(DBManager::saveVideoDraft(*row));
        }
    };
    auto callsOfStart = [] {
        RecordFolderTidying::begin();  // the connection made, as at a start
        return test::fileStatusCallsOf([] { RecordFolderTidying::begin(); });
    };
    addDrafts(3);
    const auto few = callsOfStart();
    if (!few) GTEST_SKIP() << "this process may not watch its own calls (seccomp)";
    addDrafts(60);
    const auto many = callsOfStart();
    ASSERT_TRUE(many);
    EXPECT_EQ(*many, *few) << "file-status calls with 3 drafts: " << *few << ", with 63: " << *many;
}

// Guards the look-ups of drafts by record folder against going through the
// whole table each time: the start-up set-up indexes the folder column, in a
// fresh database and in one an earlier version made, and the look-up uses it.
TEST_F(DBManagerTidyTest, TheDraftsAreIndexedByTheirRecordFolder) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "a database of an earlier version" : "a fresh database");
        if (earlier) {
            TearDown();
            SetUp();
            RawDatabase(databasePath()).exec(kPreviousDraftTable);
        }
        ASSERT_TRUE(DBManager::createDefaultTableList_2_2_0());
        RawDatabase raw(databasePath());
        EXPECT_EQ(raw.rows("SELECT name FROM pragma_index_list('videodraft') WHERE name NOT LIKE 'sqlite_%'"),
                  (std::vector<std::vector<std::string>>{{"videodraft_videofolderpath"}}));
        std::string plan;
        for (const auto& row :
             raw.rows("EXPLAIN QUERY PLAN SELECT recordtime FROM videodraft WHERE videofolderpath = '/x'"))
            plan += row.back();
        EXPECT_NE(plan.find("videodraft_videofolderpath"), std::string::npos) << plan;
    }
    ASSERT_TRUE(DBManager::createDefaultTableList_2_2_0()) << "a second start finds the index made";
}

// Guards against a draft the database refuses being lost in silence: the
// save answers no, the recording's folder and files stay, and the next
// start, which sets the refusing table aside, offers the recording again
// as a draft of the user who recorded it.
TEST_F(DBManagerTidyTest, ARefusedDraftSaveKeepsTheRecordingForTheNextStart) {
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
TEST_F(DBManagerTidyTest, ARecoveredRecordingGoesToTheUserWhoRecordedIt) {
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
TEST_F(DBManagerTidyTest, TidyingStaysInsideTheContainer) {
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

}  // namespace
}  // namespace qv
