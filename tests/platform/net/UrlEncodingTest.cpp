#include "platform/net/UrlEncoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qv {
namespace {

// Guards against over- or under-encoding of query and form values: only the
// unreserved characters stay as they are, a blank is never "+", and the
// query joins onto an address that already has one or a fragment.
TEST(UrlEncodingTest, ValuesAndQueries) {
    struct Case {
        const char* text;
        const char* encoded;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"AZaz09-._~", "AZaz09-._~"},
             {"100%", "100%25"},
             {"a b+c", "a%20b%2Bc"},
             {"a&b=c", "a%26b%3Dc"},
             {"/?#[]@!$'()*,;:", "%2F%3F%23%5B%5D%40%21%24%27%28%29%2A%2C%3B%3A"},
             {"日", "%E6%97%A5"},
             {"", ""},
         }) {
        EXPECT_EQ(percentEncode(c.text), c.encoded) << c.text;
    }
    EXPECT_EQ(percentEncode(std::string_view("a\0b", 3)), "a%00b");

    const HttpParams params{{"name", "100% 日"}, {"b", "1"}};
    EXPECT_EQ(queryString(params), "b=1&name=100%25%20%E6%97%A5");
    EXPECT_EQ(urlWithQuery("http://h/p", params), "http://h/p?b=1&name=100%25%20%E6%97%A5");
    EXPECT_EQ(urlWithQuery("http://h/p?x=2", {{"b", "1"}}), "http://h/p?x=2&b=1");
    EXPECT_EQ(urlWithQuery("http://h/p?", {{"b", "1"}}), "http://h/p?b=1");
    EXPECT_EQ(urlWithQuery("http://h/p#top", {{"b", "1"}}), "http://h/p?b=1#top");
    EXPECT_EQ(urlWithQuery("http://h/p", {}), "http://h/p");
}

// The decoders of the kits' URLs (lenient) and of user names (strict) share
// one loop: a well-formed escape gives its byte in both, "+" stays "+", and a
// malformed escape is kept as written by one and refuses the text in the
// other.
TEST(UrlEncodingTest, DecodingLenientAndStrict) {
    struct Case {
        std::string text;
        std::string lenient;
        std::optional<std::string> strict;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"a%20b%2Fc", "a b/c", "a b/c"},
             {"100%25", "100%", "100%"},
             {"a+b", "a+b", "a+b"},
             {"%e6%97%A5", "日", "日"},
             {"%00x", std::string("\0x", 2), std::string("\0x", 2)},
             {"%", "%", std::nullopt},
             {"%4", "%4", std::nullopt},
             {"abc%", "abc%", std::nullopt},
             {"%G1%41", "%G1A", std::nullopt},
             {"%%41", "%A", std::nullopt},
             {"", "", ""},
         }) {
        EXPECT_EQ(percentDecode(c.text), c.lenient) << c.text;
        EXPECT_EQ(percentDecodeStrict(c.text), c.strict) << c.text;
    }
    // Whatever percentEncode writes comes back whole.
    const std::string every = [] {
        std::string all;
        for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
        return all;
    }();
    EXPECT_EQ(percentDecode(percentEncode(every)), every);
    EXPECT_EQ(percentDecodeStrict(percentEncode(every)), every);
}

}  // namespace
}  // namespace qv
