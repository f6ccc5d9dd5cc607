#include "app/core/ScreenOpeners.h"

#include <string>

#include "platform/base/Log.h"

namespace qv {

ScreenOpeners& ScreenOpeners::shared() {
    static auto* openers = new ScreenOpeners();  // never destroyed: screens may ask it until the process ends
    return *openers;
}

void reportMissingOpener(std::string_view name) {
    logMessage(LogLevel::Error, "no opener installed for the " + std::string(name) + "; nothing is opened");
}

void reportMissingHook(std::string_view name, std::string_view refused) {
    logMessage(LogLevel::Error, "no " + std::string(name) + " is installed; " + std::string(refused));
}

}  // namespace qv
