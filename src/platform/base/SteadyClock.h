#pragma once
// The monotonic clock of the machine, in seconds.
#include "platform/base/Clock.h"

namespace qv {

class SteadyClock : public Clock {
public:
    double now() const override;
};

}  // namespace qv
