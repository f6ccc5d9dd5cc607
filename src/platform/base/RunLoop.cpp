/*
 * Runs queued functions and timers one unit at a time, with mutex_ guarding the queue, the timer
 * list, the clock and the stop count. run(), runUntil(), drain() and advance() all go through
 * runOne(), which picks a unit under the lock and calls it with the lock released, so that work
 * can post, schedule or stop. When nothing is due, the first two call the before-waiting observers
 * and then sleep on wake_, which post(), stop(), schedule() and setClock() notify. Step times have
 * a mutex of their own.
 */
#include "platform/base/RunLoop.h"
#include "platform/base/RunLoopSteps.h"

#include "platform/base/Check.h"
#include "platform/base/Log.h"
#include "platform/base/ManualClock.h"
#include "platform/base/SteadyClock.h"
#include "platform/base/Timer.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

namespace qv {
namespace {

// Runs one unit of loop work; an escaping exception is logged, never lets the
// loop unwind.
template <typename Fn>
void runGuarded(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        logMessage(LogLevel::Error, std::string("run loop: uncaught exception: ") + e.what());
    } catch (...) {
        logMessage(LogLevel::Error, "run loop: uncaught exception");
    }
}

std::mutex& stepTimesMutex() {
    static auto* mutex = new std::mutex();  // lives until the process ends
    return *mutex;
}

RunLoopStepTimes& stepTimes() {
    static RunLoopStepTimes times;  // under stepTimesMutex()
    return times;
}

void noteStep(double seconds) {
    std::lock_guard<std::mutex> lock(stepTimesMutex());
    RunLoopStepTimes& times = stepTimes();
    times.longest = std::max(times.longest, seconds);
    times.total += seconds;
}

// Bounds a single sleep: a far-off timer could otherwise give a wait too large to convert to clock
// ticks. Waking early is harmless, as the callers look again and go back to sleep.
constexpr double kLongestWaitSeconds = 3600.0;
// runUntil looks at its condition after every unit of work, and while the
// loop is idle after 2 ms, then twice as long each time, up to a frame's
// time (for a condition another thread meets without posting): a loop left
// to run for long wakes for its timers and work, not 500 times a second.
constexpr double kConditionPollSeconds = 0.002;
constexpr double kLongestConditionPollSeconds = 0.016;

}  // namespace

RunLoop& RunLoop::main() {
    // Never destroyed: work may still be posted while the process exits.
    static RunLoop* loop = new RunLoop();
    return *loop;
}

// On Linux the first thread's id equals the process id, so no thread has to be registered
// beforehand.
bool RunLoop::isMainThread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

RunLoop::RunLoop() : clock_(std::make_shared<SteadyClock>()) {}

// Both times of a timer shift by the difference between the clocks. With the old clock at 100 and
// the new one at 0, a timer armed at 98 for 105 becomes one armed at -2 for 5, still 5 seconds
// away. armedAt_ must move too, because earliestTimer() compares it with fireDate_. A null clock
// is ignored.
void RunLoop::setClock(std::shared_ptr<Clock> clock) {
    if (!clock) return;
    std::lock_guard<std::mutex> lock(mutex_);
    const double oldNow = clock_->now();
    const double newNow = clock->now();
    for (auto& timer : timers_) {
        timer->armedAt_ = newNow + (timer->armedAt_ - oldNow);
        // A timer parked at the distant future stays there; shifting it could bring it below that
        // mark.
        if (timer->fireDate_ >= Timer::distantFuture()) continue;
        timer->fireDate_ = newNow + (timer->fireDate_ - oldNow);
    }
    clock_ = std::move(clock);
    // Null for any other kind of clock, which is how waitForWork() and advance() tell the two
    // cases apart.
    manual_ = std::dynamic_pointer_cast<ManualClock>(clock_);
    // A sleeping loop worked out its wait from the old clock and has to do so again.
    wake_.notify_all();
}

std::shared_ptr<Clock> RunLoop::clock() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return clock_;
}

double RunLoop::now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return clock_->now();
}

void RunLoop::post(std::function<void()> work) {
    if (!work) return;
    // Looked up once per thread, which spares a system call on each post.
    static thread_local const bool own = isMainThread();
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back({++posts_, std::move(work)});
    if (own) lastOwnPost_ = posts_;
    wake_.notify_all();
}

// Requests are counted, not flagged: each one ends one run() or runUntil(), the innermost first,
// and one made before run() starts makes it return at once.
void RunLoop::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++stopRequests_;
    wake_.notify_all();
}

// Timers with equal fire dates go by sequence_, the lower first. The list is unsorted, so each
// call looks through all of it.
Timer* RunLoop::earliestTimer(const DrainPass* pass) const {
    Timer* best = nullptr;
    const double now = pass ? clock_->now() : 0.0;
    for (const auto& timer : timers_) {
        if (pass) {
            // Due now, and due when the drain began or set meanwhile for at
            // once; a repeating timer once.
            if (timer->fireDate_ > now) continue;
            // For a drain begun at 10 with the clock now at 10.5, a timer armed at 9.7 for 10.2 is
            // left for later, while one armed at 10.2 for 10.2 may run.
            if (timer->fireDate_ > pass->began && timer->fireDate_ > timer->armedAt_) continue;
            if (timer->repeats_ && timer->lastDrain_ == pass->number) continue;
        }
        if (!best || timer->fireDate_ < best->fireDate_ ||
            (timer->fireDate_ == best->fireDate_ && timer->sequence_ < best->sequence_)) {
            best = timer.get();
        }
    }
    return best;
}

bool RunLoop::hasDueWork() const {
    if (!posted_.empty()) return true;
    Timer* next = earliestTimer();
    return next && next->fireDate_ <= clock_->now();
}

// Expects the lock held and returns with it held, but releases it around the work, so callers must
// read shared state afresh after a true result. Posted work goes before timers.
bool RunLoop::runOne(std::unique_lock<std::mutex>& lock, const DrainPass* pass) {
    // Numbers rise along the queue, so checking the front is enough. If the drain began at post 5,
    // another thread made post 6 and the loop's thread post 7, both run: 6 stands before 7 and
    // order is kept.
    if (!posted_.empty() && (!pass || posted_.front().number <= std::max(pass->lastPost, lastOwnPost_))) {
        std::function<void()> work = std::move(posted_.front().work);
        posted_.pop_front();
        lock.unlock();
        const auto began = std::chrono::steady_clock::now();
        runGuarded(work);
        work = nullptr;  // captured state goes before the lock is taken again
        const auto ended = std::chrono::steady_clock::now();
        noteStep(std::chrono::duration<double>(ended - began).count());
        lock.lock();
        return true;
    }
    Timer* next = earliestTimer(pass);
    const double now = clock_->now();
    if (!next || next->fireDate_ > now) return false;

    // Keeps the timer alive through its callback, even if it leaves timers_ meanwhile.
    std::shared_ptr<Timer> timer = next->shared_from_this();
    Timer::Callback callback;
    if (timer->repeats_) {
        double due = timer->fireDate_ + timer->interval_;
        if (due <= now) {
            // Missed firings are skipped, the phase is kept.
            due += std::floor((now - due) / timer->interval_ + 1.0) * timer->interval_;
        }
        // Set before the callback runs, so a loop run inside the callback sees the next firing and
        // not this one again. The new sequence number puts the timer behind others due at the same
        // moment.
        timer->fireDate_ = due;
        timer->sequence_ = ++sequence_;
        if (pass) timer->lastDrain_ = pass->number;
        callback = timer->callback_;
    } else {
        callback = std::move(timer->callback_);
        timer->callback_ = nullptr;
        // A one-shot timer is already invalid and off the list when its callback runs, so it
        // cannot fire twice.
        timer->valid_ = false;
        unschedule(timer.get());
    }
    lock.unlock();
    const auto began = std::chrono::steady_clock::now();
    if (callback) runGuarded([&] { callback(*timer); });
    // Destroying captured state may call back into the loop, which would deadlock if mutex_ were
    // held.
    callback = nullptr;
    timer.reset();
    const auto ended = std::chrono::steady_clock::now();
    noteStep(std::chrono::duration<double>(ended - began).count());
    lock.lock();
    return true;
}

// May return early, so callers loop. Under a manual clock the timers do not shorten the wait,
// since real time passing does not bring them closer.
void RunLoop::waitForWork(std::unique_lock<std::mutex>& lock, double realLimitSeconds) {
    double wait = std::min(realLimitSeconds, kLongestWaitSeconds);
    if (!manual_) {
        if (Timer* next = earliestTimer()) wait = std::min(wait, next->fireDate_ - clock_->now());
    }
    if (wait <= 0.0) return;
    wake_.wait_for(lock, std::chrono::duration<double>(wait));
}

bool RunLoop::beforeWaiting(std::unique_lock<std::mutex>& lock) {
    if (beforeWaiting_.empty()) return false;
    lock.unlock();
    // An observer may add or remove observers (itself included): those there
    // when the round began are called in order unless removed before their
    // turn; one added meanwhile is called from the next round.
    std::vector<std::uint64_t> round;
    round.reserve(beforeWaiting_.size());
    for (const auto& b : beforeWaiting_) round.push_back(b.id);
    for (const std::uint64_t id : round) {
        const auto it = std::find_if(beforeWaiting_.begin(), beforeWaiting_.end(),
                                     [id](const BeforeWaiting& b) { return b.id == id; });
        if (it == beforeWaiting_.end()) continue;
        // A copy, because the observer may remove itself and so destroy the stored function while
        // it runs.
        std::function<void()> observer = it->observer;
        runGuarded(observer);
    }
    lock.lock();
    // Posts and stops made while the lock was free notified nobody, so they are looked for here
    // before the caller goes to sleep.
    return hasDueWork() || stopRequests_ > 0;
}

std::uint64_t RunLoop::addBeforeWaiting(std::function<void()> observer) {
    QV_CHECK_MAIN_THREAD();
    if (!observer) return 0;
    // Numbers start at 1, which leaves 0 to mean that nothing was added.
    beforeWaiting_.push_back({++beforeWaitingIds_, std::move(observer)});
    return beforeWaitingIds_;
}

void RunLoop::removeBeforeWaiting(std::uint64_t id) {
    QV_CHECK_MAIN_THREAD();
    std::erase_if(beforeWaiting_, [id](const BeforeWaiting& b) { return b.id == id; });
}

// A stop request is looked at before each unit, so work still queued at that point stays for a
// later run.
void RunLoop::run() {
    QV_CHECK_MAIN_THREAD();
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        if (stopRequests_ > 0) {
            --stopRequests_;
            return;
        }
        if (runOne(lock)) continue;
        if (stopRequests_ > 0) continue;
        if (beforeWaiting(lock)) continue;
        waitForWork(lock, kLongestWaitSeconds);
    }
}

bool RunLoop::runUntil(const std::function<bool()>& cond, double realTimeoutSeconds) {
    return runUntil(cond, realTimeoutSeconds, true);
}

bool RunLoop::runUntilWoken(const std::function<bool()>& cond, double realTimeoutSeconds) {
    return runUntil(cond, realTimeoutSeconds, false);
}

bool RunLoop::runUntil(const std::function<bool()>& cond, double realTimeoutSeconds, bool pollWhileIdle) {
    QV_CHECK_MAIN_THREAD();
    using std::chrono::steady_clock;
    // The clamp keeps the conversion to clock ticks in range. With a timeout of zero or less, no
    // work runs and only the condition is checked.
    const auto deadline =
        steady_clock::now() + std::chrono::duration_cast<steady_clock::duration>(
                                  std::chrono::duration<double>(std::clamp(realTimeoutSeconds, 0.0, 1.0e6)));
    std::unique_lock<std::mutex> lock(mutex_);
    double poll = kConditionPollSeconds;
    while (true) {
        // The condition is called without the lock, since it may itself use the loop.
        lock.unlock();
        const bool done = cond();
        lock.lock();
        if (done) return true;
        if (stopRequests_ > 0) {
            --stopRequests_;
            break;
        }
        const auto left = deadline - steady_clock::now();
        if (left <= steady_clock::duration::zero()) break;
        if (runOne(lock)) continue;
        if (beforeWaiting(lock)) continue;
        // The condition may be met by another thread without posting, so it
        // is looked at again after a short wait. A timer due soon after that
        // wait ends it instead, the condition being looked at after its work:
        // a loop with a frame timer wakes once a frame, not twice.
        double wait = pollWhileIdle ? poll : kLongestWaitSeconds;
        if (pollWhileIdle && !manual_) {
            if (Timer* next = earliestTimer()) {
                const double due = next->fireDate_ - clock_->now();
                // With poll at 16 ms and a timer due in 20 ms, the loop sleeps 20 ms and wakes
                // once. A timer due sooner than the poll already shortens the sleep in
                // waitForWork().
                if (due > wait && due < 2 * poll) wait = due;
            }
        }
        waitForWork(lock, std::min(wait, std::chrono::duration<double>(left).count()));
        // Idle waits grow 2, 4, 8, 16 ms and stay there; work done in between does not reset them.
        poll = std::min(poll * 2, kLongestConditionPollSeconds);
    }
    lock.unlock();
    return cond();
}

void RunLoop::drain() {
    QV_CHECK_MAIN_THREAD();
    std::unique_lock<std::mutex> lock(mutex_);
    // Taken under the lock in one go, so the start time and the last post number describe the same
    // moment.
    const DrainPass pass{clock_->now(), posts_, ++drains_};
    for (int units = 0; runOne(lock, &pass);) {
        if (++units < kDrainMostUnits) continue;
        lock.unlock();
        logMessage(LogLevel::Warning, "run loop: a drain stopped after " + std::to_string(units) +
                                          " units of work; the rest runs on the loop's next turns");
        return;
    }
}

// From 0, advance(1.0) with a timer repeating every 0.4 fires it at 0.4 and 0.8, then leaves the
// clock at 1.0. Draining before each step lets posted work schedule timers that still fall within
// the span. Negative or non-finite seconds count as 0.
void RunLoop::advance(double seconds) {
    QV_CHECK_MAIN_THREAD();
    std::shared_ptr<ManualClock> manual;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        manual = manual_;
    }
    if (!manual) {
        logMessage(LogLevel::Warning, "RunLoop::advance needs a manual clock; draining only");
        drain();
        return;
    }
    if (!std::isfinite(seconds) || seconds < 0.0) seconds = 0.0;
    const double target = manual->now() + seconds;
    while (true) {
        drain();
        std::unique_lock<std::mutex> lock(mutex_);
        // Work run by the drain may have called setClock(), and the target means nothing on
        // another clock.
        if (manual_ != manual) return;  // the clock was replaced meanwhile
        Timer* next = earliestTimer();
        if (!next || next->fireDate_ > target) break;
        manual->set(next->fireDate_);
        runOne(lock);
    }
    manual->set(target);
    drain();
}

// Everything is moved into locals under the lock and destroyed after it is released. Pending stop
// requests are dropped too, so they cannot end the next run.
void RunLoop::cancelAll() {
    std::deque<Posted> posted;
    std::vector<std::shared_ptr<Timer>> timers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        posted.swap(posted_);
        timers.swap(timers_);
        for (auto& timer : timers) timer->valid_ = false;
        stopRequests_ = 0;
    }
    std::vector<Timer::Callback> callbacks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Someone else may still hold a timer, so its callback is taken out here to release the
        // captured state regardless.
        for (auto& timer : timers) callbacks.push_back(std::move(timer->callback_));
    }
    // Captured state is released outside the lock: it may touch the loop.
}

RunLoopStepTimes takeRunLoopStepTimes() {
    std::lock_guard<std::mutex> lock(stepTimesMutex());
    // Read and reset happen under one lock, so no step noted by noteStep() is lost between them.
    return std::exchange(stepTimes(), RunLoopStepTimes{});
}

void stampScriptTime(const char* source, const char* event) {
    // The environment is read on the first call only; setting the variable later has no effect.
    static const bool stamp = std::getenv("QV_SCRIPT_TIMES") != nullptr;
    if (!stamp) return;
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::fprintf(stderr, "%s: %.3f %s\n", source, now, event);
}

std::size_t RunLoop::scheduledTimerCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_.size();
}

// Touches timers_ without locking, so mutex_ must already be held, as runOne() does for
// unschedule(). The notification lets a sleeping loop shorten its wait for the new timer.
void RunLoop::schedule(const std::shared_ptr<Timer>& timer) {
    timers_.push_back(timer);
    wake_.notify_all();
}

// Does nothing for a timer that is not on the list. Erasing drops the loop's reference, which may
// be the last one.
void RunLoop::unschedule(Timer* timer) {
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [timer](const std::shared_ptr<Timer>& t) { return t.get() == timer; });
    if (it != timers_.end()) timers_.erase(it);
}

// Becomes a one-shot timer, so cancelAll() drops it and scheduledTimerCount() counts it. A
// negative or non-finite delay is taken as 0.
void dispatchAfter(double delaySeconds, std::function<void()> work) {
    if (!work) return;
    if (!std::isfinite(delaySeconds) || delaySeconds < 0.0) delaySeconds = 0.0;
    Timer::scheduled(delaySeconds, false, [work = std::move(work)](Timer&) { work(); });
}

void dispatchMainAsync(std::function<void()> work) { RunLoop::main().post(std::move(work)); }

}  // namespace qv
