// Reachability reports the device's network state on the main thread.
#include <gtest/gtest.h>

#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/net/Reachability.h"

namespace qv {
namespace {

// A started monitor must report once at start and on every change, on the
// main thread, with itself as the sender; a stopped one must stay silent.
TEST(ReachabilityTest, ChangesArePostedOnTheMainThread) {
    RunLoop::main().cancelAll();
    Reachability::setNetworkStatus(NetworkStatus::ReachableViaWiFi);
    std::vector<NetworkStatus> seen;
    auto monitor = Reachability::reachabilityWithHostName("www.example.com");
    auto token =
        NotificationCenter::defaultCenter().addObserver(kReachabilityChangedNotification, [&](const Notification& n) {
            EXPECT_TRUE(RunLoop::isMainThread());
            auto sender = std::any_cast<std::shared_ptr<Reachability>>(n.object);
            EXPECT_EQ(sender, monitor);
            seen.push_back(sender->currentReachabilityStatus());
        });
    ASSERT_TRUE(monitor->startNotifier());
    RunLoop::main().drain();
    Reachability::setNetworkStatus(NetworkStatus::ReachableViaWWAN);
    Reachability::setNetworkStatus(NetworkStatus::ReachableViaWWAN);  // no change, no post
    RunLoop::main().drain();
    Reachability::setNetworkStatus(NetworkStatus::NotReachable);
    RunLoop::main().drain();
    EXPECT_EQ(seen, (std::vector<NetworkStatus>{NetworkStatus::ReachableViaWiFi, NetworkStatus::ReachableViaWWAN,
                                                NetworkStatus::NotReachable}));
    EXPECT_EQ(static_cast<int>(NetworkStatus::ReachableViaWWAN), 1);
    EXPECT_EQ(static_cast<int>(NetworkStatus::ReachableViaWiFi), 2);

    monitor->stopNotifier();
    Reachability::setNetworkStatus(NetworkStatus::ReachableViaWiFi);
    RunLoop::main().drain();
    EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
}  // namespace qv
