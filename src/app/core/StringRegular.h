#pragma once
// Validators of input texts; each answers YES when its pattern covers the
// whole text (ICU syntax: "\d" and "\w" cover all Unicode digits and word
// characters).
#include <string_view>

namespace qv {

bool isValidateNumber11(std::string_view text);  // "1" and ten digits: a phone number
bool isValidateEmail(std::string_view text);
bool isNumber(std::string_view text);            // ASCII digits only, or the empty text
bool isEnglishWords(std::string_view text);      // one or more ASCII letters
bool isValidatePassword(std::string_view text);  // 6 to 16 word characters
bool isChineseWords(std::string_view text);      // one of U+4E00..U+9FA5, then commas
bool isValidateMobile(std::string_view text);
bool isElevenDigitNum(std::string_view text);      // exactly eleven ASCII digits
bool isIdentifyCardNumber(std::string_view text);  // exactly 15 or 18 digits
bool isInternetUrl(std::string_view text);         // http or https, host, optional path

}  // namespace qv
