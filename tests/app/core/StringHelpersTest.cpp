// String helpers: counting, cleaning of service texts, emoji, digests, URL
// escapes, validators and JSON conversions.
#include "app/core/HTMLEntities.h"
#include "app/core/ObjectParseJson.h"
#include "app/core/StringAddition.h"
#include "app/core/StringFilterEmoji.h"
#include "app/core/StringMD5Addition.h"
#include "app/core/StringRegex.h"
#include "app/core/StringRegular.h"
#include "app/core/URLHelper.h"
#include "app/core/Utf16Text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace qv {
namespace {

TEST(StringAdditionTest, ValidAndEmptyTexts) {
    // A missing text must never count as usable; a blank is usable.
    EXPECT_FALSE(isValidString(""));
    EXPECT_TRUE(isValidString(" "));
    EXPECT_TRUE(isEmptyOrNil(std::optional<std::string>()));
    EXPECT_TRUE(isEmptyOrNil(std::string()));
    EXPECT_FALSE(isEmptyOrNil(std::string(" ")));
}

TEST(StringAdditionTest, WordCountAndWeiboLength) {
    // Blanks, ASCII and wide characters weigh differently in the two counts.
    struct Case {
        std::string text;
        int64_t words;
        int64_t weibo;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"  ", 0, 1},
        {"ab", 1, 1},
        {"a b", 2, 2},
        {"中文", 2, 2},
        {"中a", 2, 2},
        {"\xF0\x9F\x98\x80", 2, 2},                               // one emoji is two full-width units
        {"e\xCC\x81", 2, 2},                                      // a combining mark is a unit of its own
        {"a\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", 6, 6},  // a, man, ZWJ, woman: six units
        {"\xFF\xFE", 2, 2},                                       // invalid bytes count one unit each
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wordsCount(c.text), c.words) << c.text;
        EXPECT_EQ(countWeiboTextNum(c.text), c.weibo) << c.text;
    }
}

TEST(StringAdditionTest, CutsToWeiboLength) {
    // The cut must keep exactly the characters whose running weight fits.
    struct Case {
        std::string text;
        int64_t limit;
        std::string expected;
    };
    const Case cases[] = {
        {"abcdef", 2, "abcd"},   {"中文字", 2, "中文"}, {"a中文", 2, "a中"}, {"a中b", 2, "a中b"},
        {"abcde", 140, "abcde"}, {"", 2, ""},           {"abc", -1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(getWeiBoTextWithLength(c.text, c.limit), c.expected) << c.text;
}

TEST(StringAdditionTest, WeiboCutNeverSplitsASurrogatePair) {
    // A cut between the two halves of an emoji would leave a lone surrogate
    // (invalid UTF-8); the pair is kept or dropped whole.
    const std::string grin = "\xF0\x9F\x98\x80";
    EXPECT_EQ(getWeiBoTextWithLength("a" + grin, 1), "a");
    EXPECT_EQ(getWeiBoTextWithLength("中" + grin, 2), "中");
    EXPECT_EQ(getWeiBoTextWithLength("中" + grin, 3), "中" + grin);
    EXPECT_TRUE(isValidUtf8(getWeiBoTextWithLength("中" + grin + grin, 4)));
}

TEST(StringAdditionTest, Md5OfKnownTexts) {
    // Cached file names depend on these exact digests, lower-case.
    struct Case {
        std::string text;
        std::string digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {"中文", "a7bac2239fcdcb3a067903d8077c4a07"},
        {"http://example.com/a.mp4", "1febe694d7016a01524fdbc73d26bb75"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getMD5ForStr(c.text), c.digest) << c.text;
        EXPECT_EQ(md5Value(c.text), c.digest) << c.text;
    }
    // The class-level digest stops at the first NUL byte.
    EXPECT_EQ(getMD5ForStr(std::string("abc\0def", 7)), "900150983cd24fb0d6963f7d28e17f72");
    // The identifier digest refuses the empty text.
    EXPECT_EQ(stringFromMD5(""), std::nullopt);
    EXPECT_EQ(stringFromMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(StringAdditionTest, OneDigestAndHexWritingServeEveryCaller) {
    // Every caller's digest comes from md5Hex and hexDigits: a wrong case, a
    // lost NUL or a lost byte would rename cached files or break signatures.
    struct Case {
        std::string bytes;
        HexCase letters;
        std::string hex;
    };
    const Case cases[] = {
        {"", HexCase::Lower, ""},
        {std::string("\0\x0a\x7f\x80\xff", 5), HexCase::Lower, "000a7f80ff"},
        {std::string("\0\x0a\x7f\x80\xff", 5), HexCase::Upper, "000A7F80FF"},
    };
    for (const auto& c : cases) EXPECT_EQ(hexDigits(c.bytes, c.letters), c.hex) << c.hex;
    EXPECT_EQ(md5Bytes("abc").size(), 16u);
    EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5Hex("abc", HexCase::Upper), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    // Bytes after a NUL count here; only getMD5ForStr stops at one.
    EXPECT_NE(md5Hex(std::string("abc\0def", 7)), md5Hex("abc"));
}

TEST(StringAdditionTest, UrlEncodingKeepsOnlyUnreservedCharacters) {
    // Blanks, "%", reserved characters and CJK must all be escaped, or a
    // value would change meaning inside a URL.
    struct Case {
        std::string text;
        std::string encoded;
    };
    const Case cases[] = {
        {"a b/中", "a%20b%2F%E4%B8%AD"},
        {"100%", "100%25"},
        {"AZaz09-_.~", "AZaz09-_.~"},
        {"!*'();:@&=+$,/?#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%23%5B%5D"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(URLEncodedString(c.text), c.encoded) << c.text;
        EXPECT_EQ(URLDecodedString(c.encoded), c.text) << c.encoded;
    }
}

TEST(StringAdditionTest, UrlDecodingRefusesMalformedInput) {
    // A malformed escape or bytes that are not UTF-8 give no text at all.
    for (const std::string bad : {"%", "%4", "abc%", "%G1", "%E4%B8", "%FF", "%C0%AF"})
        EXPECT_EQ(URLDecodedString(bad), std::nullopt) << bad;
    EXPECT_EQ(URLDecodedString("a+b"), "a+b");
}

TEST(StringAdditionTest, RepairsUtf8ReadAsLatin1) {
    // The repair must refuse what is not Latin-1 instead of mangling it.
    EXPECT_EQ(encodeStringWithUTF8("\xC3\x83\xC2\xA9"), "\xC3\xA9");  // "Ã©" -> "é"
    EXPECT_EQ(encodeStringWithUTF8("中"), std::nullopt);
    EXPECT_EQ(encodeStringWithUTF8("\xC3\xA9"), std::nullopt);  // "é" alone is not UTF-8 bytes
}

TEST(StringAdditionTest, ByteLengthsInEncodings) {
    // Byte counts per character set; unmappable text and unknown sets give 0.
    EXPECT_EQ(byteLengthWithEncoding("中a", "UTF-8"), 4u);
    EXPECT_EQ(byteLengthWithEncoding("中a", "GB18030"), 3u);
    EXPECT_EQ(byteLengthWithEncoding("中", "ISO-8859-1"), 0u);
    EXPECT_EQ(byteLengthWithEncoding("abc", "no-such-charset"), 0u);
    EXPECT_EQ(byteLengthWithEncoding(std::string("ab\0c", 4), "UTF-8"), 2u);
}

TEST(StringRegexTest, CleansServerTexts) {
    // Link markup, entities, trimming and line breaks as the service sends them.
    struct Case {
        std::string text;
        std::string cleaned;
    };
    const Case cases[] = {
        {"see <a href=\"http://x.cn/1\">word</a> after", "see word after"},
        {"see <a href='http://x.cn/1' target=_blank>word</a>!", "see word!"},
        {"<A HREF=\"u\">up</a> tail", "tail"},  // the link pattern is case-sensitive
        {"before <a href=http://x.cn>word</a>", "before"},
        {"before <a href=http://x.cn>word</a> after", "before  after"},
        {"a\r\nb\tc", "a b c"},
        {"  x  ", "x"},
        {"&lt;b&gt;", "<b>"},
        {"caf&eacute; &#20013;&#x6587; &amp;&quot;", "café 中文 &\""},
        {"a\rb", "a\rb"},
        {"one\n\ntwo", "one  two"},
        {"<a href=\"1\">x</a><a href=\"2\">y</a>", "xy"},
        {"&nbsp;text&nbsp;", "text"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(regexString(c.text), c.cleaned) << c.text;
    EXPECT_EQ(regexString(nlohmann::json()), "");
    EXPECT_EQ(regexString(nlohmann::json(" a&amp;b ")), "a&b");
    EXPECT_EQ(regexString(nlohmann::json(12)), "");
}

TEST(StringRegexTest, MalformedReferencesStayAsText) {
    // Broken, unknown or out-of-range references must come through as
    // written, never as wrong characters.
    const std::string kept[] = {
        "&",
        "&;",
        "&#;",
        "&#x;",
        "&amp",
        "&unknown;",
        "&#65",
        "&#0;",
        "&#xD800;",
        "&#x110000;",
        "&#99999999999999999999999;",
        "& amp;",
        "&#-5;",
        "&#x1F600",
        "a & b",
    };
    for (const auto& text : kept) EXPECT_EQ(decodeHTMLEntities(text), text) << text;
    EXPECT_EQ(decodeHTMLEntities("&#x1F600;&#X41;&#65;&euro;&hearts;"),
              "\xF0\x9F\x98\x80"
              "AA€♥");
    EXPECT_EQ(decodeHTMLEntities("&amp;lt;"), "&lt;");  // decoded once, not twice
}

TEST(StringRegexTest, LinkScanSurvivesHostileMarkup) {
    // Unclosed or deeply repeated markup must end quickly with a usable text.
    EXPECT_EQ(regexString("x <a href=\"u\">never closed"), "x <a href=\"u\">never closed");
    EXPECT_EQ(regexString("<a>"), "");
    EXPECT_EQ(regexString("a>"), "");
    std::string hostile;
    for (int i = 0; i < 3000; ++i) hostile += "<ahref='x'>href=\"";
    hostile += "</a>";
    const std::string cleaned = regexString(hostile);
    EXPECT_TRUE(isValidUtf8(cleaned));
    EXPECT_TRUE(isValidUtf8(regexString("\xFF<a href='\xFE'>\xC3</a>")));
}

TEST(StringRegexTest, LinkTextsInOrder) {
    // urlStrArray keeps only what the link pattern captures as link text.
    const auto links = urlStrArray("<a href=\"1\">one</a> and <a href='2'>two</a> and <a href=3>no</a>");
    EXPECT_EQ(links, (std::vector<std::string>{"one", "two"}));
}

TEST(StringRegexTest, SmallCleanUps) {
    // The draft reader and the search field rely on these exact rules.
    EXPECT_EQ(noNull("(null)"), "");
    EXPECT_EQ(noNull("null"), "null");
    EXPECT_EQ(clearString("\r\n a\r\nb \n"), "a\nb");
    EXPECT_EQ(converterString(nlohmann::json()), nlohmann::json(""));
    EXPECT_EQ(converterString(nlohmann::json(5)), nlohmann::json(5));
    EXPECT_EQ(clearDuplicateStr("ababxab", "ab"), "abxab");
    EXPECT_EQ(clearDuplicateStr("xababab", "ab"), "xab");
    EXPECT_EQ(clearDuplicateStr("ab", ""), "ab");
    EXPECT_EQ(clearDuplicateStr("a", "ab"), "a");
}

TEST(StringRegexTest, XmlEntities) {
    // The five XML entities and numeric references; bad numbers stay as text.
    struct Case {
        std::string text;
        std::string decoded;
    };
    const Case cases[] = {
        {"no amp", "no amp"},
        {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
        {"&#65;&#x42;&#67", "ABC"},
        {"&#x4e2d;文", "中文"},
        {"&#abc;def", "&#abc;def"},
        {"&#xyz rest", "&#xyz rest"},
        {"&#0;&#xD800;&#99999999999;", "&#0;&#xD800;&#99999999999;"},
        {"&nbsp;", "&nbsp;"},
        {"a & b", "a & b"},
    };
    for (const auto& c : cases) EXPECT_EQ(stringByDecodingXMLEntities(c.text), c.decoded) << c.text;
}

TEST(StringRegexTest, EntityDialectsDifferWhereTheirRulesDo) {
    // One scanner decodes both dialects; these are the texts on which their
    // rules part, so a rule of one leaking into the other shows here.
    struct Case {
        std::string text;
        std::string html;
        std::string xml;
    };
    const Case cases[] = {
        {"&#65", "&#65", "A"},  // ";" after a number: needed / optional
        {"&#x42 b", "&#x42 b", "B b"},
        {"&eacute;&nbsp;", "\xC3\xA9\xC2\xA0", "&eacute;&nbsp;"},  // HTML's names are not XML's
        {"&#&amp;", "&#&", "&#&amp;"},                             // "&#" with no number: XML copies to the ";"
        {"&#x&lt; x", "&#x< x", "&#x&lt; x"},
        {"&#\t&lt;", "&#\t<", "&#\t<"},
        {"&#" + std::string(20, '0') + "65;", "&#" + std::string(20, '0') + "65;", "A"},  // HTML's 16 digits
        {"&#1114112;&#xDFFF;&#0065;", "&#1114112;&#xDFFF;A", "&#1114112;&#xDFFF;A"},
        {"&amp;amp;", "&amp;", "&amp;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeCharacterReferences(c.text, EntityDialect::Html), c.html) << c.text;
        EXPECT_EQ(decodeHTMLEntities(c.text), c.html) << c.text;
        EXPECT_EQ(decodeCharacterReferences(c.text, EntityDialect::Xml), c.xml) << c.text;
        EXPECT_EQ(stringByDecodingXMLEntities(c.text), c.xml) << c.text;
    }
}

TEST(StringFilterEmojiTest, DetectsEmojiSequences) {
    // Free-text inputs refuse exactly these; false positives block users.
    struct Case {
        std::string text;
        bool emoji;
    };
    const Case cases[] = {
        {"\xF0\x9F\x98\x80", true},           // U+1F600
        {"ok \xF0\x9F\x9A\x80", true},        // U+1F680
        {"\xF0\x9F\xA4\x94", false},          // U+1F914, above U+1F77F
        {"\xE2\x9D\xA4", true},               // U+2764
        {"\xE2\x9D\xA4\xEF\xB8\x8F", false},  // U+2764 U+FE0F
        {"1\xE2\x83\xA3", true},              // 1 U+20E3
        {"\xE2\x89\xA5", true},               // U+2265
        {"\xE2\x86\x90", true},               // U+2190
        {"\xE2\x84\xA2", true},               // U+2122
        {"\xC2\xA9", true},                   // U+00A9
        {"\xE2\xAD\x90", true},               // U+2B50
        {"中文 and Latin", false},
        {"e\xCC\x81", false},  // e with a combining acute
        {"", false},
        {"\xF0\x9F", false},  // truncated bytes
    };
    for (const auto& c : cases) EXPECT_EQ(containsEmoji(c.text), c.emoji) << c.text;
}

TEST(StringRegularTest, Validators) {
    // Whole-text matches: a valid prefix or suffix must not pass.
    EXPECT_TRUE(isValidateNumber11("13812345678"));
    EXPECT_FALSE(isValidateNumber11("23812345678"));
    EXPECT_FALSE(isValidateNumber11("1381234567"));
    EXPECT_FALSE(isValidateNumber11("138123456789"));
    EXPECT_FALSE(isValidateNumber11("13812345678\n"));
    EXPECT_TRUE(isValidateEmail("a.b+c@example.com"));
    EXPECT_FALSE(isValidateEmail("a@b"));
    EXPECT_TRUE(isNumber(""));
    EXPECT_FALSE(isNumber("12a"));
    EXPECT_TRUE(isEnglishWords("Abc"));
    EXPECT_FALSE(isEnglishWords(""));
    EXPECT_TRUE(isValidatePassword("abc_12"));
    EXPECT_FALSE(isValidatePassword("abc12"));
    EXPECT_TRUE(isChineseWords("中,,"));
    EXPECT_FALSE(isChineseWords("中文"));
    EXPECT_TRUE(isValidateMobile("15012345678"));
    EXPECT_FALSE(isValidateMobile("15412345678"));
    EXPECT_TRUE(isValidateMobile("18,12345678"));
    EXPECT_TRUE(isElevenDigitNum("01234567890"));
    EXPECT_FALSE(isElevenDigitNum("0123456789"));
    EXPECT_TRUE(isIdentifyCardNumber("123456789012345"));
    EXPECT_TRUE(isIdentifyCardNumber("123456789012345678"));
    EXPECT_FALSE(isIdentifyCardNumber("1234567890123456"));
    EXPECT_TRUE(isInternetUrl("http://example.com/a?b=c"));
    EXPECT_TRUE(isInternetUrl("https://my-host.example.cn"));
    EXPECT_FALSE(isInternetUrl("ftp://example.com"));
    EXPECT_FALSE(isInternetUrl("http://"));
}

TEST(ObjectParseJsonTest, ParsesContainersOnly) {
    // Stored effect choices come back as containers; anything else is refused
    // without an exception.
    const auto list = parseJSONStringToNSDictionary("[1,2]");
    ASSERT_TRUE(list.has_value());
    EXPECT_TRUE(list->is_array());
    const auto object = parseJSONStringToNSDictionary(R"({"k":"中"})");
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ((*object)["k"], "中");
    for (const std::string bad : {"3", "\"text\"", "null", "", "{", "[1,]", "{\"a\":1} x", "\xFF[]", "[\"\xFF\"]"})
        EXPECT_EQ(parseJSONStringToNSDictionary(bad), std::nullopt) << bad;
    EXPECT_EQ(parseJSONStringToNSDictionary(std::string(100000, '[') + std::string(100000, ']')), std::nullopt);
    EXPECT_TRUE(parseJSONStringToNSDictionary(std::string(100, '[') + std::string(100, ']')).has_value());
}

TEST(ObjectParseJsonTest, WritesCompactJson) {
    // Request bodies are compact; a scalar or bad UTF-8 must not throw.
    const nlohmann::json body = {{"a", 1}, {"b", {"x", nullptr}}};
    EXPECT_EQ(convertToJsonData(body), R"({"a":1,"b":["x",null]})");
    EXPECT_EQ(convertToJsonString(nlohmann::json::array()), "[]");
    EXPECT_EQ(convertToJsonData(nlohmann::json(3)), std::nullopt);
    EXPECT_EQ(convertToJsonString(nlohmann::json::array({std::string("\xFF")})), "[\"\xEF\xBF\xBD\"]");
    EXPECT_TRUE(isValidDictionary(nlohmann::json{{"a", 1}}));
    EXPECT_FALSE(isValidDictionary(nlohmann::json::object()));
    EXPECT_FALSE(isValidDictionary(nlohmann::json::array({1})));
}

TEST(URLHelperTest, JoinsEscapedQuery) {
    // Values with "%", "&" or blanks must not break the query.
    EXPECT_EQ(URLHelper::getURL("http://h/p", {}), "http://h/p");
    EXPECT_EQ(URLHelper::getURL("http://h/p", {{"a", "100%"}, {"b", "x&y z"}}), "http://h/p?a=100%25&b=x%26y%20z");
    EXPECT_EQ(URLHelper::_queryStringWithBase("", {{"k", "中"}}, false), "k=%E4%B8%AD");
}

}  // namespace
}  // namespace qv
