/*
 * Does exact arithmetic on times kept as a count over a timescale. Sums and differences first
 * bring both sides to a common timescale, while comparison multiplies crosswise and never rounds.
 * Invalid input or differing epochs make a sum or difference invalid, so an error carries through
 * a chain of steps.
 */
#include "platform/media/MediaTime.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace qv {
namespace {

using i128 = __int128;

// value * num / den, rounding halves away from zero, saturating to int64.
int64_t scaleRounded(int64_t value, int64_t num, int64_t den) {
    // The product of two 64-bit numbers fits in 128 bits, so nothing is lost before the division.
    i128 n = static_cast<i128>(value) * num;
    i128 q = n / den;
    i128 r = n % den;
    // Division cuts toward zero, so a remainder of half or more moves one step outward: 3/2
    // becomes 2 and -3/2 becomes -2.
    if (r != 0 && 2 * (r < 0 ? -r : r) >= den) q += n < 0 ? -1 : 1;
    if (q > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (q < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(q);
}

// Both scales must be positive, which the callers ensure by checking isValid first. Halves and
// thirds meet in sixths: 1/2 + 1/3 is 3/6 + 2/6.
int32_t commonTimescale(int32_t a, int32_t b) {
    if (a == b) return a;
    // Exact in the least common multiple; when that does not fit, the finer
    // of the two scales, so the rounding stays below one of its units.
    const int64_t l = std::lcm(static_cast<int64_t>(a), static_cast<int64_t>(b));
    return l > std::numeric_limits<int32_t>::max() ? std::max(a, b) : static_cast<int32_t>(l);
}

}  // namespace

MediaTime MediaTime::make(int64_t value, int32_t timescale) {
    MediaTime t;
    t.value = value;
    t.timescale = timescale;
    t.flags = timescale > 0 ? kValid : 0;
    return t;
}

MediaTime MediaTime::makeWithSeconds(double seconds, int32_t timescale) {
    // NaN and infinity have no integer count, so they are refused before the cast.
    if (!std::isfinite(seconds) || timescale <= 0) return invalid();
    return make(static_cast<int64_t>(std::round(seconds * timescale)), timescale);
}

double MediaTime::seconds() const {
    if (!isValid()) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(value) / timescale;
}

MediaTime MediaTime::convertScale(int32_t newTimescale) const {
    if (!isValid() || newTimescale <= 0) return invalid();
    MediaTime t = make(scaleRounded(value, newTimescale, timescale), newTimescale);
    t.epoch = epoch;
    return t;
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) {
    if (!a.isValid() || !b.isValid() || a.epoch != b.epoch) return MediaTime::invalid();
    const int32_t ts = commonTimescale(a.timescale, b.timescale);
    MediaTime t = MediaTime::make(a.convertScale(ts).value + b.convertScale(ts).value, ts);
    t.epoch = a.epoch;
    return t;
}

MediaTime operator-(const MediaTime& a, const MediaTime& b) {
    if (!a.isValid() || !b.isValid() || a.epoch != b.epoch) return MediaTime::invalid();
    const int32_t ts = commonTimescale(a.timescale, b.timescale);
    MediaTime t = MediaTime::make(a.convertScale(ts).value - b.convertScale(ts).value, ts);
    t.epoch = a.epoch;
    return t;
}

std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b) {
    const bool av = a.isValid(), bv = b.isValid();
    if (!av || !bv)
        return av == bv ? std::strong_ordering::equal
                        : (av ? std::strong_ordering::less : std::strong_ordering::greater);
    if (a.epoch != b.epoch) return a.epoch <=> b.epoch;
    // Crosswise products compare the fractions themselves: 1/2 and 2/4 both give 4 and are equal,
    // though their fields differ.
    const i128 l = static_cast<i128>(a.value) * b.timescale;
    const i128 r = static_cast<i128>(b.value) * a.timescale;
    return l < r ? std::strong_ordering::less : (l > r ? std::strong_ordering::greater : std::strong_ordering::equal);
}

}  // namespace qv
