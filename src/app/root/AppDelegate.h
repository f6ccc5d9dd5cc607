#pragma once
// The application delegate: brings the application up on launch, carries it
// through the life-cycle events and routes the URLs with which other
// applications open this one. Everything it makes at start-up (core,
// interface root, window, unread-count poller, background requests) lives
// until the process ends.
#include <memory>
#include <string>
#include <vector>

#include "platform/base/ApplicationDelegate.h"

namespace qv {

class BackgroundRequests;
class CoreEngine;
class MessageNotificationControl;
class UIEngine;
class Window;

class AppDelegate : public ApplicationDelegate, public std::enable_shared_from_this<AppDelegate> {
public:
    static constexpr double kStatisticsUploadDelay = static_cast<double>(0.3f);
    static constexpr double kRunCounterDelay = 2.0;
    static constexpr double kPollResumeDelay = 3.0;
    // How long going to the background waits for the plays still queued for
    // the database: a process in the background may be ended at any time.
    static constexpr double kPlayCountWriteWait = 2.0;
    static constexpr const char* kShareLocalDataPrefix = "QuellmoVideoShareLocalData900000001";
    static constexpr const char* kSessionPrefix = "session900000001://";
    static constexpr const char* kBesidePrefix = "beside900000001://";

    // application:didFinishLaunchingWithOptions: start-up, strictly in order.
    bool didFinishLaunching() override;
    // Play counts at once, statistics after 0.3 s, the run counter after 2 s.
    void didBecomeActive() override;
    // Pauses the unread-count poll and waits (at most kPlayCountWriteWait)
    // for the counted plays still queued for the database.
    void didEnterBackground() override;
    // Resumes the unread-count poll 3 seconds later.
    void willEnterForeground() override;
    // application:openURL:sourceApplication:annotation:: the URL routing.
    bool openURL(const std::string& url, const std::string& sourceApplication) override;
    // Keeps the device token, without "<", ">" and " ", as "DeviceToken".
    void didRegisterForRemoteNotifications(const std::string& deviceToken) override;

    // The platform's older URL entry: the QQ share manager's answer.
    bool handleOpenURL(const std::string& url);
    // Refreshes the messenger token when a user is logged in and the stored
    // token expires within a day.
    void ifRefreshToken();

    // Every URL scheme this application answers.
    static std::vector<std::string> urlSchemes();
    // Enters them in the platform's table of schemes: a URL another
    // application opens reaches the delegate's openURL.
    static void registerURLSchemes();

    const std::shared_ptr<Window>& window() const { return window_; }
    const std::shared_ptr<UIEngine>& engineUI() const { return engineUI_; }
    const std::shared_ptr<CoreEngine>& engineCore() const { return engineCore_; }
    const std::shared_ptr<BackgroundRequests>& backgroundRequests() const { return backgroundRequests_; }
    const std::shared_ptr<MessageNotificationControl>& messageControl() const { return messageControl_; }

private:
    std::shared_ptr<Window> window_;
    std::shared_ptr<UIEngine> engineUI_;
    std::shared_ptr<BackgroundRequests> backgroundRequests_;
    std::shared_ptr<MessageNotificationControl> messageControl_;
    std::shared_ptr<CoreEngine> engineCore_;
};

}  // namespace qv
