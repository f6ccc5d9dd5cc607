// The app-wide state: the own-video list and drafts through a post's upload
// life, and the removal of record folders.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "app/data/DataSandbox.h"
#include "app/core/ScreenOpeners.h"
#include "app/data/PostModel.h"
#include "app/data/QuelmoTokenModel.h"
#include "app/data/ShareInfoModel.h"
#include "app/data/VideoModel.h"
#include "support/MediaFixtures.h"
#include "support/ScopedScreenOpeners.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class GlobalDataTest : public DataSandbox {
protected:
    void SetUp() override {
        DataSandbox::SetUp();
        DBManager::createDefaultTableList_2_2_0();
        queued_.clear();
        ScreenOpeners::shared().uploadVideoData = [this](const std::shared_ptr<PostModel>& p) { queued_.push_back(p); };
    }
    void TearDown() override { DataSandbox::TearDown(); }
    test::ScopedScreenOpeners keepOpeners_;

    // A post named by one letter; lower-case letters are in a private project.
    std::shared_ptr<PostModel> post(char name) {
        auto& p = posts_[name];
        if (!p) {
            p = std::make_shared<PostModel>();
            p->videoModel->recordTime = 1000 + name;
            if (std::islower(static_cast<unsigned char>(name))) {
                p->videoModel->isPublicProject = false;
                p->videoModel->projectID = "9";
            }
            // Named as the recorder names a record folder: a 17-digit stamp.
            const std::string time = std::to_string(p->videoModel->recordTime);
            p->videoPathFolder =
                FileUtil::getRecordMoviePath() + "/2015010101" + std::string(7 - time.size(), '0') + time;
            fs::create_directories(p->videoPathFolder);
            std::ofstream(p->videoPathFolder + "/clip.mp4") << "clip";
        }
        return p;
    }
    // The own-video list as "A1 B3": name and upload status per entry.
    std::string videos() {
        std::ostringstream out;
        for (auto& p : GlobalData::sharedInstance().marrayVideos()) {
            if (out.tellp() > 0) out << ' ';
            out << nameOf(p) << p->uploadType;
        }
        return out.str();
    }
    // The drafts list by name, sorted (edit times may fall in one millisecond).
    std::string drafts() {
        std::string out;
        for (auto& p : GlobalData::sharedInstance().marrayDraft()) out += nameOf(p);
        std::sort(out.begin(), out.end());
        return out;
    }
    char nameOf(const std::shared_ptr<PostModel>& p) { return static_cast<char>(p->videoModel->recordTime - 1000); }

    std::map<char, std::shared_ptr<PostModel>> posts_;
    std::vector<std::shared_ptr<PostModel>> queued_;
};

struct Step {
    const char* action;
    char name;
    const char* videos;  // the own-video list afterwards
    const char* drafts;  // the drafts list afterwards, by name, sorted
};

// Guards against the list rules of the pending posts: a post that starts
// uploading, fails, is retried, succeeds and is deleted; the single finished
// head; drafts without uploading posts; private-diary posts.
TEST_F(GlobalDataTest, ListRulesAsTable) {
    const std::vector<std::vector<Step>> scenarios = {
        {
            {"post", 'A', "A1", ""},
            {"fail", 'A', "A2", "A"},
            {"retry", 'A', "A1", ""},
            {"succeed", 'A', "A3", ""},
            {"remove", 'A', "", ""},
        },
        {
            {"post", 'A', "A1", ""},
            {"post", 'B', "B1 A1", ""},
            {"succeed", 'A', "A3 B1", ""},
            {"post", 'C', "A3 C1 B1", ""},
            {"fail", 'C', "C2 B1", "C"},
            {"succeed", 'B', "B3", "C"},
            {"post", 'C', "B3 C1", ""},  // posted again from the draft box
            {"succeed", 'C', "C3", ""},
        },
        {
            // Private diaries: a finished private post only clears the head,
            // unless uploads are still running.
            {"post", 'a', "a1", ""},
            {"succeed", 'a', "", ""},
            {"post", 'B', "B1", ""},
            {"succeed", 'B', "B3", ""},
            {"post", 'c', "B3 c1", ""},
            {"post", 'D', "B3 D1 c1", ""},
            {"fail", 'c', "D1", "c"},
            {"post", 'f', "f1 D1", "c"},
            {"fail", 'f', "f2 D1", "cf"},
            {"succeed", 'D', "D3", "cf"},
            {"post", 'e', "D3 e1", "cf"},
            {"fail", 'e', "", "cef"},
        },
        {
            // Deleting: a draft, a removed pending row, a service deletion.
            {"draft", 'A', "", "A"},
            {"draft", 'B', "", "AB"},
            {"post", 'A', "A1", "B"},
            {"deleteDraft", 'A', "A1", "B"},  // an uploading entry stays
            {"fail", 'A', "A2", "AB"},
            {"remove", 'A', "", "AB"},
            {"deleteDraft", 'B', "", "A"},
            {"post", 'A', "A1", ""},
            {"serviceDelete", 'A', "", "A"},
        },
    };
    for (size_t s = 0; s < scenarios.size(); ++s) {
        SetUp();
        for (const Step& step : scenarios[s]) {
            SCOPED_TRACE("scenario " + std::to_string(s) + ": " + step.action + " " + step.name);
            GlobalData& g = GlobalData::sharedInstance();
            auto p = post(step.name);
            std::string action = step.action;
            if (action == "post") {
                g.videoUploadPost(p);
                EXPECT_EQ(queued_.back(), p);
            } else if (action == "fail") {
                p->uploadType = UploadStatusType_Failed;
                p->progress = 0.5;
                g.videoUploadFailed(p);
                EXPECT_EQ(p->progress, 0);
            } else if (action == "retry") {
                size_t before = queued_.size();
                g.videoUploadRetry(p);
                EXPECT_EQ(queued_.size(), before + 1);
            } else if (action == "succeed") {
                p->uploadType = UploadStatusType_Succeeded;
                g.videoUploadSucceed(p);
                EXPECT_FALSE(fs::exists(p->videoPathFolder));
            } else if (action == "remove") {
                g.videoUploadDelete(p);
                EXPECT_EQ(p->uploadType, UploadStatusType_None);
            } else if (action == "draft") {
                g.saveVideoDraft(p);
            } else if (action == "deleteDraft") {
                g.deleteVideoDraft(p);
                EXPECT_FALSE(fs::exists(p->videoPathFolder));
            } else if (action == "serviceDelete") {
                g.setIsSelfPageDraftChanged(false);
                g.deleteDraftifExistWith(p->videoModel->recordTime);
                EXPECT_TRUE(g.isSelfPageDraftChanged());
            }
            EXPECT_EQ(videos(), step.videos);
            EXPECT_EQ(drafts(), step.drafts);
        }
        TearDown();
    }
}

// Guards against the list primitives placing or removing the wrong entry.
TEST_F(GlobalDataTest, PrimitivesKeepOneFinishedHead) {
    GlobalData& g = GlobalData::sharedInstance();
    auto a = post('A'), b = post('B'), c = post('C');
    a->uploadType = UploadStatusType_Uploading;
    g.insertVideo(a);
    EXPECT_EQ(videos(), "A1");
    b->uploadType = UploadStatusType_Succeeded;
    g.insertVideo(b);  // uploading head: at index 0
    EXPECT_EQ(videos(), "B3 A1");
    c->uploadType = UploadStatusType_Uploading;
    g.insertVideo(c);  // finished head: at index 1
    EXPECT_EQ(videos(), "B3 C1 A1");
    g.deleteVideo(c);  // uploading: passed over
    EXPECT_EQ(videos(), "B3 C1 A1");
    EXPECT_TRUE(g.ISUploadingWith(""));
    EXPECT_FALSE(g.ISUploadingWith("9"));
    g.deleteDraftifExistWith(12345);
    EXPECT_FALSE(g.isSelfPageDraftChanged());
    // An uploading post is refused at the head, without stopping anything.
    g.saveOrReplaceToGlobalVideoAtFirstObject(c);
    EXPECT_EQ(videos(), "B3 C1 A1");
    g.deleteAllVideo();
    EXPECT_EQ(videos(), "C1 A1");
    EXPECT_TRUE(g.isExistInMarrayVideos(a->videoModel->recordTime));

    g.tokenModel()->accessToken = "t";
    g.tokenModel()->expiresTime = 5;
    g.cleanGlobalQuelmoToken();
    EXPECT_EQ(g.tokenModel()->accessToken, "");
    EXPECT_EQ(g.tokenModel()->expiresTime, 0);
}

// Guards against the share payload being missing until some screen installs
// one (a share button read it as nothing), and against a screen's fill not
// reaching the sheet that reads the record next.
TEST_F(GlobalDataTest, ShareRecordIsMadeWithTheStateAndKept) {
    GlobalData& g = GlobalData::sharedInstance();
    const auto payload = g.shareModel();
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->name, "");
    EXPECT_EQ(payload->urlWithOutWebSource, "");
    payload->name = "天空日记";
    payload->projectID = "20001";
    EXPECT_EQ(g.shareModel(), payload);
    EXPECT_EQ(GlobalData::sharedInstance().shareModel()->name, "天空日记");
    // Clearing the list or the token leaves the payload alone.
    g.cleanAllGlobalData();
    EXPECT_EQ(g.shareModel()->projectID, "20001");
    ASSERT_TRUE(g.tokenModel());
}

// Guards against a post's folder path, which comes from the draft table,
// making the deletion remove anything but one record folder.
TEST_F(GlobalDataTest, RemovesOnlyAStrictRecordFolder) {
    const std::string tree = FileUtil::getRecordMoviePath();
    const std::string outside = Sandbox::documentsPath() + "/../outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/keep") << "k";
    std::ofstream(Sandbox::documentsPath() + "/keep") << "k";
    fs::create_directories(tree + "/other");
    fs::create_symlink(outside, tree + "/link");
    const std::string paths[] = {
        Sandbox::documentsPath(), tree,    tree + "/", tree + "/.",    tree + "/../",
        tree + "/other/../..",    outside, "/",        tree + "/link",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        auto p = post('X');
        p->videoPathFolder = path;
        ASSERT_TRUE(DBManager::saveVideoDraft(*p));
        EXPECT_TRUE(GlobalData::sharedInstance().deleteDraftAndVideoPath(p));
        EXPECT_TRUE(fs::exists(outside + "/keep"));
        EXPECT_TRUE(fs::exists(Sandbox::documentsPath() + "/keep"));
        EXPECT_TRUE(fs::is_directory(tree + "/other"));
        EXPECT_EQ(GlobalData::sharedInstance().isExistVideoPathFolder(path), DraftListing::Unlisted);
    }
    EXPECT_FALSE(GlobalData::isRecordFolder(tree));
    EXPECT_TRUE(GlobalData::isRecordFolder(tree + "/other"));
    EXPECT_TRUE(GlobalData::isRecordFolder(tree + "/gone"));
    // A second deletion of the same post: the folder is already gone.
    auto y = post('Y');
    GlobalData::sharedInstance().deleteVideoDraft(y);
    EXPECT_FALSE(fs::exists(y->videoPathFolder));
    EXPECT_TRUE(GlobalData::sharedInstance().deleteDraftAndVideoPath(y));
}

// Guards against a deleted draft coming back as a draft at the next start:
// its folder is marked before the row goes, so a run that ends in between
// (after the mark, or after the row) leaves a marked folder whose deletion
// the next start finishes; a row that cannot be deleted keeps its folder
// under its own name, and the draft stays whole.
TEST_F(GlobalDataTest, ADeletedDraftNeverComesBack) {
    test::ScratchDir scratch;
    const std::string clip = test::makeColourClip(scratch.path(), "clip.mp4", 1);
    ASSERT_FALSE(clip.empty());
    auto recording = [&](char name) {
        auto p = post(name);
        const std::string stamp = fs::path(p->videoPathFolder).filename().string();
        fs::copy_file(clip, p->videoPathFolder + "/" + stamp + ".0.mp4");
        EXPECT_TRUE(DBManager::saveVideoDraft(*p));
        return p;
    };
    auto sql = [&](const std::string& statement) {
        sqlite3* db = nullptr;
        sqlite3_open(databasePath().c_str(), &db);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    };
    auto& data = GlobalData::sharedInstance();
    const std::string marked = DBManager::kDeletedFolderSuffix;

    auto a = recording('A');
    EXPECT_TRUE(data.deleteDraftAndVideoPath(a));
    EXPECT_FALSE(fs::exists(a->videoPathFolder));
    EXPECT_FALSE(fs::exists(a->videoPathFolder + marked));
    EXPECT_EQ(data.isExistVideoPathFolder(a->videoPathFolder), DraftListing::Unlisted);

    auto b = recording('B');
    sql("CREATE TRIGGER keep BEFORE DELETE ON videodraft BEGIN SELECT RAISE(ABORT, 'kept'); END");
    EXPECT_FALSE(data.deleteDraftAndVideoPath(b));
    sql("DROP TRIGGER keep");
    EXPECT_TRUE(fs::exists(b->videoPathFolder + "/" + fs::path(b->videoPathFolder).filename().string() + ".0.mp4"));
    EXPECT_FALSE(fs::exists(b->videoPathFolder + marked));
    EXPECT_EQ(data.isExistVideoPathFolder(b->videoPathFolder), DraftListing::Listed);

    // The states a run ending half-way through a deletion leaves.
    auto c = recording('C');
    fs::rename(c->videoPathFolder, c->videoPathFolder + marked);  // marked; the row stays
    auto d = recording('D');
    ASSERT_TRUE(DBManager::deleteVideoOneDraftWith(*d));
    fs::rename(d->videoPathFolder, d->videoPathFolder + marked);  // marked; the row gone

    EXPECT_EQ(DBManager::tidyRecordFolders(), 0u) << "no deleted draft is listed again";
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(FileUtil::getRecordMoviePath()))
        left.push_back(entry.path().string());
    EXPECT_EQ(left, std::vector<std::string>{b->videoPathFolder});
    std::vector<std::shared_ptr<PostModel>> rows;
    DBManager::readVideoDraftTo(rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->videoPathFolder, b->videoPathFolder);
}

// Runs one statement on the database file through a connection of its own,
// as another program would.
void runOn(const std::string& path, const std::string& statement) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// Guards against a publish whose draft the table refuses going ahead: an
// upload that then failed would keep nothing (the recorder deletes a folder
// no draft names). The publish is refused, nothing is queued or listed, the
// post keeps its status and the folder its clip; the draft of a post that
// is publishing again stays as it was.
TEST_F(GlobalDataTest, APublishWhoseDraftIsRefusedStopsAndKeepsTheFolder) {
    const struct {
        const char* name;
        const char* refusal;
    } cases[] = {
        {"not a database", nullptr},
        {"a view in the table's place",
         "ALTER TABLE videodraft RENAME TO olddraft; CREATE VIEW videodraft AS SELECT * FROM olddraft"},
        {"a column that must not be null", "ALTER TABLE videodraft ADD albumid TEXT NOT NULL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The file is found so at a start: damaged while nothing holds it
        // open (a connection closing would write its log back into it).
        DBManager::resetConnection();
        if (c.refusal) {
            runOn(databasePath(), c.refusal);
        } else {
            std::ofstream(databasePath(), std::ios::trunc)
                << "not a database, only text that SQLite refuses to read...";
        }
        DBManager::resetConnection();
        auto a = post('A');
        EXPECT_FALSE(GlobalData::sharedInstance().videoUploadPost(a));
        EXPECT_EQ(videos(), "");
        EXPECT_TRUE(queued_.empty());
        EXPECT_EQ(a->uploadType, UploadStatusType_Failed);
        EXPECT_TRUE(fs::exists(a->videoPathFolder + "/clip.mp4"));
        TearDown();
        posts_.clear();
    }
}

// Guards against a folder an upload still reads being deleted because no
// draft row names it (the row went after the publish): the post in the
// own-video list, uploading or failed, names it; a published one does not.
TEST_F(GlobalDataTest, AFolderAnUploadUsesIsInUseWithoutItsRow) {
    auto& data = GlobalData::sharedInstance();
    auto a = post('A');
    ASSERT_TRUE(data.videoUploadPost(a));
    ASSERT_TRUE(DBManager::deleteVideoOneDraftWith(*a));
    EXPECT_EQ(DBManager::isExistVideoPathFolder(a->videoPathFolder), DraftListing::Unlisted);
    EXPECT_EQ(data.isExistVideoPathFolder(a->videoPathFolder), DraftListing::Listed);
    EXPECT_EQ(data.isExistVideoPathFolder(a->videoPathFolder + "/"), DraftListing::Listed);
    a->uploadType = UploadStatusType_Failed;
    data.videoUploadFailed(a);
    EXPECT_EQ(data.isExistVideoPathFolder(a->videoPathFolder), DraftListing::Listed);
    ASSERT_TRUE(DBManager::deleteVideoOneDraftWith(*a));
    a->uploadType = UploadStatusType_Succeeded;
    EXPECT_EQ(data.isExistVideoPathFolder(a->videoPathFolder), DraftListing::Unlisted);
    EXPECT_EQ(data.isExistVideoPathFolder(post('B')->videoPathFolder), DraftListing::Unlisted);
}

// Guards against a post that no upload queue takes staying "uploading" for
// ever, with no error: it fails at once and keeps its draft for a retry.
TEST_F(GlobalDataTest, PostWithoutAnUploadQueueFailsAndKeepsItsDraft) {
    ScreenOpeners::shared().uploadVideoData = nullptr;
    auto a = post('A');
    GlobalData::sharedInstance().videoUploadPost(a);
    EXPECT_EQ(a->uploadType, UploadStatusType_Failed);
    EXPECT_EQ(videos(), "A" + std::to_string(UploadStatusType_Failed));
    EXPECT_EQ(drafts(), "A");
    GlobalData::sharedInstance().videoUploadRetry(a);
    EXPECT_EQ(a->uploadType, UploadStatusType_Failed);
}

}  // namespace
}  // namespace qv
