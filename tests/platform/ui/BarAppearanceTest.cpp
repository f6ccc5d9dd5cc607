/*
 * Checks the looks that bars share and the ones they hold themselves. Shared defaults are written
 * through the reference that appearance() returns and are picked up when a bar is constructed, so
 * a test has to set them before making the bar it examines. The status bar is reached through
 * static functions. Since this state outlives a test, the fixture clears it before and after each
 * one. Drawing is judged by pixels: a bar is rendered inside a larger white view, and rows on both
 * sides of its edge are compared.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "UiTestFixture.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TabBar.h"

namespace qv {
namespace {

// The colour holds alpha in its top byte, then red, green and blue, so 0xFFFF0000 is opaque red.
std::shared_ptr<const Image> solid(int width, int height, uint32_t argb) {
    return Image::fromPixels(width, height, std::vector<uint32_t>(static_cast<size_t>(width * height), argb));
}

class BarAppearanceTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        NavigationBar::appearance() = {};
        TabBar::appearance() = {};
        StatusBar::reset();
    }
    void TearDown() override {
        NavigationBar::appearance() = {};
        TabBar::appearance() = {};
        StatusBar::reset();
        UiTestFixture::TearDown();
    }

    // The bar drawn inside a white 320 x 120 view at scale 1, so what it
    // draws outside its own frame shows too.
    static std::shared_ptr<Image> drawInside(const std::shared_ptr<View>& bar) {
        // A new container is made per call, so one bar can be drawn, changed and drawn again.
        auto container = std::make_shared<View>(Rect{0, 0, 320, 120});
        container->setBackgroundColor(Color::whiteColor());
        container->addSubview(bar);
        return Renderer::render(*container, 1);
    }

    // Three pixels high, so at scale 1 it should fill exactly three rows.
    const std::shared_ptr<const Image> red = solid(320, 3, 0xFFFF0000);
};

// Guards against bars ignoring the shared default, a bar's own choice being
// overwritten by it, or bars made earlier changing with it.
TEST_F(BarAppearanceTest, NewBarsTakeTheSharedShadowAndTheirOwnChoiceWins) {
    auto earlierNav = std::make_shared<NavigationBar>();
    auto earlierTab = std::make_shared<TabBar>();
    NavigationBar::appearance().shadowImage = red;
    TabBar::appearance().shadowImage = red;

    auto nav = std::make_shared<NavigationBar>();
    auto tab = std::make_shared<TabBar>();
    EXPECT_EQ(nav->shadowImage(), red);
    EXPECT_EQ(tab->shadowImage(), red);
    EXPECT_EQ(earlierNav->shadowImage(), nullptr);
    EXPECT_EQ(earlierTab->shadowImage(), nullptr);

    auto own = solid(10, 2, 0xFF0000FF);
    nav->setShadowImage(own);
    // Null is a choice as well: it removes the shadow instead of falling back to the shared one.
    tab->setShadowImage(nullptr);
    EXPECT_EQ(nav->shadowImage(), own);
    EXPECT_EQ(tab->shadowImage(), nullptr);
    // A bar's own choice must not write back to the default.
    EXPECT_EQ(NavigationBar::appearance().shadowImage, red);
    EXPECT_EQ(TabBar::appearance().shadowImage, red);
}

// Guards against the shadow being drawn inside the bar, at the wrong edge,
// or next to the hairline it replaces.
TEST_F(BarAppearanceTest, ShadowIsDrawnOutsideTheBarInPlaceOfTheHairline) {
    // This colour hides the fixture's image of the same name, hence this->red below.
    const Color red = Color::redColor(), white = Color::whiteColor();
    {
        auto bar = std::make_shared<NavigationBar>();  // 20..64
        // Sampled well inside the bar, as the reference for rows at the edge.
        const Color fill = drawInside(bar)->pixelAt(5, 40);
        EXPECT_NE(drawInside(bar)->pixelAt(5, 63), fill) << "hairline";
        EXPECT_EQ(drawInside(bar)->pixelAt(5, 65), white);
        bar->setShadowImage(this->red);
        auto image = drawInside(bar);
        // Row 63 is the last one inside the bar; with a shadow the hairline there gives way to the
        // plain fill.
        EXPECT_EQ(image->pixelAt(5, 63), fill);
        for (int y : {64, 65, 66}) EXPECT_EQ(image->pixelAt(5, y), red) << "row " << y;
        EXPECT_EQ(image->pixelAt(5, 67), white);
    }
    {
        auto bar = std::make_shared<TabBar>();
        // Placed at 60 to leave white above it: the tab bar's shadow goes up from its top edge, to
        // rows 57 to 59.
        bar->setFrame({0, 60, 320, TabBar::kHeight});
        const Color fill = drawInside(bar)->pixelAt(5, 80);
        EXPECT_NE(drawInside(bar)->pixelAt(5, 60), fill) << "hairline";
        bar->setShadowImage(this->red);
        auto image = drawInside(bar);
        EXPECT_EQ(image->pixelAt(5, 60), fill);
        for (int y : {57, 58, 59}) EXPECT_EQ(image->pixelAt(5, y), red) << "row " << y;
        EXPECT_EQ(image->pixelAt(5, 56), white);
    }
}

TEST_F(BarAppearanceTest, StatusBarKeepsItsStyleAndVisibilityUntilReset) {
    EXPECT_EQ(StatusBar::style(), StatusBarStyleDefault);
    EXPECT_FALSE(StatusBar::isHidden());
    StatusBar::setStyle(StatusBarStyleBlackOpaque);
    StatusBar::setHidden(true);
    // Compared with plain numbers, which pins the values of the style constants as well as the
    // stored style.
    EXPECT_EQ(StatusBar::style(), 2);
    EXPECT_TRUE(StatusBar::isHidden());
    StatusBar::setStyle(StatusBarStyleLightContent);
    EXPECT_EQ(StatusBar::style(), 1);
    StatusBar::reset();
    EXPECT_EQ(StatusBar::style(), StatusBarStyleDefault);
    EXPECT_FALSE(StatusBar::isHidden());
}

}  // namespace
}  // namespace qv
