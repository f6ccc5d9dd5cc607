#pragma once
// A fresh sandbox, a manual clock on the main run loop and the service
// stand-in on a free loopback port as every outside host; launch() starts
// the application as the platform would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/core/AppSetting.h"
#include "app/root/AppDelegate.h"
#include "app/data/DBManager.h"
#include "app/data/GlobalData.h"
#include "app/data/ServerConnection.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/ManualClock.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Sandbox.h"
#include "platform/base/URLSchemeRegistry.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Toast.h"
#include "support/ServiceProcess.h"

namespace qv {

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sandbox::useTemporaryRoot();
        DBManager::resetConnection();
        GlobalData::sharedInstance().resetForTesting();
        ApplicationLifecycle::reset();
        RunLoop::main().cancelAll();
        clock = std::make_shared<ManualClock>(1000.0);
        RunLoop::main().setClock(clock);
        setenv("QVIDEO_SERVICE", service.origin().c_str(), 1);
        setVideoServerBaseURL(service.baseUrl());
        setVideoServerTimeout(0);
        Reachability::setNetworkStatus(NetworkStatus::ReachableViaWiFi);
    }
    void TearDown() override {
        toast::dismiss();
        ApplicationLifecycle::reset();
        settleReplies();
        RunLoop::main().cancelAll();
        URLSchemeRegistry::shared().clear();
        Reachability::setNetworkStatus(NetworkStatus::ReachableViaWiFi);
        unsetenv("QVIDEO_SERVICE");
        setVideoServerBaseURL("");
        DBManager::resetConnection();
        GlobalData::sharedInstance().resetForTesting();
    }

    // A new process start: a new delegate, launched.
    std::shared_ptr<AppDelegate> launch() {
        ApplicationLifecycle::reset();
        settleReplies();
        RunLoop::main().cancelAll();
        auto delegate = std::make_shared<AppDelegate>();
        ApplicationLifecycle::setDelegate(delegate);
        EXPECT_TRUE(ApplicationLifecycle::launch());
        return delegate;
    }
    test::ServiceProcess::Account logIn() {
        auto account = service.login("13900000001");
        AppSetting::saveUserID(account.uid);
        AppSetting::saveToken(account.token);
        return account;
    }
    size_t count(const std::string& path) const { return service.requests(path).size(); }
    // Waits for the n-th request on the path; false when it does not come.
    bool waitFor(const std::string& path, size_t n) {
        return RunLoop::main().runUntil([&] { return count(path) >= n; }, 20);
    }
    // Runs the loop a short real while and answers whether a request on
    // the path arrived beyond the n already seen.
    bool arrivesBeyond(const std::string& path, size_t n, double seconds = 0.5) {
        return RunLoop::main().runUntil([&] { return count(path) > n; }, seconds);
    }

    // Lets the replies of requests still under way arrive, so that no
    // request object is left holding its receiver when the loop is emptied.
    static void settleReplies() {
        RunLoop::main().runUntil([] { return false; }, 0.5);
    }

    test::ServiceProcess service;
    std::shared_ptr<ManualClock> clock;
};

inline constexpr const char* kPollPath = "api/v2/user/getnewmsgcount";
inline constexpr const char* kRunCounterPath = "api/v2/common/runcounter";
inline constexpr const char* kPlayCountPath = "api/video/playcounter";
inline constexpr const char* kLookupPath = "/lookup";
inline constexpr const char* kStatisticsPath = "/dap/recvdata.da";

}  // namespace qv
