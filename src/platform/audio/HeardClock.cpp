#include "platform/audio/HeardClock.h"

#include <algorithm>
#include <chrono>

namespace qv {

namespace {

// The clock stands by the slices pulled over this long.
constexpr double kClockSpan = 0.3;
// An output that has pulled nothing for this long tells nothing.
constexpr double kStalledSound = 1.0;

}  // namespace

double HeardClock::steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void HeardClock::pulled(uint64_t moves, double heardAt, double time, double end, double now) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (moves != moves_) {
        moves_ = moves;
        pullCount_ = nextPull_ = 0;
    }
    pulls_[nextPull_] = {heardAt, time};
    nextPull_ = (nextPull_ + 1) % pulls_.size();
    pullCount_ = std::min(pullCount_ + 1, pulls_.size());
    pulledTo_ = end;
    lastPullAt_ = now;
}

std::optional<double> HeardClock::heardAt(double steady, double now, uint64_t moves) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pullCount_ == 0 || moves_ != moves || now - lastPullAt_ > kStalledSound) return std::nullopt;
    double latest = -1e300;
    for (size_t i = 0; i < pullCount_; ++i) latest = std::max(latest, pulls_[i].heardAt);
    double lead = -1e300;
    for (size_t i = 0; i < pullCount_; ++i)
        if (pulls_[i].heardAt >= latest - kClockSpan) lead = std::max(lead, pulls_[i].time - pulls_[i].heardAt);
    // Nothing is heard past what was pulled: a stalled output holds it.
    return std::min(steady + lead, pulledTo_);
}

}  // namespace qv
