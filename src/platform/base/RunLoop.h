#pragma once
// The main thread's event loop: posted work in FIFO order, timers and delayed
// calls at their due time on the loop's Clock.
//
// Production runs the loop with run() on a SteadyClock. Tests install a
// ManualClock with setClock() and move time with advance(), which runs every
// timer and delayed call that falls due, in time order, with the clock set to
// each one's due time; drain() runs what is posted or due now. Tests that wait
// for real I/O use runUntil() with a bound in real time.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

class Clock;
class ManualClock;
class Timer;

class RunLoop {
public:
    // The loop of the main thread (the process's first thread).
    static RunLoop& main();
    // True on the process's main thread.
    static bool isMainThread();

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Replaces the clock. Scheduled timers keep the time left until they fire.
    void setClock(std::shared_ptr<Clock> clock);
    std::shared_ptr<Clock> clock() const;
    double now() const;

    // Queues work to run on the loop's thread, after what is already queued.
    // Safe from any thread.
    void post(std::function<void()> work);

    // Runs the loop on the calling thread until stop() is called.
    void run();
    // Makes the innermost run() (or runUntil()) return after the current work.
    // Safe from any thread.
    void stop();
    // Runs the loop until cond() holds or realTimeoutSeconds of real time have
    // passed; returns cond(). cond() is checked after every unit of work and
    // every few milliseconds while the loop is idle.
    bool runUntil(const std::function<bool()>& cond, double realTimeoutSeconds);
    // Manual clock only: moves time forward by seconds, running every timer and
    // delayed call that falls due, in time order, each with the clock at its
    // due time, and the work they post. With another clock it only drains.
    void advance(double seconds);
    // Runs posted work and due timers until none is left, without waiting.
    void drain();

    // Drops all queued work and invalidates every scheduled timer. Lets a test
    // start from an empty loop.
    void cancelAll();

    // Number of scheduled (valid) timers, delayed calls included.
    std::size_t scheduledTimerCount() const;

private:
    friend class Timer;
    RunLoop();

    // Runs one posted item or one due timer; false when there was nothing.
    bool runOne(std::unique_lock<std::mutex>& lock);
    bool hasDueWork() const;  // under mutex_
    Timer* earliestTimer() const;  // under mutex_
    void schedule(const std::shared_ptr<Timer>& timer);
    void unschedule(Timer* timer);
    void waitForWork(std::unique_lock<std::mutex>& lock, double realLimitSeconds);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<ManualClock> manual_;
    std::deque<std::function<void()>> posted_;
    std::vector<std::shared_ptr<Timer>> timers_;
    std::uint64_t sequence_ = 0;
    int stopRequests_ = 0;
};

// Runs work on the main loop after delaySeconds of loop time.
void dispatchAfter(double delaySeconds, std::function<void()> work);

// Queues work on the main loop (the main queue's async).
void dispatchMainAsync(std::function<void()> work);

}  // namespace qv
