#pragma once
// A fresh sandbox with the draft table, a manual clock on the main loop, a
// key window for the toasts, the service stand-in as the video service, the
// upload queue as GlobalData's, and posts whose clip and cover lie in a
// record folder of their own.
#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/accounts/QVLoginManager.h"
#include "app/accounts/QVShareManager.h"
#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/core/FileUtil.h"
#include "app/data/DBManager.h"
#include "app/data/GlobalData.h"
#include "app/data/PostModel.h"
#include "app/data/ServerConnection.h"
#include "app/data/UploadResultModel.h"
#include "app/data/VideoModel.h"
#include "app/publishing/QVUploadManager.h"
#include "app/root/InstallScreenOpeners.h"
#include "platform/base/ManualClock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Toast.h"
#include "support/KeyWindow.h"
#include "support/ServiceProcess.h"
#include "support/ScopedScreenOpeners.h"

namespace qv {

class UploadFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Sandbox::useTemporaryRoot();
        DBManager::resetConnection();
        DBManager::createDefaultTableList_2_2_0();
        GlobalData::sharedInstance().resetForTesting();
        std::filesystem::create_directories(FileUtil::getRecordMoviePath());
        RunLoop::main().cancelAll();
        clock = std::make_shared<ManualClock>(1000.0);
        RunLoop::main().setClock(clock);
        window = test::makeKeyWindow();
        setVideoServerBaseURL(service.baseUrl());
        setVideoServerTimeout(0);
        AppSetting::removeUserID();
        AppSetting::removeToken();
        AppSetting::removeBanAnonymousStatus();
        // Posts go to the upload queue, and name their files, as the root installs.
        installScreenOpeners();
        auto& center = NotificationCenter::defaultCenter();
        successObserver = center.addObserver(NotificationUploadVideoSucess,
                                             [this](const Notification&) { events.push_back("success"); });
        errorObserver =
            center.addObserver(NotificationUploadDataError, [this](const Notification&) { events.push_back("error"); });
        progressObserver = center.addObserver(NotificationUploadVideoProgress, [this](const Notification& n) {
            if (const auto* time = std::any_cast<int64_t>(&n.object)) progressOf.push_back(*time);
        });
    }
    void TearDown() override {
        // Nothing of this test may still be in flight for the next one; a
        // reply a failed test left held is let go first.
        if (service.isRunning()) service.resetScripts();
        QVUploadManager::shareInstance().waitUntilAllOperationsAreFinished();
        // So do the share and record requests a publish may have sent.
        QVShareManager::shareQueue()->queue().waitUntilAllOperationsAreFinished();
        QVLoginManager::shareInstance().waitUntilAllOperationsAreFinished();
        RunLoop::main().runUntil([] { return false; }, 0.05);
        qv::toast::dismiss();
        RunLoop::main().cancelAll();
        AppSetting::removeUserID();
        AppSetting::removeToken();
        DBManager::resetConnection();
        GlobalData::sharedInstance().resetForTesting();
    }

    void logIn(const std::string& mobile = "13900000001") {
        auto account = service.login(mobile);
        AppSetting::saveUserID(account.uid);
        AppSetting::saveToken(account.token);
    }

    static void writeFile(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // A new post with its own record folder, a clip of clipBytes bytes and a
    // cover of coverBytes bytes (none when 0).
    std::shared_ptr<PostModel> makePost(int64_t recordTime, size_t clipBytes = 20000, size_t coverBytes = 700) {
        auto post = std::make_shared<PostModel>();
        post->videoModel->recordTime = recordTime;
        post->videoModel->videoLength = 2.9;
        post->videoPathFolder = FileUtil::getRecordMoviePath() + "/" + std::to_string(recordTime);
        std::filesystem::create_directories(post->videoPathFolder);
        post->localVideoPath = post->videoPathFolder + "/clip.mp4";
        post->localImagePath = post->videoPathFolder + "/clip.jpg";
        std::string clip(clipBytes, '\0');
        for (size_t i = 0; i < clip.size(); ++i) clip[i] = static_cast<char>((i * 31 + recordTime) & 0xff);
        writeFile(post->localVideoPath, clip);
        if (coverBytes > 0) writeFile(post->localImagePath, std::string(coverBytes, 'j'));
        return post;
    }

    // Draft rows by record time.
    static std::vector<std::shared_ptr<PostModel>> draftRows() {
        std::vector<std::shared_ptr<PostModel>> rows;
        DBManager::readVideoDraftTo(rows);
        return rows;
    }
    static std::shared_ptr<PostModel> draftRow(int64_t recordTime) {
        for (auto& row : draftRows()) {
            if (row->videoModel && row->videoModel->recordTime == recordTime) return row;
        }
        return nullptr;
    }

    size_t count(const std::string& event) const { return std::count(events.begin(), events.end(), event); }
    // Runs the loop until `n` publish jobs have ended (real I/O, bounded).
    bool waitForEnds(size_t n, double seconds = 20) {
        return RunLoop::main().runUntil([&] { return count("success") + count("error") >= n; }, seconds);
    }
    static std::optional<std::string> toast() { return qv::toast::shownText(); }

    test::ScopedScreenOpeners keepOpeners;
    test::ServiceProcess service;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<Window> window;
    std::vector<std::string> events;
    std::vector<int64_t> progressOf;
    ObserverToken successObserver;
    ObserverToken errorObserver;
    ObserverToken progressObserver;
};

}  // namespace qv
