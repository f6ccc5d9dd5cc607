#pragma once
// Minimal logging: one line per message on stderr, with a level tag.
#include <string_view>

namespace qv {

enum class LogLevel { Debug, Info, Warning, Error };

void logMessage(LogLevel level, std::string_view message);
void setLogLevel(LogLevel minimum);

}  // namespace qv
