/*
 * Keeps one network status for the process and tells started monitors when it changes.
 * setNetworkStatus swaps the value, gathers the live monitors from the registry and has each queue
 * a notification for the main thread. The registry's mutex also guards the notifying_ flag of the
 * monitors. The host name is only stored and has no effect on the status.
 */
#include "platform/net/Reachability.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/base/MainQueue.h"

namespace qv {

namespace {

std::atomic<NetworkStatus> gStatus{NetworkStatus::ReachableViaWiFi};

struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<Reachability>> notifying;
};

Registry& registry() {
    static auto* instance = new Registry();  // never destroyed: lives until the process ends
    return *instance;
}

}  // namespace

Reachability::Reachability(std::string hostName) : hostName_(std::move(hostName)) {}

Reachability::~Reachability() = default;

std::shared_ptr<Reachability> Reachability::reachabilityWithHostName(std::string hostName) {
    // make_shared cannot reach the private constructor. Monitors must be owned by a shared_ptr, as
    // weak_from_this relies on it.
    return std::shared_ptr<Reachability>(new Reachability(std::move(hostName)));
}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() { return reachabilityWithHostName({}); }

void Reachability::setNetworkStatus(NetworkStatus status) {
    // The exchange is one atomic step: setting Wi-Fi over Wi-Fi posts nothing, and of two threads
    // setting the same new value only one goes on.
    if (gStatus.exchange(status) == status) return;
    std::vector<std::shared_ptr<Reachability>> monitors;
    {
        auto& reg = registry();
        std::lock_guard lock(reg.mutex);
        std::erase_if(reg.notifying, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : reg.notifying) {
            if (auto monitor = weak.lock()) monitors.push_back(std::move(monitor));
        }
    }
    for (const auto& monitor : monitors) monitor->postChange();
}

NetworkStatus Reachability::networkStatus() { return gStatus.load(); }

bool Reachability::startNotifier() {
    auto& reg = registry();
    {
        std::lock_guard lock(reg.mutex);
        if (notifying_) return true;
        notifying_ = true;
        // The registry holds weak references, so a started monitor still ends when its last owner
        // lets go.
        reg.notifying.push_back(weak_from_this());
    }
    postChange();
    return true;
}

void Reachability::stopNotifier() {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    notifying_ = false;
    // Entries of monitors that are already gone are cleared out in the same pass.
    std::erase_if(reg.notifying, [this](const auto& weak) {
        auto monitor = weak.lock();
        return !monitor || monitor.get() == this;
    });
}

bool Reachability::isNotifying() const {
    std::lock_guard lock(registry().mutex);
    return notifying_;
}

NetworkStatus Reachability::currentReachabilityStatus() const { return gStatus.load(); }

void Reachability::postChange() {
    // Delivered on the main thread; a monitor stopped or gone by then stays silent.
    std::weak_ptr<Reachability> weak = weak_from_this();
    dispatchMainAsync([weak] {
        auto monitor = weak.lock();
        if (!monitor || !monitor->isNotifying()) return;
        // The status is not captured here: a receiver that asks the monitor gets the current
        // value, so after two quick changes both notifications may show the later one.
        NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, monitor);
    });
}

}  // namespace qv
