#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "app/toolkit/UIImageEffects.h"
#include "platform/base/DeviceProfile.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace qv {
namespace {

// A blur radius too small to blur must give the image back, not a transparent one.
TEST(ImageHelpersTest, TinyBlurRadiusKeepsTheImage) {
    auto red = UIImageEffects::imageWithColor(Color::redColor(), {4, 4});
    for (double r : {0.0, 1e-9, -3.0}) {
        auto out = UIImageEffects::bluredImageWithRadius(red, r);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->pixelAt(1, 1), Color::redColor()) << r;
        EXPECT_EQ(out->size(), red->size());
    }
}

// The blur must spread a sharp edge at screen scale and keep a flat colour flat.
TEST(ImageHelpersTest, BlurSpreadsEdgesAtScreenScale) {
    DeviceProfile::reset();
    GraphicsContext ctx({40, 10}, false, 1);
    ctx.setFillColor(Color::blackColor());
    ctx.fillRect({0, 0, 20, 10});
    ctx.setFillColor(Color::whiteColor());
    ctx.fillRect({20, 0, 20, 10});
    std::shared_ptr<const Image> src = ctx.makeImage();
    auto out = UIImageEffects::bluredImageWithRadius(src, 5);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixelWidth(), 80);
    EXPECT_EQ(out->scale(), 2);
    // Far from the edge the colour stays; at the edge it is mid grey.
    EXPECT_NEAR(out->pixelAt(2, 10).red, 0, 0.01);
    EXPECT_NEAR(out->pixelAt(77, 10).red, 1, 0.01);
    EXPECT_NEAR(out->pixelAt(40, 10).red, 0.5, 0.06);
    EXPECT_EQ(out->pixelAt(40, 10).alpha, 1.0);
}

// Three box passes each way, edges extended, each pixel the rounded mean of
// its k neighbours: reckoned here pixel by pixel, the slow plain way.
std::vector<uint32_t> plainBoxBlur(std::vector<uint32_t> px, int w, int h, int k) {
    auto pass = [&](bool horizontal) {
        std::vector<uint32_t> out(px.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t v = 0;
                for (int c = 0; c < 4; ++c) {
                    long sum = 0;
                    for (int d = -k / 2; d <= k / 2; ++d) {
                        const int xx = horizontal ? std::clamp(x + d, 0, w - 1) : x;
                        const int yy = horizontal ? y : std::clamp(y + d, 0, h - 1);
                        sum += (px[size_t(yy) * w + xx] >> (8 * c)) & 0xFF;
                    }
                    v |= static_cast<uint32_t>((sum + k / 2) / k) << (8 * c);
                }
                out[size_t(y) * w + x] = v;
            }
        px = std::move(out);
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
    return px;
}

// The blur of a picture of random opaque colours is, pixel for pixel, the
// plain reckoning of its passes: on pictures wider than tall and taller than
// wide, and on ones narrower than the box, where every sum meets an edge.
TEST(ImageHelpersTest, BlurEqualsThePlainBoxPasses) {
    DeviceProfile::reset();
    std::mt19937 random(7);
    for (auto [w, h] : {std::pair{64, 30}, std::pair{30, 64}, std::pair{6, 4}}) {
        std::vector<uint32_t> px(size_t(w) * h);
        for (auto& p : px) p = 0xFF000000u | (random() & 0xFFFFFFu);
        std::shared_ptr<const Image> src = Image::fromPixels(w, h, px, 2);
        auto out = UIImageEffects::bluredImageWithRadius(src, 5);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->pixelWidth(), w);
        // Radius 5 at scale 2: a box of 19 pixels.
        const auto expected = plainBoxBlur(px, w, h, 19);
        EXPECT_EQ(out->pixels(), expected) << w << "x" << h;
    }
}

// Solid images keep alpha; scaling and rotation keep their canvases.
TEST(ImageHelpersTest, ColourScaleAndRotation) {
    auto half = UIImageEffects::imageWithColor(Color::rgba(0, 0, 1, 0.5), {1, 1});
    EXPECT_EQ(half->pixelWidth(), 1);
    EXPECT_NEAR(half->pixelAt(0, 0).alpha, 0.5, 0.01);
    auto big = UIImageEffects::imageWithColor(Color::greenColor(), {200, 100});
    EXPECT_EQ(UIImageEffects::scaledImage(*big, 0.5)->size(), (Size{100, 50}));
    GraphicsContext ctx({100, 50}, false, 1);
    ctx.setFillColor(Color::redColor());
    ctx.fillRect({0, 0, 50, 50});
    auto img = ctx.makeImage();
    auto turned = UIImageEffects::imageRotatedByDegrees(*img, 90);
    EXPECT_EQ(turned->size(), (Size{100, 50}));
    auto full = UIImageEffects::imageRotatedByDegrees(*img, 360);
    EXPECT_EQ(full->pixelAt(10, 25), Color::redColor());
    EXPECT_EQ(full->pixelAt(90, 25).alpha, 0.0);
}

}  // namespace
}  // namespace qv
