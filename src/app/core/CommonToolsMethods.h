#pragma once
// Helpers that the screens share for what they show: project types, short
// count texts, relative times, date texts and the usable-text tests.
// Dates are seconds since 1970 (double). Operations that read the present
// time have a second form that takes it; texts count UTF-16 units.
#include "app/core/ChannelModel.h"
#include "platform/base/JsonFwd.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Geometry.h"

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class Font;
class Image;
class Label;
enum class LineBreakMode;

class CommonToolsMethods {
public:
    // --- Project types (ids 1 to 6) ---
    // The six type names in id order.
    static std::vector<std::string> getPjTypeArr();
    // "1" to "6" mapped to the names.
    static std::map<std::string, std::string> getPjTypeDict();
    // The name at the 0-based index; nothing for an index of 6 or more.
    static std::optional<std::string> getStringPjTypeArr(uint64_t index);
    // The six channel descriptors in id order.
    static std::vector<ChannelModel> getChannelArray();

    // --- Counts ---
    // Short count text: plain up to 100000, "12.3万" above, "1.2亿" from
    // one hundred million, a whole value without its ".0".
    static std::string convertToNSStringWithCount(int64_t count);

    // --- Styled texts ---
    // The whole text in the normal colour and font, the first occurrence of
    // the special text (literal, case-sensitive) in the special ones. When the
    // special text does not occur, the whole text keeps the normal style.
    static AttributedString getAttStrWithTotalStr(const std::string& total, std::string_view special,
                                                  const Font& normalFont, const Font& specialFont,
                                                  const Color& specialColor, const Color& normalColor);
    // The same with the system fonts of the two sizes.
    static AttributedString getAttStrWithTotalStr(const std::string& total, std::string_view special, float normalSize,
                                                  float specialSize, const Color& specialColor,
                                                  const Color& normalColor);
    // The same in white.
    static AttributedString getAttStrWithTotalStr(const std::string& total, std::string_view special, float normalSize,
                                                  float specialSize);

    // --- Sizes of texts (the platform's text measurement, in points) ---
    // The text wrapped at the width by words, with no height bound; a width
    // of 0, or one too large to matter, measures one line per paragraph.
    static Size sizeOfLabelWithString(const std::string& text, const Font& font, double width);
    // The same for its first lines only (at most `numberOfLines`): a long
    // text folded to a few lines is measured in the time those take.
    static Size sizeOfLabelWithString(const std::string& text, const Font& font, double width, int numberOfLines);
    // The label's text in its font on one line.
    static Size sizeOfLabelOneLine(const Label& label);
    // The label's text in its font wrapped at the width of its frame.
    static Size sizeOfLabel(const Label& label);
    // The text wrapped at the width with the mode, height bound 10000.
    static Size sizeForString(const std::string& text, double width, const Font& font, LineBreakMode mode);

    // --- Usable text and text tests ---
    // YES for a text that is not empty, "NULL" or "null" (YES means usable).
    static bool stringIsNullAndSoOn(std::string_view text);
    // The same for a JSON value: only a text can be usable.
    template <class J>
    requires std::same_as<J, Json>
    static bool stringIsNullAndSoOn(const J& value);
    // YES for the empty text or a text of spaces (U+0020) only.
    static bool stringIsSpace(std::string_view text);
    // YES when the whole text matches "^[^0]\d*$".
    static bool isHaveNumber(std::string_view text);
    // Bytes of the text in GB 18030; 0 when it cannot be encoded.
    static int64_t getToInt(std::string_view text);
    // 2 per UTF-16 unit from U+0800 up (surrogates excluded), 1 per other unit.
    static int64_t getBitLengthFromString(std::string_view text);
    // Those three-byte units plus half the other units, rounded up.
    static int64_t getTextLengthFromString(std::string_view text);
    // The last decimal digit of the number (the sign ignored).
    static int getLastIndexNum(int64_t number);
    // YES for "北京", "上海", "天津" and "重庆".
    static bool cityIsDirectControlled(std::string_view city);
    // YES when a user is logged in with the messenger or a phone number.
    static bool isLoginWithQuelmoOrPhone();

    // --- Dates and times ---
    // Relative time of a time stamp in milliseconds: "刚刚", "%d分钟前",
    // "%d小时前", "MM月dd日 HH:mm", or "yyyy年MM月dd日 HH:mm" in another year.
    static std::string timeWithDateIntervalNoSecond(double milliseconds);
    static std::string timeWithDateIntervalNoSecond(double milliseconds, double now);
    static std::string timeWithDate(double date, std::string_view format);
    static std::string NSDateToNSStringSince1970(double seconds);
    static std::string NSDateToNSString(double date);  // "yyyy-MM-dd HH:mm:ss"
    // The date that the text denotes under the pattern; nothing otherwise.
    static std::optional<double> NSStringToNSDate(std::string_view text, std::string_view format);
    static std::optional<double> NSStringToNSDate(std::string_view text);  // "yyyyMMddHHmmss"
    static std::string getSysTime();                                       // "yyyy-MM-dd HH:mm:ss"
    static std::string getSysTimeForTimer();                               // "yyyyMMddHHmmss"
    static std::string getSysTimeForTimerInScratchView();                  // "yyyyMMddHHmmss"
    static std::string NSDateToNSStringOtherFormat();                      // "YYYYMMddHHmmss" (week-based year)
    // Seconds of a "yyyy-MM-dd HH:mm:ss" or "yyyyMMddHHmmss" text; 0 when it
    // does not parse.
    static double timeIntervalFromFormatTimeString(std::string_view text);
    static double timeIntervalFromTimeString(std::string_view text);
    // Relative time of a "yyyy-MM-dd HH:mm:ss" text (optionally ending in
    // ".0"); the text itself from a day on.
    static std::string timeWithDateString(std::string_view text);
    static std::string timeWithDateString(std::string_view text, double now);

    // Compact ("yyyyMMddHHmmss") and dashed ("yyyy-MM-dd HH:mm:ss") time texts.
    static std::string makeTime(std::string_view compact);
    static std::string makeTime(std::string_view compact, double now);
    static std::string makeCustomTime(std::string_view compact);
    static std::string makeCustomTime(std::string_view compact, double now);
    static std::string makeChatListTime(std::string_view dashed);
    static std::string makeChatListTime(std::string_view dashed, double now);
    static std::string makeTimeForMessage(std::string_view compact);
    static std::string getChatTimeForTime(std::string_view dashed);
    static bool isToday(std::string_view compact);
    static bool isToday(std::string_view compact, double now);
    // Part 1 year, 2 month, 3 day, 4 hour, 5 minute, 6 second; 0 otherwise.
    static int64_t getCustomTime(std::string_view compact, int part);
    // "星期日" to "星期六" of a "year-month-day" text; the empty text when it
    // does not have three parts.
    static std::string getWeek(std::string_view date);

    // --- Calendar trivia ---
    static std::string makeSign(int64_t year);  // Chinese zodiac animal
    // Two-character western star sign; the empty text for a month outside 1 to 12.
    static std::string WestSign(int month, int day);
    // Age in whole years as text.
    static std::string GetOld(int year, int month, int day);
    static std::string GetOld(int year, int month, int day, double now);

    // --- Images ---
    // A canvas of scale 1 of the first image's size (each side capped at 250
    // points) with the first image drawn to fill it and the second drawn with
    // its top-left corner at (x, y) at its pixel size; nothing without both
    // images.
    static std::shared_ptr<Image> addSecondImageToFrst(const std::shared_ptr<const Image>& first,
                                                       const std::shared_ptr<const Image>& second, int x, int y);
};

}  // namespace qv
