#pragma once
// Runs blocks of work on the dispatch queues: the main queue, the global
// concurrent (parallel) queue, serial queues known by name (made on first use
// and kept for the process, so one name is always one queue), groups and
// indexed parallel loops. A completion, where given, runs once after the work
// has returned, on the completion queue (the main queue when none is named).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv {

class DispatchQueue;

class GCDManager {
public:
    using Work = std::function<void()>;
    using IndexedWork = std::function<void(std::size_t)>;
    using QueuePtr = std::shared_ptr<DispatchQueue>;

    static GCDManager& sharedGCDManager();

    QueuePtr getSerialQueueWithName(const std::string& name);
    QueuePtr getParallelQueueWithPriority(std::int32_t priority);
    QueuePtr getMainUIQueue();
    QueuePtr getCurrentQueue();

    // The general form: work on queue, then complete on completeQueue (the
    // main queue when none); no completion, nothing after the work.
    void doAsyncWork(const QueuePtr& queue, Work work, const QueuePtr& completeQueue, Work complete);
    void doSyncWork(const QueuePtr& queue, const Work& work);
    void doWorkInMainQueue(Work work);
    // Inline on the main thread; otherwise waits for the main loop to run it.
    void doSyncWorkInMainQueue(const Work& work);
    void doFastCycleWork(std::size_t count, const IndexedWork& work);

    void doParallelQueueAsyncWork(Work work);
    void doParallelQueueAsyncWork(Work work, Work complete);
    // An empty completion queue name means the main queue.
    void doParallelQueueAsyncWork(Work work, const std::string& completeQueueName, Work complete);
    void doParallelQueueAsyncWork(Work work, const QueuePtr& inQueue, Work complete);
    void doParallelQueueAsyncWork(Work work, const QueuePtr& inQueue, const std::string& completeQueueName,
                                  Work complete);
    void doParallelQueueSyncWork(const Work& work);

    void doSerialQueueAsyncWork(const std::string& name, Work work);
    void doSerialQueueAsyncWork(const std::string& name, Work work, Work complete);
    void doSerialQueueAsyncWork(const std::string& name, Work work, const std::string& completeQueueName,
                                Work complete);
    void doSerialQueueSyncWork(const std::string& name, const Work& work);

    // Every block on the parallel queue in one group; complete on the main
    // queue once all have returned. Returns at once.
    void doParallelQueueAsyncGroupWork(const std::vector<Work>& works, Work complete);

    GCDManager(const GCDManager&) = delete;
    GCDManager& operator=(const GCDManager&) = delete;

private:
    GCDManager() = default;
    QueuePtr completionQueueNamed(const std::string& name);

    std::mutex mutex_;
    std::map<std::string, QueuePtr> serialQueuesDic_;
};

}  // namespace qv
