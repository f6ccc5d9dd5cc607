#pragma once
// Small operations on texts shared by models, requests, stores and screens.
// Texts are UTF-8; lengths, weights and cuts count UTF-16 code units.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class Font;
enum class LineBreakMode;

// YES for a present, non-empty text; a text of blanks is valid.
bool isValidString(std::string_view text);
// YES for a missing or empty text.
bool isEmptyOrNil(const std::optional<std::string>& text);

// Percent-encodes the UTF-8 bytes of everything but ASCII letters, digits and
// "-", "_", ".", "~" as "%" and two upper-case hexadecimal digits.
std::string URLEncodedString(std::string_view text);
// Undoes every "%" escape ("+" stays "+"); nothing when an escape is
// malformed or the bytes are not UTF-8.
std::optional<std::string> URLDecodedString(std::string_view text);
// Reads the text's ISO Latin-1 bytes as UTF-8 (repairs UTF-8 that was read as
// Latin-1); nothing when a character is outside Latin-1 or the bytes are not
// UTF-8.
std::optional<std::string> encodeStringWithUTF8(std::string_view text);

// MD5 of the UTF-8 bytes up to the first NUL, as 32 lower-case hexadecimal
// digits; the empty text gives the digest of zero bytes.
std::string getMD5ForStr(std::string_view text);
std::string md5Value(std::string_view text);

// Number of bytes of the text in the named character set (an ICU converter
// name such as "UTF-8", "GB18030", "ISO-8859-1"), up to the first NUL byte;
// 0 for an unknown character set or a text it cannot represent.
size_t byteLengthWithEncoding(std::string_view text, std::string_view encoding);

// Word count: w + ceil((a + b) / 2) over blanks b, other units below U+0080 a
// and units from U+0080 up w; 0 when a and w are both 0.
int64_t wordsCount(std::string_view text);
// Weibo length: full-width units plus half the half-width units, rounded up.
int64_t countWeiboTextNum(std::string_view text);
// Longest prefix whose Weibo weight does not pass the limit. A surrogate pair
// is kept or dropped whole.
std::string getWeiBoTextWithLength(std::string_view text, int64_t limit);

// Height of the text in the font wrapped at the width (the platform's text
// measurement), height bound 10000, with the given mode or tail truncation.
double heightWithFont(std::string_view text, const Font& font, double constrainedWidth, LineBreakMode mode);
double heightWithFont(std::string_view text, const Font& font, double constrainedWidth);
// The smaller of the line count times the font's line height and the height
// with tail truncation.
double heightWithFont(std::string_view text, const Font& font, double constrainedWidth, int numberOfLines);

}  // namespace qv
