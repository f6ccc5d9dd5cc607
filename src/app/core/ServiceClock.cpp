#include "app/core/ServiceClock.h"

#include <atomic>
#include <cmath>

#include "app/core/DateFormatting.h"

namespace qv {
namespace {

std::atomic<double> gOffset{0.0};

}  // namespace

double ServiceClock::now() { return currentTimeSince1970() + gOffset.load(); }

void ServiceClock::noteServiceTime(double serviceSeconds, double deviceSeconds) {
    const double offset = serviceSeconds - deviceSeconds;
    if (!std::isfinite(offset)) return;
    // The header counts whole seconds: a difference below that is no offset.
    gOffset = std::fabs(offset) < 1.0 ? 0.0 : offset;
}

double ServiceClock::offset() { return gOffset.load(); }

void ServiceClock::reset() { gOffset = 0.0; }

}  // namespace qv
