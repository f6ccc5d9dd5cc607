/*
 * Keeps observers in a multimap by name and calls them on the posting thread. A registration is
 * shared by the map, its token and the posts under way, so it lasts until the last of them lets
 * go. A post copies its targets under the center's mutex and calls them after releasing it;
 * beginCall() and endCall() bracket each callback so that remove() can wait for it. Resetting a
 * token first marks the registration removed, then takes it out of the map.
 */
#include "platform/base/NotificationCenter.h"

#include "platform/base/Log.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

struct ObserverToken::Registration {
    std::string name;
    NotificationCenter::Callback callback;
    std::mutex mutex;
    std::condition_variable callEnded;
    bool removed = false;
    // A thread is listed once per call, so twice when its callback posts the same name again.
    std::vector<std::thread::id> callers;  // threads inside the callback now

    // Starts a call unless the observer is gone.
    bool beginCall() {
        std::lock_guard<std::mutex> lock(mutex);
        if (removed) return false;
        callers.push_back(std::this_thread::get_id());
        return true;
    }
    void endCall() {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = std::find(callers.begin(), callers.end(), std::this_thread::get_id());
        // Erases a single entry: when a nested call on thread A ends, [A, A] must become [A], as
        // the outer call still runs.
        if (it != callers.end()) callers.erase(it);
        callEnded.notify_all();
    }
    // Marks the observer gone and waits for calls running on other threads;
    // a call on this thread (removal from inside the callback) cannot be waited
    // for and simply finishes.
    void remove() {
        std::unique_lock<std::mutex> lock(mutex);
        // Set before the wait, which releases the mutex: beginCall() then refuses new calls and
        // the list can only shrink.
        removed = true;
        const auto self = std::this_thread::get_id();
        callEnded.wait(lock, [&] {
            // Also true for an empty list. With callers [A, B], a removal on A waits until B has
            // ended.
            return std::all_of(callers.begin(), callers.end(), [&](std::thread::id id) { return id == self; });
        });
    }
};

struct NotificationCenter::Impl {
    std::mutex mutex;
    std::multimap<std::string, std::shared_ptr<ObserverToken::Registration>> observers;

    void erase(const std::shared_ptr<ObserverToken::Registration>& registration) {
        std::lock_guard<std::mutex> lock(mutex);
        auto [first, last] = observers.equal_range(registration->name);
        for (auto it = first; it != last; ++it) {
            // Compared by pointer, since several observers may share one name.
            if (it->second == registration) {
                observers.erase(it);
                return;
            }
        }
    }
};

ObserverToken::ObserverToken(std::weak_ptr<void> center, std::shared_ptr<Registration> registration)
    : center_(std::move(center)), registration_(std::move(registration)) {}

ObserverToken::~ObserverToken() { reset(); }

ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : center_(std::move(other.center_)), registration_(std::move(other.registration_)) {}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        reset();
        center_ = std::move(other.center_);
        registration_ = std::move(other.registration_);
    }
    return *this;
}

void ObserverToken::reset() {
    // Moving it out first makes a repeated reset() return early, and the local keeps the
    // registration alive through both steps below.
    std::shared_ptr<Registration> registration = std::move(registration_);
    registration_.reset();
    if (!registration) return;
    registration->remove();
    // The token holds the center weakly and may outlive it; then there is no map left to clean.
    if (auto center = std::static_pointer_cast<NotificationCenter::Impl>(center_.lock())) {
        center->erase(registration);
    }
    center_.reset();
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter();  // lives until the process ends
    return *center;
}

NotificationCenter::NotificationCenter() : impl_(std::make_shared<Impl>()) {}

NotificationCenter::~NotificationCenter() = default;

ObserverToken NotificationCenter::addObserver(const std::string& name, Callback callback) {
    auto registration = std::make_shared<ObserverToken::Registration>();
    registration->name = name;
    registration->callback = std::move(callback);
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->observers.emplace(name, registration);
    }
    return ObserverToken(std::static_pointer_cast<void>(impl_), registration);
}

void NotificationCenter::post(const std::string& name, std::any object, std::map<std::string, std::any> userInfo) {
    post(Notification{name, std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<ObserverToken::Registration>> targets;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        auto [first, last] = impl_->observers.equal_range(notification.name);
        // Equal keys keep their insertion order in a multimap, which gives the order of
        // registration.
        for (auto it = first; it != last; ++it) targets.push_back(it->second);
    }
    for (const auto& registration : targets) {
        // Skips an observer removed after the copy was taken, for instance by an earlier callback
        // of this post.
        if (!registration->beginCall()) continue;
        // An exception must not leave the loop: later observers would be missed, and without
        // endCall() a remove() on another thread would wait forever.
        try {
            if (registration->callback) registration->callback(notification);
        } catch (const std::exception& e) {
            logMessage(LogLevel::Error, "notification '" + notification.name + "': observer threw: " + e.what());
        } catch (...) {
            logMessage(LogLevel::Error, "notification '" + notification.name + "': observer threw");
        }
        registration->endCall();
    }
}

}  // namespace qv
