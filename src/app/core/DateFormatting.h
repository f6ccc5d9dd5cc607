#pragma once
// Date formatting and parsing of the helpers, on ICU, in the device's locale
// and the process's time zone. Dates are seconds since 1970.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The present wall-clock time in seconds since 1970.
double currentTimeSince1970();
// The device profile's locale, in which dates are formatted unless a caller
// names one.
std::string deviceLocaleName();
// The date formatted with a Unicode date pattern; the empty text for a date
// that is not finite or lies beyond the calendar's range.
std::string formatDate(double seconds, std::string_view pattern, std::string_view locale = {});
// The date that the whole text denotes under the pattern (strict: no
// roll-over of out-of-range fields, no trailing text); nothing otherwise.
std::optional<double> parseDate(std::string_view text, std::string_view pattern);

// Gregorian fields of an instant in the process's time zone.
struct CalendarFields {
    int32_t year = 0;
    int32_t month = 0;  // 1 to 12
    int32_t day = 0;
    int32_t hour = 0;  // 0 to 23
    int32_t minute = 0;
    int32_t second = 0;
    int32_t weekday = 0;    // 1 Sunday to 7 Saturday
    int64_t dayNumber = 0;  // consecutive day count (Julian day), for day differences
};
std::optional<CalendarFields> calendarFields(double seconds);

}  // namespace qv
