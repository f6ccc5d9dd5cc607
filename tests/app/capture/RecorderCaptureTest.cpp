// The recording screen's capture: holding to record, the 4-second minimum,
// the countdown, a missing record folder, and a script that waits for the
// camera before a press.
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
#include "platform/ui/ProgressHUD.h"
#include "support/FullDisk.h"
#include "support/ManualTime.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace recorder_test;

class RecorderCaptureTest : public RecorderScreenFixture {};

// Stop and save come with more than 4 seconds, not with 4 exactly; the
// first-shot hint then says how to pause.
TEST_F(RecorderCaptureTest, StopAndSaveNeedMoreThanFourSeconds) {
    present();
    ASSERT_TRUE(screen->guideLabel());
    EXPECT_EQ(screen->guideLabel()->text(), "按住拍摄键，开始拍摄");
    host->touchDown(kRecord);
    settle();
    EXPECT_TRUE(screen->recorder()->isRecording());
    EXPECT_TRUE(screen->recordView()->isSelected());
    capture(119.0 / 30);
    ASSERT_LE(recorded(), 4.0);
    EXPECT_FALSE(screen->stopButton()->isEnabled()) << recorded();
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    advance(0.6);
    EXPECT_EQ(screen->topBarNormal()->alpha(), 0) << "the bars vanish while recording";
    capture(2.0 / 30);
    ASSERT_GT(recorded(), 4.0);
    EXPECT_TRUE(screen->stopButton()->isEnabled());
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    EXPECT_EQ(screen->guideLabel()->text(), "松开暂停");
    host->touchUp(kRecord);
    settle();
    ASSERT_TRUE(waitUntil([&] { return segmentCount() == 1; }));
    advance(0.6);
    EXPECT_EQ(screen->topBarNormal()->alpha(), 1);
    EXPECT_EQ(screen->guideLabel()->text(), "换个场景继续拍摄");
    EXPECT_NEAR(screen->progressBar()->progress(), recorded() / 10, 1e-4);
    EXPECT_EQ(screen->progressBar()->progressRecords().size(), 1u);
}

// The countdown shows 3, 2, 1 and records when the 1 has faded, about 2.9 s
// after the tap; holding the record button meanwhile drops it.
TEST_F(RecorderCaptureTest, TheCountdownStartsRecordingAndAHoldDropsIt) {
    present();
    host->tap(kCountdown);
    auto countdown = screen->countDownView();
    ASSERT_TRUE(countdown);
    EXPECT_FALSE(screen->delayButton()->isEnabled());
    EXPECT_FALSE(screen->retakeButton()->isEnabled());
    EXPECT_EQ(countdown->countdownLabel()->text(), "3");
    advance(1.0);
    EXPECT_EQ(countdown->countdownLabel()->text(), "2");
    advance(1.0);
    EXPECT_EQ(countdown->countdownLabel()->text(), "1");
    advance(0.85);
    EXPECT_FALSE(screen->recorder()->isRecording());
    advance(0.1);
    EXPECT_TRUE(screen->recorder()->isRecording()) << "at about 2.9 s";
    EXPECT_FALSE(screen->countDownView());
    EXPECT_FALSE(countdown->superview());
    EXPECT_FALSE(screen->retakeButton()->isEnabled()) << "nothing recorded before";
    capture(0.3);
    host->tap(kRecord);  // a tap pauses
    settle();
    ASSERT_TRUE(waitUntil([&] { return segmentCount() == 1; }));
    advance(0.6);

    host->tap(kCountdown);
    ASSERT_TRUE(screen->countDownView());
    advance(1.0);
    host->touchDown(kRecord);
    settle();
    EXPECT_FALSE(screen->countDownView());
    EXPECT_TRUE(screen->recorder()->isRecording());
    advance(3.0);  // the dropped count never starts anything
    host->touchUp(kRecord);
    settle();
    EXPECT_FALSE(screen->recorder()->isRecording());
}

// Guards against numbers that jump to their faded end: each number shows
// as it starts to grow and fades out over its 0.9 s.
TEST_F(RecorderCaptureTest, TheCountdownNumbersShowAndFade) {
    present();
    host->tap(kCountdown);
    auto countdown = screen->countDownView();
    ASSERT_TRUE(countdown);
    const double start = RunLoop::main().now();
    // White pixels of the number on the dark overlay.
    auto numberPixels = [&](const char* name) {
        auto image = Renderer::render(*countdown);
        if (const char* out = std::getenv("QV_SNAPSHOT_DIR"))
            Renderer::writePng(*countdown, std::string(out) + "/countdown-" + name + ".png");
        int count = 0;
        for (int y = 0; y < image->pixelHeight(); ++y)
            for (int x = 0; x < image->pixelWidth(); ++x) {
                Color c = image->pixelAt(x, y);
                if (c.red > 0.8 && c.green > 0.8 && c.blue > 0.8) ++count;
            }
        return count;
    };
    struct Moment {
        double at;
        const char* text;
        bool shown;
    };
    int shownPixels = 0;
    for (const Moment& m : {Moment{0.3, "3", true}, Moment{0.8, "3", false}, Moment{1.3, "2", true},
                            Moment{1.85, "2", false}, Moment{2.3, "1", true}}) {
        advance(start + m.at - RunLoop::main().now());
        SCOPED_TRACE(m.at);
        EXPECT_EQ(countdown->countdownLabel()->text(), m.text);
        const int pixels = numberPixels((std::to_string(static_cast<int>(m.at * 10)) + "ds").c_str());
        if (m.shown) {
            EXPECT_GT(pixels, 1000) << "the number shows";
            shownPixels = pixels;
        } else {
            EXPECT_LT(pixels, shownPixels / 10) << "faded";
        }
    }
}

// Without a record folder nothing is recorded; once one can be made again,
// recording works.
TEST_F(RecorderCaptureTest, NoRecordFolderRefusesRecordingUntilOneCanBeMade) {
    fs::remove_all(FileUtil::getRecordMoviePath());
    std::ofstream(FileUtil::getRecordMoviePath()) << "in the way";
    present();
    EXPECT_EQ(host->shownToast(), QVRecorderViewController::kNoFolderText);
    EXPECT_FALSE(screen->recorder()->recordSession());
    host->touchDown(kRecord);
    settle();
    EXPECT_FALSE(screen->recorder()->isRecording());
    host->touchUp(kRecord);
    settle();

    fs::remove(FileUtil::getRecordMoviePath());
    host->touchDown(kRecord);
    settle();
    EXPECT_TRUE(screen->recorder()->isRecording());
    ASSERT_TRUE(screen->recorder()->recordSession());
    host->touchUp(kRecord);
    settle();
}

// Guards against a recording on a full disk that runs silently on: each
// buffer tried a new segment writer and ran the segment numbers up while
// the screen showed nothing. The recording stops, says why, leaves no
// unfinished file and uses up at most one number; with room again the next
// press records.
// The disk outlives the screen, which the fixture closes at its end.
class RecorderFullDiskTest : public RecorderCaptureTest {
protected:
    test::FullDisk disk;
};

TEST_F(RecorderFullDiskTest, AFullDiskStopsTheRecordingWithAMessageUntilThereIsRoom) {
    ASSERT_FALSE(disk.path().empty());
    Sandbox::useRoot(disk.path());
    DBManager::resetConnection();
    DBManager::createDefaultTableList();
    present();
    ASSERT_TRUE(disk.fill());
    auto recorder = screen->recorder();
    host->touchDown(kRecord);
    settle();
    capture(2.0);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(host->shownToast(), QVRecorderViewController::kWriteFailedText);
    EXPECT_FALSE(screen->recordView()->isSelected());
    EXPECT_FALSE(screen->progressBar()->isVideoRecording());
    EXPECT_EQ(screen->progressBar()->progress(), 0.0f);
    host->touchUp(kRecord);
    settle();
    auto session = recorder->recordSession();
    ASSERT_TRUE(session);
    ASSERT_TRUE(waitUntil([&] { return !session->recordSegmentBegan(); }));
    EXPECT_EQ(segmentCount(), 0u);
    EXPECT_LE(session->currentSegmentCount(), 1) << "the numbers are not run up";
    EXPECT_EQ(recorded(), 0.0);
    const std::string folder = fs::path(session->outputUrl).parent_path().string();
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().extension().string().find(".part"), std::string::npos) << entry.path();

    disk.makeRoom();
    ProgressHUD::dismiss();
    hold(1.0);
    ASSERT_EQ(segmentCount(), 1u);
    const std::string segment = session->recordSegments().front();
    EXPECT_TRUE(fs::exists(segment));
    const std::string stem = fs::path(session->outputUrl).stem().string();
    EXPECT_TRUE(fs::path(segment).filename() == stem + ".0.mp4" || fs::path(segment).filename() == stem + ".1.mp4")
        << segment;
    EXPECT_NEAR(recorded(), 1.0, 0.1);
}

// Guards the script's wait for the camera: a press records at once only
// when the camera's pictures reach the recorder (one before records
// nothing and leaves nothing under way), not while recording, and again
// once the segment before is written and listed; the camera stopped and
// started again needs a new picture. wait-camera says what it waited for
// in vain.
TEST_F(RecorderCaptureTest, AScriptWaitsForTheCameraBeforeAPress) {
    registerScriptCommands();
    ScriptRunner script(window);
    std::string error;
    EXPECT_FALSE(script.runLines({"wait-camera 0.2"}, &error));
    EXPECT_NE(error.find("no recording screen on top"), std::string::npos) << error;
    for (const char* bad :
         {"wait-camera", "wait-camera soon", "wait-camera 1 2", "wait-camera -1", "wait-camera 3601"}) {
        EXPECT_FALSE(script.runLines({bad}, &error)) << bad;
        EXPECT_NE(error.find("expects seconds"), std::string::npos) << error;
    }

    present();
    auto camera = screen->recorder()->captureSession();
    EXPECT_FALSE(screen->readyToRecord());
    EXPECT_FALSE(script.runLines({"wait-camera 0.5"}, &error));
    EXPECT_NE(error.find("no pictures from the camera"), std::string::npos) << error;
    // A press before any picture records nothing and leaves nothing under way.
    host->touchDown(kRecord);
    settle();
    host->touchUp(kRecord);
    settle();
    EXPECT_FALSE(screen->recorder()->isRecording());
    EXPECT_FALSE(screen->progressBar()->isVideoRecording());
    EXPECT_EQ(segmentCount(), 0u);

    ASSERT_TRUE(camera->step(MediaType::Video));
    settle();
    EXPECT_TRUE(screen->readyToRecord());
    EXPECT_TRUE(script.runLines({"wait-camera 1"}, &error)) << error;

    host->touchDown(kRecord);
    settle();
    EXPECT_FALSE(screen->readyToRecord()) << "recording already";
    capture(1.0);
    host->touchUp(kRecord);
    settle();
    // The segment's file is finished on a thread of its own.
    ASSERT_TRUE(waitUntil([&] { return screen->readyToRecord(); }));
    EXPECT_TRUE(script.runLines({"wait-camera 0"}, &error)) << error;
    EXPECT_EQ(segmentCount(), 1u) << "listed by the time wait-camera ends";

    screen->recorder()->endRunningSession();
    EXPECT_FALSE(screen->readyToRecord());
    screen->recorder()->startRunningSession();
    EXPECT_FALSE(screen->readyToRecord()) << "no picture since the start";
    ASSERT_TRUE(camera->step(MediaType::Video));
    settle();
    EXPECT_TRUE(screen->readyToRecord());
}

}  // namespace
}  // namespace qv
