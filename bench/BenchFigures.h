#pragma once
// Figures a benchmark program prints: the process's peak memory and the
// time since a start.
#include <sys/resource.h>

#include <chrono>

namespace qv::bench {

// The most memory the process has held at once, in KiB.
inline long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

inline double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace qv::bench
