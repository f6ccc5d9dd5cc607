// Guards the wording of the application's own string table: one word for
// one thing (a diary is "日记" in every text a person reads, never the
// code's "项目"), and the one confirmation that the feedback form and the
// report form both show reads right after either.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/base/Bundle.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

TEST(StringTable, NamesADiaryOneWayAndConfirmsFeedbackAndReportAlike) {
    std::ifstream in(std::string(qv::test::resourcesDir()) + "/Localizable.strings", std::ios::binary);
    ASSERT_TRUE(in) << qv::test::resourcesDir();
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    const auto table = Bundle::parseStrings(text, &error);
    EXPECT_TRUE(error.empty()) << error;
    ASSERT_GT(table.size(), 20u);
    for (const auto& [key, value] : table) EXPECT_EQ(value.find("项目"), std::string::npos) << key << " = " << value;
    ASSERT_TRUE(table.count("ReportSucceed"));
    for (const char* one : {"举报", "反馈"})
        EXPECT_EQ(table.at("ReportSucceed").find(one), std::string::npos) << table.at("ReportSucceed");
}

}  // namespace
}  // namespace qv
