// A loop at rest makes no wake-ups of its own: waiting for a condition that
// only its own work meets, it sleeps until work, a timer or a signal comes,
// and a signal reaches it through the signal watch, not through a poll.
#include "platform/base/RunLoop.h"
#include "platform/base/SignalWatch.h"
#include "platform/base/SteadyClock.h"
#include "platform/base/Timer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

namespace qv {
namespace {

class LoopAtRestTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().cancelAll();
        RunLoop::main().setClock(std::make_shared<SteadyClock>());
    }
    void TearDown() override { RunLoop::main().cancelAll(); }
    // Runs the first time the loop is about to wait (and never again).
    void onFirstWait(std::function<void()> work) {
        observer = RunLoop::main().addBeforeWaiting([this, work = std::move(work)] {
            if (std::exchange(waited, true)) return;
            work();
        });
    }
    ~LoopAtRestTest() override {
        if (observer) RunLoop::main().removeBeforeWaiting(observer);
    }

    std::uint64_t observer = 0;
    bool waited = false;
};

TEST_F(LoopAtRestTest, AnIdleLoopLooksAtItsConditionOnlyWhenWorkWakesIt) {
    // With nothing to do, the condition is looked at when the loop starts
    // and when its time is up (twice); a loop that polls looks many times.
    int looks = 0;
    EXPECT_FALSE(RunLoop::main().runUntilWoken([&] { return ++looks, false; }, 0.3));
    EXPECT_LE(looks, 3);
    // The polling loop, for comparison, looks again and again with nothing
    // to wake it (on a busy machine less often, so it is given the time).
    int polls = 0;
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return ++polls > 5; }, 10));

    // Work another thread posts once the loop waits, and a timer, end it.
    struct Case {
        const char* what;
        std::function<void(std::atomic<bool>&)> start;
    };
    std::thread poster;
    const Case cases[] = {
        {"posted from another thread",
         [&](std::atomic<bool>& done) {
             onFirstWait([&] { poster = std::thread([&] { RunLoop::main().post([&] { done = true; }); }); });
         }},
        {"a timer", [](std::atomic<bool>& done) { Timer::scheduled(0.05, false, [&](Timer&) { done = true; }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        waited = false;
        std::atomic<bool> done{false};
        looks = 0;
        c.start(done);
        EXPECT_TRUE(RunLoop::main().runUntilWoken([&] { return ++looks, done.load(); }, 30));
        EXPECT_LE(looks, 4);
        if (poster.joinable()) poster.join();
        if (observer) RunLoop::main().removeBeforeWaiting(std::exchange(observer, 0));
    }
}

TEST_F(LoopAtRestTest, ASignalEndsALoopWaitingWithoutATimerAndTheOldHandlerComesBack) {
    struct sigaction before = {};
    ASSERT_EQ(sigaction(SIGUSR1, nullptr, &before), 0);
    {
        int got = 0;
        SignalWatch watch({SIGUSR1}, [&](int signal) { got = signal; });
        ASSERT_TRUE(watch.isWatching());
        std::thread sender;
        onFirstWait([&] { sender = std::thread([] { kill(getpid(), SIGUSR1); }); });
        int looks = 0;
        EXPECT_TRUE(RunLoop::main().runUntilWoken([&] { return ++looks, got != 0; }, 30));
        EXPECT_EQ(got, SIGUSR1);
        EXPECT_LE(looks, 4);
        sender.join();
    }
    struct sigaction after = {};
    ASSERT_EQ(sigaction(SIGUSR1, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace qv
