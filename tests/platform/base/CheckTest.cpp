// The checks of states that must not happen: they stop the process in the
// builds the tests run under, and are logged (the process going on) in the
// others.
#include "platform/base/Check.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/base/RunLoop.h"

namespace qv {
namespace {

// A check that holds says nothing; one that fails names its condition, the
// function and the line, and stops the test builds: a wrong state reached
// by a test fails it there instead of being stepped over.
TEST(Check, AFailedCheckStopsTheTestBuildAndIsLoggedElsewhere) {
    testing::internal::CaptureStderr();
    QV_CHECK(1 + 1 == 2);
    QV_CHECK_MAIN_THREAD();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    const int* missing = nullptr;
    if (checksAreFatal()) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_DEATH(QV_CHECK(missing), "failed check: missing in TestBody, line [0-9]+");
    } else {
        testing::internal::CaptureStderr();
        QV_CHECK(missing);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("[error] failed check: missing in TestBody"),
                  std::string::npos);
    }
}

// The main-thread check holds on the main thread only: a worker that calls
// a main-thread-only function is caught, the main thread is not.
TEST(Check, MainThreadCheckCatchesAWorker) {
    EXPECT_TRUE(onMainThread());
    bool onWorker = true;
    std::thread([&] { onWorker = onMainThread(); }).join();
    EXPECT_FALSE(onWorker);
    if (!checksAreFatal()) GTEST_SKIP() << "a failed check is only logged in this build";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([] { RunLoop::main().drain(); }).join(),
                 "failed check: called on the main thread in drain");
}

}  // namespace
}  // namespace qv
