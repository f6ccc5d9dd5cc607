#pragma once
// What the application knows of the device it runs on: the main screen in
// points and its scale, the system version, the machine identifier (always a
// phone's, never a simulator's) and the locale. Tests set their own with
// setCurrent() and go back with reset().
#include <string>

namespace qv {

struct DeviceProfile {
    double screenWidth = 320.0;   // points
    double screenHeight = 568.0;  // points
    double scale = 2.0;           // pixels per point
    std::string systemVersion = "8.0";
    std::string machine = "iPhone5,2";
    std::string locale = "zh_CN";

    static DeviceProfile current();
    static void setCurrent(const DeviceProfile& profile);
    static void reset();
};

}  // namespace qv
