/*
 * Runs functions on worker threads that are made when needed and end once nothing waits.
 * addOperation puts a function in waiting_ and starts a worker if the limit allows; workerLoop
 * takes functions from the front until the deque is empty, then leaves its thread id in
 * finishedWorkers_. A later addOperation or wait uses those ids to take the ended threads out of
 * workers_ and join them. mutex_ guards all of this state, and functions run and threads are
 * joined without it.
 */
#include "platform/base/OperationQueue.h"

#include <algorithm>

namespace qv {

OperationQueue::~OperationQueue() {
    waitUntilAllOperationsAreFinished();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& worker : workers) {
        if (worker.joinable()) worker.join();
    }
}

bool OperationQueue::mayStartLocked() const {
    // running_ counts workers, not functions. With a limit of 2 a third worker is refused while
    // running_ is 2; its function stays in waiting_ for a worker that comes free.
    return maxConcurrent_ < 1 || running_ < static_cast<std::size_t>(maxConcurrent_);
}

std::vector<std::thread> OperationQueue::takeFinishedWorkersLocked() {
    std::vector<std::thread> done;
    for (auto id : finishedWorkers_) {
        auto it =
            std::find_if(workers_.begin(), workers_.end(), [id](const std::thread& t) { return t.get_id() == id; });
        if (it != workers_.end()) {
            done.push_back(std::move(*it));
            workers_.erase(it);
        }
    }
    finishedWorkers_.clear();
    return done;
}

void OperationQueue::addOperation(std::function<void()> operation) {
    // Calling an empty std::function would throw on the worker thread.
    if (!operation) return;
    std::vector<std::thread> done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back(std::move(operation));
        // Reap the workers that have ended since the last call.
        done = takeFinishedWorkersLocked();
        if (mayStartLocked()) {
            ++running_;
            workers_.emplace_back([this] { workerLoop(); });
        }
    }
    for (auto& worker : done) worker.join();
}

void OperationQueue::workerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!waiting_.empty()) {
        auto operation = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        operation();
        // Frees what the function captured before the lock is taken again, so a destructor that
        // calls this queue does not block on mutex_.
        operation = nullptr;
        lock.lock();
    }
    // Done under the same lock that found waiting_ empty: a function added later sees the lowered
    // count and gets a new worker.
    --running_;
    finishedWorkers_.push_back(std::this_thread::get_id());
    idle_.notify_all();
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    maxConcurrent_ = count;
    while (!waiting_.empty() && mayStartLocked() && running_ < waiting_.size()) {
        ++running_;
        workers_.emplace_back([this] { workerLoop(); });
    }
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return maxConcurrent_;
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size() + running_;
}

void OperationQueue::cancelAllOperations() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(waiting_);
        if (running_ == 0) idle_.notify_all();
    }
    // The dropped operations (and what they hold) go outside the lock.
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Must not be reached from a function running on this queue: its own worker is counted in
    // running_, which would then never fall to 0.
    idle_.wait(lock, [this] { return waiting_.empty() && running_ == 0; });
    // The workers that ran them are joined too: a queue that lives as long
    // as the process (a shared one) keeps no ended thread unjoined.
    auto done = takeFinishedWorkersLocked();
    lock.unlock();
    for (auto& worker : done) worker.join();
}

}  // namespace qv
