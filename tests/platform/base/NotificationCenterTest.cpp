#include "platform/base/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qv {
namespace {

// Guards against asynchronous delivery, a lost object or user information,
// and delivery to observers of another name.
TEST(NotificationCenter, DeliversSynchronouslyOnThePostingThreadInRegistrationOrder) {
    NotificationCenter center;
    std::vector<std::string> seen;
    std::thread::id thread;
    auto first = center.addObserver("Changed", [&](const Notification& n) {
        seen.push_back("first:" + std::any_cast<std::string>(n.object));
        thread = std::this_thread::get_id();
    });
    auto second = center.addObserver("Changed", [&](const Notification& n) {
        seen.push_back("second:" + std::to_string(std::any_cast<int>(n.userInfo.at("count"))));
    });
    auto other = center.addObserver("Other", [&](const Notification&) { seen.push_back("other"); });
    std::thread poster([&] { center.post("Changed", std::string("obj"), {{"count", 3}}); });
    poster.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"first:obj", "second:3"}));
    EXPECT_NE(thread, std::this_thread::get_id());
}

// Guards against a destroyed observer being called: after its token is gone,
// also when it goes during a post from inside another observer or itself.
TEST(NotificationCenter, DestroyedObserverIsNeverCalled) {
    NotificationCenter center;
    int calls = 0, victimCalls = 0, selfCalls = 0;
    std::optional<ObserverToken> victim;
    std::optional<ObserverToken> self;
    auto killer = center.addObserver("N", [&](const Notification&) {
        ++calls;
        victim.reset();
    });
    victim.emplace(center.addObserver("N", [&](const Notification&) { ++victimCalls; }));
    self.emplace(center.addObserver("N", [&](const Notification&) {
        ++selfCalls;
        self.reset();  // unregisters from inside its own callback
    }));
    center.post("N");
    center.post("N");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(victimCalls, 0);
    EXPECT_EQ(selfCalls, 1);

    {
        auto scoped = center.addObserver("M", [&](const Notification&) { ++calls; });
    }
    center.post("M");
    EXPECT_EQ(calls, 2);
}

// Guards against an observer removed on another thread while a post is inside
// its callback: the removal waits for that call, and no call follows it.
TEST(NotificationCenter, RemovalOnAnotherThreadWaitsForARunningCall) {
    NotificationCenter center;
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false, release = false;
    std::atomic<int> calls{0};
    std::atomic<int> step{0};
    int callEndedAt = 0, resetReturnedAt = 0;
    auto token = std::make_unique<ObserverToken>(center.addObserver("N", [&](const Notification&) {
        ++calls;
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
        callEndedAt = ++step;
    }));
    std::thread poster([&] { center.post("N"); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return entered; }));
    }
    std::thread remover([&] {
        token->reset();
        resetReturnedAt = ++step;
    });
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        cv.notify_all();
    }
    remover.join();
    poster.join();
    EXPECT_LT(callEndedAt, resetReturnedAt);
    center.post("N");
    EXPECT_EQ(calls.load(), 1);
}

// Guards against an observer that throws stopping delivery to the others.
TEST(NotificationCenter, ThrowingObserverDoesNotStopDelivery) {
    NotificationCenter center;
    bool reached = false;
    auto a = center.addObserver("N", [](const Notification&) { throw std::runtime_error("observer fault"); });
    auto b = center.addObserver("N", [&](const Notification&) { reached = true; });
    center.post("N");
    EXPECT_TRUE(reached);
}

}  // namespace
}  // namespace qv
