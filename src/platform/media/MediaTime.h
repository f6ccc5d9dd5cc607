#pragma once
// Rational media time: a 64-bit count over a 32-bit timescale, with a validity
// flag and an epoch. An invalid time compares greater than every valid time.
// Converting to another timescale rounds halves away from zero.
#include <compare>
#include <cstdint>

namespace qv {

struct MediaTime {
    int64_t value = 0;
    int32_t timescale = 0;
    uint32_t flags = 0;
    int64_t epoch = 0;

    static constexpr uint32_t kValid = 1;

    static MediaTime make(int64_t value, int32_t timescale);
    static MediaTime makeWithSeconds(double seconds, int32_t timescale);
    static MediaTime zero() { return make(0, 1); }
    static MediaTime invalid() { return {}; }

    bool isValid() const { return (flags & kValid) != 0 && timescale > 0; }
    double seconds() const;
    MediaTime convertScale(int32_t newTimescale) const;

    friend MediaTime operator+(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator-(const MediaTime& a, const MediaTime& b);
    friend std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b);
    friend bool operator==(const MediaTime& a, const MediaTime& b) { return (a <=> b) == 0; }
};

struct MediaTimeRange {
    MediaTime start;
    MediaTime duration;
    MediaTime end() const { return start + duration; }
};

}  // namespace qv
