/*
 * Keeps a timer's fire date, validity and callback under the mutex of its run loop, and hands the
 * timer to that loop for scheduling. Firing and invalidating run or release the callback with that
 * mutex free, so a callback may itself move or stop its timer. Each newly set fire date takes the
 * loop's next sequence number.
 */
#include "platform/base/Timer.h"

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"

#include <cmath>

namespace qv {
namespace {
// The shortest interval of a repeating timer, so that one cannot spin the loop.
constexpr double kShortestRepeat = 0.0001;
}  // namespace

Timer::Timer(RunLoop& loop, double interval, bool repeats, Callback callback)
    : loop_(loop),
      interval_(repeats ? std::max(interval, kShortestRepeat) : std::max(interval, 0.0)),
      repeats_(repeats),
      callback_(std::move(callback)) {}

Timer::~Timer() = default;

double Timer::distantFuture() { return 64092211200.0; }

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Callback callback) {
    // Infinity or NaN becomes the longest wait; with the clock at 5, the sum below would pass
    // distantFuture() and is capped to it.
    if (!std::isfinite(interval)) interval = distantFuture();
    RunLoop& loop = RunLoop::main();
    std::shared_ptr<Timer> timer(new Timer(loop, interval, repeats, std::move(callback)));
    std::lock_guard<std::mutex> lock(loop.mutex_);
    timer->armedAt_ = loop.clock_->now();
    timer->fireDate_ = std::min(timer->armedAt_ + timer->interval_, distantFuture());
    timer->sequence_ = ++loop.sequence_;
    loop.schedule(timer);
    return timer;
}

void Timer::fire() {
    Callback callback;
    {
        std::lock_guard<std::mutex> lock(loop_.mutex_);
        if (!valid_) return;
        // Copied, because the callback may invalidate this timer, which empties callback_ while
        // the function is still running.
        callback = callback_;
    }
    // Keeps this timer alive while its callback runs, even if that drops the
    // last outside reference.
    std::shared_ptr<Timer> self = shared_from_this();
    if (callback) callback(*this);
    if (!repeats_) invalidate();
}

void Timer::setFireDate(double t) {
    // std::min would return a NaN given first, and it would be stored as the date.
    if (std::isnan(t)) return;
    std::lock_guard<std::mutex> lock(loop_.mutex_);
    if (!valid_) return;
    fireDate_ = std::min(t, distantFuture());
    armedAt_ = loop_.clock_->now();
    sequence_ = ++loop_.sequence_;
    loop_.wake_.notify_all();
}

double Timer::fireDate() const {
    std::lock_guard<std::mutex> lock(loop_.mutex_);
    return fireDate_;
}

void Timer::invalidate() {
    Callback released;
    // Unscheduling may drop the last other reference; this one keeps the timer alive until the
    // lock is released.
    std::shared_ptr<Timer> self = shared_from_this();
    {
        std::lock_guard<std::mutex> lock(loop_.mutex_);
        if (!valid_) return;
        valid_ = false;
        released = std::move(callback_);
        callback_ = nullptr;
        loop_.unschedule(this);
    }
    // The released callback is destroyed here, outside the loop's lock.
}

bool Timer::isValid() const {
    std::lock_guard<std::mutex> lock(loop_.mutex_);
    return valid_;
}

}  // namespace qv
