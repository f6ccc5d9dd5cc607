#pragma once
// The source of time for the run loop: seconds on a monotonic scale whose
// origin is arbitrary. Production uses SteadyClock; tests install a
// ManualClock and move it forward themselves.

namespace qv {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since the clock's own origin.
    virtual double now() const = 0;
};

}  // namespace qv
