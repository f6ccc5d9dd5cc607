// The recording screen's drafts: every segment listed, a press while the
// draft is saved, and a draft that cannot be saved losing nothing.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/capture/CommonCameraTool.h"
#include "app/capture/QVCountDownView.h"
#include "app/capture/QVProgressBar.h"
#include "app/capture/RecorderScreenFixture.h"
#include "app/capture/TKRecorderFocusView.h"
#include "app/core/AppSetting.h"
#include "app/core/FileUtil.h"
#include "app/data/AddLabelModel.h"
#include "app/data/PostModel.h"
#include "app/data/RecordSessionFile.h"
#include "app/data/VideoModel.h"
#include "app/root/ScriptCommands.h"
#include "platform/base/PropertyList.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScriptRunner.h"
#include "support/ManualTime.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace recorder_test;

class RecorderDraftTest : public RecorderScreenFixture {
protected:
    void expectAFailedDraftLosesNothing(void (*block)(const std::string& folder));
};

// A draft saved right after a release lists every segment; the screen goes
// on with an empty bar on a new record folder.
TEST_F(RecorderDraftTest, ADraftRightAfterAReleaseKeepsEverySegment) {
    present();
    hold(2.5);
    hold(2.0, false);
    const auto session = screen->recorder()->recordSession();
    const std::string folder = fs::path(session->outputUrl).parent_path().string();
    host->tap(kSave);
    ASSERT_TRUE(waitUntil([&] { return screen->recorder()->recordSession() != session; }));
    settle();
    auto plist = PropertyList::readFile(folder + "/sessionConfig.dat");
    ASSERT_TRUE(plist);
    auto segments = plist->find(TKRecordSessionSegmentsKey);
    ASSERT_TRUE(segments);
    EXPECT_EQ(segments->stringArrayValue()->size(), 2u);
    EXPECT_TRUE(fs::exists(folder + "/" + fs::path(folder).filename().string() + ".jpg"));

    std::vector<std::shared_ptr<PostModel>> drafts;
    DBManager::readVideoDraftTo(drafts);
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_TRUE(drafts[0]->videoModel->isPartVideos);
    EXPECT_EQ(drafts[0]->videoPathFolder, folder);
    EXPECT_LT(drafts[0]->videoModel->recordTime, 100000000000) << "whole seconds";
    EXPECT_EQ(GlobalData::sharedInstance().isExistVideoPathFolder(folder), DraftListing::Listed);

    auto next = screen->recorder()->recordSession();
    ASSERT_TRUE(next);
    EXPECT_NE(fs::path(next->outputUrl).parent_path().string(), folder);
    EXPECT_TRUE(fs::is_directory(fs::path(next->outputUrl).parent_path()));
    EXPECT_EQ(screen->progressBar()->progress(), 0);
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    EXPECT_FALSE(screen->stopButton()->isEnabled());
    EXPECT_FALSE(screen->retakeButton()->isEnabled());
    EXPECT_TRUE(screen->recordView()->isEnabled());
}

// The draft's picture is made off the main thread after its session file is
// written: a press on the record button meanwhile must not record into the
// recording being saved, whose later segment the draft would not list.
TEST_F(RecorderDraftTest, APressWhileTheDraftIsSavedLosesNoSegment) {
    present();
    hold(4.5);
    const auto session = screen->recorder()->recordSession();
    const std::string folder = fs::path(session->outputUrl).parent_path().string();
    host->tap(kSave);
    // The save has begun: its session file is written (the draft may be
    // listed already too).
    ASSERT_TRUE(waitUntil([&] { return fs::exists(folder + "/sessionConfig.dat"); }));
    if (screen->recorder()->recordSession() == session) {
        EXPECT_TRUE(ProgressHUD::isVisible()) << "until the draft is listed the overlay takes the touches";
        EXPECT_FALSE(screen->readyToRecord()) << "a draft being saved";
    }
    // Whether the overlay still takes it or the next recording gets it, the
    // press reaches nothing of the draft.
    host->touchDown(kRecord);
    settle();
    capture(1.0);
    host->touchUp(kRecord);
    settle();
    ASSERT_TRUE(waitUntil([&] { return screen->recorder()->recordSession() != session; }));
    settle();
    std::vector<std::shared_ptr<PostModel>> drafts;
    DBManager::readVideoDraftTo(drafts);
    ASSERT_EQ(drafts.size(), 1u);
    auto listed = RecordSessionFile::listedSegments(folder);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 1u);
    EXPECT_EQ(session->recordSegments().size(), 1u);
    size_t clips = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".mp4") ++clips;
    EXPECT_EQ(clips, listed->size()) << "every clip in the draft's folder is listed";
}

// A draft that cannot be saved (its session file cannot be written, the
// draft table takes no row): an error toast, no draft row, and the
// recording with its files stays on the screen, its folder naming the user
// who records, as the next start needs to offer it again.
void RecorderDraftTest::expectAFailedDraftLosesNothing(void (*block)(const std::string& folder)) {
    AppSetting::saveUserID(std::string("alice"));
    present();
    hold(4.5);
    const auto session = screen->recorder()->recordSession();
    const std::string folder = fs::path(session->outputUrl).parent_path().string();
    block(folder);
    host->tap(kSave);
    // The overlay that holds the screen while the draft's picture is made
    // gives way to the failure's toast.
    ASSERT_TRUE(
        waitUntil([&] { return host->shownToast() == std::string(QVRecorderViewController::kDraftFailedText); }));
    DBManager::createDefaultTable();
    std::vector<std::shared_ptr<PostModel>> drafts;
    DBManager::readVideoDraftTo(drafts);
    EXPECT_TRUE(drafts.empty());
    EXPECT_EQ(screen->recorder()->recordSession(), session);
    EXPECT_EQ(session->recordSegments().size(), 1u);
    EXPECT_TRUE(fs::exists(session->recordSegments()[0]));
    EXPECT_GT(screen->progressBar()->progress(), 0.4f);
    EXPECT_TRUE(screen->saveButton()->isEnabled()) << "the user can try again";
    if (fs::is_regular_file(folder + "/sessionConfig.dat")) {
        EXPECT_EQ(RecordSessionFile::recordingUser(folder), "alice");
        EXPECT_FALSE(RecordSessionFile::listedSegments(folder)) << "segments recorded later still count";
    }
}

TEST_F(RecorderDraftTest, AnUnwritableSessionFileSavesNoDraftAndLosesNothing) {
    expectAFailedDraftLosesNothing([](const std::string& folder) {
        fs::remove(folder + "/sessionConfig.dat");
        fs::create_directories(folder + "/sessionConfig.dat/blocked");
    });
}

TEST_F(RecorderDraftTest, ADraftTableThatTakesNoRowSavesNoDraftAndLosesNothing) {
    expectAFailedDraftLosesNothing([](const std::string&) { ASSERT_TRUE(DBManager::dropVideoDraftTable()); });
}

}  // namespace
}  // namespace qv
