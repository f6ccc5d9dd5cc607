// Dates of HTTP header fields, as a service's "Date" gives its clock.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/net/HttpDate.h"

namespace qv {
namespace {

// Guards against a date read in the wrong zone or field order, an older
// form a recipient must read refused, and a text that only resembles a date
// (a day out of its month, trailing words, a wrong zone) taken for one.
TEST(HttpDateTest, ReadsTheThreeFormsAndNothingElse) {
    constexpr double k1994 = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    const std::vector<Case> cases = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", k1994},
        {"  Sun, 06 Nov 1994 08:49:37 GMT\t", k1994},
        {"Sunday, 06-Nov-94 08:49:37 GMT", k1994},
        {"Sun Nov  6 08:49:37 1994", k1994},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0.0},
        {"Tue, 29 Feb 2028 23:59:59 GMT", 1835481599.0},
        {"Wednesday, 16-Dec-26 19:00:00 GMT", 1797447600.0},
        {"Mon, 29 Feb 2027 00:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT and more", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Now 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"1994-11-06T08:49:37Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseHttpDate(c.text), c.seconds);
    }
}

}  // namespace
}  // namespace qv
