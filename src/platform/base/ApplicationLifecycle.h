#pragma once
// The application's life cycle: the host (the process entry, or a test)
// registers the application delegate and sends it the platform's events in
// the phone's order. The state follows the events:
//   launch -> inactive, becomeActive -> active, resignActive -> inactive,
//   enterBackground -> background, enterForeground -> inactive.
// Events are delivered synchronously on the calling (main) thread: first to
// the delegate, then as the platform's notification to every observer.
#include <memory>
#include <string>

namespace qv {

inline constexpr const char* UIApplicationDidFinishLaunchingNotification =
    "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* UIApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* UIApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";

class ApplicationDelegate;

class ApplicationLifecycle {
public:
    enum class State { NotRunning, Inactive, Active, Background };

    static void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);
    static std::shared_ptr<ApplicationDelegate> delegate();
    static State state();

    // Each sends one event to the delegate (nothing happens without one).
    static bool launch();
    static void becomeActive();
    static void resignActive();
    static void enterBackground();
    static void enterForeground();
    static void terminate();
    // Sends the events that take a running application from its state to
    // `target` in the phone's order, as leaving the screen and coming back
    // to it does: Active -> Background is resignActive then enterBackground,
    // Background -> Active enterForeground then becomeActive; Inactive is
    // reached from Active by resignActive and from Background by
    // enterForeground. Nothing happens before launch, after terminate, or
    // where the state is the target already.
    static void moveTo(State target);
    static bool openURL(const std::string& url, const std::string& sourceApplication);
    static void registerForRemoteNotifications(const std::string& deviceToken);
    // The status bar's network activity indicator of the application.
    static void setNetworkActivityIndicatorVisible(bool visible);
    static bool isNetworkActivityIndicatorVisible();

    // Back to not running, without a delegate (for tests).
    static void reset();
};

}  // namespace qv
