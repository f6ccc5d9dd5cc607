#include "platform/base/DispatchQueue.h"

#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <chrono>
#include <thread>
#include <vector>

namespace qv {
namespace {

thread_local DispatchQueue* tCurrentQueue = nullptr;

void runQueuedGuarded(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        logMessage(LogLevel::Error, std::string("dispatch queue: uncaught exception: ") + e.what());
    } catch (...) {
        logMessage(LogLevel::Error, "dispatch queue: uncaught exception");
    }
}

// Sets the current queue for the duration of one work item.
class CurrentQueueScope {
public:
    explicit CurrentQueueScope(DispatchQueue* queue) : previous_(tCurrentQueue) { tCurrentQueue = queue; }
    ~CurrentQueueScope() { tCurrentQueue = previous_; }

private:
    DispatchQueue* previous_;
};

// Worker threads shared by every queue. A new thread starts whenever work
// arrives and no thread is idle, up to a cap, so work that blocks waiting on
// other work (a sync call, a group wait) does not starve the pool.
class WorkerPool {
public:
    static WorkerPool& shared() {
        static WorkerPool* pool = new WorkerPool();  // lives until the process ends
        return *pool;
    }

    void submit(std::function<void()> task) {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
        if (idle_ == 0 && threads_ < kMaxThreads) {
            ++threads_;
            std::thread([this] { workerLoop(); }).detach();
        } else {
            wake_.notify_one();
        }
    }

    static std::size_t width() { return std::max(2u, std::thread::hardware_concurrency()); }

    bool waitUntilIdle(double seconds) {
        std::unique_lock<std::mutex> lock(mutex_);
        return settled_.wait_for(lock, std::chrono::duration<double>(std::max(0.0, seconds)),
                                 [this] { return tasks_.empty() && idle_ == threads_; });
    }

private:
    static constexpr int kMaxThreads = 64;

    void workerLoop() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            // The last thread to come to rest tells the waiters: one that ends
            // a task, or one started for a task that another thread took,
            // which comes to rest after all the others.
            ++idle_;
            if (tasks_.empty() && idle_ == threads_) settled_.notify_all();
            wake_.wait(lock, [this] { return !tasks_.empty(); });
            --idle_;
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            runQueuedGuarded(task);
            task = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable settled_;  // told when the last running task ends with nothing queued
    std::deque<std::function<void()>> tasks_;
    int threads_ = 0;
    int idle_ = 0;
};

// A one-time signal for sync calls.
struct Completion {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;

    void signal() {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        cv.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return done; });
    }
};

}  // namespace

DispatchQueue::DispatchQueue(Kind kind, std::string label) : kind_(kind), label_(std::move(label)) {}

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
    static auto* queue = new std::shared_ptr<DispatchQueue>(new DispatchQueue(Kind::Main, "main"));
    return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(int /*priority*/) {
    static auto* queue = new std::shared_ptr<DispatchQueue>(new DispatchQueue(Kind::Concurrent, "global"));
    return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(const std::string& label) {
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(Kind::Serial, label));
}

std::shared_ptr<DispatchQueue> DispatchQueue::concurrent(const std::string& label) {
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(Kind::Concurrent, label));
}

std::shared_ptr<DispatchQueue> DispatchQueue::current() {
    if (tCurrentQueue) return tCurrentQueue->shared_from_this();
    if (RunLoop::isMainThread()) return main();
    return nullptr;
}

void DispatchQueue::async(std::function<void()> work) {
    if (!work) return;
    switch (kind_) {
        case Kind::Main: RunLoop::main().post(std::move(work)); return;
        case Kind::Concurrent:
            WorkerPool::shared().submit([self = shared_from_this(), work = std::move(work)] {
                CurrentQueueScope scope(self.get());
                runQueuedGuarded(work);
            });
            return;
        case Kind::Serial: {
            bool start = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                pending_.push_back(std::move(work));
                if (!draining_) draining_ = start = true;
            }
            if (start) WorkerPool::shared().submit([self = shared_from_this()] { self->drainSerial(); });
            return;
        }
    }
}

void DispatchQueue::drainSerial() {
    CurrentQueueScope scope(this);
    // A bounded batch, then the queue goes back to the end of the pool's line
    // so that one busy queue does not hold a worker for ever.
    for (int i = 0; i < 32; ++i) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (pending_.empty()) {
                draining_ = false;
                return;
            }
            work = std::move(pending_.front());
            pending_.pop_front();
        }
        runQueuedGuarded(work);
    }
    WorkerPool::shared().submit([self = shared_from_this()] { self->drainSerial(); });
}

void DispatchQueue::sync(const std::function<void()>& work) {
    if (!work) return;
    switch (kind_) {
        case Kind::Main: {
            if (RunLoop::isMainThread()) {
                runQueuedGuarded(work);
                return;
            }
            auto done = std::make_shared<Completion>();
            RunLoop::main().post([&work, done] {
                runQueuedGuarded(work);
                done->signal();
            });
            done->wait();
            return;
        }
        case Kind::Concurrent: {
            CurrentQueueScope scope(this);
            runQueuedGuarded(work);
            return;
        }
        case Kind::Serial: {
            if (tCurrentQueue == this) {
                // Waiting here would wait on ourselves; the caller already holds
                // the queue, so running inline keeps its one-at-a-time order.
                logMessage(LogLevel::Warning,
                           "sync on the serial queue '" + label_ + "' from its own work; run inline");
                runQueuedGuarded(work);
                return;
            }
            auto done = std::make_shared<Completion>();
            async([&work, done] {
                runQueuedGuarded(work);
                done->signal();
            });
            done->wait();
            return;
        }
    }
}

bool DispatchQueue::waitForWorkers(double seconds) { return WorkerPool::shared().waitUntilIdle(seconds); }

void DispatchQueue::apply(std::size_t n, const std::function<void(std::size_t)>& fn) {
    if (n == 0 || !fn) return;
    struct State {
        std::atomic<std::size_t> next{0};
        std::size_t finished = 0;
        std::size_t count = 0;
        const std::function<void(std::size_t)>* fn = nullptr;
        std::mutex mutex;
        std::condition_variable cv;

        void work() {
            while (true) {
                const std::size_t i = next.fetch_add(1);
                if (i >= count) return;
                try {
                    (*fn)(i);
                } catch (...) {
                    logMessage(LogLevel::Error, "dispatch apply: uncaught exception");
                }
                std::lock_guard<std::mutex> lock(mutex);
                if (++finished == count) cv.notify_all();
            }
        }
    };
    auto state = std::make_shared<State>();
    state->count = n;
    state->fn = &fn;
    const std::size_t helpers = std::min(n, WorkerPool::width()) - 1;
    for (std::size_t h = 0; h < helpers; ++h) {
        WorkerPool::shared().submit([state] { state->work(); });
    }
    state->work();
    std::unique_lock<std::mutex> lock(state->mutex);
    state->cv.wait(lock, [&] { return state->finished == state->count; });
}

}  // namespace qv
