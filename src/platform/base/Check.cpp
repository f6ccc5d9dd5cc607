/*
 * Decides at compile time whether a failed check aborts the process or is only logged, and tells
 * callers whether they are on the main thread.
 */
#include "platform/base/Check.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"

namespace qv {

bool checksAreFatal() {
#if defined(QV_CHECKS_FATAL) && QV_CHECKS_FATAL
    return true;
#else
    return false;
#endif
}

void checkFailed(const char* condition, const char* function, int line) {
    const std::string message =
        std::string("failed check: ") + condition + " in " + function + ", line " + std::to_string(line);
    if (!checksAreFatal()) {
        logMessage(LogLevel::Error, message);
        return;
    }
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

bool onMainThread() {
    // Asked of RunLoop once, on a thread's first call; the answer stands for that thread's life.
    static thread_local const bool main = RunLoop::isMainThread();
    return main;
}

}  // namespace qv
