#pragma once
// The named colours of the application's design (codes C1 to C17, F3 to F13).
#include "platform/ui/Color.h"

namespace qv {

class QVUIColor {
public:
    static Color getC1Color();
    static Color getC2Color();
    static Color getC3Color();
    static Color getC4Color();
    static Color getC5Color();
    static Color getC6Color();
    static Color getC7Color();
    static Color getC8Color();
    static Color getC80Color();
    static Color getC9Color();
    static Color getC10Color();
    static Color getC11Color();
    static Color getC12Color();
    static Color getC13Color();
    static Color getC14Color();
    static Color getC15Color();
    static Color getC16Color();
    static Color getC17Color();
    static Color getF3Color();
    static Color getF4Color();
    static Color getF5Color();
    static Color getF7Color();
    static Color getF8Color();
    static Color getF01Color();
    static Color getF12Color();
    static Color getF13Color();
    // Three random components in steps of 1/255, always opaque.
    static Color getRandomColor();
};

}  // namespace qv
