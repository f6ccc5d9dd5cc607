#pragma once
// A length limit for text fields, counted in UTF-16 code units: once set,
// every editing change cuts the field's text to the limit.
#include <optional>

namespace qv {

class TextField;

// Stores the limit with the field (under "kLimitTextLengthKey") and makes
// every editing change of the field run textFieldTextLengthLimit. Setting it
// again replaces the limit; a negative limit counts as 0. The field must be
// held by a shared pointer (as every view in a tree is).
void limitTextLength(TextField& field, int limit);
// When the text is longer than the stored limit, it becomes its first
// `limit` units. A character of two units (beyond the basic plane) that the
// limit would split is dropped whole, so the text stays valid. No limit
// stored: nothing happens.
void textFieldTextLengthLimit(TextField& field);
// The limit stored with the field, if any.
std::optional<int> textLengthLimit(const TextField& field);

}  // namespace qv
