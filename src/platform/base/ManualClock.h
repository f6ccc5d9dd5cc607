#pragma once
// A clock that moves only when told to. Tests install it on the main run loop
// and let RunLoop::advance() move it, so timers fire at their exact due time
// without anyone waiting.
#include "platform/base/Clock.h"

#include <atomic>

namespace qv {

class ManualClock : public Clock {
public:
    explicit ManualClock(double start = 0.0) : now_(start) {}

    double now() const override { return now_.load(); }
    // Moves the clock forward; a negative step is ignored (time never runs back).
    void advance(double seconds);
    // Sets the clock; a time before the present one is ignored.
    void set(double t);

private:
    std::atomic<double> now_;
};

}  // namespace qv
