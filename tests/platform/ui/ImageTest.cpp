#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace qv {
namespace {

std::shared_ptr<Image> redSquare() {
    GraphicsContext ctx({10, 6}, false, 2);
    ctx.setFillColor(Color::rgba(1, 0, 0, 0.5));
    ctx.fillRect({0, 0, 10, 6});
    return ctx.makeImage();
}

// PNG must keep size, scale-free pixels and half alpha; JPEG must decode to the same size.
TEST(ImageTest, EncodeAndDecodeRoundTrip) {
    auto image = redSquare();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{10, 6}));
    EXPECT_EQ(image->pixelWidth(), 20);
    auto png = image->pngData();
    ASSERT_FALSE(png.empty());
    auto back = Image::decode(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 20);
    EXPECT_EQ(back->pixelHeight(), 12);
    Color c = back->pixelAt(3, 3);
    EXPECT_NEAR(c.red, 1, 0.02);
    EXPECT_NEAR(c.alpha, 0.5, 0.01);
    auto high = image->jpegData(0.9);
    auto low = image->jpegData(0.1);
    ASSERT_FALSE(high.empty());
    auto jpeg = Image::decode(high);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->pixelWidth(), 20);
    EXPECT_EQ(jpeg->pixelAt(5, 5).alpha, 1.0);
}

// Broken or foreign bytes must give a clear error, never a crash.
TEST(ImageTest, BrokenDataGivesError) {
    auto png = redSquare()->pngData();
    auto jpeg = redSquare()->jpegData(0.8);
    std::vector<std::vector<uint8_t>> inputs = {
        {},
        {'G', 'I', 'F', '8', '9', 'a'},
        std::vector<uint8_t>(png.begin(), png.begin() + 40),
        std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 30),
    };
    std::vector<uint8_t> corrupt = png;
    for (size_t i = 40; i < corrupt.size(); i += 7) corrupt[i] ^= 0x5A;
    inputs.push_back(corrupt);
    for (const auto& bytes : inputs) {
        std::string error;
        EXPECT_EQ(Image::decode(std::span<const uint8_t>(bytes), 1, &error), nullptr);
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    EXPECT_EQ(Image::fromFile("/nonexistent/x.png", &error), nullptr);
    EXPECT_NE(error.find("/nonexistent/x.png"), std::string::npos);
}

// Bundle images are found by name with or without ".png" and "@2x", come
// at the scale their file says, and an unknown name gives no image.
TEST(ImageTest, BundleImagesByName) {
    auto image = Image::named("deleteBtn_normal");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->scale(), 2);
    EXPECT_EQ(image->size().width * 2, image->pixelWidth());
    EXPECT_EQ(Image::named("deleteBtn_normal.png"), image);
    EXPECT_EQ(Image::named("deleteBtn_normal@2x"), image);
    EXPECT_EQ(Image::named("deleteBtn_normal@2x.png"), image);
    EXPECT_EQ(Image::named("no_such_image_here"), nullptr);
    EXPECT_EQ(Image::named(""), nullptr);
    EXPECT_EQ(Image::named(".png"), nullptr);
}

// A pattern colour must tile its image in points from the origin, at the
// scale of the image and of the context alike.
TEST(ImageTest, PatternColourTilesItsImage) {
    for (int scale : {1, 2}) {
        GraphicsContext tile({2, 1}, false, scale);  // red point, blue point
        tile.setFillColor(Color::redColor());
        tile.fillRect({0, 0, 1, 1});
        tile.setFillColor(Color::blueColor());
        tile.fillRect({1, 0, 1, 1});
        GraphicsContext ctx({7, 2}, false, scale);
        ctx.setFillColor(Color::patternImage(tile.makeImage()));
        ctx.fillRect({0, 0, 7, 2});
        auto out = ctx.makeImage();
        ASSERT_EQ(out->pixelWidth(), 7 * scale);
        for (int x = 0; x < out->pixelWidth(); ++x) {
            const Color want = (x / scale) % 2 == 0 ? Color::redColor() : Color::blueColor();
            EXPECT_EQ(out->pixelAt(x, out->pixelHeight() - 1), want) << "scale " << scale << " pixel " << x;
        }
    }
}

// A resizable image must keep its caps and stretch only the middle.
TEST(ImageTest, ResizableImageKeepsCaps) {
    // 3x3 points: blue border one point wide around a white centre.
    GraphicsContext src({3, 3}, false, 1);
    src.setFillColor(Color::blueColor());
    src.fillRect({0, 0, 3, 3});
    src.setFillColor(Color::whiteColor());
    src.fillRect({1, 1, 1, 1});
    auto image = src.makeImage()->resizable({1, 1, 1, 1});
    GraphicsContext dst({30, 20}, false, 1);
    dst.drawImage(*image, {0, 0, 30, 20});
    auto out = dst.makeImage();
    EXPECT_EQ(out->pixelAt(0, 10), Color::blueColor());
    EXPECT_EQ(out->pixelAt(29, 10), Color::blueColor());
    EXPECT_EQ(out->pixelAt(15, 0), Color::blueColor());
    EXPECT_EQ(out->pixelAt(15, 10), Color::whiteColor());
    EXPECT_EQ(out->pixelAt(2, 10), Color::whiteColor());
}

// Arcs turn clockwise on screen when asked, as view drawing expects.
TEST(ImageTest, ArcDirectionAndClip) {
    GraphicsContext ctx({20, 20}, false, 1);
    ctx.setFillColor(Color::blackColor());
    ctx.beginPath();
    ctx.moveTo({10, 10});
    // From twelve o'clock a quarter turn clockwise: the top right quarter.
    ctx.addArc({10, 10}, 9, -M_PI / 2, 0, true);
    ctx.closePath();
    ctx.fillPath();
    auto img = ctx.makeImage();
    EXPECT_EQ(img->pixelAt(14, 6).alpha, 1.0);
    EXPECT_EQ(img->pixelAt(6, 6).alpha, 0.0);
    EXPECT_EQ(img->pixelAt(14, 14).alpha, 0.0);
}

}  // namespace
}  // namespace qv
