#pragma once
// A timer on the main run loop. A scheduled timer is retained by the loop
// until it is invalidated (a one-shot timer invalidates itself after firing),
// so dropping the last outside reference does not stop it.
//
// Fire dates are absolute times on the loop's clock. Pausing is setting the
// fire date to distantFuture(); resuming is setting it to now, which fires it
// on the next pass of the loop and then every interval again.
#include <cstdint>
#include <functional>
#include <memory>

namespace qv {

class RunLoop;

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;

    // Schedules a timer on the main loop that fires after interval seconds and,
    // when repeats, every interval seconds after that.
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Callback callback);
    // A fire date that never comes.
    static double distantFuture();

    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Runs the callback now, on the calling thread. A repeating timer keeps its
    // schedule; a one-shot timer is invalidated afterwards. Does nothing on an
    // invalidated timer.
    void fire();
    // Moves the next firing; ignored on an invalidated timer.
    void setFireDate(double t);
    double fireDate() const;
    double timeInterval() const { return interval_; }
    bool repeats() const { return repeats_; }
    // Stops the timer for good and releases its callback.
    void invalidate();
    bool isValid() const;

private:
    friend class RunLoop;
    Timer(RunLoop& loop, double interval, bool repeats, Callback callback);

    RunLoop& loop_;
    const double interval_;
    const bool repeats_;
    // Guarded by the loop's mutex.
    Callback callback_;
    double fireDate_ = 0.0;
    // The loop's time when the fire date was last set from outside: a timer
    // set for then or before is due at once.
    double armedAt_ = 0.0;
    std::uint64_t sequence_ = 0;
    std::uint64_t lastDrain_ = 0;  // the drain that fired it last
    bool valid_ = true;
};

}  // namespace qv
