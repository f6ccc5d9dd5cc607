/*
 * Turns counts into short texts and answers small questions about texts, numbers and the login
 * state. The text measures differ in their unit: one asks for the GB 18030 byte length, while two
 * others walk the UTF-16 units and share one test for wide units. Nothing is kept between calls;
 * the login test reads its state from AppSetting each time.
 */
#include "app/core/CommonToolsMethods.h"

#include "app/core/AppSetting.h"
#include "app/core/RegexMatch.h"
#include "app/core/StringAddition.h"
#include "app/core/Utf16Text.h"
#include "platform/base/Json.h"

#include <cstdio>
#include <cstdlib>

namespace qv {

std::string CommonToolsMethods::convertToNSStringWithCount(int64_t count) {
    const auto n = static_cast<double>(count);
    char text[64];
    // Exactly 100000 stays plain, 123456 gives "12.3万", and 99999999 rounds up to "10000万".
    if (n >= 100000000.0) {
        std::snprintf(text, sizeof text, "%.1f亿", n / 100000000.0);
    } else if (n > 100000.0) {
        std::snprintf(text, sizeof text, "%.1f万", n / 10000.0);
    } else if (n >= 0) {
        std::snprintf(text, sizeof text, "%.0f", n);
    } else {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(count));
    }
    // One decimal at most is printed, so ".0" can only stand right before the unit: "12.0万"
    // becomes "12万".
    return replaceAll(text, ".0", "");
}

bool CommonToolsMethods::stringIsNullAndSoOn(std::string_view text) {
    // The comparison is exact, so "Null" or a single space counts as usable.
    return !text.empty() && text != "NULL" && text != "null";
}

// The constraint admits Json alone, so a plain string goes to the string_view form instead of
// being converted to Json.
template <class J>
requires std::same_as<J, Json>
bool CommonToolsMethods::stringIsNullAndSoOn(const J& value) {
    return value.is_string() && stringIsNullAndSoOn(std::string_view(value.template get_ref<const std::string&>()));
}
// The template body is only in this file; other files link against this instantiation.
template bool CommonToolsMethods::stringIsNullAndSoOn<Json>(const Json&);

bool CommonToolsMethods::stringIsSpace(std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
}

bool CommonToolsMethods::isHaveNumber(std::string_view text) { return regexMatchesWhole(R"(^[^0]\d*$)", text); }

int64_t CommonToolsMethods::getToInt(std::string_view text) {
    return static_cast<int64_t>(byteLengthWithEncoding(text, "GB18030"));
}

namespace {

bool isThreeByteUnit(char16_t u) { return u >= 0x800 && !(u >= 0xD800 && u <= 0xDFFF); }

}  // namespace

int64_t CommonToolsMethods::getBitLengthFromString(std::string_view text) {
    int64_t length = 0;
    for (char16_t u : utf8ToUtf16(text)) length += isThreeByteUnit(u) ? 2 : 1;
    return length;
}

int64_t CommonToolsMethods::getTextLengthFromString(std::string_view text) {
    int64_t wide = 0, other = 0;
    for (char16_t u : utf8ToUtf16(text)) (isThreeByteUnit(u) ? wide : other) += 1;
    // "a中" has one wide and one other unit and gives 1 + 1 = 2.
    return wide + (other + 1) / 2;
}

// The remainder is taken before the sign is dropped, so even the smallest int64_t cannot overflow:
// -37 gives 7.
int CommonToolsMethods::getLastIndexNum(int64_t number) { return static_cast<int>(std::llabs(number % 10)); }

bool CommonToolsMethods::cityIsDirectControlled(std::string_view city) {
    return city == "北京" || city == "上海" || city == "天津" || city == "重庆";
}

bool CommonToolsMethods::isLoginWithQuelmoOrPhone() {
    const int64_t kind = AppSetting::getLoginType();
    return AppSetting::isLogin() && (kind == LoginType_Quelmo || kind == LoginType_Phone);
}

}  // namespace qv
