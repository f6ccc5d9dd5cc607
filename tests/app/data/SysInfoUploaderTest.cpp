// The device information record and its form body.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/data/SysInfoUploader.h"
#include "platform/base/DeviceProfile.h"

namespace qv {
namespace {

// Guards against the record missing a key, or its form body being joined
// wrongly (a trailing "&", a pair without "=").
TEST(SysInfoUploaderTest, RecordAndFormBody) {
    DeviceProfile::reset();
    SysInfoUploader uploader;
    const auto& record = uploader.allSysInfoDict();
    std::vector<std::string> keys;
    for (const auto& [key, value] : record) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"ClientVersion", "OperatingSystem", "FirmwareVersion", "Screen", "Model",
                                              "UserId", "DeviceToken"}));
    EXPECT_EQ(uploader.value("Screen"), "320x568");
    EXPECT_EQ(uploader.value("FirmwareVersion"), "8.0");
    EXPECT_EQ(uploader.value("UserId"), "0");
    EXPECT_EQ(uploader.value("DeviceToken"), "0");
    const std::string body = uploader.parse4BodyData();
    EXPECT_EQ(std::count(body.begin(), body.end(), '&'), 6);
    EXPECT_EQ(std::count(body.begin(), body.end(), '='), 7);
    EXPECT_NE(body.back(), '&');
    EXPECT_EQ(body.rfind("ClientVersion=", 0), 0u);
    uploader.setDeviceToken({0x0a, 0xff, 0x00, 0x7b});
    EXPECT_EQ(uploader.value("DeviceToken"), "0aff007b");
    EXPECT_NE(uploader.parse4BodyData().find("&DeviceToken=0aff007b"), std::string::npos);
}

}  // namespace
}  // namespace qv
