// Linear gradients in custom drawing: where the stops land along the line,
// what is painted past either end under each option, the context's alpha,
// and the gradient layer that draws through the same call.
#include <gtest/gtest.h>

#include "UiTestFixture.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"

namespace qv {
namespace {

constexpr double kTolerance = 0.03;

// A white 40x40 context with a gradient from opaque red at y 10 to opaque
// blue at y 30, across its whole width.
std::shared_ptr<Image> drawRedToBlue(unsigned options, double alpha = 1) {
    GraphicsContext context({40, 40}, true);
    context.setFillColor(Color::whiteColor());
    context.fillRect({0, 0, 40, 40});
    context.setAlpha(alpha);
    context.drawLinearGradient({Color::rgba(1, 0, 0, 1), Color::rgba(0, 0, 1, 1)}, {}, {20, 10}, {20, 30}, options);
    return context.makeImage();
}

// Guards against the two end options being swapped, ignored, or extending
// both ends when one is asked for: each end is painted exactly when its
// option is set, and the middle always is.
TEST(GradientDrawing, EndsArePaintedOnlyWhenAsked) {
    struct Case {
        unsigned options;
        bool before, after;
    };
    const Case cases[] = {
        {GradientDrawsNone, false, false},
        {GradientDrawsBeforeStartLocation, true, false},
        {GradientDrawsAfterEndLocation, false, true},
        {GradientDrawsBeforeStartLocation | GradientDrawsAfterEndLocation, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        auto image = drawRedToBlue(c.options);
        const Color top = image->pixelAt(20, 4), middle = image->pixelAt(20, 20), bottom = image->pixelAt(20, 36);
        // Before the start: red when extended, the white beneath otherwise.
        EXPECT_NEAR(top.red, 1, kTolerance);
        EXPECT_NEAR(top.green, c.before ? 0 : 1, kTolerance);
        EXPECT_NEAR(top.blue, c.before ? 0 : 1, kTolerance);
        // Halfway: half red, half blue.
        EXPECT_NEAR(middle.red, 0.5, 0.05);
        EXPECT_NEAR(middle.green, 0, kTolerance);
        EXPECT_NEAR(middle.blue, 0.5, 0.05);
        // After the end: blue when extended, white otherwise.
        EXPECT_NEAR(bottom.red, c.after ? 0 : 1, kTolerance);
        EXPECT_NEAR(bottom.green, c.after ? 0 : 1, kTolerance);
        EXPECT_NEAR(bottom.blue, 1, kTolerance);
    }
}

// Guards against stops placed evenly when locations are given: a band of
// 20 points going from clear black to black at 0.8 three quarters down,
// over white, is still white at its top, 20% grey at three quarters and
// stays so to its bottom edge, and leaves the white above it alone.
TEST(GradientDrawing, LocationsPlaceTheStops) {
    GraphicsContext context({78, 78}, true, 2);
    context.setFillColor(Color::whiteColor());
    context.fillRect({0, 0, 78, 78});
    context.drawLinearGradient({Color::rgba(0, 0, 0, 0), Color::rgba(0, 0, 0, 0.8)}, {0, 0.75}, {39, 58}, {39, 78},
                               GradientDrawsNone);
    auto image = context.makeImage();
    auto grey = [&](double y) { return image->pixelAt(78, static_cast<int>(y * 2)).red; };
    EXPECT_NEAR(grey(50), 1.0, kTolerance);
    EXPECT_NEAR(grey(58.25), 1.0, kTolerance);
    EXPECT_NEAR(grey(58 + 7.5), 0.6, 0.04);  // halfway to the second stop: alpha 0.4
    EXPECT_NEAR(grey(58 + 15.5), 0.2, kTolerance);
    EXPECT_NEAR(grey(77.75), 0.2, kTolerance);
}

// Guards against a gradient that ignores the context's alpha (a translucent
// drawing would paint it opaque) or that paints for a line of no length.
TEST(GradientDrawing, HonoursAlphaAndSkipsAPoint) {
    auto image = drawRedToBlue(GradientDrawsBeforeStartLocation, 0.5);
    const Color top = image->pixelAt(20, 4);
    EXPECT_NEAR(top.green, 0.5, kTolerance);
    EXPECT_NEAR(top.red, 1, kTolerance);

    GraphicsContext context({10, 10}, true);
    context.setFillColor(Color::whiteColor());
    context.fillRect({0, 0, 10, 10});
    context.drawLinearGradient({Color::rgba(1, 0, 0, 1)}, {}, {5, 5}, {5, 5},
                               GradientDrawsBeforeStartLocation | GradientDrawsAfterEndLocation);
    EXPECT_NEAR(context.makeImage()->pixelAt(5, 5).green, 1, kTolerance);
}

// Guards against the gradient layer losing its extended ends or leaking
// past its bounds now that it draws through the context's gradient.
class GradientLayerTest : public UiTestFixture {};

TEST_F(GradientLayerTest, LayerFillsItsBoundsOnly) {
    window->setBackgroundColor(Color::whiteColor());
    auto holder = std::make_shared<View>(Rect{0, 100, 100, 100});
    auto layer = std::make_shared<GradientLayer>();
    layer->setFrame({0, 0, 100, 100});
    layer->setColors({Color::rgba(1, 0, 0, 1), Color::rgba(0, 0, 1, 1)});
    layer->setLocations({0.25, 0.75});
    holder->layer()->addSublayer(layer);
    window->addSubview(holder);
    auto image = Renderer::render(*window);
    auto at = [&](double x, double y) { return image->pixelAt(static_cast<int>(x * 2), static_cast<int>(y * 2)); };
    EXPECT_NEAR(at(50, 105).red, 1, kTolerance);  // before the first stop: red
    EXPECT_NEAR(at(50, 105).blue, 0, kTolerance);
    EXPECT_NEAR(at(50, 195).blue, 1, kTolerance);  // after the last: blue
    EXPECT_NEAR(at(50, 195).red, 0, kTolerance);
    EXPECT_NEAR(at(50, 250).green, 1, kTolerance);   // below the layer: white
    EXPECT_NEAR(at(150, 150).green, 1, kTolerance);  // beside it: white
}

}  // namespace
}  // namespace qv
