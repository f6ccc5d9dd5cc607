/*
 * Starts HTTP operations in the order they were added, keeping no more of them running than a
 * limit allows. Added operations wait in a mutex-guarded state; pump() moves them to the running
 * list and starts them. The finish hook of each one removes it there and pumps again, so a
 * finished operation makes room for the next.
 */
#include "platform/net/HttpOperationQueue.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/net/HttpOperation.h"

namespace qv {

struct HttpOperationQueue::State : std::enable_shared_from_this<State> {
    mutable std::mutex mutex;
    int maxCount = -1;
    std::deque<std::shared_ptr<HttpOperation>> waiting;
    std::vector<std::shared_ptr<HttpOperation>> running;

    // A negative count selects the default, and 0 is raised to 1 so that waiting operations can
    // still progress.
    size_t limit() const {
        if (maxCount < 0) return DefaultConcurrentOperationLimit;
        return static_cast<size_t>(std::max(1, maxCount));
    }

    void pump() {
        std::vector<std::shared_ptr<HttpOperation>> toStart;
        {
            // Slots are claimed under the lock, but start() runs after its release, since
            // finished() takes the same non-recursive mutex. With a limit of 3, two running and
            // four waiting, one moves.
            std::lock_guard lock(mutex);
            while (running.size() < limit() && !waiting.empty()) {
                running.push_back(waiting.front());
                toStart.push_back(waiting.front());
                waiting.pop_front();
            }
        }
        for (auto& operation : toStart) operation->start();
    }

    void finished(const HttpOperation* operation) {
        {
            std::lock_guard lock(mutex);
            auto same = [&](const std::shared_ptr<HttpOperation>& o) { return o.get() == operation; };
            std::erase_if(running, same);
            // An operation cancelled before its turn may finish while still waiting.
            std::erase_if(waiting, same);
        }
        pump();
    }
};

HttpOperationQueue::HttpOperationQueue() : state_(std::make_shared<State>()) {}
HttpOperationQueue::~HttpOperationQueue() = default;

void HttpOperationQueue::setMaxConcurrentOperationCount(int count) {
    {
        std::lock_guard lock(state_->mutex);
        state_->maxCount = count;
    }
    // A raised limit takes effect at once; a lowered one stops nothing already running.
    state_->pump();
}

int HttpOperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->maxCount;
}

void HttpOperationQueue::addOperation(std::shared_ptr<HttpOperation> operation) {
    if (!operation || operation->isFinished()) return;
    // The hook keeps the queue's state alive until the operation finished,
    // so waiting operations still start after the queue object is gone.
    const HttpOperation* key = operation.get();
    // Set before queueing, because another thread's pump() may start the operation immediately.
    // The raw key is only compared, and avoids the operation owning itself through its hook.
    operation->setFinishHook([state = state_, key] { state->finished(key); });
    {
        std::lock_guard lock(state_->mutex);
        state_->waiting.push_back(std::move(operation));
    }
    state_->pump();
}

void HttpOperationQueue::cancelAllOperations() {
    // Iterates over a copy, so cancel() runs unlocked while hooks change the lists.
    for (auto& operation : operations()) operation->cancel();
}

size_t HttpOperationQueue::operationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiting.size() + state_->running.size();
}

std::vector<std::shared_ptr<HttpOperation>> HttpOperationQueue::operations() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::shared_ptr<HttpOperation>> all(state_->running.begin(), state_->running.end());
    all.insert(all.end(), state_->waiting.begin(), state_->waiting.end());
    return all;
}

}  // namespace qv
