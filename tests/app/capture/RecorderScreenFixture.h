#pragma once
// The recording screen through the headless host on a manual clock, over the
// real capture stand-in stepped by hand: the screen presented in its own
// stack, the capture stepped frame by frame, holds of the record button, and
// what the tests read back.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/accounts/ShareLocalDataManager.h"
#include "app/capture/QVRecorderViewController.h"
#include "app/capture/TKRecordSession.h"
#include "app/data/ActivityModel.h"
#include "app/data/DBManager.h"
#include "app/data/GlobalData.h"
#include "app/data/QVStatistics.h"
#include "app/data/QVStatisticsFileController.h"
#include "app/editing/VideoProcessViewController.h"
#include "app/engine/LEAnimeEngine.h"
#include "app/root/InstallScreenOpeners.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Sandbox.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureSession.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UiTestFixture.h"

namespace qv::recorder_test {

// The controls on the 320 x 568 screen, in window points.
inline constexpr Point kRecord{159, 494};
inline constexpr Point kStop{280, 495};
inline constexpr Point kRetake{40, 495};
inline constexpr Point kSave{288, 387};
inline constexpr Point kCountdown{224, 387};
inline constexpr Point kClose{19, 22};

class RecorderScreenFixture : public UiTestFixture {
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

}  // namespace qv::recorder_test
