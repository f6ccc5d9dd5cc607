#include "platform/ui/Screen.h"

#include "platform/base/DeviceProfile.h"

namespace qv {

Screen& Screen::mainScreen() {
    static Screen screen;
    return screen;
}

Rect Screen::bounds() const {
    DeviceProfile p = DeviceProfile::current();
    return {0, 0, p.screenWidth, p.screenHeight};
}

double Screen::scale() const {
    double s = DeviceProfile::current().scale;
    return s > 0 ? s : 1;
}

Size Screen::currentModeSize() const {
    Rect b = bounds();
    return {b.width() * scale(), b.height() * scale()};
}

}  // namespace qv
