// Date and time texts of CommonToolsMethods.
#include "app/core/CommonToolsMethods.h"

#include "app/core/DateFormatting.h"
#include "app/core/ServiceClock.h"
#include "app/core/Utf16Text.h"

#include <unicode/gregocal.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>

namespace qv {
namespace {

// A time text cut into UTF-16 units, read the way the service's texts have
// always been read: substrings by unit index, numbers by their leading digits.
class TimeText {
public:
    // Usability is judged once on the original text, so "null" stays unusable whatever its length.
    explicit TimeText(std::string_view text)
        : units_(utf8ToUtf16(text)), usable_(CommonToolsMethods::stringIsNullAndSoOn(text)) {}

    // Callers pass the length their fixed positions need; the test must come before parts are
    // joined, or a short text would give a result with gaps.
    bool usable(size_t minimumLength) const { return usable_ && units_.size() >= minimumLength; }
    size_t length() const { return units_.size(); }
    std::string part(size_t start, size_t count) const {
        // substr throws when the start lies past the end, hence the test; a count that runs past
        // the end is merely cut short.
        if (start >= units_.size()) return {};
        return utf16ToUtf8(std::u16string_view(units_).substr(start, count));
    }
    // The integer that the part begins with: blanks skipped, an optional
    // sign, then digits; 0 when there are none.
    int64_t number(size_t start, size_t count) const {
        if (start >= units_.size()) return 0;
        const std::u16string_view s = std::u16string_view(units_).substr(start, count);
        size_t i = 0;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
        int64_t value = 0;
        // Reading stops at the first other character, so "7-" gives 7. The cap after each digit
        // keeps the next multiplication within int64_t, and a long run of digits ends at INT_MAX.
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
            value = std::min<int64_t>(value * 10 + (s[i] - '0'), INT_MAX);
        return negative ? -value : value;
    }

private:
    std::u16string units_;
    bool usable_;
};

// When the present time has no calendar fields, no day counts as today.
bool isSameDay(const std::optional<CalendarFields>& today, int64_t year, int64_t month, int64_t day) {
    return today && today->year == year && today->month == month && today->day == day;
}

// Whole seconds of a difference, toward zero, kept in range.
int64_t wholeSeconds(double difference) {
    if (!std::isfinite(difference)) return 0;
    // The clamp comes before the cast because converting a double outside the range of int64_t is
    // undefined. Truncation turns -60.9 into -60, which still lies within the future slack.
    return static_cast<int64_t>(std::clamp(std::trunc(difference), -9.0e18, 9.0e18));
}

// The pattern must take a long long first and a string second, as "%lld%s" does; 5 with "分钟前"
// gives "5分钟前".
std::string format(const char* pattern, int64_t value, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, static_cast<long long>(value), unit);
    return text;
}

}  // namespace

// A time the service dated is up to this much ahead of its present and
// still "now": beyond it, its date is shown.
constexpr int64_t kFutureSlack = 60;

// Relative ages are measured against ServiceClock, while the tests for today further down use
// currentTimeSince1970.
std::string CommonToolsMethods::timeWithDateIntervalNoSecond(double milliseconds) {
    return timeWithDateIntervalNoSecond(milliseconds, ServiceClock::now());
}

std::string CommonToolsMethods::timeWithDateIntervalNoSecond(double milliseconds, double now) {
    const double t = milliseconds / 1000.0;
    const auto then = calendarFields(t);
    if (!then) return {};
    // The dated text is the default that the branches below may replace; it remains for ages of a
    // day or more.
    std::string text = timeWithDate(t, "MM月dd日 HH:mm");
    const int64_t d = wholeSeconds(now - t);
    if (d < -kFutureSlack) {
        // Ahead of the present: its date, no age.
    } else if (d <= 60) {
        text = "刚刚";
    } else if (d < 3600) {
        text = format("%lld%s", d / 60, "分钟前");
    } else if (d < 86400) {
        text = format("%lld%s", d / 3600, "小时前");
    }
    // This runs last on purpose of the result: another calendar year overrides even a short age. A
    // stamp of 23:55 on 31 December seen at 00:05 shows its full date, not "10分钟前".
    const auto present = calendarFields(now);
    if (present && present->year != then->year) text = timeWithDate(t, "yyyy年MM月dd日 HH:mm");
    return text;
}

std::string CommonToolsMethods::timeWithDate(double date, std::string_view format) { return formatDate(date, format); }

std::string CommonToolsMethods::NSDateToNSStringSince1970(double seconds) { return NSDateToNSString(seconds); }

std::string CommonToolsMethods::NSDateToNSString(double date) { return formatDate(date, "yyyy-MM-dd HH:mm:ss"); }

std::optional<double> CommonToolsMethods::NSStringToNSDate(std::string_view text, std::string_view format) {
    return parseDate(text, format);
}

std::optional<double> CommonToolsMethods::NSStringToNSDate(std::string_view text) {
    return parseDate(text, "yyyyMMddHHmmss");
}

std::string CommonToolsMethods::getSysTime() { return formatDate(currentTimeSince1970(), "yyyy-MM-dd HH:mm:ss"); }

std::string CommonToolsMethods::getSysTimeForTimer() { return formatDate(currentTimeSince1970(), "yyyyMMddHHmmss"); }

std::string CommonToolsMethods::getSysTimeForTimerInScratchView() { return getSysTimeForTimer(); }

std::string CommonToolsMethods::NSDateToNSStringOtherFormat() {
    // With a week-based year, days around New Year can carry the neighbouring year's number.
    return formatDate(currentTimeSince1970(), "YYYYMMddHHmmss");
}

double CommonToolsMethods::timeIntervalFromFormatTimeString(std::string_view text) {
    // A failed parse and the first second of 1970 both give 0, so callers cannot tell them apart.
    return parseDate(text, "yyyy-MM-dd HH:mm:ss").value_or(0.0);
}

double CommonToolsMethods::timeIntervalFromTimeString(std::string_view text) {
    return parseDate(text, "yyyyMMddHHmmss").value_or(0.0);
}

std::string CommonToolsMethods::timeWithDateString(std::string_view text) {
    return timeWithDateString(text, ServiceClock::now());
}

std::string CommonToolsMethods::timeWithDateString(std::string_view text, double now) {
    std::string_view dated = text;
    if (dated.ends_with(".0")) dated = dated.substr(0, dated.find(".0"));
    // A text that does not parse takes the present as its time, so the difference is 0 and the
    // result is "刚刚".
    const double t = parseDate(dated, "yyyy'-'MM'-'dd' 'HH':'mm':'ss' '").value_or(now);
    const int64_t difference = wholeSeconds(now - t);
    // The original text is returned here and at the end, including any ".0" that was cut off for
    // parsing.
    if (difference < -kFutureSlack) return std::string(text);
    if (difference < 0) return "刚刚";
    const int64_t s = std::llabs(difference);
    if (s <= 59) return "刚刚";
    // Minutes start at 60 seconds here, whereas timeWithDateIntervalNoSecond still says "刚刚" at
    // 60. Division rounds down, so 7199 seconds give "1小时前".
    if (s < 3600) return format("%lld%s", s / 60, "分钟前");
    if (s < 86400) return format("%lld%s", s / 3600, "小时前");
    return std::string(text);
}

std::string CommonToolsMethods::makeTime(std::string_view compact) { return makeTime(compact, currentTimeSince1970()); }

// With "20240305143000" the result is "14:30" on that same day and "2024-03-05 14:30" on another.
// The date is compared as numbers, so "03" equals month 3, but printed as the original characters.
std::string CommonToolsMethods::makeTime(std::string_view compact, double now) {
    const TimeText t(compact);
    if (!t.usable(13)) return {};
    if (isSameDay(calendarFields(now), t.number(0, 4), t.number(4, 2), t.number(6, 2)))
        return t.part(8, 2) + ":" + t.part(10, 2);
    return t.part(0, 4) + "-" + t.part(4, 2) + "-" + t.part(6, 2) + " " + t.part(8, 2) + ":" + t.part(10, 2);
}

std::string CommonToolsMethods::makeCustomTime(std::string_view compact) { return makeTime(compact); }

std::string CommonToolsMethods::makeCustomTime(std::string_view compact, double now) { return makeTime(compact, now); }

std::string CommonToolsMethods::makeChatListTime(std::string_view dashed) {
    return makeChatListTime(dashed, currentTimeSince1970());
}

// The separators shift the positions: month at 5, day at 8, hour at 11, minute at 14. "2024-03-05
// 14:30:00" gives "14:30" on that day and "03-05" otherwise.
std::string CommonToolsMethods::makeChatListTime(std::string_view dashed, double now) {
    const TimeText t(dashed);
    if (!t.usable(13)) return {};
    if (isSameDay(calendarFields(now), t.number(0, 4), t.number(5, 2), t.number(8, 2))) {
        // The minutes end at unit 16, beyond the 13 tested above; only this branch reads them, so
        // a shorter text still gets its month and day on other days.
        if (t.length() < 16) return {};
        return t.part(11, 2) + ":" + t.part(14, 2);
    }
    return t.part(5, 2) + "-" + t.part(8, 2);
}

std::string CommonToolsMethods::makeTimeForMessage(std::string_view compact) {
    const TimeText t(compact);
    // One unit more than makeTime asks for, since the seconds occupy units 12 and 13.
    if (!t.usable(14)) return {};
    return t.part(0, 4) + "-" + t.part(4, 2) + "-" + t.part(6, 2) + " " + t.part(8, 2) + ":" + t.part(10, 2) + ":" +
           t.part(12, 2);
}

std::string CommonToolsMethods::getChatTimeForTime(std::string_view dashed) {
    const TimeText t(dashed);
    if (!t.usable(13)) return {};
    // Strips the separators to reach the compact form: "2024-03-05 14:30:00.0" becomes
    // "20240305143000".
    std::string text = replaceAll(dashed, "-", "");
    text = replaceAll(text, " ", "");
    text = replaceAll(text, ".0", "");
    return replaceAll(text, ":", "");
}

bool CommonToolsMethods::isToday(std::string_view compact) { return isToday(compact, currentTimeSince1970()); }

bool CommonToolsMethods::isToday(std::string_view compact, double now) {
    const TimeText t(compact);
    return t.usable(13) && isSameDay(calendarFields(now), t.number(0, 4), t.number(4, 2), t.number(6, 2));
}

int64_t CommonToolsMethods::getCustomTime(std::string_view compact, int part) {
    static constexpr std::array<std::pair<size_t, size_t>, 6> kParts = {
        {{0, 4}, {4, 2}, {6, 2}, {8, 2}, {10, 2}, {12, 2}}};
    const TimeText t(compact);
    if (part < 1 || part > 6 || !t.usable(13)) return 0;
    const auto [start, count] = kParts[static_cast<size_t>(part - 1)];
    // A text of 13 units passes the test above but holds half of the seconds, so part 6 gives 0
    // instead of a single digit's value.
    if (start + count > t.length()) return 0;
    return t.number(start, count);
}

std::string CommonToolsMethods::getWeek(std::string_view date) {
    std::vector<std::string_view> parts;
    size_t pos = 0;
    // Empty pieces are kept, so a leading dash or a fourth part changes the count and gives the
    // empty text.
    while (true) {
        const size_t dash = date.find('-', pos);
        parts.push_back(date.substr(pos, dash == std::string_view::npos ? std::string_view::npos : dash - pos));
        if (dash == std::string_view::npos) break;
        pos = dash + 1;
    }
    if (parts.size() != 3) return {};
    const auto number = [](std::string_view s) { return TimeText(s).number(0, s.size()); };
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(status);
    if (U_FAILURE(status)) return {};
    // A new calendar holds the present time; clearing it leaves only the date set next to decide
    // the weekday.
    calendar.clear();
    // ICU counts months from 0. The calendar is lenient by default, so 2024-02-30 rolls over to 1
    // March. The cap in TimeText::number keeps these casts within int32_t.
    calendar.set(static_cast<int32_t>(number(parts[0])), static_cast<int32_t>(number(parts[1]) - 1),
                 static_cast<int32_t>(number(parts[2])));
    const int32_t weekday = calendar.get(UCAL_DAY_OF_WEEK, status);
    if (U_FAILURE(status) || weekday < 1 || weekday > 7) return {};
    static constexpr const char* kNames[] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
    // ICU numbers Sunday as 1, so 2024-03-05, a Tuesday, gives 3 and the name at index 2.
    return kNames[weekday - 1];
}

std::string CommonToolsMethods::makeSign(int64_t year) {
    static constexpr const char* kAnimals[] = {"猴", "鸡", "狗", "猪", "鼠", "牛", "虎", "兔", "龙", "蛇", "马", "羊"};
    // The table starts with the animal of years divisible by 12; 2024 leaves 8, "龙". Adding 12
    // keeps a negative remainder from indexing before the table.
    return kAnimals[((year % 12) + 12) % 12];
}

std::string CommonToolsMethods::WestSign(int month, int day) {
    static constexpr int kCutOffDays[] = {20, 19, 21, 21, 21, 22, 23, 23, 23, 23, 22, 22};
    static constexpr const char* kSigns[] = {"魔羯", "水瓶", "双鱼", "牧羊", "金牛", "双子",
                                             "巨蟹", "狮子", "处女", "天秤", "天蝎", "射手"};
    if (month < 1 || month > 12) return {};
    // Each cut-off is the first day of the next sign. 5 March is before 21 and takes index 2,
    // "双鱼"; 25 December reaches index 12, which wraps to 0, "魔羯". The day itself is not
    // range-checked.
    const int index = (day < kCutOffDays[month - 1] ? month - 1 : month) % 12;
    return kSigns[index];
}

std::string CommonToolsMethods::GetOld(int year, int month, int day) {
    return GetOld(year, month, day, currentTimeSince1970());
}

std::string CommonToolsMethods::GetOld(int year, int month, int day, double now) {
    const auto today = calendarFields(now);
    if (!today) return {};
    int64_t age = static_cast<int64_t>(today->year) - year;
    // The year difference counts a birthday that may still be ahead: born 2000-03-05, the age on
    // 2024-03-04 is 24 - 1 = 23. A birth date in the future gives a negative number.
    if (today->month < month || (today->month == month && today->day < day)) --age;
    return std::to_string(age);
}

}  // namespace qv
