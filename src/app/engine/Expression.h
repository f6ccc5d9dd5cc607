#pragma once
// The expression language of effect files: integer variables a to z, numbers,
// + - * / %, parentheses and the functions ?( ) c( ) p( ) s( ), each
// expression ended by ";". One global operator-precedence machine evaluates one
// expression at a time, on the thread that reads effects; it allocates
// nothing (two fixed stacks of 128 entries).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv {

// Evaluates the expression of `text` that begins at *position (at 0 without
// a position) and ends at its ";". On success *position is set just after
// the ";" and *done tells whether that is the end of the text (its length or
// its first zero byte). A malformed expression gives no value, resets the
// machine (the variables keep their values) and leaves *position and *done
// as they were; last_expression_error() then says why.
std::optional<float> value_expression(std::string_view text, size_t* position = nullptr, bool* done = nullptr);

// Sets the variable named by a lowercase letter (its character code); other
// codes are ignored. c, p and s can be set but never read (they are functions).
void setup_variable(int letter, int32_t value);
// The value a variable holds (0 for codes that name none).
int32_t variable_value(int letter);

// Why the last failed evaluation failed.
std::string_view last_expression_error();

// A float truncated toward zero to a 32-bit integer, saturating at the
// integer range; NaN gives 0.
int32_t truncate_to_int32(float value);

}  // namespace qv
