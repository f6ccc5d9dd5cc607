// Feeds arbitrary text to the expression evaluator as a list of expressions.
// Every input must end in values or a clean error, and the machine must be
// usable afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/engine/Expression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qv::setup_variable('i', 6);
    qv::setup_variable('t', 6000);
    qv::setup_variable('l', 3);
    qv::setup_variable('q', -2);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t position = 0;
    bool done = false;
    while (!done) {
        const size_t before = position;
        if (!qv::value_expression(text, &position, &done)) break;
        if (position <= before || position > size) abort();
    }
    auto check = qv::value_expression("1+2*3;");
    if (!check || *check != 7) abort();
    return 0;
}
