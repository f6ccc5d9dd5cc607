/*
 * Checks the toolkit's fonts, colours and device queries against fixed expected values. The font
 * table and the current DeviceProfile outlive a single test, so a test that changes either one
 * puts it back before it ends. The device checks install a fresh profile for each case and then
 * query CinUIDevice, which takes no arguments.
 */
#include <gtest/gtest.h>

#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/QVUIColor.h"
#include "app/toolkit/QVUIFont.h"
#include "platform/base/DeviceProfile.h"

namespace qv {
namespace {

// The font table must follow its base font and deviation for every later getter.
TEST(PaletteTest, FontTableFollowsBaseAndDeviation) {
    auto& table = QVUIFont::sharedQVUIFont();
    EXPECT_EQ(table.getF10Font().pointSize(), 5);
    EXPECT_EQ(table.getF56Font().pointSize(), 28);
    // Held by value, so the later switch to a bold base must leave this font as it was.
    Font before = table.getF30Font();
    table.setDeviation(-2);
    // The deviation is added to the size in points: 5 - 2 = 3.
    EXPECT_EQ(table.getF10Font().pointSize(), 3);
    table.setFont(Font::boldSystemFont(10));
    EXPECT_TRUE(table.getF26Font().isBold());
    EXPECT_FALSE(before.isBold());
    // Later users of the shared table expect deviation 0 and the plain base.
    table.setDeviation(0);
    table.setFont(Font::systemFont(10));
}

// Colours must be exact and opaque; random colours never translucent.
TEST(PaletteTest, ColoursAreExactAndOpaque) {
    EXPECT_EQ(QVUIColor::getC80Color().blue, 0.0);
    EXPECT_EQ(QVUIColor::getC15Color(), Color::rgba(0, 0, 0, 1));
    EXPECT_DOUBLE_EQ(QVUIColor::getC6Color().green, 198 / 255.0);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(QVUIColor::getRandomColor().alpha, 1.0);
}

// Device codes, screen classes and the status-bar test must follow the profile.
TEST(PaletteTest, DeviceAndScreenClasses) {
    struct MachineCase {
        const char* machine;
        int code;
    } machines[] = {{"iPhone5,3", 0}, {"iPhone5,4", 5}, {"x86_64", 9}, {"iPhone2,1", 1}, {"iPod5,1", 8}};
    for (auto& c : machines) {
        DeviceProfile p;
        p.machine = c.machine;
        DeviceProfile::setCurrent(p);
        EXPECT_EQ(CinUIDevice::machineName(), c.code) << c.machine;
    }
    struct ScreenCase {
        double height;
        // A height of 500 matches no class and gives 0, while 1024 shares type 4 with 736.
        int type;
    } screens[] = {{480, 1}, {500, 0}, {568, 2}, {667, 3}, {736, 4}, {1024, 4}};
    for (auto& c : screens) {
        DeviceProfile p;
        p.screenHeight = c.height;
        DeviceProfile::setCurrent(p);
        EXPECT_EQ(CinUIDevice::mainScreenType(), c.type) << c.height;
    }
    DeviceProfile::reset();
    EXPECT_TRUE(CinUIDevice::isScreen1135());
    EXPECT_FALSE(CinUIDevice::isScreen960());
    // "10.0" catches a comparison by text, which would sort it before "7.0".
    for (auto [version, transparent] : {std::pair{"6.1.3", false}, {"7.0", true}, {"10.0", true}}) {
        DeviceProfile p;
        p.systemVersion = version;
        DeviceProfile::setCurrent(p);
        EXPECT_EQ(CinUIDevice::transparentStatusbar(), transparent) << version;
    }
    DeviceProfile::reset();
}

}  // namespace
}  // namespace qv
