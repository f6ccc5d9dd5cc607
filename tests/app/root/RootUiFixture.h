#pragma once
// A fresh sandbox (settings, Documents, app-wide state), a manual clock on
// the main run loop, the default phone screen and a key window. The video
// service points at a closed loopback port unless a test starts the
// stand-in, so the create page's background request fails quietly.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/accounts/LoginEngine.h"
#include "app/capture/QVRecorderViewController.h"
#include "app/capture/TKRecorder.h"
#include "app/data/DBManager.h"
#include "app/data/GlobalData.h"
#include "app/data/QVStatistics.h"
#include "app/data/QVStatisticsFileController.h"
#include "app/data/ServerConnection.h"
#include "platform/base/DeviceProfile.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/ManualClock.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/Window.h"

namespace qv {

class RootUiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Sandbox::useTemporaryRoot();
        DBManager::resetConnection();
        GlobalData::sharedInstance().resetForTesting();
        RunLoop::main().cancelAll();
        clock = std::make_shared<ManualClock>(1000.0);
        RunLoop::main().setClock(clock);
        DeviceProfile::reset();
        resetBars();
        setVideoServerBaseURL("http://127.0.0.1:9/snsvideo/");
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        host = std::make_unique<HeadlessHost>(window);
    }
    void TearDown() override {
        closeRecorderOnTop();
        LoginEngine::shareInstance().dismissLoginAlert();
        ProgressHUD::dismiss();
        host.reset();
        if (window) window->setRootViewController(nullptr);
        window.reset();
        RunLoop::main().cancelAll();
        DeviceProfile::reset();
        resetBars();
        DBManager::resetConnection();
        GlobalData::sharedInstance().resetForTesting();
    }
    // A recording screen's camera delivers on queues of its own, and a
    // delivery under way can hold the recorder last, whose end reads the
    // database: the camera is closed and its queues emptied while the screen
    // is up, so the recorder ends on this thread, before the database is let
    // go. Called before the window lets the screens go.
    void closeRecorderOnTop() {
        auto screen = host ? std::dynamic_pointer_cast<QVRecorderViewController>(host->topViewController()) : nullptr;
        auto recorder = screen ? screen->recorder() : nullptr;
        if (!recorder) return;
        recorder->closeSession();
        for (const auto& queue : {recorder->videoQueue(), recorder->audioQueue(), recorder->recordSessionQueue()})
            queue->sync([] {});
    }
    // The status bar and the bars' shared looks, as at launch.
    static void resetBars() {
        StatusBar::reset();
        NavigationBar::appearance() = {};
        TabBar::appearance() = {};
    }
    void advance(double seconds) { RunLoop::main().advance(seconds); }

    // How many times the click event of the target was recorded so far.
    static int clickCount(const std::string& tid) {
        const std::string document = QVStatistics::defaultStatistics().fileController().statisticsData();
        const std::string key = "tid=\"" + tid + "\"";
        size_t at = document.find(key);
        if (at == std::string::npos) return 0;
        size_t value = document.find("value=\"", at);
        if (value == std::string::npos) return 0;
        return std::stoi(document.substr(value + 7));
    }

    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<Window> window;
    std::unique_ptr<HeadlessHost> host;
};

}  // namespace qv
