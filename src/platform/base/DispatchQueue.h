#pragma once
// Queues of work: the main queue (the main run loop), the global concurrent
// queue, named serial queues and concurrent queues, all run by one elastic
// pool of worker threads.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace qv {

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    enum class Kind { Main, Serial, Concurrent };

    // The queue of the main run loop.
    static std::shared_ptr<DispatchQueue> main();
    // The process-wide concurrent queue (every priority maps to the same pool).
    static std::shared_ptr<DispatchQueue> global(int priority = 0);
    // A new serial queue: its work runs one item at a time, in the order sent.
    static std::shared_ptr<DispatchQueue> serial(const std::string& label);
    // A new concurrent queue: its work runs in parallel on the pool.
    static std::shared_ptr<DispatchQueue> concurrent(const std::string& label);
    // The queue running the caller: the main queue on the main thread, the
    // queue whose work is running on a worker, nullptr elsewhere.
    static std::shared_ptr<DispatchQueue> current();
    // Runs fn(0) .. fn(n - 1) concurrently on the pool (the caller helps) and
    // returns when all have returned.
    static void apply(std::size_t n, const std::function<void(std::size_t)>& fn);
    // Waits until no work is queued or running on the worker pool, for at
    // most `seconds`; returns whether it is idle. For a process about to
    // exit: work still running then (an encoder being closed, its threads
    // ending) is cut off by the exit, and a leak check's walk of the threads
    // can fail on threads that are ending.
    static bool waitForWorkers(double seconds);

    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    // Queues work and returns at once.
    void async(std::function<void()> work);
    // Runs work on the queue and returns after it. On the main queue from the
    // main thread, and on a serial queue from its own work, the work runs
    // inline (instead of waiting on itself for ever). From another thread the
    // main queue's sync waits for the main loop to run the work.
    void sync(const std::function<void()>& work);

    const std::string& label() const { return label_; }
    Kind kind() const { return kind_; }

private:
    DispatchQueue(Kind kind, std::string label);
    void drainSerial();

    const Kind kind_;
    const std::string label_;
    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;  // serial queues only
    bool draining_ = false;
};

}  // namespace qv
