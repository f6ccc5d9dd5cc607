// Entry point of every test executable: pins the locale and the time zone
// that the tests expect, then runs GoogleTest.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

// The sanitizers read these at start-up, so the leak suppressions of system
// libraries hold however a test is started (ctest passes only the first
// variable of its environment list).
extern "C" const char* __lsan_default_options() {
    return "suppressions=" QV_SOURCE_DIR "/tests/lsan.supp:print_suppressions=0";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

int main(int argc, char** argv) {
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    std::setlocale(LC_ALL, "C.UTF-8");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
