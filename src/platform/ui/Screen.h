#pragma once
// The main screen: its bounds in points and its scale (pixels per point).
#include "platform/ui/Geometry.h"

namespace qv {

// Its size and scale come from the device profile (tests set another one
// through DeviceProfile::setCurrent).
class Screen {
public:
    static Screen& mainScreen();
    Rect bounds() const;
    double scale() const;
    // The bounds less the status bar's 20 points at the top while it shows.
    Rect applicationFrame() const;
    // The screen mode's size in pixels.
    Size currentModeSize() const;

    // The pixels a point the screen is drawn at where no scale is given (a
    // snapshot): a window's own (see SdlHost) while one shows it, else the
    // device's scale. 0 goes back to the device's.
    double drawingScale() const;
    void setDrawingScale(double scale);

private:
    double drawingScale_ = 0;
};

}  // namespace qv
