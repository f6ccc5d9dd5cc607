#pragma once
// Date operations on fixed patterns: parsing and formatting, calendar fields,
// day counts, day labels, clock texts and the duration text of a clip.
// Dates are seconds since 1970 (double); times given as whole seconds are
// int64_t. Formatting uses the device's locale and the process's time zone.
// Operations that read the present time have a second form that takes it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qv {

// Calendar components: a difference between two dates, or the fields of one
// instant (then weekday counts 1 for Sunday to 7 for Saturday).
struct DateComponents {
    int64_t year = 0;
    int64_t month = 0;
    int64_t day = 0;
    int64_t hour = 0;
    int64_t minute = 0;
    int64_t second = 0;
    int64_t weekday = 0;

    bool operator==(const DateComponents&) const = default;
};

// The Gregorian calendar of the process's time zone.
class DateCalendar {
public:
    // The fields of the instant; all 0 beyond the calendar's range.
    DateComponents components(double seconds) const;
};

// A formatter of one fixed pattern in the device's locale.
class DateFormatter {
public:
    explicit DateFormatter(std::string pattern) : pattern_(std::move(pattern)) {}
    const std::string& dateFormat() const { return pattern_; }
    std::string stringFromDate(double seconds) const;
    std::optional<double> dateFromString(std::string_view text) const;

private:
    std::string pattern_;
};

class NSDateUtils {
public:
    // Made once, on first use, and kept for the process: the calendar of the
    // calendar-field operations and the formatter of the "yyyyMMdd" ones.
    static const DateCalendar& shareNSCalendar();
    static const DateFormatter& shareyyyyMMddNSDateFormatter();

    // The date of a "yyyy-MM-dd HH:mm:ss" text; nothing when it does not parse.
    static std::optional<double> dateFromyyyyMMddHHmmssString(std::string_view text);
    // The date (midnight) of a "yyyyMMdd" text; nothing when it does not parse.
    static std::optional<double> dateFromyyyyMMddString(std::string_view text);
    // The date's "yyyyMMdd" text.
    static std::string getyyyyMMddLongLongValueFromDate(double date);

    static std::string getyyyyMMddDate(int64_t seconds);  // "yyyy-MM-dd"
    static std::string getMMddDate(int64_t seconds);      // "MM-dd"
    static std::string get24Time(int64_t seconds);        // "HH:mm"
    // "hh:mm a" with the Chinese morning and afternoon markers whatever the
    // device language.
    static std::string get12Time(int64_t seconds);
    // YES when the device locale's preferred clock pattern has a day period.
    static bool is12HourClockIniOS();
    static std::string get24Or12TimeBySystemSetting(int64_t seconds);

    // "今天 HH:mm", "昨天 HH:mm" or "前天 HH:mm" for a date on today's,
    // yesterday's or the day before's calendar day, else the date's
    // "yyyy-MM-dd HH:mm:ss"; the empty text for a missing date.
    static std::string getTimeStrByDate(std::optional<double> date);
    static std::string getTimeStrByDate(std::optional<double> date, double now);

    // "m:ss" below an hour, "h:mm:ss" from an hour on; fractions of a second
    // are cut. Whole days are not shown. A negative or non-finite duration
    // shows as "0:00".
    static std::string videoTimeOfTimeInterval(double duration);
    // Components between now and now plus the duration.
    static DateComponents componetsWithTimeInterval(double duration);
    static DateComponents componetsWithTimeInterval(double duration, double now);

    // seconds / 86400, truncated toward zero.
    static int64_t getDaysFrom1970(int64_t seconds);
    // getDaysFrom1970 of the argument minus that of the present time.
    static int64_t getDaysFromAnotherDay(int64_t seconds);
    static int64_t getDaysFromAnotherDay(int64_t seconds, double now);

    // Year, month, day, hour, minute, second and weekday of the instant in
    // the Gregorian calendar (all 0 for an instant beyond its range).
    static DateComponents getNSDateComponents(int64_t seconds);
    static int64_t getYear(int64_t seconds);
    static int64_t getMonth(int64_t seconds);
    static int64_t getDay(int64_t seconds);
    static int64_t getHour(int64_t seconds);
    static int64_t getMinute(int64_t seconds);
    static int64_t getSecond(int64_t seconds);
    static int64_t getWeekDay(int64_t seconds);
};

}  // namespace qv
