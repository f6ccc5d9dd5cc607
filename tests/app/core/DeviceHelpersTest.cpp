#include "app/core/CinUtil.h"
#include "app/core/PhoneConfig.h"
#include "platform/base/DeviceProfile.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Guards against malformed or repeating UUIDs.
TEST(CinUtil, UuidsAreFreshAndCanonical) {
    const std::string a = CinUtil::getUUID(), b = CinUtil::getUUID();
    EXPECT_NE(a, b);
    ASSERT_EQ(a.size(), 36u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        EXPECT_TRUE(dash ? a[i] == '-' : std::string("0123456789ABCDEF").find(a[i]) != std::string::npos) << a;
    }
    EXPECT_EQ(a[14], '4');                                          // version 4
    EXPECT_NE(std::string("89AB").find(a[19]), std::string::npos);  // variant 1
    EXPECT_EQ(CinUtil::getUUIDData().size(), 16u);
    EXPECT_EQ(CinUtil::uniqueIdentifier(), CinUtil::uniqueIdentifier());
}

// Guards against the time-stamp patterns being "corrected": the second MM is
// the month and SS the hundredths, exactly as the patterns are written.
TEST(CinUtil, TimestampPatternsAsWritten) {
    const double t = 1425196800.0 + 3 * 3600 + 25 * 60 + 7.25;  // 2015-03-01 11:25:07.25 in Shanghai (+8)
    EXPECT_EQ(CinUtil::gettimestampWithFormatter(0, t), "20150301190325");
    EXPECT_EQ(CinUtil::gettimestampWithFormatter(1, t), "2015/03/01/19/03/25");
    EXPECT_EQ(CinUtil::gettimestampWithFormatter(2, t), "2015-03-01-19-03-25");
    EXPECT_EQ(CinUtil::gettimestampWithFormatter(3, t), "2015-03-01-19-03");
    EXPECT_EQ(CinUtil::gettimestampWithFormatter(4, t), "");
    EXPECT_EQ(CinUtil::gettimestampWithFormatter(-1), "");
}

// Guards against the model query answering a simulator's identifier.
TEST(PhoneConfig, ModelIsThePhoneOfTheProfile) {
    DeviceProfile::reset();
    EXPECT_EQ(PhoneConfig::getModel(), DeviceProfile::current().machine);
    EXPECT_NE(PhoneConfig::getModel(), "x86_64");
}

}  // namespace
}  // namespace qv
