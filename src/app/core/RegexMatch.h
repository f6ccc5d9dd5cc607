#pragma once
// Regular expressions of the helpers (ICU syntax) over UTF-8 texts.
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// YES when the pattern matches the whole text. A pattern that does not
// compile, or a match that runs past the engine's step limit, answers NO.
bool regexMatchesWhole(std::string_view pattern, std::string_view text);
// The capture group `group` of every match of the pattern in the text, in
// order. Matching stops quietly at the engine's step limit, so a hostile text
// costs bounded time.
std::vector<std::string> regexCaptures(std::string_view pattern, std::string_view text, int group);

}  // namespace qv
