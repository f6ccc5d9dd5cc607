/*
 * Stateless input checks, each handing one pattern to regexMatchesWhole; they test the form of a
 * text, not whether the number or address exists.
 */
#include "app/core/StringRegular.h"

#include "app/core/RegexMatch.h"
#include "platform/ui/Utf16.h"

namespace qv {

bool isValidateNumber11(std::string_view text) { return regexMatchesWhole(R"(^1\d{10}$)", text); }

bool isValidateEmail(std::string_view text) {
    return regexMatchesWhole(R"(\b([a-zA-Z0-9%_.+\-]+)@([a-zA-Z0-9.\-]+?\.[a-zA-Z]{2,6})\b)", text);
}

bool isNumber(std::string_view text) { return regexMatchesWhole("^[0-9]*$", text); }

bool isEnglishWords(std::string_view text) { return regexMatchesWhole("^[A-Za-z]+$", text); }

bool isValidatePassword(std::string_view text) { return regexMatchesWhole(R"(^[\w\d_]{6,16}$)", text); }

bool isChineseWords(std::string_view text) { return regexMatchesWhole("^[\u4E00-\u9FA5],{0,}$", text); }

// In the second group the negated set leaves the digits except 4, so 159 and eight digits pass
// while 154 and eight digits fail.
bool isValidateMobile(std::string_view text) {
    return regexMatchesWhole(R"(^((13[0-9])|(15[^4,\D])|(18[0,0-9]))\d{8}$)", text);
}

// The length check also rules out the empty text, which isNumber accepts.
bool isElevenDigitNum(std::string_view text) { return utf16UnitCount(text) == 11 && isNumber(text); }

bool isIdentifyCardNumber(std::string_view text) { return regexMatchesWhole(R"(^(\d{15}|\d{18})$)", text); }

// A port is checked for one to five digits, not for its range, so ":99999" passes.
bool isInternetUrl(std::string_view text) {
    return regexMatchesWhole(R"(^https?://[\w\-]+(\.[\w\-]+)*(:\d{1,5})?(/\S*)?$)", text);
}

}  // namespace qv
