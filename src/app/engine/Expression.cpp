/*
 * Evaluates arithmetic in one left-to-right pass without building a tree. value_expression hands
 * each character to parse_char, which picks an action from the previous and the current character
 * class; numbers and variables go on a value stack, operators, open parentheses and function
 * letters on an operator stack, and calculate reduces the two as soon as precedence allows. The
 * stacks and the state are globals, so evaluations must not overlap. A success ends with both
 * stacks empty and a failure resets them, so the next expression starts afresh either way.
 */
#include "app/engine/Expression.h"

#include <climits>
#include <cmath>

namespace qv {

namespace {

constexpr int kStackSize = 128;
// Digits after the point beyond this add nothing a float can hold.
constexpr int kMaxDotDepth = 64;

// Character classes: the columns and rows of the state table.
enum CharClass { kEnd = 0, kDigit, kPoint, kOperator, kOpen, kClose, kVariable, kFunction };

enum Action {
    kErr,
    kBegin,
    kAddDigit,
    kStartFraction,
    kPushVariable,
    kPushOpen,
    kPushOperator,
    kCloseParen,
    kTerminate
};

// Row: class of the previous character (0 at start); column: class of the
// current one.
constexpr Action state_machine[8][8] = {
    /* start */ {kErr, kBegin, kErr, kErr, kPushOpen, kErr, kPushVariable, kPushOpen},
    /* digit */ {kTerminate, kAddDigit, kStartFraction, kPushOperator, kErr, kCloseParen, kErr, kErr},
    /* point */ {kErr, kAddDigit, kErr, kErr, kErr, kErr, kErr, kErr},
    /* oper  */ {kErr, kBegin, kErr, kErr, kPushOpen, kErr, kPushVariable, kPushOpen},
    /* (     */ {kErr, kBegin, kErr, kErr, kPushOpen, kErr, kPushVariable, kPushOpen},
    /* )     */ {kTerminate, kErr, kErr, kPushOperator, kErr, kCloseParen, kErr, kErr},
    /* var   */ {kTerminate, kErr, kErr, kPushOperator, kErr, kCloseParen, kErr, kErr},
    /* func  */ {kErr, kErr, kErr, kErr, kPushOpen, kErr, kErr, kErr},
};

// All zero until set. reset_machine leaves them alone, so values carry over from one expression to
// the next, even after a failure.
int32_t variable[26];

float values[kStackSize];
int value_depth;
char operands[kStackSize];
int operand_depth;
// Counts open parentheses only; function letters share the operator stack but are not counted
// here.
int stack_depth;
// 0 while whole digits are read, otherwise the decimal place of the next digit (1 for tenths).
int dot_depth;
// Class of the last accepted character, used as the table row; kEnd and the start share row 0.
int state;

// Holds string literals only, so a view of it stays valid. A later success does not clear it.
const char* error_reason = "";

enum Step { kFailed = -1, kGoOn = 0, kEnded = 1 };

bool fail(const char* reason) {
    error_reason = reason;
    return false;
}

void reset_machine() {
    value_depth = 0;
    operand_depth = 0;
    stack_depth = 0;
    dot_depth = 0;
    state = 0;
}

// Function letters are tested before the a to z range, so c, p and s never classify as variables.
// There is no unary minus: the table refuses an operator at the start or after "(", so a negative
// number is written as 0-3.
int classify(char c) {
    if (c == ';') return kEnd;
    if (c >= '0' && c <= '9') return kDigit;
    if (c == '.') return kPoint;
    if (c == '+' || c == '-' || c == '*' || c == '/' || c == '%') return kOperator;
    if (c == '(') return kOpen;
    if (c == ')') return kClose;
    if (c == '?' || c == 'c' || c == 'p' || c == 's') return kFunction;
    if (c >= 'a' && c <= 'z') return kVariable;
    return -1;
}

bool push_value(float v) {
    if (value_depth >= kStackSize) return fail("too many values pending");
    values[value_depth++] = v;
    return true;
}

bool push_operator(char op) {
    if (operand_depth >= kStackSize) return fail("too many operators pending");
    operands[operand_depth++] = op;
    return true;
}

// Applies the top operator to the top values and removes it.
bool calculate() {
    if (operand_depth == 0) return fail("no operator to apply");
    const char op = operands[operand_depth - 1];
    if (op == '(') return fail("unclosed '('");
    const bool binary = op == '+' || op == '-' || op == '*' || op == '/' || op == '%';
    if (value_depth < (binary ? 2 : 1)) return fail("missing operand");
    --operand_depth;
    if (binary) {
        // The right operand is on top: for 7-2, b is 2 and a is 7. The result overwrites a in
        // place, leaving one value fewer.
        const float b = values[--value_depth];
        float& a = values[value_depth - 1];
        switch (op) {
            case '+': a = a + b; break;
            case '-': a = a - b; break;
            case '*': a = a * b; break;
            // Dividing by zero is not a failure; it gives a floating-point infinity or NaN that
            // later steps carry on.
            case '/': a = a / b; break;
            case '%': {
                // The remainder works on truncated integers and takes the sign of the left
                // operand: 7.9%3 gives 1, (0-7)%3 gives -1.
                const int32_t x = truncate_to_int32(a), y = truncate_to_int32(b);
                int32_t r;
                // C++ leaves a remainder by zero and INT32_MIN % -1 undefined, so both get a fixed
                // result here.
                if (y == 0) r = x;
                else if (x == INT32_MIN && y == -1) r = 0;
                else r = x % y;
                a = static_cast<float>(r);
                break;
            }
        }
        return true;
    }
    float& x = values[value_depth - 1];
    switch (op) {
        case '?': x = x > 0 ? 1.0f : 0.0f; break;
        case 'c': x = std::cos(x); break;
        case 's': x = std::sin(x); break;
        // Gives 1 for even and -1 for odd whole x; a fractional x gives NaN.
        case 'p': x = std::pow(-1.0f, x); break;
    }
    return true;
}

// digit: a new number begins, or the one being read grows.
bool continue_input(int digit, bool begin) {
    if (begin) {
        dot_depth = 0;
        return push_value(static_cast<float>(digit));
    }
    if (value_depth == 0) return fail("digit without a number");
    float& top = values[value_depth - 1];
    if (dot_depth == 0) {
        top = top * 10 + static_cast<float>(digit);
    } else {
        // For 2.75 the point sets dot_depth to 1, then 7 adds 0.7 and 5 adds 0.05.
        top = top + static_cast<float>(digit) * std::pow(0.1f, static_cast<float>(dot_depth));
        if (dot_depth < kMaxDotDepth) ++dot_depth;
    }
    return true;
}

// "(" or a function letter.
bool push_stack(char c) {
    if (c == '(') {
        if (!push_operator('(')) return false;
        ++stack_depth;
        return true;
    }
    return push_operator(c);
}

// A binary operator: first apply what binds at least as tightly.
bool push_operand(char op) {
    const bool tight = op == '*' || op == '/' || op == '%';
    // Equal precedence is applied first, which makes operators group from the left: 8-3-2 becomes
    // 5-2. In 2+3*4 the "*" stops at the "+", which waits until the product is done. A function
    // letter on top is applied before any binary operator.
    while (operand_depth > 0) {
        const char top = operands[operand_depth - 1];
        if (top == '(') break;
        if (tight && (top == '+' || top == '-')) break;
        if (!calculate()) return false;
    }
    return push_operator(op);
}

// ")": apply everything back to the matching "(".
bool pop_stack() {
    if (stack_depth == 0) return fail("')' without '('");
    while (operand_depth > 0 && operands[operand_depth - 1] != '(') {
        if (!calculate()) return false;
    }
    if (operand_depth == 0) return fail("')' without '('");
    // Drops the "(" itself. A function letter beneath it stays for the next reduction: in c(0)*2
    // the "*" first turns 0 into 1.
    --operand_depth;
    --stack_depth;
    return true;
}

// ";": apply what is left; exactly one value must remain.
bool terminate(float& result) {
    // Checked first, so the loop below cannot run into a "(".
    if (stack_depth != 0) return fail("'(' not closed before ';'");
    while (operand_depth > 0) {
        if (!calculate()) return false;
    }
    if (value_depth != 1) return fail("expression does not give one value");
    result = values[0];
    // The operator stack and stack_depth are already at 0 here, and dot_depth is set anew by the
    // next number.
    value_depth = 0;
    state = 0;
    return true;
}

// Classifies one character and runs its action.
Step parse_char(char c, float& result) {
    const int cls = classify(c);
    if (cls < 0) {
        fail("character not allowed");
        return kFailed;
    }
    bool ok = true;
    bool ended = false;
    switch (state_machine[state][cls]) {
        case kErr: ok = fail("character not allowed here"); break;
        case kBegin: ok = continue_input(c - '0', true); break;
        case kAddDigit: ok = continue_input(c - '0', false); break;
        case kStartFraction: dot_depth = 1; break;
        case kPushVariable:
            dot_depth = 0;
            // A float holds whole numbers exactly only up to 16777216; larger variables may be
            // rounded.
            ok = push_value(static_cast<float>(variable[c - 'a']));
            break;
        case kPushOpen: ok = push_stack(c); break;
        case kPushOperator: ok = push_operand(c); break;
        case kCloseParen: ok = pop_stack(); break;
        case kTerminate:
            ok = terminate(result);
            ended = ok;
            break;
    }
    if (!ok) return kFailed;
    if (ended) return kEnded;
    state = cls;
    return kGoOn;
}

}  // namespace

std::optional<float> value_expression(std::string_view text, size_t* position, bool* done) {
    size_t index = position ? *position : 0;
    float result = 0;
    while (true) {
        if (index >= text.size() || text[index] == '\0') {
            fail("text ended before ';'");
            reset_machine();
            return std::nullopt;
        }
        const char c = text[index++];
        // Blanks vanish before the machine sees them, so "1 2;" reads as 12. Tabs and carriage
        // returns are not skipped and fail.
        if (c == ' ' || c == '\n') continue;
        const Step step = parse_char(c, result);
        if (step == kFailed) {
            reset_machine();
            return std::nullopt;
        }
        if (step == kEnded) break;
    }
    if (position) *position = index;
    // A blank after the last ";" still counts as remaining text.
    if (done) *done = index >= text.size() || text[index] == '\0';
    return result;
}

void setup_variable(int letter, int32_t value) {
    if (letter >= 'a' && letter <= 'z') variable[letter - 'a'] = value;
}

int32_t variable_value(int letter) { return letter >= 'a' && letter <= 'z' ? variable[letter - 'a'] : 0; }

std::string_view last_expression_error() { return error_reason; }

int32_t truncate_to_int32(float value) {
    // NaN fails both comparisons below, and casting it or an out-of-range float to an integer is
    // undefined, so these cases come first.
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace qv
