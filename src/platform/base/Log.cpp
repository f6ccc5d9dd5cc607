/*
 * Drops messages below an atomic threshold, Info at first, and writes the rest to stderr under a
 * mutex, so that lines from several threads do not mix.
 */
#include "platform/base/Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace qv {
namespace {
std::atomic<int> gMinimum{static_cast<int>(LogLevel::Info)};
std::mutex gLogMutex;
const char* tag(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "debug";
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
    }
    return "?";
}
}  // namespace

void setLogLevel(LogLevel minimum) { gMinimum = static_cast<int>(minimum); }

void logMessage(LogLevel level, std::string_view message) {
    if (static_cast<int>(level) < gMinimum.load()) return;
    std::lock_guard<std::mutex> lock(gLogMutex);
    // The view need not end in a null character, so the precision stops the read at its size.
    std::fprintf(stderr, "[%s] %.*s\n", tag(level), static_cast<int>(message.size()), message.data());
}

}  // namespace qv
