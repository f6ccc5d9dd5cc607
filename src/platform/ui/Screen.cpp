/*
 * Answers the screen's geometry from the device profile, read afresh on each call so that a
 * changed profile shows at once; only the drawing scale is kept here.
 */
#include "platform/ui/Screen.h"

#include "platform/base/DeviceProfile.h"
#include "platform/ui/StatusBar.h"

namespace qv {

Screen& Screen::mainScreen() {
    static auto* screen = new Screen();  // never destroyed: lives until the process ends
    return *screen;
}

Rect Screen::bounds() const {
    DeviceProfile p = DeviceProfile::current();
    return {0, 0, p.screenWidth, p.screenHeight};
}

double Screen::scale() const {
    // A profile scale of zero or less counts as 1.
    double s = DeviceProfile::current().scale;
    return s > 0 ? s : 1;
}

double Screen::drawingScale() const { return drawingScale_ > 0 ? drawingScale_ : scale(); }

void Screen::setDrawingScale(double scale) { drawingScale_ = scale > 0 ? scale : 0; }

Rect Screen::applicationFrame() const {
    Rect b = bounds();
    if (StatusBar::isHidden()) return b;
    return {0, 20, b.width(), b.height() - 20};
}

Size Screen::currentModeSize() const {
    Rect b = bounds();
    // 320 x 568 points at scale 2 give 640 x 1136 pixels.
    return {b.width() * scale(), b.height() * scale()};
}

}  // namespace qv
