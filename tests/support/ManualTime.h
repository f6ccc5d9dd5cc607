#pragma once
// Puts the main run loop on a manual clock for the life of a test and leaves
// it empty and back on the steady clock afterwards.
#include "platform/base/ManualClock.h"
#include "platform/base/RunLoop.h"
#include "platform/base/SteadyClock.h"

#include <memory>

namespace qv::test {

class ManualTime {
public:
    explicit ManualTime(double start = 1000.0) : clock_(std::make_shared<ManualClock>(start)) {
        RunLoop::main().cancelAll();
        RunLoop::main().setClock(clock_);
    }
    ~ManualTime() {
        RunLoop::main().cancelAll();
        RunLoop::main().setClock(std::make_shared<SteadyClock>());
    }
    ManualTime(const ManualTime&) = delete;
    ManualTime& operator=(const ManualTime&) = delete;

    double now() const { return clock_->now(); }
    void advance(double seconds) { RunLoop::main().advance(seconds); }
    ManualClock& clock() { return *clock_; }

private:
    std::shared_ptr<ManualClock> clock_;
};

}  // namespace qv::test
