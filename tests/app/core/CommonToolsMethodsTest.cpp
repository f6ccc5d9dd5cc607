// Count, relative-time and text helpers that the screens show, under the
// pinned time zone (Asia/Shanghai) and a fixed present time.
#include "app/core/CommonToolsMethods.h"

#include "app/core/AppSetting.h"
#include "app/core/DateFormatting.h"
#include "app/core/ServiceClock.h"
#include "platform/base/Json.h"
#include "platform/base/Sandbox.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv {
namespace {

// YES when the text has the shape, '9' standing for any ASCII digit.
bool hasShape(const std::string& text, std::string_view shape) {
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (shape[i] == '9' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != shape[i]) return false;
    }
    return true;
}

constexpr double kOct5Midnight = 1412438400;  // 2014-10-05 00:00:00 +08:00
constexpr double kOct5At1530 = kOct5Midnight + 15.5 * 3600;
constexpr double kNewYear2015 = 1420041600;  // 2015-01-01 00:00:00 +08:00

TEST(CommonToolsMethodsTest, CountTexts) {
    // Boundaries and the ".0" removal decide what every counter shows.
    struct Case {
        int64_t count;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {99999, "99999"},
        {100000, "100000"},
        {100001, "10万"},
        {123456, "12.3万"},
        {150000, "15万"},
        {1000000, "100万"},
        {9999999, "1000万"},
        {99999999, "10000万"},
        {100000000, "1亿"},
        {123456789, "1.2亿"},
        {1050000000, "10.5亿"},
        {-3, "-3"},
        {-5000000000, "-5000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(CommonToolsMethods::convertToNSStringWithCount(c.count), c.text) << c.count;
}

TEST(CommonToolsMethodsTest, RelativeTimeOfTimeStamps) {
    // Each threshold of the relative time, measured from a fixed present.
    struct Case {
        double secondsAgo;
        const char* text;
    };
    const Case cases[] = {
        {0, "刚刚"},
        {60, "刚刚"},
        {60.9, "刚刚"},
        {61, "1分钟前"},
        {3599, "59分钟前"},
        {3600, "1小时前"},
        {86399, "23小时前"},
        {86400, "10月04日 15:30"},
        // Ahead of the present: "now" within a minute, beyond it the date.
        {-60, "刚刚"},
        {-61, "10月05日 15:31"},
        {-3600, "10月05日 16:30"},
        {-1e6, "10月17日 05:16"},
    };
    for (const auto& c : cases) {
        const double ms = (kOct5At1530 - c.secondsAgo) * 1000.0;
        EXPECT_EQ(CommonToolsMethods::timeWithDateIntervalNoSecond(ms, kOct5At1530), c.text) << c.secondsAgo;
    }
}

TEST(CommonToolsMethodsTest, RelativeTimeAcrossNewYearShowsTheYear) {
    // Thirty seconds ago but last year: the full date wins over "刚刚".
    const double now = kNewYear2015 + 10;
    EXPECT_EQ(CommonToolsMethods::timeWithDateIntervalNoSecond((now - 30) * 1000.0, now), "2014年12月31日 23:59");
    EXPECT_EQ(CommonToolsMethods::timeWithDateIntervalNoSecond((now - 5) * 1000.0, now), "刚刚");
    EXPECT_EQ(CommonToolsMethods::timeWithDateIntervalNoSecond(std::nan(""), now), "");
    EXPECT_EQ(CommonToolsMethods::timeWithDateIntervalNoSecond(1e300, now), "");
}

TEST(CommonToolsMethodsTest, RelativeTimesCountFromTheServicesClock) {
    // A device clock an hour ahead of the service's, or an hour behind,
    // must not age what the service dated a moment ago.
    for (double deviceAhead : {3600.0, -3600.0, 0.0}) {
        SCOPED_TRACE(deviceAhead);
        const double device = currentTimeSince1970();
        ServiceClock::noteServiceTime(device - deviceAhead, device);
        const double serviceNow = ServiceClock::now();
        EXPECT_NEAR(serviceNow, device - deviceAhead, 5);
        EXPECT_EQ(CommonToolsMethods::timeWithDateIntervalNoSecond((serviceNow - 30) * 1000.0), "刚刚");
        EXPECT_EQ(CommonToolsMethods::timeWithDateIntervalNoSecond((serviceNow - 3 * 3600 - 30) * 1000.0), "3小时前");
        const std::string dashed = CommonToolsMethods::NSDateToNSString(serviceNow - 600);
        EXPECT_EQ(CommonToolsMethods::timeWithDateString(dashed), "10分钟前");
    }
    ServiceClock::reset();
}

TEST(CommonToolsMethodsTest, RelativeTimeOfDashedTexts) {
    // The dashed form keeps the text from a day on, and for a time more than
    // a minute ahead.
    struct Case {
        const char* text;
        const char* result;
    };
    const Case cases[] = {
        {"2014-10-05 15:29:01", "刚刚"},
        {"2014-10-05 15:29:00.0", "1分钟前"},
        {"2014-10-05 15:31:00", "刚刚"},
        {"2014-10-05 16:30:00", "2014-10-05 16:30:00"},
        {"2014-10-04 15:30:01", "23小时前"},
        {"2014-10-04 15:30:00.0", "2014-10-04 15:30:00.0"},
        {"not a date", "刚刚"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommonToolsMethods::timeWithDateString(c.text, kOct5At1530), c.result) << c.text;
}

TEST(CommonToolsMethodsTest, DateTextConversions) {
    // Round trips between dates and their fixed texts in the device time zone.
    EXPECT_EQ(CommonToolsMethods::NSDateToNSStringSince1970(kOct5At1530), "2014-10-05 15:30:00");
    EXPECT_EQ(CommonToolsMethods::timeIntervalFromFormatTimeString("2014-10-05 15:30:00"), kOct5At1530);
    EXPECT_EQ(CommonToolsMethods::timeIntervalFromTimeString("20141005153000"), kOct5At1530);
    EXPECT_EQ(CommonToolsMethods::timeIntervalFromTimeString("2014100515300"), 0);
    EXPECT_EQ(CommonToolsMethods::NSStringToNSDate("20141005153000"), kOct5At1530);
    EXPECT_EQ(CommonToolsMethods::NSStringToNSDate("x", "yyyy"), std::nullopt);
    // "YYYY" is the week-based year: 29 December 2014 is in its week 1 of 2015.
    EXPECT_EQ(CommonToolsMethods::timeWithDate(kNewYear2015 - 3 * 86400, "YYYYMMdd"), "20151229");
    EXPECT_TRUE(hasShape(CommonToolsMethods::getSysTime(), "9999-99-99 99:99:99"));
    EXPECT_TRUE(hasShape(CommonToolsMethods::getSysTimeForTimer(), "99999999999999"));
}

TEST(CommonToolsMethodsTest, CompactTimeTexts) {
    // Texts too short for a part give the empty text or 0, never a crash.
    EXPECT_EQ(CommonToolsMethods::makeTime("20141005083000", kOct5At1530), "08:30");
    EXPECT_EQ(CommonToolsMethods::makeTime("20141004083000", kOct5At1530), "2014-10-04 08:30");
    EXPECT_EQ(CommonToolsMethods::makeTime("201410050830", kOct5At1530), "");
    EXPECT_EQ(CommonToolsMethods::makeTime("null", kOct5At1530), "");
    EXPECT_EQ(CommonToolsMethods::makeCustomTime("2014100508300", kOct5At1530), "08:30");
    EXPECT_EQ(CommonToolsMethods::makeChatListTime("2014-10-05 08:30:00", kOct5At1530), "08:30");
    EXPECT_EQ(CommonToolsMethods::makeChatListTime("2014-10-05 08:3", kOct5At1530), "");
    EXPECT_EQ(CommonToolsMethods::makeChatListTime("2014-10-04 08:30:00", kOct5At1530), "10-04");
    EXPECT_EQ(CommonToolsMethods::makeTimeForMessage("20141005083012"), "2014-10-05 08:30:12");
    EXPECT_EQ(CommonToolsMethods::makeTimeForMessage("2014100508301"), "");
    EXPECT_EQ(CommonToolsMethods::getChatTimeForTime("2014-10-05 08:30:12.0"), "20141005083012");
    EXPECT_EQ(CommonToolsMethods::getChatTimeForTime("2014-10-05"), "");
    EXPECT_TRUE(CommonToolsMethods::isToday("2014100523595", kOct5At1530));
    EXPECT_FALSE(CommonToolsMethods::isToday("2014100623595", kOct5At1530));
    EXPECT_FALSE(CommonToolsMethods::isToday("201410052359", kOct5At1530));
    EXPECT_EQ(CommonToolsMethods::getCustomTime("20141005083012", 1), 2014);
    EXPECT_EQ(CommonToolsMethods::getCustomTime("20141005083012", 6), 12);
    EXPECT_EQ(CommonToolsMethods::getCustomTime("2014100508301", 6), 0);
    EXPECT_EQ(CommonToolsMethods::getCustomTime("20141005083012", 7), 0);
    EXPECT_EQ(CommonToolsMethods::getCustomTime("中文中文中文中文中文中文中文", 2), 0);
}

TEST(CommonToolsMethodsTest, UsableTextTests) {
    // Only "null", "NULL", empty and non-texts are unusable.
    for (const char* unusable : {"null", "NULL", ""}) EXPECT_FALSE(CommonToolsMethods::stringIsNullAndSoOn(unusable));
    for (const char* usable : {"Null", " ", "x"}) EXPECT_TRUE(CommonToolsMethods::stringIsNullAndSoOn(usable));
    EXPECT_FALSE(CommonToolsMethods::stringIsNullAndSoOn(Json()));
    EXPECT_FALSE(CommonToolsMethods::stringIsNullAndSoOn(Json(5)));
    EXPECT_TRUE(CommonToolsMethods::stringIsNullAndSoOn(Json("desc")));
    EXPECT_TRUE(CommonToolsMethods::stringIsSpace(""));
    EXPECT_TRUE(CommonToolsMethods::stringIsSpace("   "));
    EXPECT_FALSE(CommonToolsMethods::stringIsSpace(" \t"));
    EXPECT_TRUE(CommonToolsMethods::isHaveNumber("12"));
    EXPECT_TRUE(CommonToolsMethods::isHaveNumber("a12"));
    EXPECT_FALSE(CommonToolsMethods::isHaveNumber("012"));
    EXPECT_FALSE(CommonToolsMethods::isHaveNumber(""));
}

TEST(CommonToolsMethodsTest, TextLengths) {
    // Unit classes by UTF-8 width: CJK weighs 2, an emoji's two surrogates 1 each.
    struct Case {
        const char* text;
        int64_t bits;
        int64_t length;
        int64_t gb;
    };
    const Case cases[] = {
        {"", 0, 0, 0},
        {"ab", 2, 1, 2},
        {"中文", 4, 2, 4},
        {"中a", 3, 2, 3},
        {"\xC3\xA9", 1, 1, 2},          // é: a two-byte unit
        {"\xF0\x9F\x98\x80", 2, 1, 4},  // U+1F600: two surrogates
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CommonToolsMethods::getBitLengthFromString(c.text), c.bits) << c.text;
        EXPECT_EQ(CommonToolsMethods::getTextLengthFromString(c.text), c.length) << c.text;
        EXPECT_EQ(CommonToolsMethods::getToInt(c.text), c.gb) << c.text;
    }
    EXPECT_EQ(CommonToolsMethods::getLastIndexNum(-1234), 4);
    EXPECT_TRUE(CommonToolsMethods::cityIsDirectControlled("重庆"));
    EXPECT_FALSE(CommonToolsMethods::cityIsDirectControlled("广州"));
}

TEST(CommonToolsMethodsTest, ProjectTypes) {
    // Index 6 is one past the last type and must give nothing.
    EXPECT_EQ(CommonToolsMethods::getStringPjTypeArr(0), "健身");
    EXPECT_EQ(CommonToolsMethods::getStringPjTypeArr(5), "其它");
    EXPECT_EQ(CommonToolsMethods::getStringPjTypeArr(6), std::nullopt);
    EXPECT_EQ(CommonToolsMethods::getPjTypeArr().size(), 6u);
    EXPECT_EQ(CommonToolsMethods::getPjTypeDict().at("5"), "美食");
}

TEST(CommonToolsMethodsTest, CalendarTrivia) {
    // Weekday, zodiac, star signs and ages, including the table ends.
    EXPECT_EQ(CommonToolsMethods::getWeek("2014-10-05"), "星期日");
    EXPECT_EQ(CommonToolsMethods::getWeek("2016-2-29"), "星期一");
    EXPECT_EQ(CommonToolsMethods::getWeek("2014-10"), "");
    EXPECT_EQ(CommonToolsMethods::getWeek("2014-10-05-1"), "");
    EXPECT_EQ(CommonToolsMethods::makeSign(2016), "猴");
    EXPECT_EQ(CommonToolsMethods::makeSign(2014), "马");
    EXPECT_EQ(CommonToolsMethods::makeSign(-1), "羊");
    EXPECT_EQ(CommonToolsMethods::WestSign(1, 19), "魔羯");
    EXPECT_EQ(CommonToolsMethods::WestSign(1, 20), "水瓶");
    EXPECT_EQ(CommonToolsMethods::WestSign(3, 21), "牧羊");
    EXPECT_EQ(CommonToolsMethods::WestSign(12, 21), "射手");
    EXPECT_EQ(CommonToolsMethods::WestSign(12, 22), "魔羯");
    EXPECT_EQ(CommonToolsMethods::WestSign(0, 5), "");
    EXPECT_EQ(CommonToolsMethods::WestSign(13, 5), "");
    EXPECT_EQ(CommonToolsMethods::GetOld(2000, 10, 5, kOct5At1530), "14");
    EXPECT_EQ(CommonToolsMethods::GetOld(2000, 10, 6, kOct5At1530), "13");
    EXPECT_EQ(CommonToolsMethods::GetOld(2000, 11, 1, kOct5At1530), "13");
}

TEST(CommonToolsMethodsTest, LoginWithMessengerOrPhoneNeedsBothKindAndLogin) {
    // A stored kind of 1 or 2 without a logged-in user must not count.
    Sandbox::useTemporaryRoot();
    struct Case {
        int64_t kind;
        bool loggedIn;
        bool expected;
    };
    const Case cases[] = {
        {LoginType_Quelmo, true, true},  {LoginType_Phone, true, true},   {LoginType_WeiBo, true, false},
        {LoginType_QQ, true, false},     {LoginType_WeiXin, true, false}, {LoginType_Quelmo, false, false},
        {LoginType_Phone, false, false}, {LoginType_None, true, false},
    };
    for (const auto& c : cases) {
        AppSetting::saveLoginType(c.kind);
        if (c.loggedIn) {
            AppSetting::saveUserID(std::string("42"));
        } else {
            AppSetting::removeUserID();
        }
        EXPECT_EQ(CommonToolsMethods::isLoginWithQuelmoOrPhone(), c.expected) << c.kind << " " << c.loggedIn;
    }
}

}  // namespace
}  // namespace qv
