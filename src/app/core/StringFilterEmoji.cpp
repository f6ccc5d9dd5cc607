/*
 * Looks for emoji by splitting the text into composed character sequences with ICU's root-locale
 * character iterator and testing each sequence until one matches. An empty text, or a failure to
 * create the iterator, answers false.
 */
#include "app/core/StringFilterEmoji.h"

#include "app/core/Utf16Text.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <memory>

namespace qv {
namespace {

// A sequence that starts with a surrogate pair is judged by that first code point alone: D83D DE00
// is U+1F600 and matches, D840 DC00 is U+20000 and does not. Other sequences of several units are
// judged by their second unit, so only single units reach the symbol list.
bool isEmojiSequence(std::u16string_view seq) {
    if (seq.empty()) return false;
    const char16_t u = seq[0];
    if (U16_IS_LEAD(u)) {
        if (seq.size() < 2 || !U16_IS_TRAIL(seq[1])) return false;
        const UChar32 c = U16_GET_SUPPLEMENTARY(u, seq[1]);
        return c >= 0x1D000 && c <= 0x1F77F;
    }
    if (seq.size() >= 2) return seq[1] == 0x20E3;
    return u == 0x00A9 || u == 0x00AE || (u >= 0x2100 && u <= 0x27FF) || u == 0x2934 || u == 0x2935 ||
           (u >= 0x2B05 && u <= 0x2B07) || u == 0x2B1B || u == 0x2B1C || u == 0x2B50 || u == 0x2B55 || u == 0x3030 ||
           u == 0x303D || (u >= 0x3297 && u <= 0x3299);
}

}  // namespace

bool containsEmoji(std::string_view text) {
    const std::u16string units = utf8ToUtf16(text);
    if (units.empty()) return false;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return false;
    // The string aliases the buffer of units without copying, so units must stay alive and
    // unchanged while the iterator is used.
    const icu::UnicodeString ustr(false, reinterpret_cast<const UChar*>(units.data()),
                                  static_cast<int32_t>(units.size()));
    it->setText(ustr);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        const auto seq =
            std::u16string_view(units).substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
        if (isEmojiSequence(seq)) return true;
    }
    return false;
}

}  // namespace qv
