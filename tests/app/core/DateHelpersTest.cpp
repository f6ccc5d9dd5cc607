// Date helpers under the pinned time zone (Asia/Shanghai, UTC+8), with a
// fixed present time wherever the present enters the result.
#include "app/core/NSDateUtils.h"
#include "platform/base/DeviceProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv {
namespace {

constexpr int64_t kOct5Midnight = 1412438400;  // 2014-10-05 00:00:00 +08:00
constexpr double kOct5At1530 = kOct5Midnight + 15.5 * 3600;

TEST(NSDateUtilsTest, VideoDurationTexts) {
    // Library rows show durations cut to whole seconds, hours only when reached.
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "0:00"},        {9.6, "0:09"},     {59.9, "0:59"},    {75, "1:15"},         {600, "10:00"},
        {3599.99, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"}, {86400 + 61, "1:01"},  // whole days are not shown
    };
    for (const auto& c : cases) EXPECT_EQ(NSDateUtils::videoTimeOfTimeInterval(c.seconds), c.text) << c.seconds;
}

TEST(NSDateUtilsTest, VideoDurationOfNonsenseIsZero) {
    // A negative, NaN or infinite duration must not reach integer conversion.
    for (double bad : {-5.0, std::nan(""), std::numeric_limits<double>::infinity(), -1e300})
        EXPECT_EQ(NSDateUtils::videoTimeOfTimeInterval(bad), "0:00") << bad;
    EXPECT_EQ(NSDateUtils::componetsWithTimeInterval(1e300, kOct5At1530).year, 316);
}

TEST(NSDateUtilsTest, DurationComponentsAcrossMonths) {
    // The components are calendar differences from the given present time.
    const DateComponents c = NSDateUtils::componetsWithTimeInterval(40 * 86400 + 3 * 3600 + 4 * 60 + 5, kOct5At1530);
    EXPECT_EQ(c, (DateComponents{0, 1, 9, 3, 4, 5, 0}));
}

TEST(NSDateUtilsTest, DayCountsTruncateTowardZero) {
    // Negative times must not round down to the previous day.
    EXPECT_EQ(NSDateUtils::getDaysFrom1970(86399), 0);
    EXPECT_EQ(NSDateUtils::getDaysFrom1970(-1), 0);
    EXPECT_EQ(NSDateUtils::getDaysFrom1970(86400), 1);
    EXPECT_EQ(NSDateUtils::getDaysFromAnotherDay(86400 * 10, 86400 * 7 + 86399.9), 3);
    EXPECT_EQ(NSDateUtils::getDaysFromAnotherDay(-86400, 0.5), -1);
}

TEST(NSDateUtilsTest, CalendarFieldsInDeviceTimeZone) {
    // Fields follow the device time zone: the epoch is 08:00 on a Thursday.
    EXPECT_EQ(NSDateUtils::getWeekDay(0), 5);
    EXPECT_EQ(NSDateUtils::getHour(0), 8);
    EXPECT_EQ(NSDateUtils::getNSDateComponents(1456707907), (DateComponents{2016, 2, 29, 9, 5, 7, 2}));
    EXPECT_EQ(NSDateUtils::getYear(kOct5Midnight - 1), 2014);
    EXPECT_EQ(NSDateUtils::getDay(kOct5Midnight - 1), 4);
}

TEST(NSDateUtilsTest, FormatsFixedPatterns) {
    // Each pattern gives exactly its form, 12-hour with Chinese markers.
    const auto t = static_cast<int64_t>(kOct5At1530);
    EXPECT_EQ(NSDateUtils::getyyyyMMddDate(t), "2014-10-05");
    EXPECT_EQ(NSDateUtils::getMMddDate(t), "10-05");
    EXPECT_EQ(NSDateUtils::get24Time(t), "15:30");
    EXPECT_EQ(NSDateUtils::get12Time(t), "03:30 下午");
    EXPECT_EQ(NSDateUtils::get12Time(kOct5Midnight + 9 * 3600), "09:00 上午");
    EXPECT_FALSE(NSDateUtils::is12HourClockIniOS());
    EXPECT_EQ(NSDateUtils::get24Or12TimeBySystemSetting(t), "15:30");
    EXPECT_EQ(NSDateUtils::getyyyyMMddLongLongValueFromDate(kOct5At1530), "20141005");
}

TEST(NSDateUtilsTest, ClockFollowsTheDeviceLocale) {
    // An English device prefers the 12-hour clock; the 12-hour text keeps its
    // Chinese markers whatever the device language.
    DeviceProfile english;
    english.locale = "en_US";
    DeviceProfile::setCurrent(english);
    const auto t = static_cast<int64_t>(kOct5At1530);
    EXPECT_TRUE(NSDateUtils::is12HourClockIniOS());
    EXPECT_EQ(NSDateUtils::get12Time(t), "03:30 下午");
    EXPECT_EQ(NSDateUtils::get24Or12TimeBySystemSetting(t), "03:30 下午");
    DeviceProfile::reset();
    EXPECT_FALSE(NSDateUtils::is12HourClockIniOS());
}

// The shared calendar and "yyyyMMdd" formatter are made once and are the
// ones the field and "yyyyMMdd" operations read.
TEST(NSDateUtilsTest, SharedCalendarAndFormatterAreMadeOnce) {
    EXPECT_EQ(&NSDateUtils::shareNSCalendar(), &NSDateUtils::shareNSCalendar());
    EXPECT_EQ(&NSDateUtils::shareyyyyMMddNSDateFormatter(), &NSDateUtils::shareyyyyMMddNSDateFormatter());
    EXPECT_EQ(NSDateUtils::shareyyyyMMddNSDateFormatter().dateFormat(), "yyyyMMdd");
    EXPECT_EQ(NSDateUtils::shareyyyyMMddNSDateFormatter().dateFromString("20141005"), kOct5Midnight);
    EXPECT_EQ(NSDateUtils::shareyyyyMMddNSDateFormatter().stringFromDate(kOct5At1530), "20141005");
    EXPECT_EQ(NSDateUtils::shareNSCalendar().components(1456707907), NSDateUtils::getNSDateComponents(1456707907));
}

TEST(NSDateUtilsTest, ParsesWholeTextsOnly) {
    // A partial or out-of-range text must give no date, never a rolled-over one.
    EXPECT_EQ(NSDateUtils::dateFromyyyyMMddString("20141005"), kOct5Midnight);
    EXPECT_EQ(NSDateUtils::dateFromyyyyMMddHHmmssString("2014-10-05 15:30:00"), kOct5At1530);
    for (const char* bad : {"", "2014105", "20141305", "20141005x", "abc"})
        EXPECT_EQ(NSDateUtils::dateFromyyyyMMddString(bad), std::nullopt) << bad;
    for (const char* bad : {"2014-10-05", "2014-10-05 25:00:00", "2014-02-30 10:00:00"})
        EXPECT_EQ(NSDateUtils::dateFromyyyyMMddHHmmssString(bad), std::nullopt) << bad;
}

TEST(NSDateUtilsTest, DayLabelsFollowCalendarDays) {
    // A time early today is "今天", not "昨天", whatever the present minute.
    struct Case {
        double date;
        const char* text;
    };
    const Case cases[] = {
        {kOct5Midnight + 20 * 60, "今天 00:20"},
        {kOct5Midnight + 40 * 60, "今天 00:40"},
        {kOct5Midnight, "今天 00:00"},
        {kOct5Midnight + 23 * 3600, "今天 23:00"},
        {kOct5Midnight - 1, "昨天 23:59"},
        {kOct5Midnight - 86400, "昨天 00:00"},
        {kOct5Midnight - 86401, "前天 23:59"},
        {kOct5Midnight - 2 * 86400 - 1, "2014-10-02 23:59:59"},
        {kOct5Midnight + 86400, "2014-10-06 00:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(NSDateUtils::getTimeStrByDate(c.date, kOct5At1530), c.text) << c.date;
    EXPECT_EQ(NSDateUtils::getTimeStrByDate(std::nullopt, kOct5At1530), "");
}

}  // namespace
}  // namespace qv
