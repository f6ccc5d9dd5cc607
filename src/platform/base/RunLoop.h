#pragma once
// The main thread's event loop: posted work in FIFO order, timers and delayed
// calls at their due time on the loop's Clock.
//
// Production runs the loop with run() on a SteadyClock. Tests install a
// ManualClock with setClock() and move time with advance(), which runs every
// timer and delayed call that falls due, in time order, with the clock set to
// each one's due time; drain() runs what is posted or due now. Tests that wait
// for real I/O use runUntil() with a bound in real time.
//
// A drain ends even when the loop cannot keep up: it runs what was posted or
// due when it began and what that work posts or schedules for at once (a
// chain of such posts runs to its end), but not what comes due meanwhile,
// nor what other threads post meanwhile, nor a repeating timer twice; and it
// stops, with a warning, after kDrainMostUnits units of work.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/MainQueue.h"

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
    // The same for a condition that only the loop's own work meets (posted
    // work and timers; another thread posts to the loop when it changes
    // what cond() reads): cond() is checked after every unit of work only,
    // and while idle the loop sleeps until work, a timer or the timeout.
    bool runUntilWoken(const std::function<bool()>& cond, double realTimeoutSeconds);
    // Manual clock only: moves time forward by seconds, running every timer and
    // delayed call that falls due, in time order, each with the clock at its
    // due time, and the work they post. With another clock it only drains.
    void advance(double seconds);
    // Runs the posted work and the due timers there are, and what they post
    // or schedule for at once, without waiting (see above).
    void drain();
    static constexpr int kDrainMostUnits = 10000;

    // Drops all queued work and invalidates every scheduled timer. Lets a test
    // start from an empty loop.
    void cancelAll();

    // Number of scheduled (valid) timers, delayed calls included.
    std::size_t scheduledTimerCount() const;

    // Work run on the loop's thread each time run() or runUntil() finds
    // nothing to do and is about to wait (a drain never waits, and never
    // calls it): the place to look at what the work just run changed and
    // to set a timer for it. It must be quick. Added and removed on the
    // loop's thread (an observer may add or remove observers, itself
    // included: one added is called from the next round, one removed is not
    // called again); the number it returns removes it.
    std::uint64_t addBeforeWaiting(std::function<void()> observer);
    void removeBeforeWaiting(std::uint64_t id);

private:
    friend class Timer;
    RunLoop();

    struct Posted {
        std::uint64_t number;
        std::function<void()> work;
    };
    // What a drain may run: posts up to lastPost (or the loop thread's own
    // last one), timers due when it began or scheduled meanwhile for at once,
    // a repeating one once.
    struct DrainPass {
        double began;
        std::uint64_t lastPost;
        std::uint64_t number;
    };

    // Runs one posted item or one due timer (of those the drain may run);
    // false when there was nothing.
    bool runOne(std::unique_lock<std::mutex>& lock, const DrainPass* pass = nullptr);
    bool hasDueWork() const;  // under mutex_
    // The earliest timer, or the earliest the drain may run now.
    Timer* earliestTimer(const DrainPass* pass = nullptr) const;  // under mutex_
    void schedule(const std::shared_ptr<Timer>& timer);
    void unschedule(Timer* timer);
    void waitForWork(std::unique_lock<std::mutex>& lock, double realLimitSeconds);
    // Calls the before-waiting observers outside the lock; true when they
    // left work due now.
    bool beforeWaiting(std::unique_lock<std::mutex>& lock);
    bool runUntil(const std::function<bool()>& cond, double realTimeoutSeconds, bool pollWhileIdle);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<ManualClock> manual_;
    std::deque<Posted> posted_;
    std::uint64_t posts_ = 0;
    std::uint64_t lastOwnPost_ = 0;  // the last post made on the loop's thread
    std::vector<std::shared_ptr<Timer>> timers_;
    std::uint64_t sequence_ = 0;
    std::uint64_t drains_ = 0;
    int stopRequests_ = 0;
    // Touched on the loop's thread only.
    struct BeforeWaiting {
        std::uint64_t id;
        std::function<void()> observer;
    };
    std::vector<BeforeWaiting> beforeWaiting_;
    std::uint64_t beforeWaitingIds_ = 0;
};

}  // namespace qv
