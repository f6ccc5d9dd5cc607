#include "app/engine/Expression.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace qv {
namespace {

struct Case {
    std::string text;
    std::optional<float> expected;  // none: the expression is an error
};

void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::optional<float> got = value_expression(c.text);
        if (!c.expected) {
            EXPECT_FALSE(got.has_value()) << '"' << c.text << "\" gave " << got.value_or(0);
        } else {
            ASSERT_TRUE(got.has_value()) << '"' << c.text << "\": " << last_expression_error();
            EXPECT_FLOAT_EQ(*got, *c.expected) << '"' << c.text << '"';
        }
    }
}

// Guards against wrong precedence or associativity of the binary operators.
TEST(Expression, ArithmeticAndPrecedence) {
    expectCases({
        {"3;", 3},
        {"2+3*4;", 14},
        {"(2+3)*4;", 20},
        {"8/2/2;", 2},
        {"2-3-4;", -5},
        {"2*3+4*5;", 26},
        {"10-4/2;", 8},
        {"2*(3-(4-1))+7;", 7},
        {"1.25;", 1.25f},
        {"0.5*4;", 2},
        {"1 2;", 12},
        {" 4 \n+ 5 ;", 9},
        {"(0-1);", -1},
        {"1.2.3;", 1.5f},  // a second point restarts the fraction
        {"((((7))));", 7},
    });
}

// Guards against the remainder, sign test and trigonometric functions.
TEST(Expression, RemainderAndFunctions) {
    expectCases({
        {"7%3;", 1},
        {"0-7%3;", -1},
        {"(0-7)%3;", -1},
        {"7%(0-3);", 1},
        {"7%0;", 7},
        {"7.9%2;", 1},
        {"2147483647%(0-1);", 0},
        {"?(0);", 0},
        {"?(2);", 1},
        {"?(0-2);", 0},
        {"s(0)*2;", 0},
        {"c(0)+1;", 2},
        {"2*c(0);", 2},
        {"p(3);", -1},
        {"p(4);", 1},
        {"c(s(0));", 1},
        {"1+?(3)*4;", 5},
    });
    EXPECT_TRUE(std::isnan(*value_expression("p(1.5);")));
    EXPECT_TRUE(std::isinf(*value_expression("1/0;")));  // IEEE, not an error
    EXPECT_TRUE(std::isnan(*value_expression("0/0;")));
}

// Guards against a function binding looser than the operator next to it.
TEST(Expression, FunctionResultBindsTighterThanOperators) {
    // s(pi/2) = 1: s(x)*2 is (sin x)*2, not sin(x*2).
    EXPECT_NEAR(*value_expression("s(1.5707963)*2;"), 2, 1e-6);
    EXPECT_NEAR(*value_expression("2*s(1.5707963);"), 2, 1e-6);
    EXPECT_NEAR(*value_expression("s(1.5707963)+s(1.5707963);"), 2, 1e-6);
}

// Guards against each error rule of the language being let through.
TEST(Expression, MalformedExpressionsAreRejected) {
    expectCases({
        {";", std::nullopt},    // empty
        {"", std::nullopt},     // no ';' at all
        {"3", std::nullopt},    // text ends before ';'
        {"-1;", std::nullopt},  // no unary minus
        {"1.;", std::nullopt},  // point with no digit after it
        {".5;", std::nullopt},  // number beginning with a point
        {"2(3);", std::nullopt},
        {"2l;", std::nullopt},
        {"l2;", std::nullopt},
        {"c;", std::nullopt},  // c is a function, not a variable
        {"s1;", std::nullopt},
        {"(1;", std::nullopt},  // unbalanced
        {"1);", std::nullopt},
        {"(1));", std::nullopt},
        {"();", std::nullopt},
        {"1+;", std::nullopt},
        {"1++2;", std::nullopt},
        {"1\t+2;", std::nullopt},  // tab
        {"1+2\r;", std::nullopt},  // carriage return
        {"A;", std::nullopt},      // uppercase
        {"1,5;", std::nullopt},
        {"\xc3\xa9;", std::nullopt},             // bytes of 128 and above
        {std::string("1\0;", 3), std::nullopt},  // zero byte ends the text
    });
}

// Guards against a nesting or chain that overruns the fixed 128-entry stacks.
TEST(Expression, TooDeepIsAnErrorNotAnOverrun) {
    auto nested = [](int depth) { return std::string(depth, '(') + "1" + std::string(depth, ')') + ";"; };
    EXPECT_EQ(*value_expression(nested(128)), 1);
    EXPECT_FALSE(value_expression(nested(129)).has_value());
    EXPECT_FALSE(value_expression(nested(5000)).has_value());

    // 1+(1+(1+... keeps a value and two operators pending per level.
    auto chain = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += "1+(";
        s += "1";
        s += std::string(depth, ')');
        return s + ";";
    };
    EXPECT_EQ(*value_expression(chain(64)), 65);
    EXPECT_FALSE(value_expression(chain(65)).has_value());
    // Three operators pending per level: 1+(2*(...
    std::string values;
    for (int i = 0; i < 128; ++i) values += "1+(2*";
    values += "3" + std::string(128, ')') + ";";
    EXPECT_FALSE(value_expression(values).has_value());
    // Functions count against the operator stack too.
    std::string funcs;
    for (int i = 0; i < 200; ++i) funcs += "?(";
    funcs += "1" + std::string(200, ')') + ";";
    EXPECT_FALSE(value_expression(funcs).has_value());
}

// Guards against an error leaving stale stack content that spoils the next
// expression.
TEST(Expression, ErrorResetsTheMachineButKeepsVariables) {
    setup_variable('k', 9);
    EXPECT_FALSE(value_expression("(((1+2*").has_value());
    EXPECT_FALSE(value_expression("(1+2));").has_value());
    EXPECT_EQ(*value_expression("k;"), 9);
    EXPECT_EQ(*value_expression("5;"), 5);
    EXPECT_EQ(*value_expression("2*(3+1);"), 8);
}

// Guards against variables that are not read as set, or a write through an
// out-of-range letter.
TEST(Expression, VariablesAreIntegersSetFromOutside) {
    setup_variable('l', 2);
    setup_variable('q', 5);
    EXPECT_EQ(*value_expression("l*100+q;"), 205);
    setup_variable('z', -3);
    EXPECT_EQ(*value_expression("z+a-a;"), -3);
    setup_variable('A', 1);  // not a lowercase letter: ignored
    setup_variable(200, 1);
    setup_variable(-1, 1);
    setup_variable('c', 42);  // settable but never readable
    EXPECT_FALSE(value_expression("c;").has_value());
    setup_variable('l', INT_MIN);
    EXPECT_EQ(*value_expression("l;"), static_cast<float>(INT_MIN));
    setup_variable('l', 0);
    setup_variable('q', 0);
    setup_variable('z', 0);
}

// Guards against the position and done flag of list reading: done only when
// the ';' is the text's last character.
TEST(Expression, ListsAreReadWithAPosition) {
    const std::string list = "2;0;1;";
    size_t pos = 0;
    bool done = true;
    std::vector<float> items;
    for (int i = 0; i < 3; ++i) {
        auto v = value_expression(list, &pos, &done);
        ASSERT_TRUE(v.has_value());
        items.push_back(*v);
        EXPECT_EQ(done, i == 2);
    }
    EXPECT_EQ(items, (std::vector<float>{2, 0, 1}));
    EXPECT_EQ(pos, list.size());

    const std::string trailing = "2;0;1; ";
    pos = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(value_expression(trailing, &pos, &done).has_value());
        EXPECT_FALSE(done);
    }
    size_t before = pos;
    EXPECT_FALSE(value_expression(trailing, &pos, &done).has_value());
    EXPECT_EQ(pos, before);

    // A position past the end is the end of the text.
    pos = 100;
    EXPECT_FALSE(value_expression(list, &pos, &done).has_value());
}

// Guards against undefined conversions of out-of-range floats to integers.
TEST(Expression, TruncationSaturates) {
    EXPECT_EQ(truncate_to_int32(7.9f), 7);
    EXPECT_EQ(truncate_to_int32(-7.9f), -7);
    EXPECT_EQ(truncate_to_int32(1e20f), INT_MAX);
    EXPECT_EQ(truncate_to_int32(-1e20f), INT_MIN);
    EXPECT_EQ(truncate_to_int32(INFINITY), INT_MAX);
    EXPECT_EQ(truncate_to_int32(NAN), 0);
    EXPECT_EQ(*value_expression("99999999999%7;"), static_cast<float>(INT_MAX % 7));
}

}  // namespace
}  // namespace qv
