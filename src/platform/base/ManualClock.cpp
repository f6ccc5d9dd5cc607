/*
 * Moves an atomic time forward with compare-and-swap loops, so concurrent callers neither lose a
 * step nor turn it back.
 */
#include "platform/base/ManualClock.h"

#include <cmath>

namespace qv {

void ManualClock::advance(double seconds) {
    // Written negated so that NaN is rejected too.
    if (!(seconds > 0.0) || !std::isfinite(seconds)) return;
    double current = now_.load();
    while (!now_.compare_exchange_weak(current, current + seconds)) {
    }
}

void ManualClock::set(double t) {
    if (!std::isfinite(t)) return;
    double current = now_.load();
    while (t > current && !now_.compare_exchange_weak(current, t)) {
    }
}

}  // namespace qv
