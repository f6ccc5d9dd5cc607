#include "platform/base/DispatchGroup.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/RunLoop.h"
#include "support/ManualTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace qv {
namespace {

constexpr double kBound = 20.0;  // real seconds; only reached when something is broken

// A latch that threads wait on with a bound.
class Latch {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    bool wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::duration<double>(kBound), [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Guards against a worker's sync to the main queue deadlocking while the main
// loop runs, and against its work running off the main thread.
TEST(DispatchQueue, SyncToMainFromWorkerDoesNotDeadlock) {
    RunLoop::main().cancelAll();
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> returned{false};
    DispatchQueue::global()->async([&] {
        DispatchQueue::main()->sync([&] { ranOnMain = RunLoop::isMainThread(); });
        returned = true;
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return returned.load(); }, kBound));
    EXPECT_TRUE(ranOnMain);
}

// Guards against sync to main from the main thread waiting on itself.
TEST(DispatchQueue, SyncToMainOnMainRunsInline) {
    bool ran = false;
    DispatchQueue::main()->sync([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(DispatchQueue::current(), DispatchQueue::main());
}

// Guards against a serial queue running two items at once or out of order,
// and against a sync from its own work deadlocking.
TEST(DispatchQueue, SerialQueueRunsOneAtATimeInOrder) {
    auto queue = DispatchQueue::serial("test.serial");
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 200; ++i) {
        queue->async([&, i] {
            if (inside.fetch_add(1) != 0) overlapped = true;
            order.push_back(i);
            inside.fetch_sub(1);
        });
    }
    bool nested = false;
    queue->sync([&] {
        EXPECT_EQ(DispatchQueue::current(), queue);
        queue->sync([&] { nested = true; });
    });
    EXPECT_TRUE(nested);
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
}

// Guards against the concurrent queues running their work one after another
// (two items that wait for each other would never finish).
TEST(DispatchQueue, ConcurrentQueuesRunWorkInParallel) {
    for (auto queue : {DispatchQueue::global(), DispatchQueue::concurrent("test.concurrent")}) {
        Latch a, b;
        std::atomic<int> met{0};
        DispatchGroup group;
        group.async(queue, [&] {
            a.open();
            if (b.wait()) ++met;
        });
        group.async(queue, [&] {
            b.open();
            if (a.wait()) ++met;
        });
        ASSERT_TRUE(group.wait(kBound));
        EXPECT_EQ(met.load(), 2);
    }
}

// Guards against apply skipping or repeating an index, or returning early.
TEST(DispatchQueue, ApplyRunsEveryIndexOnceBeforeReturning) {
    std::vector<std::atomic<int>> hits(1000);
    DispatchQueue::apply(hits.size(), [&](std::size_t i) { hits[i].fetch_add(1); });
    for (auto& h : hits) EXPECT_EQ(h.load(), 1);
    bool ran = false;
    DispatchQueue::apply(0, [&](std::size_t) { ran = true; });
    EXPECT_FALSE(ran);
}

// Guards the wait before an exit: it lasts while work runs on the pool or a
// serial queue has more to run, and ends once the last of it has returned.
TEST(DispatchQueue, WaitForWorkersLastsUntilThePoolIsIdle) {
    Latch release, started;
    std::atomic<bool> secondRan{false};
    auto queue = DispatchQueue::serial("exit");
    queue->async([&] {
        started.open();
        release.wait();
    });
    queue->async([&] { secondRan = true; });
    ASSERT_TRUE(started.wait());
    EXPECT_FALSE(DispatchQueue::waitForWorkers(0.05)) << "a task is running";
    release.open();
    EXPECT_TRUE(DispatchQueue::waitForWorkers(kBound));
    EXPECT_TRUE(secondRan) << "the serial queue's next task ran before the pool was idle";
    EXPECT_TRUE(DispatchQueue::waitForWorkers(0));
}

// Guards against a wait for the pool that lasts to its bound: a burst of
// work starts a thread for each task that finds none at rest, and a thread
// that finds its task taken by another comes to rest after every task has
// ended. The wait must end then, told so, not at its bound (which every
// test program's exit would wait out). Threads start only while none is at
// rest, so the burst runs in a process of its own, on a pool that has none
// yet, whatever ran before in this one.
TEST(DispatchQueue, WaitForWorkersEndsWhenTheLastThreadComesToRest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            for (int round = 0; round < 10; ++round) {
                for (int i = 0; i < 8; ++i) DispatchQueue::global()->async([] {});
                const auto start = std::chrono::steady_clock::now();
                const bool idle = DispatchQueue::waitForWorkers(kBound);
                const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (!idle || took >= kBound / 2) {
                    std::fprintf(stderr, "round %d: the wait lasted to its bound (%.1f s)\n", round, took);
                    std::_Exit(1);
                }
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Guards against a group's notify running before all its work, more than once,
// or not at all; and against an empty group never notifying.
TEST(DispatchGroup, NotifyRunsOnceAfterAllWork) {
    test::ManualTime time;
    DispatchGroup group;
    std::atomic<int> done{0};
    int notified = 0;
    int doneAtNotify = -1;
    Latch release;
    for (int i = 0; i < 8; ++i) {
        group.async(DispatchQueue::global(), [&] {
            release.wait();
            ++done;
        });
    }
    group.enter();  // work tracked by hand, like a request with a reply handler
    group.notify(DispatchQueue::main(), [&] {
        ++notified;
        doneAtNotify = done.load();
    });
    EXPECT_FALSE(group.wait(0.0));
    release.open();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load() == 8; }, kBound));
    RunLoop::main().drain();
    EXPECT_EQ(notified, 0);
    group.leave();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return notified > 0; }, kBound));
    RunLoop::main().drain();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(doneAtNotify, 8);
    EXPECT_TRUE(group.wait(0.0));

    group.leave();  // unbalanced: ignored, nothing runs again
    RunLoop::main().drain();
    EXPECT_EQ(notified, 1);

    DispatchGroup empty;
    bool emptyNotified = false;
    empty.notify(DispatchQueue::main(), [&] { emptyNotified = true; });
    RunLoop::main().drain();
    EXPECT_TRUE(emptyNotified);
}

}  // namespace
}  // namespace qv
