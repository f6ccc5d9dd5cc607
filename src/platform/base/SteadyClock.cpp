/*
 * Reads the standard monotonic clock as fractional seconds since its own epoch.
 */
#include "platform/base/SteadyClock.h"

#include <chrono>

namespace qv {

double SteadyClock::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace qv
