/*
 * Converts between instants, held as seconds since 1970, and text or calendar fields through ICU,
 * whose dates count milliseconds, so a factor of 1000 stands at each crossing. Formatting and
 * parsing get their formatter from the same helper, but formatting keeps a small store of them per
 * thread, while parsing makes a new one on each call. ICU failures come back as an empty string or
 * nullopt, not as exceptions.
 */
#include "app/core/DateFormatting.h"

#include "platform/base/DeviceProfile.h"

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace qv {
namespace {

// About ±300,000 years: well inside the range ICU calendars compute.
constexpr double kLargestSeconds = 1e13;

// Turns away infinities and NaN before they reach ICU; both ends of the range count as inside.
bool inRange(double seconds) { return std::isfinite(seconds) && std::fabs(seconds) <= kLargestSeconds; }

icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::unique_ptr<icu::SimpleDateFormat> makeFormatter(std::string_view pattern, std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    // Copied into a std::string because icu::Locale takes a null-terminated name, which a
    // string_view does not promise.
    const std::string localeName = locale.empty() ? deviceLocaleName() : std::string(locale);
    auto formatter =
        std::make_unique<icu::SimpleDateFormat>(toUnicode(pattern), icu::Locale(localeName.c_str()), status);
    if (U_FAILURE(status)) return nullptr;
    return formatter;
}

}  // namespace

double currentTimeSince1970() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string deviceLocaleName() { return DeviceProfile::current().locale; }

std::string formatDate(double seconds, std::string_view pattern, std::string_view locale) {
    if (!inRange(seconds)) return {};
    // Making a formatter loads its locale's data, which takes far longer
    // than formatting: each thread keeps the ones it made, for the pattern,
    // locale and time zone they were made with.
    struct Made {
        std::string key;
        std::unique_ptr<icu::SimpleDateFormat> formatter;
    };
    thread_local std::vector<Made> made;
    // The NUL after each part keeps different pairs apart: without it, pattern "d" with locale
    // "de" and pattern "dd" with locale "e" would both give "dde".
    std::string key(pattern);
    key += '\0';
    key += locale.empty() ? deviceLocaleName() : std::string(locale);
    key += '\0';
    {
        // createDefault hands over a zone the caller must delete. Its ID ends the key, so after a
        // change of default zone the formatters made for the former one no longer match.
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
        icu::UnicodeString id;
        if (zone) zone->getID(id).toUTF8String(key);
    }
    icu::SimpleDateFormat* formatter = nullptr;
    for (auto& m : made)
        if (m.key == key) formatter = m.formatter.get();
    if (!formatter) {
        auto fresh = makeFormatter(pattern, locale);
        if (!fresh) return {};
        constexpr size_t kKept = 8;
        // The front entry is the one made first; it goes even if it was used a moment ago.
        if (made.size() >= kKept) made.erase(made.begin());
        made.push_back({key, std::move(fresh)});
        formatter = made.back().formatter.get();
    }
    icu::UnicodeString out;
    formatter->format(seconds * 1000.0, out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

std::optional<double> parseDate(std::string_view text, std::string_view pattern) {
    auto formatter = makeFormatter(pattern, {});
    if (!formatter) return std::nullopt;
    formatter->setLenient(false);
    const icu::UnicodeString input = toUnicode(text);
    icu::ParsePosition position(0);
    const UDate date = formatter->parse(input, position);
    // This parse overload has no status: it sets the error index on failure and otherwise stops
    // where the pattern ends. With "yyyy", the text "2024x" stops at 4 of 5 and is refused.
    if (input.isEmpty() || position.getErrorIndex() >= 0 || position.getIndex() != input.length()) {
        return std::nullopt;
    }
    return date / 1000.0;
}

std::optional<CalendarFields> calendarFields(double seconds) {
    if (!inRange(seconds)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(status);
    if (U_FAILURE(status)) return std::nullopt;
    calendar.setTime(seconds * 1000.0, status);
    CalendarFields fields;
    // The extended year runs on through zero instead of restarting in each era: 1 BC is 0 and 2 BC
    // is -1.
    fields.year = calendar.get(UCAL_EXTENDED_YEAR, status);
    // ICU counts months from 0, so January arrives as 0.
    fields.month = calendar.get(UCAL_MONTH, status) + 1;
    fields.day = calendar.get(UCAL_DATE, status);
    fields.hour = calendar.get(UCAL_HOUR_OF_DAY, status);
    fields.minute = calendar.get(UCAL_MINUTE, status);
    fields.second = calendar.get(UCAL_SECOND, status);
    fields.weekday = calendar.get(UCAL_DAY_OF_WEEK, status);
    fields.dayNumber = calendar.get(UCAL_JULIAN_DAY, status);
    // ICU calls do nothing once status holds a failure, so this one test covers setTime and all
    // the reads above.
    if (U_FAILURE(status)) return std::nullopt;
    return fields;
}

}  // namespace qv
