#include "platform/base/ApplicationLifecycle.h"

#include "platform/base/ApplicationDelegate.h"

#include <mutex>

namespace qv {
namespace {

struct Registry {
    std::mutex mutex;
    std::shared_ptr<ApplicationDelegate> delegate;
    ApplicationLifecycle::State state = ApplicationLifecycle::State::NotRunning;
};

Registry& registry() {
    static Registry* r = new Registry();  // lives until the process ends
    return *r;
}

// Moves to the new state and hands back the delegate to call, outside the lock.
std::shared_ptr<ApplicationDelegate> enter(ApplicationLifecycle::State next) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.state = next;
    return r.delegate;
}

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
    return d ? d->didFinishLaunching() : false;
}

void ApplicationLifecycle::becomeActive() {
    if (auto d = enter(State::Active)) d->didBecomeActive();
}

void ApplicationLifecycle::resignActive() {
    if (auto d = enter(State::Inactive)) d->willResignActive();
}

void ApplicationLifecycle::enterBackground() {
    if (auto d = enter(State::Background)) d->didEnterBackground();
}

void ApplicationLifecycle::enterForeground() {
    if (auto d = enter(State::Inactive)) d->willEnterForeground();
}

void ApplicationLifecycle::terminate() {
    if (auto d = enter(State::NotRunning)) d->willTerminate();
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
    std::shared_ptr<ApplicationDelegate> old;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        old = std::move(r.delegate);
        r.delegate.reset();
        r.state = State::NotRunning;
    }
}

}  // namespace qv
