#include "app/toolkit/QWImageMatch.h"

namespace qv {

std::vector<std::string>& QWImageMatch::Match(const std::string& text) {
    match(text);
    return strs_;
}

void QWImageMatch::match(const std::string& text) {
    // A loop rather than recursion, so a text of many tokens cannot exhaust
    // the stack.
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            strs_.emplace_back(rest);
            return;
        }
        const size_t open = rest.substr(0, close).rfind("[/");
        if (open == std::string_view::npos) {
            strs_.emplace_back(rest);
            return;
        }
        if (open > 0) strs_.emplace_back(rest.substr(0, open));
        strs_.emplace_back(rest.substr(open, close + 1 - open));
        rest = rest.substr(close + 1);
    }
}

}  // namespace qv
