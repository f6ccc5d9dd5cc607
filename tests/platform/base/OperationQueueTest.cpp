// The operation queue: the concurrency limit holds, no limit runs every
// operation at once, and waiting returns only after everything ran.
#include "platform/base/OperationQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace qv {
namespace {

// Operations that stay running until the test lets them go, recording how
// many ran at once.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int most = 0;
    int started = 0;
    bool open = false;

    void operation() {
        std::unique_lock<std::mutex> lock(mutex);
        ++running;
        ++started;
        most = std::max(most, running);
        changed.notify_all();
        // Bounded: a test that stops early (a failed assertion) leaves the
        // gate shut, and the queue's end must not wait for ever.
        changed.wait_for(lock, std::chrono::seconds(60), [this] { return open; });
        --running;
    }
    // Bounded wait for a count of started operations (a bound, not a timing).
    bool waitStarted(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return started >= count; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// Guards against a limit that is ignored (too many at once) or that starves
// the queue (fewer than the limit at once), and against no limit running
// operations one after the other.
TEST(OperationQueue, RunsAsManyAtOnceAsTheLimitAllows) {
    struct Case {
        int limit;
        int operations;
        int expectedAtOnce;
    };
    for (const Case& c :
         {Case{1, 4, 1}, Case{2, 5, 2}, Case{OperationQueue::kDefaultMaxConcurrentOperationCount, 6, 6}}) {
        SCOPED_TRACE(c.limit);
        Gate gate;
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(c.limit);
        for (int i = 0; i < c.operations; ++i) queue.addOperation([&gate] { gate.operation(); });
        ASSERT_TRUE(gate.waitStarted(c.expectedAtOnce));
        {
            std::lock_guard<std::mutex> lock(gate.mutex);
            EXPECT_EQ(gate.running, c.expectedAtOnce);
        }
        gate.release();
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(gate.started, c.operations);
        EXPECT_EQ(gate.most, c.expectedAtOnce);
        EXPECT_EQ(queue.operationCount(), 0u);
    }
}

// Guards against a limit of one that reorders work: a serial queue keeps
// the order of adding.
TEST(OperationQueue, LimitOfOneKeepsTheOrder) {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    std::vector<int> order;
    std::mutex mutex;
    for (int i = 0; i < 50; ++i) {
        queue.addOperation([&, i] {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(i);
        });
    }
    queue.waitUntilAllOperationsAreFinished();
    ASSERT_EQ(order.size(), 50u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

// Guards against the destructor leaving operations running on a dead queue.
TEST(OperationQueue, DestructionWaitsForRunningOperations) {
    std::atomic<int> done{0};
    {
        OperationQueue queue;
        for (int i = 0; i < 20; ++i) queue.addOperation([&done] { done.fetch_add(1); });
    }
    EXPECT_EQ(done.load(), 20);
}

// Guards against cancelling that stops running work or lets queued work
// start after all: only operations that have not started are dropped.
TEST(OperationQueue, CancelDropsOnlyTheWaitingOperations) {
    Gate gate;
    std::atomic<int> late{0};
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(2);
    for (int i = 0; i < 2; ++i) queue.addOperation([&gate] { gate.operation(); });
    for (int i = 0; i < 5; ++i) queue.addOperation([&late] { late.fetch_add(1); });
    ASSERT_TRUE(gate.waitStarted(2));
    EXPECT_EQ(queue.operationCount(), 7u);
    queue.cancelAllOperations();
    EXPECT_EQ(queue.operationCount(), 2u);
    gate.release();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(gate.started, 2);
    EXPECT_EQ(late.load(), 0);
    // The queue takes new work afterwards.
    queue.addOperation([&late] { late.fetch_add(1); });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(late.load(), 1);
}

}  // namespace
}  // namespace qv
