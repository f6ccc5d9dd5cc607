#pragma once
// The main screen: its bounds in points and its scale (pixels per point).
#include "platform/ui/Geometry.h"

namespace qv {

class Screen {
public:
    static Screen& mainScreen();
    Rect bounds() const { return bounds_; }
    double scale() const { return scale_; }
    // The screen mode's size in pixels.
    Size currentModeSize() const { return {bounds_.width() * scale_, bounds_.height() * scale_}; }
    // Tests set other screens (the default is 320 x 568 points at scale 2).
    void setBounds(const Rect& bounds) { bounds_ = bounds; }
    void setScale(double scale) { scale_ = scale > 0 ? scale : 1; }

private:
    Rect bounds_{0, 0, 320, 568};
    double scale_ = 2;
};

}  // namespace qv
