#include "platform/base/RunLoop.h"
#include "platform/base/RunLoopSteps.h"
#include "platform/base/Timer.h"
#include "support/ManualTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

struct Fired {
    std::string what;
    double at;
    bool operator==(const Fired&) const = default;
};

// Guards against the unread poll's timer drifting, missing its first firing
// or firing while paused.
TEST(RunLoopTimer, RepeatingPollFiresAtOnceThenEveryIntervalAndPausesAndResumes) {
    test::ManualTime time(1000.0);
    std::vector<double> fires;
    auto timer = Timer::scheduled(120.0, true, [&](Timer&) { fires.push_back(time.now()); });
    timer->fire();  // the poll fires at once on start
    time.advance(360.0);
    EXPECT_EQ(fires, (std::vector<double>{1000.0, 1120.0, 1240.0, 1360.0}));

    timer->setFireDate(Timer::distantFuture());  // going to the background
    time.advance(1000.0);
    EXPECT_EQ(fires.size(), 4u);
    EXPECT_TRUE(timer->isValid());

    timer->setFireDate(RunLoop::main().now());  // back in the foreground
    time.advance(0.0);
    time.advance(240.0);
    EXPECT_EQ(fires, (std::vector<double>{1000.0, 1120.0, 1240.0, 1360.0, 2360.0, 2480.0, 2600.0}));

    timer->invalidate();
    time.advance(500.0);
    EXPECT_EQ(fires.size(), 7u);
    EXPECT_FALSE(timer->isValid());
}

// Guards against a delayed call running early, late or twice.
TEST(RunLoopTimer, DelayedCallRunsAtItsDueTimeAndNotBefore) {
    test::ManualTime time(50.0);
    std::vector<double> runs;
    dispatchAfter(0.3, [&] { runs.push_back(time.now()); });
    time.advance(0.29);
    EXPECT_TRUE(runs.empty());
    time.advance(0.01);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(runs[0], 50.3, 1e-9);
    time.advance(10.0);
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(RunLoop::main().scheduledTimerCount(), 0u);
}

// Guards against advance() running due work out of time order, or with the
// clock at the end of the step instead of each item's due time.
TEST(RunLoopTimer, AdvanceRunsTimersAndDelayedCallsInTimeOrderAtTheirDueTime) {
    test::ManualTime time(0.0);
    std::vector<Fired> log;
    dispatchAfter(0.5, [&] { log.push_back({"after0.5", time.now()}); });
    auto repeating = Timer::scheduled(0.3, true, [&](Timer&) { log.push_back({"tick", time.now()}); });
    dispatchAfter(0.2, [&] {
        log.push_back({"after0.2", time.now()});
        // Work posted and delays started from inside a callback run in the same advance.
        RunLoop::main().post([&] { log.push_back({"posted", time.now()}); });
        dispatchAfter(0.1, [&] { log.push_back({"nested", time.now()}); });
    });
    time.advance(1.0);
    repeating->invalidate();
    const std::vector<Fired> expected{{"after0.2", 0.2}, {"posted", 0.2}, {"tick", 0.3}, {"nested", 0.3},
                                      {"after0.5", 0.5}, {"tick", 0.6},   {"tick", 0.9}};
    ASSERT_EQ(log.size(), expected.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].what, expected[i].what) << i;
        EXPECT_NEAR(log[i].at, expected[i].at, 1e-9) << i;
    }
    EXPECT_DOUBLE_EQ(time.now(), 1.0);
}

// Guards against a timer stopping when its owner drops it (the loop retains
// it) and against an invalidated timer still firing or keeping its captures.
TEST(RunLoopTimer, LoopRetainsTimerUntilInvalidatedAndReleasesItsCallback) {
    test::ManualTime time;
    int fires = 0;
    auto captured = std::make_shared<int>(7);
    std::weak_ptr<int> watch = captured;
    std::weak_ptr<Timer> weakTimer;
    {
        auto timer = Timer::scheduled(1.0, true, [&fires, captured](Timer& t) {
            if (++fires == 3) t.invalidate();  // invalidation from inside its own callback
        });
        weakTimer = timer;
    }
    captured.reset();
    EXPECT_FALSE(weakTimer.expired());
    time.advance(10.0);
    EXPECT_EQ(fires, 3);
    EXPECT_TRUE(weakTimer.expired());
    EXPECT_TRUE(watch.expired());
}

// Guards against fire() on a one-shot timer leaving it scheduled, and against
// pausing or firing an invalidated timer.
TEST(RunLoopTimer, FireAndFireDateOnOneShotAndInvalidatedTimers) {
    test::ManualTime time(10.0);
    int fires = 0;
    auto once = Timer::scheduled(5.0, false, [&](Timer&) { ++fires; });
    EXPECT_DOUBLE_EQ(once->fireDate(), 15.0);
    once->fire();
    EXPECT_EQ(fires, 1);
    EXPECT_FALSE(once->isValid());
    time.advance(10.0);
    EXPECT_EQ(fires, 1);
    once->fire();
    once->setFireDate(time.now());
    time.advance(1.0);
    EXPECT_EQ(fires, 1);
}

// Guards against work posted from other threads being lost or reordered, and
// against stop() from another thread not ending run().
TEST(RunLoop, PostFromThreadsKeepsOrderAndStopEndsRun) {
    RunLoop& loop = RunLoop::main();
    loop.cancelAll();
    std::vector<int> seen;
    std::thread producer([&] {
        for (int i = 0; i < 100; ++i) loop.post([&seen, i] { seen.push_back(i); });
        loop.post([&] { loop.stop(); });
    });
    loop.run();
    producer.join();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

// Guards against runUntil waiting past its bound or missing a condition met by
// posted work.
TEST(RunLoop, RunUntilReturnsWhenConditionHoldsOrBoundPasses) {
    RunLoop& loop = RunLoop::main();
    loop.cancelAll();
    std::atomic<bool> done{false};
    std::thread worker([&] { loop.post([&] { done = true; }); });
    EXPECT_TRUE(loop.runUntil([&] { return done.load(); }, 10.0));
    worker.join();
    EXPECT_FALSE(loop.runUntil([] { return false; }, 0.0));
}

// Guards against a loop left idle for long never looking at its condition
// again: one another thread meets without posting, after the loop has
// waited a while (and looks less often), still ends the run long before
// its bound.
TEST(RunLoop, RunUntilSeesAConditionMetWithoutAPostAfterALongIdleWait) {
    RunLoop& loop = RunLoop::main();
    loop.cancelAll();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        done = true;
    });
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(loop.runUntil([&] { return done.load(); }, 60.0));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30))
        << "ended by the condition, not the bound";
    worker.join();
}

// Guards the observers called before the loop waits: work they set due at
// once runs before any wait, in run() and in runUntil(); a drain, which
// never waits, never calls them; once removed they are not called again.
TEST(RunLoop, BeforeWaitingObserversSetWorkBeforeTheLoopWaits) {
    RunLoop& loop = RunLoop::main();
    loop.cancelAll();
    int calls = 0;
    bool changed = false, stopWhenShown = true;
    int shown = 0;
    const auto id = loop.addBeforeWaiting([&] {
        ++calls;
        if (!changed) return;
        changed = false;
        dispatchAfter(0, [&] {
            ++shown;
            if (stopWhenShown) loop.stop();
        });
    });
    loop.post([&] { changed = true; });
    loop.drain();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(shown, 0);

    loop.run();
    EXPECT_EQ(shown, 1);
    EXPECT_GE(calls, 1);

    stopWhenShown = false;
    loop.post([&] { changed = true; });
    EXPECT_TRUE(loop.runUntil([&] { return shown == 2; }, 10.0));

    loop.removeBeforeWaiting(id);
    const int before = calls;
    loop.post([&] { loop.post([&] { loop.stop(); }); });
    loop.run();
    EXPECT_FALSE(loop.runUntil([] { return false; }, 0.01));
    EXPECT_EQ(calls, before);
    loop.cancelAll();
}

// Guards against a round of before-waiting observers going by index: one
// that removes an earlier one made the round skip the next. Those there when
// the round began are called unless removed before their turn; one added
// during the round is called from the next.
TEST(RunLoop, BeforeWaitingObserversSurviveRemovalAndAdditionDuringARound) {
    RunLoop& loop = RunLoop::main();
    loop.cancelAll();
    std::vector<std::string> calls;
    std::uint64_t a = 0, b = 0, c = 0, d = 0, added = 0;
    auto called = [&](const std::string& name) {
        return [&calls, name] { return std::find(calls.begin(), calls.end(), name) != calls.end(); };
    };
    a = loop.addBeforeWaiting([&] { calls.push_back("a"); });
    b = loop.addBeforeWaiting([&] {
        calls.push_back("b");
        loop.removeBeforeWaiting(a);  // an earlier one
        loop.removeBeforeWaiting(b);  // itself
        loop.removeBeforeWaiting(d);  // a later one, before its turn
        added = loop.addBeforeWaiting([&] { calls.push_back("added"); });
    });
    c = loop.addBeforeWaiting([&] { calls.push_back("c"); });
    d = loop.addBeforeWaiting([&] { calls.push_back("d"); });
    EXPECT_TRUE(loop.runUntil(called("c"), 10.0)) << "skipped after an earlier one was removed";
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c"}));

    calls.clear();
    EXPECT_TRUE(loop.runUntil(called("added"), 10.0));
    EXPECT_EQ(calls, (std::vector<std::string>{"c", "added"}));
    loop.removeBeforeWaiting(c);
    loop.removeBeforeWaiting(added);
    calls.clear();
    EXPECT_FALSE(loop.runUntil([] { return false; }, 0.01));
    EXPECT_TRUE(calls.empty());
    loop.cancelAll();
}

// Guards against an exception thrown by posted work tearing down the loop.
TEST(RunLoop, ThrowingWorkIsContained) {
    test::ManualTime time;
    bool after = false;
    RunLoop::main().post([] { throw std::runtime_error("bad work"); });
    RunLoop::main().post([&] { after = true; });
    RunLoop::main().drain();
    EXPECT_TRUE(after);
}

// Guards against the loop's step times missing a unit of work (a posted
// item, a timer's firing), leaving out one that runs a loop inside itself,
// or not starting afresh once taken.
TEST(RunLoop, StepTimesHoldTheLongestUnitOfWorkUntilTaken) {
    RunLoop& loop = RunLoop::main();
    loop.cancelAll();
    takeRunLoopStepTimes();
    auto hold = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    loop.post([&] { hold(5); });
    loop.post([&] {
        // Work that runs the loop itself counts whole, with the work it runs.
        bool inner = false;
        loop.post([&] {
            hold(20);
            inner = true;
        });
        loop.runUntil([&] { return inner; }, 10);
        hold(20);
    });
    dispatchAfter(0, [&] { hold(10); });
    loop.drain();
    const RunLoopStepTimes steps = takeRunLoopStepTimes();
    EXPECT_GE(steps.longest, 0.040);
    EXPECT_GE(steps.total, steps.longest + 0.015) << "the other units count in the total";
    const RunLoopStepTimes next = takeRunLoopStepTimes();
    EXPECT_EQ(next.longest, 0.0);
    EXPECT_EQ(next.total, 0.0);
}

// Guards against a drain that never ends when the loop cannot keep up: a
// frame timer whose work takes longer than its period is always due again,
// and one that sets itself due at once as well. A drain runs each once, and
// still runs to its end a chain of work posted or delayed for at once, but
// not what only comes due meanwhile.
TEST(RunLoop, DrainRunsARepeatingTimerOnceButAChainOfPostsToItsEnd) {
    test::ManualTime time(0.0);
    std::vector<std::string> log;
    // Each timer ends itself after many firings: a drain that ran them again
    // and again would then end, and fail below, rather than hang.
    constexpr long kRunaway = 200;
    auto slow = Timer::scheduled(1.0 / 60, true, [&](Timer& t) {
        log.push_back("slow frame");
        time.clock().set(time.now() + 0.05);  // the frame's work outlasts three periods
        if (std::count(log.begin(), log.end(), "slow frame") >= kRunaway) t.invalidate();
    });
    auto eager = Timer::scheduled(1.0 / 60, true, [&](Timer& t) {
        log.push_back("eager");
        t.setFireDate(time.now());
        if (std::count(log.begin(), log.end(), "eager") >= kRunaway) t.invalidate();
    });
    dispatchAfter(0.05, [&] { log.push_back("later"); });
    time.clock().set(1.0 / 60);
    int chain = 0;
    std::function<void()> next = [&] {
        if (++chain % 2) RunLoop::main().post(next);
        else if (chain < 100) dispatchAfter(0, next);
    };
    RunLoop::main().post(next);
    RunLoop::main().drain();
    EXPECT_EQ(chain, 100) << "the chain ran to its end";
    EXPECT_EQ(std::count(log.begin(), log.end(), "slow frame"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "eager"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "later"), 0) << "due only after the drain began";
    RunLoop::main().drain();
    EXPECT_EQ(std::count(log.begin(), log.end(), "slow frame"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "later"), 1);
    slow->invalidate();
    eager->invalidate();
}

// Guards against a drain kept going by what does not end: work posted from
// another thread faster than the loop runs it, or work that posts itself
// again for ever. The first waits for the loop's next turn; the second is
// cut at the bound.
TEST(RunLoop, DrainEndsBesideEndlessWork) {
    RunLoop& loop = RunLoop::main();
    loop.cancelAll();
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    int ran = 0;
    // The other thread ends by itself after many posts, and the work posting
    // itself again ends after many more than the bound: a drain that ran
    // them all would then end, and fail below, rather than hang.
    constexpr int kMostPosts = 2000;
    std::thread producer([&] {
        while (!stop && posted < kMostPosts) {
            loop.post([&] {
                ++ran;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            });
            ++posted;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    while (posted < 5) std::this_thread::yield();
    // Work that holds the drain until the other thread has posted more
    // behind it.
    loop.post([&] {
        const int seen = posted;
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (posted < seen + 20 && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
    });
    loop.drain();
    stop = true;
    producer.join();
    EXPECT_LT(ran + 10, posted.load()) << "what was posted while the drain ran waits";
    loop.cancelAll();

    int again = 0;
    std::function<void()> forever = [&] {
        if (++again < 3 * RunLoop::kDrainMostUnits) loop.post(forever);
    };
    loop.post(forever);
    loop.drain();
    EXPECT_EQ(again, RunLoop::kDrainMostUnits);
    loop.cancelAll();
}

}  // namespace
}  // namespace qv
