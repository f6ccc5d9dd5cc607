/*
 * Counts the work items still in a group and, when the count falls back to zero, sends the stored
 * notify blocks to their queues and wakes the waiting threads. The counter, the blocks and the
 * condition variable share one mutex, so a block is either stored before the last leave or queued
 * at once. enter() has to come before its leave(); async() makes that pair itself.
 */
#include "platform/base/DispatchGroup.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace qv {

struct DispatchGroup::State {
    std::mutex mutex;
    std::condition_variable emptied;
    long outstanding = 0;
    std::vector<std::pair<std::shared_ptr<DispatchQueue>, std::function<void()>>> notifications;
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

void DispatchGroup::enter() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->outstanding;
}

void DispatchGroup::leave() {
    std::vector<std::pair<std::shared_ptr<DispatchQueue>, std::function<void()>>> due;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->outstanding <= 0) {
            logMessage(LogLevel::Error, "dispatch group: leave without enter ignored");
            return;
        }
        if (--state_->outstanding > 0) return;
        // Swapping empties the stored list, so a block goes out once even if the group fills and
        // empties again. The blocks are queued after the lock is released.
        due.swap(state_->notifications);
        state_->emptied.notify_all();
    }
    for (auto& [queue, work] : due) queue->async(std::move(work));
}

void DispatchGroup::async(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> work) {
    if (!queue) return;
    // Entered on the calling thread before the work is queued, so a wait() or notify() right after
    // this call already counts it.
    enter();
    // The copy of the group inside the work keeps the state alive.
    queue->async([group = *this, work = std::move(work)]() mutable {
        // Leaving from a destructor keeps the count right when work throws and the queue catches
        // the exception.
        struct Leave {
            DispatchGroup& group;
            ~Leave() { group.leave(); }
        } leave{group};
        if (work) work();
    });
}

void DispatchGroup::notify(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> work) {
    if (!queue || !work) return;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->outstanding > 0) {
            state_->notifications.emplace_back(queue, std::move(work));
            return;
        }
    }
    queue->async(std::move(work));
}

bool DispatchGroup::wait(double timeoutSeconds) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    auto empty = [this] { return state_->outstanding == 0; };
    // NaN, zero and negative timeouts only poll the count.
    if (std::isnan(timeoutSeconds) || timeoutSeconds <= 0.0) return empty();
    // Past 1.0e7 seconds (about 115 days) the wait has no limit, which keeps huge values out of
    // the clock arithmetic of wait_for().
    if (std::isinf(timeoutSeconds) || timeoutSeconds > 1.0e7) {
        state_->emptied.wait(lock, empty);
        return true;
    }
    return state_->emptied.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), empty);
}

}  // namespace qv
