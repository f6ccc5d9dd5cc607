#pragma once
// Splits a text into plain pieces and emoticon tokens "[/name]", in text
// order. One instance serves one text.
#include <string>
#include <vector>

namespace qv {

class QWImageMatch {
public:
    // Runs match on the text and returns the pieces.
    std::vector<std::string>& Match(const std::string& text);
    // Appends the pieces of the text. A "]" with no "[/" before it makes the
    // whole rest one plain piece, later tokens included.
    void match(const std::string& text);
    const std::vector<std::string>& strs() const { return strs_; }

private:
    std::vector<std::string> strs_;
};

}  // namespace qv
