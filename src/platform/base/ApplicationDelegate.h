#pragma once
// The application's answers to the life-cycle events that the host (or a
// test) sends through ApplicationLifecycle, all on the main thread. Every
// operation has a default that does nothing.
#include <string>

namespace qv {

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    virtual bool didFinishLaunching() { return true; }
    virtual void didBecomeActive() {}
    virtual void willResignActive() {}
    virtual void didEnterBackground() {}
    virtual void willEnterForeground() {}
    virtual void willTerminate() {}
    // Another application opened one of our URL schemes.
    virtual bool openURL(const std::string& /*url*/, const std::string& /*sourceApplication*/) { return true; }
    // The remote-notification device token, as the platform describes it.
    virtual void didRegisterForRemoteNotifications(const std::string& /*deviceToken*/) {}
};

}  // namespace qv
