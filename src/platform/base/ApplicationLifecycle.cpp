/*
 * Keeps the application's state and its delegate in one process-wide record and turns each
 * life-cycle event into three steps: store the new state, call the delegate, post the
 * notification. The mutex covers only the first step, so a handler may call back into these
 * functions. The state therefore already has its new value when the delegate and the observers
 * run. URL and remote-notification calls go to the delegate alone and leave the state as it is.
 */
#include "platform/base/ApplicationLifecycle.h"

#include "platform/base/ApplicationDelegate.h"
#include "platform/base/NotificationCenter.h"

#include <mutex>

namespace qv {
namespace {

// The mutex guards the other three fields. It is not recursive, so code that holds it must not
// call the delegate or another function that locks it.
struct Registry {
    std::mutex mutex;
    bool networkActivity = false;
    std::shared_ptr<ApplicationDelegate> delegate;
    ApplicationLifecycle::State state = ApplicationLifecycle::State::NotRunning;
};

Registry& registry() {
    static Registry* r = new Registry();  // lives until the process ends
    return *r;
}

// Moves to the new state and hands back the delegate to call, outside the lock.
std::shared_ptr<ApplicationDelegate> enter(ApplicationLifecycle::State next) {
    // The returned shared_ptr keeps the delegate alive through its handler, even if that handler
    // replaces or resets it.
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.state = next;
    return r.delegate;
}

void announce(const char* name) { NotificationCenter::defaultCenter().post(name); }

}  // namespace

void ApplicationLifecycle::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.delegate = std::move(delegate);
}

std::shared_ptr<ApplicationDelegate> ApplicationLifecycle::delegate() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.delegate;
}

ApplicationLifecycle::State ApplicationLifecycle::state() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.state;
}

bool ApplicationLifecycle::launch() {
    auto d = enter(State::Inactive);
    // Without a delegate the launch counts as failed, yet the state is Inactive and the
    // notification still goes out.
    const bool launched = d ? d->didFinishLaunching() : false;
    announce(UIApplicationDidFinishLaunchingNotification);
    return launched;
}

void ApplicationLifecycle::becomeActive() {
    if (auto d = enter(State::Active)) d->didBecomeActive();
    announce(UIApplicationDidBecomeActiveNotification);
}

void ApplicationLifecycle::resignActive() {
    if (auto d = enter(State::Inactive)) d->willResignActive();
    announce(UIApplicationWillResignActiveNotification);
}

void ApplicationLifecycle::enterBackground() {
    if (auto d = enter(State::Background)) d->didEnterBackground();
    announce(UIApplicationDidEnterBackgroundNotification);
}

void ApplicationLifecycle::enterForeground() {
    if (auto d = enter(State::Inactive)) d->willEnterForeground();
    announce(UIApplicationWillEnterForegroundNotification);
}

void ApplicationLifecycle::terminate() {
    if (auto d = enter(State::NotRunning)) d->willTerminate();
    announce(UIApplicationWillTerminateNotification);
}

void ApplicationLifecycle::moveTo(State target) {
    if (target == State::NotRunning) return;
    // Each step is taken from the state it left: a handler may move it on.
    for (int steps = 0; steps < 4; ++steps) {
        // Active to Background takes two steps, through Inactive, and the third pass returns. The
        // limit of four ends the loop when handlers keep changing the state.
        const State now = state();
        if (now == State::NotRunning || now == target) return;
        if (now == State::Active) resignActive();
        else if (now == State::Background) enterForeground();
        else if (target == State::Active) becomeActive();
        else enterBackground();
    }
}

bool ApplicationLifecycle::openURL(const std::string& url, const std::string& sourceApplication) {
    auto d = delegate();
    return d ? d->openURL(url, sourceApplication) : false;
}

void ApplicationLifecycle::registerForRemoteNotifications(const std::string& deviceToken) {
    if (auto d = delegate()) d->didRegisterForRemoteNotifications(deviceToken);
}

void ApplicationLifecycle::reset() {
    Registry& r = registry();
    // Declared outside the locked block so that the delegate's last reference, if this is it, goes
    // after the mutex is released; its destructor may then call back here.
    std::shared_ptr<ApplicationDelegate> old;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        old = std::move(r.delegate);
        r.delegate.reset();
        r.state = State::NotRunning;
        r.networkActivity = false;
    }
}

void ApplicationLifecycle::setNetworkActivityIndicatorVisible(bool visible) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.networkActivity = visible;
}

bool ApplicationLifecycle::isNetworkActivityIndicatorVisible() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.networkActivity;
}

}  // namespace qv
