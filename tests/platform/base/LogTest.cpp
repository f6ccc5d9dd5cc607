#include "platform/base/Log.h"

#include <gtest/gtest.h>

// Guards against a log call below the threshold writing anything.
TEST(Log, MessagesBelowTheThresholdAreDropped) {
    qv::setLogLevel(qv::LogLevel::Error);
    testing::internal::CaptureStderr();
    qv::logMessage(qv::LogLevel::Info, "quiet");
    qv::logMessage(qv::LogLevel::Error, "loud");
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "[error] loud\n");
    qv::setLogLevel(qv::LogLevel::Info);
}
