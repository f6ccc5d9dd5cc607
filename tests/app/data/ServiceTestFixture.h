#pragma once
// A fresh temporary sandbox, a manual clock on the main run loop, a key
// window for the toasts, the service stand-in on a free loopback port as the
// video service, and a delegate that records what reaches it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/AppSetting.h"
#include "app/data/API.h"
#include "platform/base/Json.h"
#include "platform/base/ManualClock.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Toast.h"
#include "support/KeyWindow.h"
#include "support/ServiceProcess.h"

namespace qv {

// What one call of the result action saw.
struct ReplySeen {
    std::string receiver;
    bool hasError = false;
    int64_t statusCode = 0;
    std::string errorMessage;
    std::optional<Json> reply;
    Json arr;
    Json dict;
};

class RecordingDelegate : public ServerConnectionDelegate {
public:
    explicit RecordingDelegate(std::string name = "screen") : name(std::move(name)) {}

    void received(ServerConnection& request, const Json* reply) {
        replies.push_back({name, request.hasError(), request.statusCode(), request.errorMessage(),
                           reply ? std::optional<Json>(*reply) : std::nullopt, request.arr(), request.dict()});
        events.push_back("result");
    }
    void progressed(ServerConnection&, const Json& info) { progress.push_back(info); }
    void dismissVCWhenTokenInvalid() override { events.push_back("dismiss"); }

    std::string name;
    std::vector<ReplySeen> replies;
    std::vector<Json> progress;
    std::vector<std::string> events;
};

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts from an empty sandbox: nothing a test before it
        // stored (a login, a messenger token, settings) is seen here.
        Sandbox::useTemporaryRoot();
        RunLoop::main().cancelAll();
        clock = std::make_shared<ManualClock>(1000.0);
        RunLoop::main().setClock(clock);
        window = test::makeKeyWindow();
        setVideoServerBaseURL(service.baseUrl());
        setVideoServerTimeout(0);
        logOut();
        screen = std::make_shared<RecordingDelegate>();
    }
    void TearDown() override {
        // A reply a failed test left held goes now, not at the stand-in's bound.
        if (service.isRunning()) service.resetScripts();
        qv::toast::dismiss();
        RunLoop::main().cancelAll();
        logOut();
    }

    static void logOut() {
        AppSetting::removeUserID();
        AppSetting::removeToken();
    }
    // Logs a number in at the stand-in and stores the account as a login would.
    test::ServiceProcess::Account logIn(const std::string& mobile = "13900000001") {
        auto account = service.login(mobile);
        AppSetting::saveUserID(account.uid);
        AppSetting::saveToken(account.token);
        return account;
    }
    std::shared_ptr<API> api() {
        return API::initWithDelegate(screen, &RecordingDelegate::received, &RecordingDelegate::progressed);
    }
    // Runs the main loop until the delegate has seen `count` replies (real I/O, bounded).
    bool waitForReplies(size_t count, const std::shared_ptr<RecordingDelegate>& who = nullptr) {
        auto& d = who ? who : screen;
        return RunLoop::main().runUntil([&] { return d->replies.size() >= count; }, 20);
    }
    static std::optional<std::string> toast() { return qv::toast::shownText(); }

    test::ServiceProcess service;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<Window> window;
    std::shared_ptr<RecordingDelegate> screen;
};

}  // namespace qv
