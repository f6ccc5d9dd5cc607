#include "app/core/GCDManager.h"
#include "app/core/TimerAddition.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Timer.h"
#include "support/ManualTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qv {
namespace {

constexpr double kBound = 20.0;

// Guards against two threads asking for a new name at once getting two
// different queues, which would break one-at-a-time order.
TEST(GCDManager, SameNameIsOneQueueAcrossThreads) {
    GCDManager& gcd = GCDManager::sharedGCDManager();
    std::vector<GCDManager::QueuePtr> got(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { got[i] = gcd.getSerialQueueWithName("test.same"); });
    for (auto& t : threads) t.join();
    for (const auto& q : got) EXPECT_EQ(q, got[0]);
    EXPECT_NE(gcd.getSerialQueueWithName("test.other"), got[0]);
    EXPECT_EQ(&gcd, &GCDManager::sharedGCDManager());
}

// Guards against a completion running before its work, off the main thread
// when no queue is named, or on the wrong named queue.
TEST(GCDManager, CompletionsRunAfterWorkOnTheirQueue) {
    RunLoop::main().cancelAll();
    GCDManager& gcd = GCDManager::sharedGCDManager();
    std::atomic<bool> workDone{false};
    bool completedOnMain = false, sawWork = false;
    gcd.doSerialQueueAsyncWork(
        "test.work", [&] { workDone = true; },
        [&] {
            completedOnMain = RunLoop::isMainThread();
            sawWork = workDone.load();
        });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return completedOnMain; }, kBound));
    EXPECT_TRUE(sawWork);

    std::atomic<bool> onNamed{false};
    auto named = gcd.getSerialQueueWithName("test.complete");
    gcd.doParallelQueueAsyncWork([] {}, "test.complete", [&] { onNamed = DispatchQueue::current() == named; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return onNamed.load(); }, kBound));

    bool inline_ = false;
    gcd.doSyncWorkInMainQueue([&] { inline_ = true; });
    EXPECT_TRUE(inline_);
}

// Guards against group work with an empty list never completing, against the
// completion running before all blocks, and an empty loop running anything.
TEST(GCDManager, GroupWorkAndLoops) {
    RunLoop::main().cancelAll();
    GCDManager& gcd = GCDManager::sharedGCDManager();
    bool emptyDone = false;
    gcd.doParallelQueueAsyncGroupWork({}, [&] { emptyDone = true; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return emptyDone; }, kBound));

    std::atomic<int> ran{0};
    int seenAtCompletion = -1;
    std::vector<GCDManager::Work> works(16, [&] { ++ran; });
    gcd.doParallelQueueAsyncGroupWork(works, [&] { seenAtCompletion = ran.load(); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return seenAtCompletion >= 0; }, kBound));
    EXPECT_EQ(seenAtCompletion, 16);

    bool any = false;
    gcd.doFastCycleWork(0, [&](std::size_t) { any = true; });
    EXPECT_FALSE(any);
    std::atomic<std::size_t> sum{0};
    gcd.doFastCycleWork(100, [&](std::size_t i) { sum += i; });
    EXPECT_EQ(sum.load(), 4950u);
}

// Guards against a paused poll firing, a resumed one not firing at once, and
// pause or resume reviving an invalidated timer.
TEST(TimerAddition, PauseAndResumeARepeatingTimer) {
    test::ManualTime time(0.0);
    std::vector<double> fires;
    auto timer = Timer::scheduled(120.0, true, [&](Timer&) { fires.push_back(time.now()); });
    pauseTimer(timer);
    time.advance(500.0);
    EXPECT_TRUE(fires.empty());
    time.advance(3.0);  // back from the background: resume 3 s later
    resumeTimer(timer);
    time.advance(240.0);
    EXPECT_EQ(fires, (std::vector<double>{503.0, 623.0, 743.0}));
    timer->invalidate();
    resumeTimer(timer);
    resumetimerWith(timer, time.now());
    pauseTimer(timer);
    time.advance(1000.0);
    EXPECT_EQ(fires.size(), 3u);
    EXPECT_FALSE(timer->isValid());
    pauseTimer(nullptr);
}

}  // namespace
}  // namespace qv
