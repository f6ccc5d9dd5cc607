#include "platform/net/UrlEncoding.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qv
