/*
 * Turns instants into texts, calendar fields and day counts. Parsing, formatting and field lookup
 * are left to the DateFormatting functions; ICU is called directly just for the clock style and
 * for splitting a duration. The "yyyyMMdd" pair and the field getters go through two shared
 * constant objects, while the other patterns are passed straight to formatDate or parseDate. Where
 * a result depends on the present, the short overload reads the clock once and forwards to the one
 * that takes now.
 */
#include "app/core/NSDateUtils.h"

#include "app/core/DateFormatting.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace qv {
namespace {

// Longer durations are not clips; the cap keeps the calendar arithmetic in range.
constexpr double kLongestDuration = 1e10;

}  // namespace

std::optional<double> NSDateUtils::dateFromyyyyMMddHHmmssString(std::string_view text) {
    return parseDate(text, "yyyy-MM-dd HH:mm:ss");
}

DateComponents DateCalendar::components(double seconds) const {
    DateComponents components;
    const auto fields = calendarFields(seconds);
    // The untouched result has weekday 0, which no real instant has, so a caller can tell failure
    // from a date.
    if (!fields) return components;
    components.year = fields->year;
    components.month = fields->month;
    components.day = fields->day;
    components.hour = fields->hour;
    components.minute = fields->minute;
    components.second = fields->second;
    components.weekday = fields->weekday;
    return components;
}

std::string DateFormatter::stringFromDate(double seconds) const { return formatDate(seconds, pattern_); }

std::optional<double> DateFormatter::dateFromString(std::string_view text) const { return parseDate(text, pattern_); }

const DateCalendar& NSDateUtils::shareNSCalendar() {
    static const DateCalendar calendar;
    return calendar;
}

const DateFormatter& NSDateUtils::shareyyyyMMddNSDateFormatter() {
    static const DateFormatter formatter("yyyyMMdd");
    return formatter;
}

std::optional<double> NSDateUtils::dateFromyyyyMMddString(std::string_view text) {
    return shareyyyyMMddNSDateFormatter().dateFromString(text);
}

// Uses the same formatter as dateFromyyyyMMddString, so both directions share one pattern; the
// time of day is lost on the way.
std::string NSDateUtils::getyyyyMMddLongLongValueFromDate(double date) {
    return shareyyyyMMddNSDateFormatter().stringFromDate(date);
}

std::string NSDateUtils::getyyyyMMddDate(int64_t seconds) {
    return formatDate(static_cast<double>(seconds), "yyyy-MM-dd");
}

std::string NSDateUtils::getMMddDate(int64_t seconds) { return formatDate(static_cast<double>(seconds), "MM-dd"); }

std::string NSDateUtils::get24Time(int64_t seconds) { return formatDate(static_cast<double>(seconds), "HH:mm"); }

std::string NSDateUtils::get12Time(int64_t seconds) {
    return formatDate(static_cast<double>(seconds), "hh:mm a", "zh_Hans");
}

bool NSDateUtils::is12HourClockIniOS() {
    UErrorCode status = U_ZERO_ERROR;
    const std::string locale = deviceLocaleName();
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale(locale.c_str()), status));
    if (U_FAILURE(status) || !generator) return false;
    // "j" is ICU's skeleton for the locale's preferred hour form. A result such as "h a" contains
    // the day period letter and means a 12-hour clock, while "HH" does not. An ICU failure counts
    // as a 24-hour clock.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("j"), status);
    return U_SUCCESS(status) && pattern.indexOf(u'a') >= 0;
}

std::string NSDateUtils::get24Or12TimeBySystemSetting(int64_t seconds) {
    return is12HourClockIniOS() ? get12Time(seconds) : get24Time(seconds);
}

std::string NSDateUtils::getTimeStrByDate(std::optional<double> date) {
    return getTimeStrByDate(date, currentTimeSince1970());
}

std::string NSDateUtils::getTimeStrByDate(std::optional<double> date, double now) {
    if (!date) return {};
    const auto then = calendarFields(*date);
    const auto today = calendarFields(now);
    if (!then || !today) return formatDate(*date, "yyyy-MM-dd HH:mm:ss");
    static constexpr const char* kLabels[] = {"今天 ", "昨天 ", "前天 "};
    // Counts calendar days, not spans of 24 hours: 23:59 seen two minutes later, at 00:01, is
    // already one day ago and gets the label for yesterday.
    const int64_t daysAgo = today->dayNumber - then->dayNumber;
    // The range test also keeps the index inside kLabels. A future date gives a negative
    // difference and falls through to the full pattern.
    if (daysAgo >= 0 && daysAgo <= 2) return kLabels[daysAgo] + formatDate(*date, "HH:mm");
    return formatDate(*date, "yyyy-MM-dd HH:mm:ss");
}

std::string NSDateUtils::videoTimeOfTimeInterval(double duration) {
    const DateComponents c = componetsWithTimeInterval(duration);
    // Three 64-bit numbers of at most 20 characters, two colons and the terminator need 63 bytes.
    char text[64];
    // A duration of 65 seconds gives minute 1 and second 5, so "1:05"; 3725 seconds gives 1, 2 and
    // 5, so "1:02:05".
    if (c.hour < 1) {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(c.minute),
                      static_cast<long long>(c.second));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(c.hour),
                      static_cast<long long>(c.minute), static_cast<long long>(c.second));
    }
    return text;
}

DateComponents NSDateUtils::componetsWithTimeInterval(double duration) {
    return componetsWithTimeInterval(duration, currentTimeSince1970());
}

DateComponents NSDateUtils::componetsWithTimeInterval(double duration, double now) {
    DateComponents components;
    if (!std::isfinite(duration) || duration <= 0 || !std::isfinite(now)) return components;
    duration = std::min(duration, kLongestDuration);
    UErrorCode status = U_ZERO_ERROR;
    const std::string locale = deviceLocaleName();
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icu::Locale(locale.c_str()), status));
    if (U_FAILURE(status)) return components;
    // Whole milliseconds of both ends, so a fraction of a second never rounds up.
    const UDate start = std::floor(now * 1000.0);
    const UDate end = start + std::floor(duration) * 1000.0;
    // Each fieldDifference call moves the calendar forward by the units it returns, so the next
    // call measures just the remainder. The fields must therefore be asked from largest to
    // smallest: for 3725 seconds the hour call returns 1 and leaves 125, the minute call returns 2
    // and leaves 5.
    calendar->setTime(start, status);
    components.year = calendar->fieldDifference(end, UCAL_YEAR, status);
    components.month = calendar->fieldDifference(end, UCAL_MONTH, status);
    components.day = calendar->fieldDifference(end, UCAL_DATE, status);
    components.hour = calendar->fieldDifference(end, UCAL_HOUR_OF_DAY, status);
    components.minute = calendar->fieldDifference(end, UCAL_MINUTE, status);
    components.second = calendar->fieldDifference(end, UCAL_SECOND, status);
    // ICU calls do nothing once status holds an error, so one test after the last call covers them
    // all. A fresh value is returned to drop fields already filled in.
    if (U_FAILURE(status)) return DateComponents{};
    return components;
}

// Takes no account of the time zone: the day changes at midnight UTC, unlike the labels of
// getTimeStrByDate.
int64_t NSDateUtils::getDaysFrom1970(int64_t seconds) { return seconds / 86400; }

int64_t NSDateUtils::getDaysFromAnotherDay(int64_t seconds) {
    return getDaysFromAnotherDay(seconds, currentTimeSince1970());
}

int64_t NSDateUtils::getDaysFromAnotherDay(int64_t seconds, double now) {
    // Converting a double outside the int64_t range is undefined, and 9e18 lies just below that
    // limit. A non-finite now counts as 0, which leaves the argument's own day number as the
    // result.
    const double bounded = std::isfinite(now) ? std::clamp(now, -9e18, 9e18) : 0.0;
    return getDaysFrom1970(seconds) - getDaysFrom1970(static_cast<int64_t>(bounded));
}

DateComponents NSDateUtils::getNSDateComponents(int64_t seconds) {
    return shareNSCalendar().components(static_cast<double>(seconds));
}

// This getter and those below work out the full set of fields on each call; code that needs
// several should call getNSDateComponents once.
int64_t NSDateUtils::getYear(int64_t seconds) { return getNSDateComponents(seconds).year; }
int64_t NSDateUtils::getMonth(int64_t seconds) { return getNSDateComponents(seconds).month; }
int64_t NSDateUtils::getDay(int64_t seconds) { return getNSDateComponents(seconds).day; }
int64_t NSDateUtils::getHour(int64_t seconds) { return getNSDateComponents(seconds).hour; }
int64_t NSDateUtils::getMinute(int64_t seconds) { return getNSDateComponents(seconds).minute; }
int64_t NSDateUtils::getSecond(int64_t seconds) { return getNSDateComponents(seconds).second; }
int64_t NSDateUtils::getWeekDay(int64_t seconds) { return getNSDateComponents(seconds).weekday; }

}  // namespace qv
