/*
 * Runs ICU regular expressions over UTF-8 text. The text becomes a UTF-16 string, matcherFor joins
 * it to a compiled pattern from a process-wide cache and sets the time limit, and the two public
 * functions read the matches out. ICU errors end in false or in a shorter list.
 */
#include "app/core/RegexMatch.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <mutex>

namespace qv {
namespace {

// Steps of the match engine (each some thousands of backtracking moves)
// before a match gives up.
constexpr int32_t kMatchTimeLimit = 40;

// Compiled patterns are kept: a RegexPattern is immutable and may make
// matchers on any thread.
const icu::RegexPattern* compiled(std::string_view pattern) {
    static std::mutex mutex;
    static auto* cache = new std::map<std::string, std::unique_ptr<icu::RegexPattern>, std::less<>>();
    // Held through lookup, compilation and insertion. Entries are not removed and the map is not
    // destroyed, so the returned pointer stays valid after the lock is released.
    std::lock_guard lock(mutex);
    auto it = cache->find(pattern);
    if (it != cache->end()) return it->second.get();
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiledPattern(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))), 0,
        parseError, status));
    // A pattern that fails is cached as null, so asking for it again does not compile it again.
    if (U_FAILURE(status)) compiledPattern.reset();
    const icu::RegexPattern* result = compiledPattern.get();
    cache->emplace(std::string(pattern), std::move(compiledPattern));
    return result;
}

// The matcher refers to input instead of copying it, so the caller must keep that string alive and
// unchanged while it matches.
std::unique_ptr<icu::RegexMatcher> matcherFor(std::string_view pattern, const icu::UnicodeString& input) {
    const icu::RegexPattern* p = compiled(pattern);
    if (!p) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(p->matcher(input, status));
    if (U_FAILURE(status)) return nullptr;
    matcher->setTimeLimit(kMatchTimeLimit, status);
    if (U_FAILURE(status)) return nullptr;
    return matcher;
}

icu::UnicodeString patternUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

bool regexMatchesWhole(std::string_view pattern, std::string_view text) {
    const icu::UnicodeString input = patternUnicode(text);
    auto matcher = matcherFor(pattern, input);
    if (!matcher) return false;
    UErrorCode status = U_ZERO_ERROR;
    const bool matched = matcher->matches(status);
    return U_SUCCESS(status) && matched;
}

std::vector<std::string> regexCaptures(std::string_view pattern, std::string_view text, int group) {
    std::vector<std::string> out;
    const icu::UnicodeString input = patternUnicode(text);
    auto matcher = matcherFor(pattern, input);
    // Group 0 is the whole match and groupCount leaves it out, so a group equal to the count is
    // still valid.
    if (!matcher || group < 0 || group > matcher->groupCount()) return out;
    UErrorCode status = U_ZERO_ERROR;
    // Each find continues after the previous match: "a([0-9])" on "a1 a2" with group 1 gives "1",
    // then "2". Captures gathered before an error are kept.
    while (matcher->find(status) && U_SUCCESS(status)) {
        const icu::UnicodeString captured = matcher->group(group, status);
        if (U_FAILURE(status)) break;
        std::string utf8;
        captured.toUTF8String(utf8);
        out.push_back(std::move(utf8));
    }
    return out;
}

}  // namespace qv
