// The recording screen through the headless host on a manual clock, over the
// real capture stand-in stepped by hand: holding to record, the 4-second
// minimum, retakes, the countdown, the limit, finishing into the editor,
// drafts, closing, permissions, layouts, hints, focus and usage events.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/accounts/ShareLocalDataManager.h"
#include "app/capture/CommonCameraTool.h"
#include "app/capture/QVCountDownView.h"
#include "app/capture/QVProgressBar.h"
#include "app/capture/QVRecorderViewController.h"
#include "app/capture/TKRecordSession.h"
#include "app/capture/TKRecorderFocusView.h"
#include "app/core/AppSetting.h"
#include "app/core/FileUtil.h"
#include "app/data/ActivityModel.h"
#include "app/data/AddLabelModel.h"
#include "app/data/DBManager.h"
#include "app/data/GlobalData.h"
#include "app/data/PostModel.h"
#include "app/data/QVStatistics.h"
#include "app/data/QVStatisticsFileController.h"
#include "app/data/RecordSessionFile.h"
#include "app/data/VideoModel.h"
#include "app/editing/VideoProcessViewController.h"
#include "app/root/InstallScreenOpeners.h"
#include "app/root/ScriptCommands.h"
#include "app/engine/LEAnimeEngine.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureSession.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScriptRunner.h"
#include "platform/ui/Image.h"
#include "platform/ui/UiTestFixture.h"
#include "support/ManualTime.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The controls on the 320 x 568 screen, in window points.
constexpr Point kRecord{159, 494};
constexpr Point kStop{280, 495};
constexpr Point kRetake{40, 495};
constexpr Point kSave{288, 387};
constexpr Point kCountdown{224, 387};
constexpr Point kClose{19, 22};

class RecorderScreenTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        Sandbox::useTemporaryRoot();
        DBManager::resetConnection();
        GlobalData::sharedInstance().resetForTesting();
        DBManager::createDefaultTableList();
        CaptureDevice::resetDevices();
        ShareLocalDataManager::sharedShareLocalDataManager()->isShareLocalData = false;
        // A merged recording opens the editing screen the root installs.
        installScreenOpeners();
        root = std::make_shared<ViewController>();
        window->setRootViewController(root);
    }
    void expectAFailedDraftLosesNothing(void (*block)(const std::string& folder));

    void TearDown() override {
        if (screen && screen->recorder()) {
            auto rec = screen->recorder();
            auto open = rec->recordSession();
            rec->setRecordSession(nullptr);
            if (open) waitUntil([&] { return !segmentOpen(open); });
            settle();
            rec->closeSession();
        }
        LEAnimeEngine::sharedInstance().engineCancel();
        RunLoop::main().drain();
        if (root && root->presentedViewController()) root->dismissViewController(false);
        RunLoop::main().drain();
        screen.reset();
        nav.reset();
        window->setRootViewController(nullptr);
        root.reset();
        RunLoop::main().drain();
        LEAnimeEngine::sharedInstance().engineStop();
        CaptureDevice::resetDevices();
        DBManager::resetConnection();
        GlobalData::sharedInstance().resetForTesting();
        UiTestFixture::TearDown();
    }

    // Presents the screen in its own stack; the capture session is opened
    // beforehand, driven by hand, unless `openCapture` is false.
    void present(bool openCapture = true) {
        screen = std::make_shared<QVRecorderViewController>();
        if (activity) screen->setActivityModel(activity);
        screen->view();
        if (openCapture) {
            screen->recorder()->openSession([](const ErrorRef&, const ErrorRef&, const ErrorRef&, const ErrorRef&) {});
            screen->recorder()->captureSession()->setDrivenManually(true);
        }
        nav = std::make_shared<NavigationController>(screen);
        root->presentViewController(nav, false);
        settle();
    }

    static bool segmentOpen(const std::shared_ptr<TKRecordSession>& session) {
        return session && session->recordSegmentBegan();
    }
    bool waitUntil(const std::function<bool()>& cond) { return RunLoop::main().runUntil(cond, 60); }
    void settle() {
        for (int round = 0; round < 3; ++round) {
            if (screen && screen->recorder()) {
                screen->recorder()->videoQueue()->sync([] {});
                screen->recorder()->audioQueue()->sync([] {});
                screen->recorder()->recordSessionQueue()->sync([] {});
            }
            RunLoop::main().drain();
        }
    }
    // Steps camera and microphone through `seconds` of capture.
    void capture(double seconds) {
        auto rec = screen->recorder();
        auto session = rec->captureSession();
        const double frame = 1.0 / 30, buffer = 1024.0 / 44100;
        const double end = videoClock + seconds;
        while (videoClock < end - 1e-9) {
            if (!session->isRunning()) break;  // the screen went away (the editor came)
            while (audioClock <= videoClock) {
                ASSERT_TRUE(session->step(MediaType::Audio));
                audioClock += buffer;
                rec->audioQueue()->sync([] {});
            }
            ASSERT_TRUE(session->step(MediaType::Video));
            videoClock += frame;
            rec->videoQueue()->sync([] {});
            rec->recordSessionQueue()->sync([] {});
            RunLoop::main().drain();
        }
        settle();
    }
    size_t segmentCount() const {
        auto s = screen->recorder()->recordSession();
        return s ? s->recordSegments().size() : 0;
    }
    double recorded() const {
        auto s = screen->recorder()->recordSession();
        return s ? s->currentRecordDuration().seconds() : 0;
    }
    // Holds the record button for `seconds` of capture and lets go; with
    // `waitForEnd` the segment's file is listed before it returns.
    void hold(double seconds, bool waitForEnd = true) {
        const size_t before = segmentCount();
        host->touchDown(kRecord);
        settle();
        capture(seconds);
        host->touchUp(kRecord);
        settle();
        if (waitForEnd) {
            ASSERT_TRUE(waitUntil([&] { return segmentCount() > before; }));
        }
        advance(0.6);  // the bars come back
    }
    std::shared_ptr<VideoProcessViewController> editorOnTop() const {
        return std::dynamic_pointer_cast<VideoProcessViewController>(nav->topViewController());
    }
    std::shared_ptr<AlertView> shownAlert() const {
        auto alerts = host->findViewsOfClass<AlertView>();
        return alerts.empty() ? nullptr : alerts.back();
    }
    static int64_t clicks(const std::string& tid) {
        auto counts = QVStatistics::defaultStatistics().fileController().countsByTid();
        auto it = counts.find(tid);
        return it == counts.end() ? 0 : it->second;
    }

    std::shared_ptr<ViewController> root;
    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<QVRecorderViewController> screen;
    std::shared_ptr<ActivityModel> activity;
    double videoClock = 0;
    double audioClock = 0;
};

// Stop and save come with more than 4 seconds, not with 4 exactly; the
// first-shot hint then says how to pause.
TEST_F(RecorderScreenTest, StopAndSaveNeedMoreThanFourSeconds) {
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

// Two taps take a segment back; stop and save stay only while 40 % is left.
TEST_F(RecorderScreenTest, RetakesKeepStopAndSaveOnlyFromFortyPercent) {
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
TEST_F(RecorderScreenTest, ARetakeDeletesTheLastSegmentFile) {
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

// The countdown shows 3, 2, 1 and records when the 1 has faded, about 2.9 s
// after the tap; holding the record button meanwhile drops it.
TEST_F(RecorderScreenTest, TheCountdownStartsRecordingAndAHoldDropsIt) {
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
TEST_F(RecorderScreenTest, TheCountdownNumbersShowAndFade) {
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

// Ten seconds end the recording by themselves: the editor opens with the
// clip and an activity label, the hints are done for good, and nothing more
// is recorded however the record button is reached.
TEST_F(RecorderScreenTest, TheLimitFinishesIntoTheEditorWithTheActivityLabel) {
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
TEST_F(RecorderScreenTest, StopMergesEverySegmentAndAFailedMergeShowsAnError) {
    present();
    hold(2.0);
    hold(2.5, false);  // stop right after the release
    host->tap(kStop);
    EXPECT_EQ(host->shownToast(), "正在处理...");
    ASSERT_TRUE(waitUntil([&] { return editorOnTop() != nullptr; }));
    EXPECT_EQ(screen->recordSession()->recordSegments().size(), 2u) << "the last segment was waited for";
    EXPECT_NEAR(editorOnTop()->postModel->videoModel->videoLength, 4.5, 0.15);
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

// A draft saved right after a release lists every segment; the screen goes
// on with an empty bar on a new record folder.
TEST_F(RecorderScreenTest, ADraftRightAfterAReleaseKeepsEverySegment) {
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
TEST_F(RecorderScreenTest, APressWhileTheDraftIsSavedLosesNoSegment) {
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
void RecorderScreenTest::expectAFailedDraftLosesNothing(void (*block)(const std::string& folder)) {
    AppSetting::saveUserID(std::string("alice"));
    present();
    hold(4.5);
    const auto session = screen->recorder()->recordSession();
    const std::string folder = fs::path(session->outputUrl).parent_path().string();
    block(folder);
    host->tap(kSave);
    // The overlay that holds the screen while the draft's picture is made
    // gives way to the failure's toast.
    ASSERT_TRUE(waitUntil([&] { return host->shownToast() == std::string(QVRecorderViewController::kDraftFailedText); }));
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

TEST_F(RecorderScreenTest, AnUnwritableSessionFileSavesNoDraftAndLosesNothing) {
    expectAFailedDraftLosesNothing([](const std::string& folder) {
        fs::remove(folder + "/sessionConfig.dat");
        fs::create_directories(folder + "/sessionConfig.dat/blocked");
    });
}

TEST_F(RecorderScreenTest, ADraftTableThatTakesNoRowSavesNoDraftAndLosesNothing) {
    expectAFailedDraftLosesNothing([](const std::string&) { ASSERT_TRUE(DBManager::dropVideoDraftTable()); });
}

// Without a record folder nothing is recorded; once one can be made again,
// recording works.
TEST_F(RecorderScreenTest, NoRecordFolderRefusesRecordingUntilOneCanBeMade) {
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

// Closing asks only when segments exist. A discarded recording leaves
// nothing on disk: neither the empty folder of a visit nor the segments
// given up with "确定"; "取消" keeps everything.
TEST_F(RecorderScreenTest, ClosingAsksOnlyWhenSegmentsExistAndADiscardLeavesNoFile) {
    auto folderOfSession = [&] {
        return fs::path(screen->recorder()->recordSession()->outputUrl).parent_path().string();
    };
    present();
    const std::string visited = folderOfSession();
    ASSERT_TRUE(fs::is_directory(visited));
    host->tap(kClose);
    advance(1);
    EXPECT_FALSE(root->presentedViewController()) << "nothing recorded: no question";
    EXPECT_FALSE(fs::exists(visited)) << "a visit leaves no empty record folder";

    present();
    hold(0.5);
    host->tap(kClose);
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "确定放弃拍摄的内容吗？");
    EXPECT_EQ(alert->message(), "");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "取消");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "确定");
    alert->dismissWithClickedButtonIndex(0, false);
    screen->clickedButtonAtIndex(*alert, 0);
    settle();
    EXPECT_EQ(root->presentedViewController(), nav) << "取消 keeps everything";
    EXPECT_EQ(segmentCount(), 1u);
    const std::string kept = screen->recorder()->recordSession()->recordSegments()[0];
    const std::string recorded = folderOfSession();
    EXPECT_TRUE(fs::exists(kept));

    host->tap(kClose);
    alert = shownAlert();
    ASSERT_TRUE(alert);
    screen->clickedButtonAtIndex(*alert, 1);
    advance(1);
    settle();
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(fs::exists(kept)) << "确定 throws the segments away";
    EXPECT_FALSE(fs::exists(recorded));
}

// Guards the recorder's release: it closes its session, so a recording let
// go with its screen leaves no segment and no folder behind.
TEST_F(RecorderScreenTest, ReleasingTheScreenThrowsItsRecordingAway) {
    auto folderOfSession = [&] {
        return fs::path(screen->recorder()->recordSession()->outputUrl).parent_path().string();
    };
    present();
    hold(0.5);
    const std::string released = folderOfSession();
    root->dismissViewController(false);
    nav.reset();
    screen.reset();
    RunLoop::main().drain();
    EXPECT_FALSE(fs::exists(released)) << "the recorder's release throws its recording away";
}

// The messenger asked for a clip: closing answers it with nothing, whether
// the screen closes at once or after the question.
TEST_F(RecorderScreenTest, ClosingAnswersAPendingHandBackWithNothing) {
    auto handBack = ShareLocalDataManager::sharedShareLocalDataManager();
    for (bool withSegment : {false, true}) {
        handBack->handleShareLocalDataRequestURL("qvideoshare://?messengerapp#entry");
        ASSERT_TRUE(handBack->isShareLocalData);
        present();
        if (withSegment) hold(0.5);
        host->tap(kClose);
        if (withSegment) {
            auto alert = shownAlert();
            ASSERT_TRUE(alert);
            screen->clickedButtonAtIndex(*alert, 1);
        }
        advance(1);
        EXPECT_FALSE(handBack->isShareLocalData) << withSegment;
        EXPECT_FALSE(root->presentedViewController());
        if (screen->recorder()->recordSession()) screen->recorder()->setRecordSession(nullptr);
        settle();
    }
}

// Missing permission: one alert per medium, and no capture session at all.
TEST_F(RecorderScreenTest, MissingPermissionShowsItsAlertAndOpensNoSession) {
    struct Case {
        MediaType denied;
        CaptureAuthorizationStatus status;
        const char* text;
        int tag;
    } cases[] = {{MediaType::Video, CaptureAuthorizationStatus::Denied, "请在设置中允许访问相机", 1},
                 {MediaType::Audio, CaptureAuthorizationStatus::Restricted, "请在设置中允许访问麦克风", 2}};
    for (const auto& c : cases) {
        CaptureDevice::resetDevices();
        CaptureDevice::setAuthorizationStatusForMediaType(c.denied, c.status);
        present(false);
        auto alert = shownAlert();
        ASSERT_TRUE(alert) << c.text;
        EXPECT_EQ(alert->message(), c.text);
        EXPECT_EQ(alert->title(), "");
        EXPECT_EQ(alert->tag(), c.tag);
        EXPECT_EQ(alert->numberOfButtons(), 1);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "确定");
        EXPECT_FALSE(screen->recorder()->isCaptureSessionOpened());
        alert->dismissWithClickedButtonIndex(0, false);
        root->dismissViewController(false);
        settle();
    }
}

// Guards the script's wait for the camera: a press records at once only
// when the camera's pictures reach the recorder (one before records
// nothing and leaves nothing under way), not while recording, and again
// once the segment before is written and listed; the camera stopped and
// started again needs a new picture. wait-camera says what it waited for
// in vain.
TEST_F(RecorderScreenTest, AScriptWaitsForTheCameraBeforeAPress) {
    registerScriptCommands();
    ScriptRunner script(window);
    std::string error;
    EXPECT_FALSE(script.runLines({"wait-camera 0.2"}, &error));
    EXPECT_NE(error.find("no recording screen on top"), std::string::npos) << error;
    for (const char* bad : {"wait-camera", "wait-camera soon", "wait-camera 1 2", "wait-camera -1", "wait-camera 3601"}) {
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

TEST_F(RecorderScreenTest, CompactAndTallLayouts) {
    struct Case {
        double height;
        bool compact;
        double mainHeight;
        double barTop;
    } cases[] = {{480, true, 327, 321}, {568, false, 377, 371}};
    for (const auto& c : cases) {
        DeviceProfile profile = DeviceProfile::current();
        profile.screenHeight = c.height;
        DeviceProfile::setCurrent(profile);
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        host = std::make_unique<HeadlessHost>(window);
        window->setRootViewController(root);
        present();
        EXPECT_EQ(screen->mainView()->frame(), (Rect{0, 45, 320, c.mainHeight}));
        EXPECT_EQ(screen->progressBar()->frame(), (Rect{0, c.barTop, 320, 5}));
        EXPECT_EQ(screen->toolsBar() == nullptr, c.compact);
        View* holder = screen->saveButton()->superview().get();
        if (c.compact) {
            EXPECT_EQ(holder, screen->topBarNormal().get());
            EXPECT_EQ(screen->reverseCamera()->frame(), (Rect{70, 0, 50, 44}));
            EXPECT_EQ(screen->saveButton()->frame(), (Rect{270, 0, 50, 44}));
            EXPECT_EQ(screen->guideLabel()->frame(), (Rect{0, 280, 320, 40}));
        } else {
            EXPECT_EQ(holder, screen->toolsBar().get());
            EXPECT_EQ(screen->saveButton()->frame(), (Rect{256, 0, 64, 44}));
            EXPECT_EQ(screen->guideLabel()->frame(), (Rect{0, 465, 320, 30}));
        }
        const Rect record = screen->recordView()->frame();
        EXPECT_EQ(record.size, (Size{75, 75}));
        root->dismissViewController(false);
        settle();
        screen->recorder()->closeSession();
    }
}

// The focus mark pulses under its keys and shrinks away under another.
TEST_F(RecorderScreenTest, TheFocusMarkAnimatesUnderItsKeys) {
    present();
    auto focus = screen->focusView();
    auto target = focus->cameraFocusTargetView();
    EXPECT_TRUE(target->isHidden());
    EXPECT_EQ(focus->focusTargetSize(), (Size{60, 60}));
    focus->hideFocusAnimation();
    EXPECT_TRUE(target->isHidden());
    EXPECT_TRUE(target->insideCircle()->layer()->animationKeys().empty());

    screen->recorderDidStartFocus(*screen->recorder());
    settle();
    EXPECT_FALSE(target->isHidden());
    auto in = target->insideCircle()->layer(), out = target->outsideCircle()->layer();
    EXPECT_EQ(in->animationKeys(), std::vector<std::string>{"insideCircleAnimationKey"});
    EXPECT_EQ(out->animationKeys(), std::vector<std::string>{"outsideCircleAnimationKey"});
    EXPECT_EQ(in->animation("insideCircleAnimationKey")->keyPath, "opacity");
    EXPECT_EQ(out->animation("outsideCircleAnimationKey")->keyPath, "transform.scale");

    screen->recorderDidEndFocus(*screen->recorder());
    settle();
    EXPECT_EQ(in->animationKeys(), std::vector<std::string>{"removeCircleAnimationKey"});
    EXPECT_EQ(out->animationKeys(), std::vector<std::string>{"removeCircleAnimationKey"});
    EXPECT_FALSE(in->animation("removeCircleAnimationKey")->removedOnCompletion);

    focus->showFocusAnimation();  // pulsing again, the shrink removed first
    EXPECT_EQ(in->animationKeys(), std::vector<std::string>{"insideCircleAnimationKey"});
}

// The screen's load and every focus tap are counted, also on a camera that
// cannot focus.
TEST_F(RecorderScreenTest, UsageClicksAtLoadAndForEveryFocusTap) {
    const int64_t loads = clicks("500100001"), taps = clicks("500100017");
    present();
    EXPECT_EQ(clicks("500100001"), loads + 1);
    host->tap({100, 150});
    advance(0.5);
    EXPECT_EQ(clicks("500100017"), taps + 1);
    EXPECT_EQ(screen->focusView()->cameraFocusTargetView()->center(), (Point{100, 105}))
        << "the mark sits on the finger (the preview starts 45 points down)";

    root->dismissViewController(false);
    settle();
    screen->recorder()->closeSession();
    CameraConfiguration fixed;
    fixed.focusPointOfInterestSupported = false;
    fixed.focusModes = {CaptureFocusMode::Locked};
    CaptureDevice::setDevices({CaptureDevice::makeCamera(fixed), CaptureDevice::makeMicrophone()});
    present();
    const Point before = screen->focusView()->cameraFocusTargetView()->center();
    host->tap({60, 100});
    advance(0.5);
    EXPECT_EQ(clicks("500100017"), taps + 2);
    EXPECT_EQ(screen->focusView()->cameraFocusTargetView()->center(), before) << "nothing moves";
}

// The bar as drawn: recorded image to the previous mark, pink for the marked
// segment, background after it.
TEST(QVProgressBarTest, TheMarkedSegmentIsDrawnPink) {
    auto bar = std::make_shared<QVProgressBar>(Rect{0, 0, 320, 5});
    bar->addProgressFloat(0);  // progress 0: no mark
    EXPECT_TRUE(bar->progressRecords().empty());
    for (float mark : {0.25f, 0.38f, 0.55f}) {
        bar->setProgress(mark);
        bar->addProgressFloat(mark);
        bar->addProgressFloat(mark);  // twice without progress: one mark
    }
    EXPECT_EQ(bar->progressRecords(), (std::vector<float>{0.25f, 0.38f, 0.55f}));
    bar->deleteProgress();
    ASSERT_TRUE(bar->isPreDelete());
    EXPECT_TRUE(bar->cursor()->blinkingImage()->layer()->animationKeys().empty()) << "the cursor stops";
    auto image = Renderer::render(*bar, 1);
    ASSERT_TRUE(image);
    const std::string png = testing::TempDir() + "/progress-bar.png";
    auto data = image->pngData();
    std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    auto rgbAt = [&](int x) {
        const uint32_t p = image->pixels()[2 * image->pixelWidth() + x];
        return std::array<int, 3>{int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
    };
    struct Case {
        int x;
        std::array<int, 3> rgb;
        const char* what;
    } cases[] = {{40, {251, 91, 166}, "recorded"},
                 {118, {251, 91, 166}, "recorded up to 38 %"},
                 {124, {248, 178, 214}, "marked, from 38 %"},
                 {172, {248, 178, 214}, "marked, to 55 %"},
                 {180, {51, 39, 45}, "background"},
                 {300, {51, 39, 45}, "background"}};
    for (const auto& c : cases) {
        const auto got = rgbAt(c.x);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.rgb[k], 6) << c.what << " at " << c.x;
    }
    bar->deleteProgress();
    EXPECT_EQ(bar->progressRecords(), (std::vector<float>{0.25f, 0.38f}));
    EXPECT_FLOAT_EQ(bar->progress(), 0.38f);
    EXPECT_FALSE(bar->cursor()->blinkingImage()->layer()->animationKeys().empty()) << "blinking again";
    bar->setProgress(0);
    EXPECT_TRUE(bar->progressRecords().empty()) << "0 forgets the marks";
}

TEST(QVCountDownViewTest, DefaultsAndASingleNumber) {
    test::ManualTime time;
    auto view = std::make_shared<QVCountDownView>(Rect{0, 0, 320, 370});
    EXPECT_EQ(view->countdownFrom(), 5);
    EXPECT_FLOAT_EQ(view->backgroundAlpha(), 0.3f);
    view->setCountdownFrom(0);
    view->setBackgroundAlpha(0);
    EXPECT_EQ(view->countdownFrom(), 5);
    EXPECT_FLOAT_EQ(view->backgroundAlpha(), 0.3f);
    EXPECT_DOUBLE_EQ(view->countdownLabel()->font().pointSize(), 64);

    struct Finish : QVCountdownViewDelegate {
        int calls = 0;
        void countdownFinished(QVCountDownView&) override { ++calls; }
    };
    auto finish = std::make_shared<Finish>();
    auto parent = std::make_shared<View>(Rect{0, 0, 320, 370});
    parent->addSubview(view);
    view->setDelegate(finish);
    view->setCountdownFrom(1);
    view->start();
    view->start();  // a restart keeps a single timer
    EXPECT_EQ(view->countdownLabel()->text(), "1");
    time.advance(0.95);
    EXPECT_EQ(finish->calls, 1);
    EXPECT_FALSE(view->superview());
    time.advance(3);
    EXPECT_EQ(finish->calls, 1);
}

}  // namespace
}  // namespace qv
