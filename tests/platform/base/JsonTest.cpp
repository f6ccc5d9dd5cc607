// Reading JSON that comes from outside the process: nesting past the bound
// is refused before it is parsed, wherever the brackets stand.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/Json.h"

namespace qv {
namespace {

std::string nested(int depth, char open, char close) {
    return std::string(static_cast<size_t>(depth), open) + std::string(static_cast<size_t>(depth), close);
}

// Guards against a deep document reaching the parser (whose value tree then
// overflows the stack when it is copied or read), and against brackets in
// strings, or well-formed documents at the bound, being refused.
TEST(JsonTest, NestingPastTheBoundIsRefused) {
    std::string objects;
    for (int i = 0; i < kJsonMaxDepth; ++i) objects += "{\"a\":";
    objects += "1" + std::string(kJsonMaxDepth, '}');
    struct Case {
        const char* label;
        std::string text;
        bool parses;
    };
    const Case cases[] = {
        {"lists at the bound", nested(kJsonMaxDepth, '[', ']'), true},
        {"objects at the bound", objects, true},
        {"lists one past the bound", nested(kJsonMaxDepth + 1, '[', ']'), false},
        {"ten thousand open lists", std::string(10000, '['), false},
        {"ten thousand lists", nested(10000, '[', ']'), false},
        {"mixed past the bound", "{\"a\":" + nested(kJsonMaxDepth, '[', ']') + "}", false},
        {"brackets inside a string", "[\"" + std::string(10000, '[') + "\"]", true},
        {"escaped quote inside a string", "[\"\\\"" + std::string(10000, '{') + "\"]", true},
        {"closing brackets first", std::string(10000, ']') + nested(3, '[', ']'), false},
        {"not JSON", "{nope", false},
        {"a scalar", "42", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(!parseJson(c.text).is_discarded(), c.parses);
    }
    EXPECT_TRUE(jsonNestsDeeperThan("[[[]]]", 2));
    EXPECT_FALSE(jsonNestsDeeperThan("[[]][[]]", 2));
}

}  // namespace
}  // namespace qv
