/*
 * Supplies the interface's palette as fixed, fully opaque colours, plus one colour picked at
 * random. The fixed getters turn 0 to 255 components into a colour through one local helper and
 * keep no state. Some codes share a value, such as C14 and F4, yet each is written out on its own,
 * so changing one leaves the other as it was.
 */
#include "app/toolkit/QVUIColor.h"

#include <random>

namespace qv {

namespace {
// The divisor is a double, so 128 becomes about 0.502; integer division would turn every component
// below 255 into 0.
Color rgb(int r, int g, int b) { return Color::rgba(r / 255.0, g / 255.0, b / 255.0, 1.0); }
}  // namespace

Color QVUIColor::getC1Color() { return rgb(255, 255, 255); }
Color QVUIColor::getC2Color() { return rgb(254, 254, 254); }
Color QVUIColor::getC3Color() { return rgb(237, 237, 243); }
Color QVUIColor::getC4Color() { return rgb(247, 248, 249); }
Color QVUIColor::getC5Color() { return rgb(240, 240, 240); }
Color QVUIColor::getC6Color() { return rgb(120, 198, 108); }
Color QVUIColor::getC7Color() { return rgb(93, 98, 116); }
Color QVUIColor::getC8Color() { return rgb(172, 49, 62); }
Color QVUIColor::getC80Color() { return rgb(225, 127, 0); }
Color QVUIColor::getC9Color() { return rgb(24, 244, 244); }
Color QVUIColor::getC10Color() { return rgb(215, 217, 221); }
Color QVUIColor::getC11Color() { return rgb(152, 152, 152); }
Color QVUIColor::getC12Color() { return rgb(145, 149, 152); }
Color QVUIColor::getC13Color() { return rgb(84, 84, 84); }
Color QVUIColor::getC14Color() { return rgb(25, 31, 38); }
Color QVUIColor::getC15Color() { return rgb(0, 0, 0); }
Color QVUIColor::getC16Color() { return rgb(128, 131, 133); }
Color QVUIColor::getC17Color() { return rgb(176, 178, 184); }
Color QVUIColor::getF3Color() { return rgb(67, 184, 218); }
Color QVUIColor::getF4Color() { return rgb(25, 31, 38); }
Color QVUIColor::getF5Color() { return rgb(84, 84, 84); }
Color QVUIColor::getF7Color() { return rgb(17, 17, 17); }
Color QVUIColor::getF8Color() { return rgb(145, 149, 152); }
Color QVUIColor::getF01Color() { return rgb(153, 153, 153); }
Color QVUIColor::getF12Color() { return rgb(68, 68, 68); }
Color QVUIColor::getF13Color() { return rgb(178, 178, 178); }

Color QVUIColor::getRandomColor() {
    // Seeded once, on the first call; later calls continue the same sequence.
    static std::mt19937 engine{std::random_device{}()};
    uint32_t r = engine(), g = engine(), b = engine();
    // The mask keeps the low eight bits of each draw: 511 gives 255, thus 1.0, and 256 gives 0.
    return Color::rgba((r & 255) / 255.0, (g & 255) / 255.0, (b & 255) / 255.0, 1.0);
}

}  // namespace qv
