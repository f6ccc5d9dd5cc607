/*
 * Parses the three textual forms of an HTTP date into seconds since 1970. parseHttpDate trims the
 * text and tries one form after the other, each with a Reader of its own, so a failed try leaves
 * nothing behind for the next. A form checks only the layout; make then checks the ranges and
 * turns the fields into a day count and seconds. The day's name must be a known one but is not
 * compared with the date.
 */
#include "platform/net/HttpDate.h"

#include <array>
#include <cctype>
#include <cstdint>

namespace qv {
namespace {

// A cursor over the text that reads its fixed parts.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}
    bool atEnd() const { return pos_ >= text_.size(); }
    // Moves the cursor only on a full match, so callers can try words in turn. At the end of the
    // text substr gives an empty view, which matches no word.
    bool literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }
    bool spaces() {
        const size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
        return pos_ > start;
    }
    // Exactly `count` digits (or 1 to `count` when `upTo`).
    std::optional<int> digits(size_t count, bool upTo = false) {
        int value = 0;
        size_t read = 0;
        // isdigit needs an unsigned value: a negative char would be undefined behaviour.
        while (read < count && pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            value = value * 10 + (text_[pos_++] - '0');
            ++read;
        }
        // With count 2, "6 " gives 6 when upTo is set and none otherwise. The digits read stay
        // consumed on failure, which does not matter as every form gives up then.
        if (read == count || (upTo && read > 0)) return value;
        return std::nullopt;
    }
    std::optional<int> month() {
        static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        for (size_t i = 0; i < kMonths.size(); ++i) {
            if (literal(kMonths[i])) return static_cast<int>(i) + 1;
        }
        return std::nullopt;
    }
    bool dayName(bool longForm) {
        static constexpr std::array<std::string_view, 7> kShort = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        static constexpr std::array<std::string_view, 7> kLong = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                                  "Friday", "Saturday", "Sunday"};
        for (size_t i = 0; i < 7; ++i) {
            if (literal(longForm ? kLong[i] : kShort[i])) return true;
        }
        return false;
    }
    // "HH:MM:SS"
    bool time(int& hour, int& minute, int& second) {
        auto h = digits(2);
        if (!h || !literal(":")) return false;
        auto m = digits(2);
        if (!m || !literal(":")) return false;
        auto s = digits(2);
        if (!s) return false;
        // Written only once all three parts are read; their ranges are left to make.
        hour = *h;
        minute = *m;
        second = *s;
        return true;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, int m, int d) {
    // Years are counted from March, so that a leap day falls at the end: January and February
    // belong to the year before.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted to round down: January of
    // year 0 becomes y = -1, era -1 and yoe 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 6 November 1994: era 4, yoe 394, doy 250, doe 144155, so 584388 + 144155 - 719468 = 9075
    // days.
    return era * 146097 + doe - 719468;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::optional<double> make(int year, int month, int day, int hour, int minute, int second) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    // The month was checked above, so the index holds. 29 February passes for 2000 and not for
    // 1900.
    if (day > kDays[month - 1] + (month == 2 && isLeap(year) ? 1 : 0)) return std::nullopt;
    // 60: a leap second.
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
    const int64_t days = daysFromCivil(year, month, day);
    // 9075 days and 08:49:37 give 784080000 + 31777 = 784111777; a second of 60 gives the same
    // value as the start of the next minute.
    return static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second);
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<double> imfFixdate(std::string_view text) {
    Reader r(text);
    int hour = 0, minute = 0, second = 0;
    if (!r.dayName(false) || !r.literal(", ")) return std::nullopt;
    auto day = r.digits(2);
    if (!day || !r.literal(" ")) return std::nullopt;
    auto month = r.month();
    if (!month || !r.literal(" ")) return std::nullopt;
    auto year = r.digits(4);
    if (!year || !r.literal(" ") || !r.time(hour, minute, second) || !r.literal(" GMT") || !r.atEnd())
        return std::nullopt;
    return make(*year, *month, *day, hour, minute, second);
}

// "Sunday, 06-Nov-94 08:49:37 GMT"; a two-digit year lies within fifty
// years of 2000 as recipients read it (70 to 99: the 1900s).
std::optional<double> rfc850(std::string_view text) {
    Reader r(text);
    int hour = 0, minute = 0, second = 0;
    if (!r.dayName(true) || !r.literal(", ")) return std::nullopt;
    auto day = r.digits(2);
    if (!day || !r.literal("-")) return std::nullopt;
    auto month = r.month();
    if (!month || !r.literal("-")) return std::nullopt;
    auto year = r.digits(2);
    if (!year || !r.literal(" ") || !r.time(hour, minute, second) || !r.literal(" GMT") || !r.atEnd())
        return std::nullopt;
    return make(*year < 70 ? 2000 + *year : 1900 + *year, *month, *day, hour, minute, second);
}

// "Sun Nov  6 08:49:37 1994"
std::optional<double> asctime(std::string_view text) {
    Reader r(text);
    int hour = 0, minute = 0, second = 0;
    if (!r.dayName(false) || !r.literal(" ")) return std::nullopt;
    auto month = r.month();
    // One or more blanks, as a one-digit day is padded: "Nov  6" and "Nov 16" both read.
    if (!month || !r.spaces()) return std::nullopt;
    auto day = r.digits(2, true);
    if (!day || !r.literal(" ") || !r.time(hour, minute, second) || !r.literal(" ")) return std::nullopt;
    auto year = r.digits(4);
    if (!year || !r.atEnd()) return std::nullopt;
    return make(*year, *month, *day, hour, minute, second);
}

}  // namespace

std::optional<double> parseHttpDate(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (auto date = imfFixdate(text)) return date;
    if (auto date = rfc850(text)) return date;
    return asctime(text);
}

}  // namespace qv
