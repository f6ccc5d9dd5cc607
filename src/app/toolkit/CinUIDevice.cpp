/*
 * Answers layout questions from the current device profile and the main screen. Nothing is cached:
 * each call reads the values afresh.
 */
#include "app/toolkit/CinUIDevice.h"

#include <cstdlib>
#include <string>

#include "platform/base/DeviceProfile.h"
#include "platform/ui/Screen.h"

namespace qv {

double screenWidth() { return Screen::mainScreen().bounds().width(); }
double screenHeight() { return Screen::mainScreen().bounds().height(); }

int CinUIDevice::machineName() {
    const std::string m = DeviceProfile::current().machine;
    if (m == "iPhone2,1") return 1;
    if (m == "iPhone3,1" || m == "iPhone3,2" || m == "iPhone3,3") return 2;
    if (m == "iPhone4,1") return 3;
    if (m == "iPhone5,1" || m == "iPhone5,2") return 4;
    if (m == "iPhone5,4") return 5;
    if (m == "iPod4,1" || m == "iPod5,1") return 8;
    if (m == "i386" || m == "x86_64") return 9;
    return 0;
}

int CinUIDevice::mainScreenType() {
    double h = Screen::mainScreen().bounds().height();
    // Tested from the tallest down, with limits just under the wanted heights: 736 gives 4, 667
    // gives 3, 568 gives 2, while 500 falls through to 0.
    if (h > 735.0) return 4;
    if (h > 666.0) return 3;
    if (h > 567.0) return 2;
    if (h == 480.0) return 1;
    return 0;
}

namespace {
// Both sides must match exactly, so a mode of 1136 by 640 does not count as 640 by 1136.
bool modeIs(double w, double h) {
    Size s = Screen::mainScreen().currentModeSize();
    return s.width == w && s.height == h;
}
}  // namespace

bool CinUIDevice::isScreen1135() { return modeIs(640, 1136); }
bool CinUIDevice::isScreen960() { return modeIs(640, 960); }
bool CinUIDevice::isScreen480() { return modeIs(320, 480); }

bool CinUIDevice::transparentStatusbar() {
    // Only the leading number is parsed: "7.1.2" gives 7.1, and "10.0" compares as 10, not as
    // text.
    return std::strtof(DeviceProfile::current().systemVersion.c_str(), nullptr) >= 7.0f;
}

}  // namespace qv
