/*
 * Passes blocks of work to the dispatch queues and, where asked, chains a completion behind them.
 * Apart from group work, the variants that take a completion all end in doAsyncWork and differ
 * only in how they pick the two queues. The object's own state is the map of named serial queues,
 * guarded by its mutex.
 */
#include "app/core/GCDManager.h"

#include "platform/base/DispatchGroup.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"

namespace qv {

// Initialisation of the static is thread-safe, so first calls from several threads get one object.
// As it is never deleted, work still running at exit does not meet a destroyed map or mutex.
GCDManager& GCDManager::sharedGCDManager() {
    static GCDManager* instance = new GCDManager();  // lives until the process ends
    return *instance;
}

GCDManager::QueuePtr GCDManager::getSerialQueueWithName(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A new name yields a null entry, which marks first use. The lock spans both lookup and
    // making; otherwise two threads could each make a queue for one name and their blocks would no
    // longer run in turn.
    auto& queue = serialQueuesDic_[name];
    if (!queue) queue = DispatchQueue::serial(name);
    return queue;
}

GCDManager::QueuePtr GCDManager::getParallelQueueWithPriority(std::int32_t priority) {
    return DispatchQueue::global(priority);
}

GCDManager::QueuePtr GCDManager::getMainUIQueue() { return DispatchQueue::main(); }
GCDManager::QueuePtr GCDManager::getCurrentQueue() { return DispatchQueue::current(); }

// The empty name means the main queue only for completions; getSerialQueueWithName treats it as a
// name like any other.
GCDManager::QueuePtr GCDManager::completionQueueNamed(const std::string& name) {
    return name.empty() ? DispatchQueue::main() : getSerialQueueWithName(name);
}

void GCDManager::doAsyncWork(const QueuePtr& queue, Work work, const QueuePtr& completeQueue, Work complete) {
    QueuePtr target = queue;
    if (!target) {
        logMessage(LogLevel::Warning, "GCDManager: work without a queue runs on the parallel queue");
        target = DispatchQueue::global();
    }
    QueuePtr then = completeQueue ? completeQueue : DispatchQueue::main();
    // The lambda owns the blocks and holds a reference to the completion queue, so both outlast
    // this call. It is mutable so that complete can be moved out.
    target->async([work = std::move(work), then = std::move(then), complete = std::move(complete)]() mutable {
        if (work) work();
        // Queued only after work has returned, so if both use the same serial queue, blocks added
        // there meanwhile go first.
        if (complete) then->async(std::move(complete));
    });
}

void GCDManager::doSyncWork(const QueuePtr& queue, const Work& work) {
    (queue ? queue : DispatchQueue::global())->sync(work);
}

void GCDManager::doWorkInMainQueue(Work work) { DispatchQueue::main()->async(std::move(work)); }
void GCDManager::doSyncWorkInMainQueue(const Work& work) { DispatchQueue::main()->sync(work); }

void GCDManager::doFastCycleWork(std::size_t count, const IndexedWork& work) { DispatchQueue::apply(count, work); }

void GCDManager::doParallelQueueAsyncWork(Work work) { DispatchQueue::global()->async(std::move(work)); }

void GCDManager::doParallelQueueAsyncWork(Work work, Work complete) {
    doAsyncWork(DispatchQueue::global(), std::move(work), DispatchQueue::main(), std::move(complete));
}

void GCDManager::doParallelQueueAsyncWork(Work work, const std::string& completeQueueName, Work complete) {
    doAsyncWork(DispatchQueue::global(), std::move(work), completionQueueNamed(completeQueueName), std::move(complete));
}

// Work runs on inQueue, which may well be a serial queue; the parallel queue only steps in, with a
// warning, when inQueue is null.
void GCDManager::doParallelQueueAsyncWork(Work work, const QueuePtr& inQueue, Work complete) {
    doAsyncWork(inQueue, std::move(work), DispatchQueue::main(), std::move(complete));
}

void GCDManager::doParallelQueueAsyncWork(Work work, const QueuePtr& inQueue, const std::string& completeQueueName,
                                          Work complete) {
    doAsyncWork(inQueue, std::move(work), completionQueueNamed(completeQueueName), std::move(complete));
}

void GCDManager::doParallelQueueSyncWork(const Work& work) { DispatchQueue::global()->sync(work); }

void GCDManager::doSerialQueueAsyncWork(const std::string& name, Work work) {
    getSerialQueueWithName(name)->async(std::move(work));
}

void GCDManager::doSerialQueueAsyncWork(const std::string& name, Work work, Work complete) {
    doAsyncWork(getSerialQueueWithName(name), std::move(work), DispatchQueue::main(), std::move(complete));
}

void GCDManager::doSerialQueueAsyncWork(const std::string& name, Work work, const std::string& completeQueueName,
                                        Work complete) {
    // Each lookup locks and releases mutex_ before the other starts, which matters because a
    // std::mutex cannot be locked twice by one thread. Equal names give the same queue for work
    // and completion.
    doAsyncWork(getSerialQueueWithName(name), std::move(work), completionQueueNamed(completeQueueName),
                std::move(complete));
}

void GCDManager::doSerialQueueSyncWork(const std::string& name, const Work& work) {
    getSerialQueueWithName(name)->sync(work);
}

void GCDManager::doParallelQueueAsyncGroupWork(const std::vector<Work>& works, Work complete) {
    DispatchGroup group;
    for (const auto& work : works) group.async(DispatchQueue::global(), work);
    // Registered after the loop so that the group already counts every block; on a group still
    // empty, the completion could run before the work.
    if (complete) group.notify(DispatchQueue::main(), std::move(complete));
}

}  // namespace qv
