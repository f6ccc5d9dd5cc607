#include <gtest/gtest.h>

#include <filesystem>

#include "UiTestFixture.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ShapeLayer.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

// How the renderer composites layers: a translucent layer drawn whole and
// painted at its opacity, shadows beneath layers, masks by alpha, and colour
// glyphs. Each case also leaves a PNG in the build tree to look at.
class CompositingTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        window->setBackgroundColor(Color::whiteColor());
    }
    // The drawing of the window, saved as snapshots/<name>.png.
    std::shared_ptr<Image> draw(const std::string& name) {
        auto dir = std::filesystem::path(qv::test::buildDir()) / "snapshots";
        std::filesystem::create_directories(dir);
        std::string error;
        EXPECT_TRUE(Renderer::writePng(*window, (dir / (name + ".png")).string(), &error)) << error;
        return Renderer::render(*window);
    }
    // The pixel under a point (the screen's scale is 2).
    static Color at(const Image& image, double x, double y) {
        return image.pixelAt(static_cast<int>(x * 2), static_cast<int>(y * 2));
    }
    static void expectColor(const Color& got, double r, double g, double b, const char* where) {
        constexpr double kTolerance = 0.03;
        EXPECT_NEAR(got.red, r, kTolerance) << where;
        EXPECT_NEAR(got.green, g, kTolerance) << where;
        EXPECT_NEAR(got.blue, b, kTolerance) << where;
    }
    std::shared_ptr<View> box(const Rect& frame, const Color& color, View& parent) {
        auto v = std::make_shared<View>(frame);
        v->setBackgroundColor(color);
        parent.addSubview(v);
        return v;
    }
};

// A translucent view over overlapping children must look like the opaque
// drawing faded as one: the lower child never shows through the upper one,
// and nested opacities multiply.
TEST_F(CompositingTest, TranslucentViewIsPaintedAsOneGroup) {
    auto group = box({20, 20, 200, 120}, Color::rgb255(255, 0, 0), *window);  // red ground
    group->setAlpha(0.6);
    box({100, 20, 100, 80}, Color::rgb255(0, 0, 255), *group);  // blue over the red
    auto nested = box({20, 300, 200, 100}, Color::rgb255(0, 0, 0), *window);
    nested->setAlpha(0.5);
    auto inner = box({0, 0, 100, 100}, Color::rgb255(0, 0, 0), *nested);
    inner->setAlpha(0.5);
    // A translucent sublayer of a plain layer is grouped the same way.
    auto plain = std::make_shared<Layer>();
    plain->setFrame({240, 20, 60, 60});
    plain->setBackgroundColor(Color::rgb255(255, 0, 0));
    plain->setOpacity(0.5);
    auto over = std::make_shared<Layer>();
    over->setFrame({0, 0, 60, 60});
    over->setBackgroundColor(Color::rgb255(0, 255, 0));
    plain->addSublayer(over);
    window->layer()->addSublayer(plain);

    auto image = draw("compositing_translucent_group");
    expectColor(at(*image, 60, 60), 1, 0.4, 0.4, "red alone at 0.6 over white");
    expectColor(at(*image, 200, 60), 0.4, 0.4, 1, "blue over red: no red shows through");
    expectColor(at(*image, 150, 400 - 50), 0.5, 0.5, 0.5, "half of black over white");
    expectColor(at(*image, 50, 350), 0.5, 0.5, 0.5, "the inner view is inside its faded parent");
    expectColor(at(*image, 270, 50), 0.5, 1, 0.5, "green sublayer over red, faded together");
}

// A layer with a shadow must have a blurred, offset copy of its shape
// beneath it, at the shadow's colour and opacity; with no opacity, none.
TEST_F(CompositingTest, ShadowLiesBeneathTheShape) {
    auto card = box({60, 60, 100, 60}, Color::whiteColor(), *window);
    card->layer()->setShadowColor(Color::blackColor());
    card->layer()->setShadowOpacity(0.8);
    card->layer()->setShadowOffset({0, 10});
    card->layer()->setShadowRadius(4);
    // A shadow path casts the shape of the path, not of the content.
    auto pathCard = box({60, 260, 100, 60}, Color::whiteColor(), *window);
    pathCard->layer()->setShadowOpacity(1);
    pathCard->layer()->setShadowOffset({20, 0});
    pathCard->layer()->setShadowRadius(0);
    pathCard->layer()->setShadowPath(std::make_shared<BezierPath>(BezierPath::rect({0, 0, 100, 30})));
    auto noShadow = box({60, 400, 100, 60}, Color::whiteColor(), *window);
    noShadow->layer()->setShadowRadius(8);  // opacity stays 0

    auto image = draw("compositing_shadow");
    expectColor(at(*image, 110, 90), 1, 1, 1, "the card itself stays white");
    const Color below = at(*image, 110, 126);  // beneath the bottom edge, inside the offset shadow
    EXPECT_LT(below.red, 0.5);
    const Color soft = at(*image, 110, 132);  // in the blurred fringe: lighter, not white
    EXPECT_GT(soft.red, below.red);
    EXPECT_LT(soft.red, 0.98);
    expectColor(at(*image, 110, 150), 1, 1, 1, "well below the blur");
    expectColor(at(*image, 110, 56), 1, 1, 1, "above: the shadow moved down");
    expectColor(at(*image, 170, 270), 0, 0, 0, "right of the card, within the path's shape");
    expectColor(at(*image, 170, 300), 1, 1, 1, "right of the card, below the path's shape");
    expectColor(at(*image, 110, 470), 1, 1, 1, "no opacity: no shadow");
}

// A mask must let the layer show by the mask layer's alpha, placed in the
// layer's own coordinates; the layer's shadow is masked with it.
TEST_F(CompositingTest, MaskShowsTheLayerByItsAlpha) {
    auto masked = box({40, 40, 200, 100}, Color::rgb255(0, 0, 255), *window);
    auto shape = std::make_shared<ShapeLayer>();
    shape->setFrame({0, 0, 200, 100});
    shape->setPath(BezierPath::ovalInRect({0, 0, 100, 100}));  // a disc on the left half
    auto half = std::make_shared<Layer>();
    half->setFrame({100, 0, 100, 100});
    half->setBackgroundColor(Color::blackColor().withAlpha(0.5));  // the right half at half alpha
    shape->addSublayer(half);
    masked->layer()->setMask(shape);
    masked->layer()->setShadowOpacity(1);
    masked->layer()->setShadowOffset({0, 30});
    masked->layer()->setShadowRadius(0);

    auto image = draw("compositing_mask");
    expectColor(at(*image, 90, 90), 0, 0, 1, "inside the disc");
    expectColor(at(*image, 45, 45), 1, 1, 1, "corner outside the disc");
    expectColor(at(*image, 190, 90), 0.5, 0.5, 1, "under the half-alpha part");
    expectColor(at(*image, 90, 160), 1, 1, 1, "the shadow below the layer is masked away");
}

// Emoji must draw in colour from the colour emoji font, not as outlines in
// the label's text colour.
TEST_F(CompositingTest, EmojiDrawInColour) {
    auto label = std::make_shared<Label>(Rect{20, 40, 280, 60});
    label->setFont(Font::systemFont(40));
    label->setTextColor(Color::blackColor());
    label->setText("好😀🎬");
    window->addSubview(label);
    auto image = draw("compositing_colour_emoji");
    int coloured = 0;
    for (int y = 80; y < 200; ++y)
        for (int x = 40; x < 600; ++x) {
            Color c = image->pixelAt(x, y);
            const double spread = std::max({c.red, c.green, c.blue}) - std::min({c.red, c.green, c.blue});
            if (spread > 0.4) ++coloured;
        }
    EXPECT_GT(coloured, 200) << "a black label shows coloured pixels only from colour glyphs";
}

}  // namespace
}  // namespace qv
