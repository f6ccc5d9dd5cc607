#pragma once
// Network reachability: whether the device has a network and of which kind.
// The device's network state is the process-wide value of setNetworkStatus()
// (Wi-Fi unless set). A monitor started with startNotifier() posts
// kReachabilityChangedNotification, with itself as the object, on the main
// thread: once after it starts and again on every change of the state.
#include <memory>
#include <string>

namespace qv {

enum class NetworkStatus { NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

inline constexpr const char* kReachabilityChangedNotification = "kReachabilityChangedNotification";

class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    static std::shared_ptr<Reachability> reachabilityWithHostName(std::string hostName);
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();
    ~Reachability();

    // The stand-in for the phone's network state; any thread.
    static void setNetworkStatus(NetworkStatus status);
    static NetworkStatus networkStatus();

    bool startNotifier();
    void stopNotifier();
    bool isNotifying() const;
    NetworkStatus currentReachabilityStatus() const;
    const std::string& hostName() const { return hostName_; }

private:
    explicit Reachability(std::string hostName);
    void postChange();

    std::string hostName_;
    bool notifying_ = false;
};

}  // namespace qv
