// The recording screen's segments: retakes, the limit, and finishing into
// the editor with every segment merged.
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
#include "platform/media/MediaAsset.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScriptRunner.h"
#include "support/ManualTime.h"
#include "support/Mp4Check.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace recorder_test;

class RecorderSegmentsTest : public RecorderScreenFixture {};

// Two taps take a segment back; stop and save stay only while 40 % is left.
TEST_F(RecorderSegmentsTest, RetakesKeepStopAndSaveOnlyFromFortyPercent) {
    present();
    struct Case {
        std::vector<float> marks;
        float after;
        bool enabled;
    } cases[] = {{{0.25f, 0.38f, 0.55f}, 0.38f, false}, {{0.40f, 0.45f}, 0.40f, true}, {{0.3f}, 0.0f, false}};
    for (const auto& c : cases) {
        screen->progressBar()->setProgressRecords(c.marks);
        screen->progressBar()->setProgress(c.marks.back());
        screen->stopButton()->setEnabled(true);
        screen->saveButton()->setEnabled(true);
        screen->retakeButton()->setEnabled(true);
        host->tap(kRetake);
        EXPECT_TRUE(screen->progressBar()->isPreDelete());
        EXPECT_TRUE(screen->retakeButton()->isSelected());
        host->tap(kRetake);
        EXPECT_FALSE(screen->progressBar()->isPreDelete());
        EXPECT_FALSE(screen->retakeButton()->isSelected());
        EXPECT_FLOAT_EQ(screen->progressBar()->progress(), c.after);
        EXPECT_EQ(screen->stopButton()->isEnabled(), c.enabled) << c.marks.back();
        EXPECT_EQ(screen->saveButton()->isEnabled(), c.enabled) << c.marks.back();
        EXPECT_EQ(screen->retakeButton()->isEnabled(), c.after != 0);
    }
    // With nothing recorded a retake does nothing.
    host->tap(kRetake);
    EXPECT_FALSE(screen->progressBar()->isPreDelete());
}

// A real segment taken back loses its file; recording again drops a mark.
TEST_F(RecorderSegmentsTest, ARetakeDeletesTheLastSegmentFile) {
    present();
    hold(0.5);
    hold(0.5);
    ASSERT_EQ(segmentCount(), 2u);
    const std::string last = screen->recorder()->recordSession()->recordSegments().back();
    EXPECT_TRUE(fs::exists(last));
    host->tap(kRetake);
    host->touchDown(kRecord);  // holding again drops the mark
    settle();
    EXPECT_FALSE(screen->progressBar()->isPreDelete());
    host->touchUp(kRecord);
    settle();
    advance(0.6);
    host->tap(kRetake);
    host->tap(kRetake);
    EXPECT_EQ(segmentCount(), 1u);
    EXPECT_FALSE(fs::exists(last));
}

// Ten seconds end the recording by themselves: the editor opens with the
// clip and an activity label, the hints are done for good, and nothing more
// is recorded however the record button is reached.
TEST_F(RecorderSegmentsTest, TheLimitFinishesIntoTheEditorWithTheActivityLabel) {
    activity = std::make_shared<ActivityModel>();
    activity->activityId = 77;
    activity->activityName = "夏日";
    present();
    host->touchDown(kRecord);
    settle();
    capture(10.2);
    // The segment's file is finished on the writer's thread, and the limit
    // is told to the screen after it.
    ASSERT_TRUE(waitUntil([&] { return screen->reachMaxRecordTime(); }));
    EXPECT_FALSE(screen->recordView()->isEnabled());
    EXPECT_FALSE(screen->delayButton()->isEnabled());
    host->touchUp(kRecord);
    ASSERT_TRUE(waitUntil([&] { return editorOnTop() != nullptr; }));
    auto editor = editorOnTop();
    EXPECT_EQ(editor->videoPath, screen->recordSession()->outputUrl);
    EXPECT_TRUE(fs::exists(editor->videoPath));
    ASSERT_TRUE(editor->postModel && editor->postModel->videoModel);
    EXPECT_NEAR(editor->postModel->videoModel->videoLength, 10.0, 0.1);
    auto label = editor->postModel->videoModel->labelModel;
    ASSERT_TRUE(label);
    EXPECT_EQ(label->type, 2);
    EXPECT_EQ(label->labelId, 77);
    EXPECT_EQ(label->labelName, "夏日");
    EXPECT_TRUE(AppSetting::isGuideLabelShowed());
    EXPECT_TRUE(AppSetting::isGuideViewSaveButtonTouched());

    // Back from the editor: still full, so a touch records nothing.
    nav->popViewController(false);
    settle();
    const double full = recorded();
    host->touchDown(kRecord);
    settle();
    EXPECT_FALSE(screen->recorder()->isRecording());
    host->touchUp(kRecord);
    settle();
    screen->countdownFinished(*std::make_shared<QVCountDownView>());
    EXPECT_FALSE(screen->recorder()->isRecording()) << "not by a countdown either";
    EXPECT_DOUBLE_EQ(recorded(), full);

    // After a restart (the settings read again from their file) a new
    // screen shows no first-shot hint any more.
    Sandbox::useRoot(Sandbox::rootPath());
    EXPECT_TRUE(AppSetting::isGuideLabelShowed());
    EXPECT_TRUE(AppSetting::isGuideViewSaveButtonTouched());
    auto again = std::make_shared<QVRecorderViewController>();
    again->view();
    EXPECT_FALSE(again->guideLabel());
}

// Stop after a release merges every segment; a failed merge says so and
// leaves the screen usable.
TEST_F(RecorderSegmentsTest, StopMergesEverySegmentAndAFailedMergeShowsAnError) {
    present();
    hold(2.0);
    hold(2.5, false);  // stop right after the release
    host->tap(kStop);
    EXPECT_EQ(host->shownToast(), "正在处理...");
    ASSERT_TRUE(waitUntil([&] { return editorOnTop() != nullptr; }));
    EXPECT_EQ(screen->recordSession()->recordSegments().size(), 2u) << "the last segment was waited for";
    EXPECT_NEAR(editorOnTop()->postModel->videoModel->videoLength, 4.5, 0.15);
    // The clip streams, reads without a word and is as long as recorded.
    const std::string clip = editorOnTop()->videoPath;
    EXPECT_TRUE(test::isStreamableAndClean(clip));
    EXPECT_NEAR(MediaAsset::open(clip)->latestVideoEnd().seconds(), editorOnTop()->postModel->videoModel->videoLength,
                0.01);
    nav->popViewController(false);
    settle();

    // The merged file cannot be written where a folder stands in its place.
    const std::string out = screen->recordSession()->outputUrl;
    fs::remove(out);
    fs::create_directories(out + "/blocked");
    host->tap(kStop);
    ASSERT_TRUE(waitUntil([&] { return host->shownToast() != std::optional<std::string>("正在处理..."); }));
    EXPECT_EQ(host->shownToast(), QVRecorderViewController::kMergeFailedText);
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_TRUE(screen->stopButton()->isEnabled());
    EXPECT_EQ(screen->recordSession()->recordSegments().size(), 2u) << "nothing lost";
}

}  // namespace
}  // namespace qv
