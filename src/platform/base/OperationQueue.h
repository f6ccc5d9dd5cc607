#pragma once
// An operation queue: operations start in the order added, each on a worker
// thread of the queue, as many at once as the concurrency limit allows (no
// limit by default: every operation that is added starts at once). Workers
// are made as needed and end when nothing is left to run; the destructor
// waits for the operations that are running.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

class OperationQueue {
public:
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;  // no limit

    OperationQueue() = default;
    virtual ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // Queues an operation and returns at once.
    void addOperation(std::function<void()> operation);
    // The limit of operations running at once; kDefault... (or any value
    // below 1) means none.
    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;
    // Operations waiting or running.
    std::size_t operationCount() const;
    // Drops the operations that have not started; running ones go on.
    void cancelAllOperations();
    // Blocks until every operation added so far has ended, and joins the
    // workers that have ended.
    void waitUntilAllOperationsAreFinished();

private:
    void workerLoop();
    bool mayStartLocked() const;
    // Takes the workers that have ended out of workers_, to be joined
    // without the lock.
    std::vector<std::thread> takeFinishedWorkersLocked();

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> waiting_;
    std::vector<std::thread> workers_;
    std::vector<std::thread::id> finishedWorkers_;
    std::size_t running_ = 0;
    int maxConcurrent_ = kDefaultMaxConcurrentOperationCount;
};

}  // namespace qv
