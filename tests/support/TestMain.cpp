// Entry point of every test executable: pins the locale and the time zone
// that the tests expect and a temporary sandbox, then runs GoogleTest.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/base/DispatchQueue.h"
#include "platform/base/SanitizerOptions.h"
#include "platform/gl/GLContext.h"

// The sanitizers read these at start-up, so the leak suppressions of system
// libraries hold however a test is started (ctest passes only the first
// variable of its environment list). The suppression files lie beside the
// test programs (the build copies them there), where the sanitizers look
// for a file not found in the working folder: no checkout's path is
// compiled in.
extern "C" const char* __lsan_default_options() {
    return "suppressions=lsan.supp:print_suppressions=0:" QV_LSAN_THREAD_LOCAL_OPTIONS;
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
// The thread sanitizer build (scripts/tsan): races inside libraries built
// without it are suppressed, each with its reason, in tests/tsan.supp.
extern "C" const char* __tsan_default_options() { return "suppressions=tsan.supp:second_deadlock_stack=1"; }

namespace {
// Every test process gets a sandbox of its own, so no test reads or writes
// the user's real application folders even before it picks a fresh root.
std::string gSandbox;
void removeSandbox() {
    std::error_code ec;
    if (!gSandbox.empty()) std::filesystem::remove_all(gSandbox, ec);
}
void useTemporarySandbox() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvideo-test-XXXXXX").string();
    if (mkdtemp(pattern.data())) {
        gSandbox = pattern;
        setenv("QVIDEO_SANDBOX", gSandbox.c_str(), 1);
        std::atexit(removeSandbox);
    }
}

// fontconfig leaves a few blocks of its configuration unreachable once it
// has read it. The leak check would find them at the exit of every process
// that draws text, and to match them against the suppressions it reads the
// debug information of every library in the process, which costs far more
// than the test itself. Reading the configuration here, with the leak check
// looking away, costs a few milliseconds; the text drawing then finds it read.
void readFontConfiguration() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    FcInit();
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
}
}  // namespace

int main(int argc, char** argv) {
    useTemporarySandbox();
    readFontConfiguration();
    // Mesa's llvmpipe rasterises on worker threads of its own; LeakSanitizer's
    // thread walk at exit now and then crashes on them, so tests draw on the
    // GL thread alone.
    setenv("LP_NUM_THREADS", "0", 0);
    // The same holds for the thread that writes Mesa's shader cache to disk;
    // tests also keep their compiled shaders out of the user's cache folder.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    std::setlocale(LC_ALL, "C.UTF-8");
    // Tests speak HTTP to the stand-in with a library that writes with plain
    // send(): a socket the other side closed must fail the write, not end
    // the test program.
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // A test may end while the GL driver is still being loaded for a context
    // it asked for: the process waits for that before its exit tears down.
    qv::GLContext::waitForCreations();
    // Work a test left running on the worker pool (a writer let go on a
    // queue closes its encoder, whose threads end) ends before the exit's
    // leak check walks the threads.
    qv::DispatchQueue::waitForWorkers(30);
    return result;
}
