#include "platform/base/PropertyList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// Guards against a value changing on its way through the XML form.
TEST(PropertyList, EveryKindSurvivesWriteAndRead) {
    PlistValue::Dictionary inner{{"empty", PlistValue(PlistValue::Array{})},
                                 {"nothing", PlistValue(PlistValue::Dictionary{})}};
    PlistValue::Dictionary dict{
        {"text", PlistValue("中文 <&> \"quoted\"\r\nline")},
        {"emptyText", PlistValue("")},
        {"spaces", PlistValue("  ")},
        {"big", PlistValue(std::int64_t{-9223372036854775807LL - 1})},
        {"real", PlistValue(0.1)},
        {"yes", PlistValue(true)},
        {"no", PlistValue(false)},
        {"when", PlistValue::date(1425196800.0)},
        {"bytes", PlistValue(PlistValue::Data{0, 1, 2, 250, 255})},
        {"odd", PlistValue(PlistValue::Data{7})},
        {"list", PlistValue(PlistValue::Array{PlistValue(1), PlistValue("a"), PlistValue(inner)})},
        {"键", PlistValue("值")},
    };
    const PlistValue original(dict);
    std::string error;
    auto xml = PropertyList::toXml(original, &error);
    ASSERT_TRUE(xml) << error;
    auto back = PropertyList::fromXml(*xml, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, original);
    EXPECT_EQ(PropertyList::formatDate(1425196800.0), "2015-03-01T08:00:00Z");
}

// Archived records read their fields through these: a missing key or a value
// of another type must give the empty value, never a wrong one.
TEST(PropertyList, ArchivedFieldsByKey) {
    const PlistValue record(PlistValue::Dictionary{
        {"text", PlistValue("a")},
        {"number", PlistValue(std::int64_t{-5})},
        {"real", PlistValue(2.5)},
        {"yes", PlistValue(true)},
    });
    struct Case {
        const char* key;
        std::string text;
        std::int64_t integer;
        bool flag;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"text", "a", 0, false},
             {"number", "", -5, false},
             {"real", "", 0, false},
             {"yes", "", 0, true},
             {"missing", "", 0, false},
         }) {
        EXPECT_EQ(record.textAt(c.key), c.text) << c.key;
        EXPECT_EQ(record.integerAt(c.key), c.integer) << c.key;
        EXPECT_EQ(record.flagAt(c.key), c.flag) << c.key;
    }
    // Not a dictionary: nothing under any key.
    EXPECT_EQ(PlistValue("text").textAt("text"), "");
    EXPECT_EQ(PlistValue(PlistValue::Array{PlistValue(1)}).integerAt("0"), 0);
}

// Guards against malformed property lists crashing the reader or being taken
// as valid; each must give a clear error.
TEST(PropertyList, MalformedInputGivesAClearError) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "empty"},
        {"<plist><dict><key>a</key></dict></plist>", "without a value"},
        {"<plist><dict><string>x</string></dict></plist>", "without <key>"},
        {"<plist><integer>12x</integer></plist>", "bad <integer>"},
        {"<plist><integer>99999999999999999999</integer></plist>", "bad <integer>"},
        {"<plist><real>one</real></plist>", "bad <real>"},
        {"<plist><date>yesterday</date></plist>", "bad <date>"},
        {"<plist><data>@@@</data></plist>", "bad base64"},
        {"<plist><blob/></plist>", "unknown element"},
        {"<plist><true/><false/></plist>", "exactly one value"},
        {"<plist></plist>", "holds no value"},
        {"<plist><array><string>unclosed</array></plist>", "line"},
        {"<plist><array>text</array></plist>", "text inside"},
        {std::string(300, '<').append("array>"), "line"},
    };
    for (const auto& [xml, expected] : cases) {
        std::string error;
        EXPECT_FALSE(PropertyList::fromXml(xml, &error)) << xml;
        EXPECT_NE(error.find(expected), std::string::npos) << xml << " -> " << error;
    }
    std::string deep;
    for (int i = 0; i < 400; ++i) deep += "<array>";
    for (int i = 0; i < 400; ++i) deep += "</array>";
    std::string error;
    EXPECT_FALSE(PropertyList::fromXml("<plist>" + deep + "</plist>", &error));
    EXPECT_FALSE(error.empty());
}

// Guards against writing a file that could never be read back: missing
// values and text XML cannot carry are refused.
TEST(PropertyList, RefusesValuesThatCannotBeWritten) {
    std::string error;
    EXPECT_FALSE(PropertyList::toXml(PlistValue(), &error));
    EXPECT_FALSE(PropertyList::toXml(PlistValue(PlistValue::Array{PlistValue()}), &error));
    EXPECT_FALSE(PropertyList::toXml(PlistValue(std::string("bell\x07")), &error));
    EXPECT_NE(error.find("not valid XML text"), std::string::npos);
    EXPECT_FALSE(PropertyList::toXml(PlistValue(std::string("\xff\xfe")), &error));
}

}  // namespace
}  // namespace qv
