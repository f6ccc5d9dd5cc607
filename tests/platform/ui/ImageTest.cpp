#include <gtest/gtest.h>

#include <cairo.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <stdlib.h>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <optional>
#include <mutex>
#include <thread>

#include "platform/ui/ImageVariants.h"
#include "platform/base/Bundle.h"
#include "platform/base/FileManager.h"
#include "platform/ui/CairoSupport.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageDecoding.h"
#include "platform/ui/ReusedImages.h"
#include "platform/ui/Screen.h"
#include "support/FileStatusCalls.h"

namespace qv {
namespace {

std::shared_ptr<Image> redSquare() {
    GraphicsContext ctx({10, 6}, false, 2);
    ctx.setFillColor(Color::rgba(1, 0, 0, 0.5));
    ctx.fillRect({0, 0, 10, 6});
    return ctx.makeImage();
}

// A PNG written by hand, so a test can make files no encoder would: a few
// kilobytes that declare any number of pixels, or an interlaced picture.
// `pixel` gives straight RGBA; without it the picture is 1-bit black.
std::vector<uint8_t> handPng(uint32_t w, uint32_t h, std::function<uint32_t(uint32_t, uint32_t)> pixel = {},
                             bool interlaced = false) {
    std::vector<uint8_t> raw;
    const bool rgba = static_cast<bool>(pixel);
    auto rows = [&](uint32_t x0, uint32_t y0, uint32_t dx, uint32_t dy) {
        const uint32_t pw = w > x0 ? (w - x0 + dx - 1) / dx : 0, ph = h > y0 ? (h - y0 + dy - 1) / dy : 0;
        if (pw == 0 || ph == 0) return;
        for (uint32_t y = 0; y < ph; ++y) {
            raw.push_back(0);
            if (!rgba) {
                raw.insert(raw.end(), (pw + 7) / 8, 0);
                continue;
            }
            for (uint32_t x = 0; x < pw; ++x) {
                const uint32_t c = pixel(x0 + x * dx, y0 + y * dy);
                for (int shift : {24, 16, 8, 0}) raw.push_back(static_cast<uint8_t>(c >> shift));
            }
        }
    };
    if (interlaced) {
        const uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& p : passes) rows(p[0], p[1], p[2], p[3]);
    } else {
        rows(0, 0, 1, 1);
    }
    uLongf packedSize = compressBound(raw.size());
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, raw.data(), raw.size(), 9);
    packed.resize(packedSize);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto be32 = [&](std::vector<uint8_t>& v, uint32_t n) {
        for (int shift : {24, 16, 8, 0}) v.push_back(static_cast<uint8_t>(n >> shift));
    };
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        be32(out, static_cast<uint32_t>(data.size()));
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        be32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    };
    std::vector<uint8_t> header;
    be32(header, w);
    be32(header, h);
    header.insert(header.end(), {static_cast<uint8_t>(rgba ? 8 : 1), static_cast<uint8_t>(rgba ? 6 : 0), 0, 0,
                                 static_cast<uint8_t>(interlaced ? 1 : 0)});
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return out;
}

// JPEG bytes whose frame header is changed to declare another size.
std::vector<uint8_t> jpegDeclaring(uint16_t w, uint16_t h) {
    GraphicsContext ctx({16, 16}, true, 1);
    ctx.setFillColor(Color::rgba(0, 1, 0, 1));
    ctx.fillRect({0, 0, 16, 16});
    auto bytes = ctx.makeImage()->jpegData(0.9);
    for (size_t i = 2; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
            bytes[i + 5] = static_cast<uint8_t>(h >> 8), bytes[i + 6] = static_cast<uint8_t>(h);
            bytes[i + 7] = static_cast<uint8_t>(w >> 8), bytes[i + 8] = static_cast<uint8_t>(w);
            break;
        }
    }
    return bytes;
}

uint32_t splitPixel(uint32_t, uint32_t y, uint32_t h) { return y < h / 2 ? 0xFF0000FFu : 0x0000FFFFu; }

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

// Guards the frame against the disk: a view that asks for its picture by
// name each time it draws (the tab bar does) finds it without looking in the
// resource folder again.
TEST(ImageTest, ANameFoundOnceIsNotLookedForAgain) {
    auto image = Image::named("deleteBtn_normal");
    ASSERT_TRUE(image);
    const auto calls = test::fileStatusCallsOf([&] {
        for (int i = 0; i < 10; ++i) EXPECT_EQ(Image::named("deleteBtn_normal.png"), image);
    });
    if (!calls) GTEST_SKIP() << "this kernel does not let the process watch its own calls";
    EXPECT_EQ(*calls, 0u);
}

// Guards the choice of an image's file by the scale it is drawn at: the
// smallest of its plain, @2x and @3x files at or above the scale (never
// enlarged where a denser one was made), else the largest there is.
TEST(ImageTest, BundleImageFilesForAScaleTakeTheNearestAtOrAbove) {
    char folder[] = "/tmp/qv-bundle-images-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string root = folder;
    struct Remove {
        std::string path;
        ~Remove() { FileManager::removeItem(path); }
    } remove{root};
    ASSERT_TRUE(FileManager::createDirectory(root + "/toolkit"));
    for (const char* file : {"toolkit/both@2x.png", "toolkit/both@3x.png", "toolkit/two@2x.png", "plain.png", "all.png",
                             "all@2x.png", "all@3x.png", "three@3x.png"})
        ASSERT_TRUE(FileManager::writeFileAtomically(root + "/" + file, "x"));
    Bundle bundle(root);
    struct Case {
        const char* name;
        double scale;
        const char* file;  // nullptr: none
    } cases[] = {
        {"both", 1.25, "toolkit/both@2x.png"},
        {"both", 2, "toolkit/both@2x.png"},
        {"both", 2.25, "toolkit/both@3x.png"},
        {"both", 3, "toolkit/both@3x.png"},
        {"both", 3.75, "toolkit/both@3x.png"},  // none denser: the densest
        {"two", 3, "toolkit/two@2x.png"},       // no @3x made: the @2x
        {"two", 0.75, "toolkit/two@2x.png"},
        {"plain", 3.75, "plain.png"},
        {"all", 1, "all.png"},
        {"all", 1.75, "all@2x.png"},
        {"all", 3, "all@3x.png"},
        {"three", 2, "three@3x.png"},
        {"none", 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.scale));
        const auto path = bundleImagePath(bundle, c.name, c.scale);
        if (!c.file) {
            EXPECT_FALSE(path);
            continue;
        }
        EXPECT_EQ(path, root + "/" + c.file);
    }
    EXPECT_EQ(bundleImagePath(bundle, "both", 3, "toolkit"), root + "/toolkit/both@3x.png");
    EXPECT_FALSE(bundleImagePath(bundle, "../bundle/plain", 2));
    EXPECT_FALSE(bundleImagePath(bundle, "", 2));
    EXPECT_EQ(imageSuffixesForScale(3.75), (std::vector<std::string>{"@3x", "@2x", ""}));
    EXPECT_EQ(imageSuffixesForScale(1), (std::vector<std::string>{"", "@2x", "@3x"}));
}

// Guards the icons of a dense window: drawn at 3 pixels a point and over,
// a bundle image comes from its @3x file (as sharp as the text beside it),
// at 2 and below from its @2x, and from the @2x where no @3x was made; each
// file is decoded once and shared.
TEST(ImageTest, BundleImagesFollowTheWindowScale) {
    struct Restore {
        ~Restore() { Screen::mainScreen().setDrawingScale(0); }
    } restore;
    struct Case {
        const char* name;
        double scale;
        double fileScale;
    } cases[] = {
        {"deleteBtn_normal", 1.25, 2}, {"deleteBtn_normal", 2, 2},    {"deleteBtn_normal", 2.5, 3},
        {"deleteBtn_normal", 3, 3},    {"deleteBtn_normal", 3.75, 3}, {"guide0", 3.75, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.scale));
        Screen::mainScreen().setDrawingScale(c.scale);
        auto image = Image::named(c.name);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->scale(), c.fileScale);
        EXPECT_EQ(image->pixelWidth(), std::lround(image->size().width * c.fileScale));
        EXPECT_EQ(Image::named(std::string(c.name) + ".png"), image);
    }
    // The same shapes at either density: 18 points a side.
    Screen::mainScreen().setDrawingScale(2);
    auto two = Image::named("deleteBtn_normal");
    Screen::mainScreen().setDrawingScale(3);
    auto three = Image::named("deleteBtn_normal");
    ASSERT_TRUE(two && three);
    EXPECT_EQ(two->size(), three->size());
    EXPECT_EQ(three->pixelWidth(), 54);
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

// At a scale like 1.25 or 1.75 a cap's edge falls inside a device pixel:
// the parts of a stretched image must still meet on whole pixels, each pixel
// drawn whole by one part, or a light or dark line crosses the image where
// two parts share a pixel. An @2x image of a blue frame around a white
// middle, stretched with the caps buttons and bars take, wherever it lands:
// every pixel it covers is blue or white, never a blend or partly clear.
TEST(ImageTest, StretchedPartsMeetOnWholePixelsAtEveryScale) {
    auto framed = [](Size size, EdgeInsets caps) {
        GraphicsContext src(size, false, 2);
        src.setFillColor(Color::blueColor());
        src.fillRect({0, 0, size.width, size.height});
        src.setFillColor(Color::whiteColor());
        src.fillRect({caps.left, caps.top, size.width - caps.left - caps.right, size.height - caps.bottom - caps.top});
        return src.makeImage()->resizable(caps, ImageResizingMode::Stretch);
    };
    struct Case {
        const char* name;
        Size size;
        EdgeInsets caps;
        Rect rect;
    };
    const Case cases[] = {
        // A bar's background: caps half its height less a point, a middle
        // of two points.
        {"bar", {8, 64}, {31, 3, 31, 3}, {0, 0, 320, 64}},
        {"bar a fraction off", {8, 64}, {31, 3, 31, 3}, {0.3, 20.1, 300.7, 64}},
        // A button's, stretched about its middle: caps of half its size
        // each way, a middle of one point.
        {"button", {10, 10}, {5, 5, 4, 4}, {11, 425.5, 298, 47}},
        {"narrow button", {10, 10}, {5, 5, 4, 4}, {160.75, 90.2, 138, 44}},
        // A tab bar's: one point at the top and bottom.
        {"tab bar", {4, 49}, {1, 1, 1, 1}, {0, 519, 320, 49}},
    };
    for (const double scale : {1.0, 1.25, 1.5, 1.75, 2.0, 3.0, 3.75}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            auto image = framed(c.size, c.caps);
            GraphicsContext ctx({c.rect.maxX() + 2, c.rect.maxY() + 2}, false, scale);
            ctx.drawImage(*image, c.rect);
            auto out = ctx.makeImage();
            // The pixels wholly inside the rectangle.
            const int x0 = int(std::ceil(c.rect.minX() * scale)), x1 = int(std::floor(c.rect.maxX() * scale));
            const int y0 = int(std::ceil(c.rect.minY() * scale)), y1 = int(std::floor(c.rect.maxY() * scale));
            int bad = 0;
            std::string first;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const Color p = out->pixelAt(x, y);
                    if (p == Color::blueColor() || p == Color::whiteColor()) continue;
                    if (bad++ == 0)
                        first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(p.red) + " " +
                                std::to_string(p.green) + " " + std::to_string(p.blue) + " " + std::to_string(p.alpha);
                }
            EXPECT_EQ(bad, 0) << "pixels blended, the first at " << first;
            // The middle stays white across the image, the caps blue.
            const int midY = int(std::lround((c.rect.midY()) * scale));
            EXPECT_EQ(out->pixelAt(int(std::lround(c.rect.midX() * scale)), midY), Color::whiteColor());
            EXPECT_EQ(out->pixelAt(x0, midY), Color::blueColor());
        }
    }
}

// The largest difference of one colour channel between two drawings.
int largestDifference(const Image& a, const Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return 256;
    int most = 0;
    for (size_t i = 0; i < a.pixels().size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            most =
                std::max(most, std::abs(int((a.pixels()[i] >> shift) & 0xFF) - int((b.pixels()[i] >> shift) & 0xFF)));
    return most;
}

// A background whose every pixel differs from its neighbours, so a drawing
// that blends or leaves a pixel shows.
void paintStripes(GraphicsContext& ctx, Size size) {
    for (int x = 0; x < int(size.width); ++x) {
        ctx.setFillColor(Color::rgba((x % 7) / 7.0, (x % 3) / 3.0, 0.5, x % 2 ? 1.0 : 0.6));
        ctx.fillRect({double(x), 0, 1, size.height});
    }
}

// An opaque picture is copied where it falls whole on device pixels: the
// same picture drawn as any other must give the same drawing, wherever it
// lands, at whatever strength, under any clip and blend mode.
TEST(ImageTest, AnOpaquePictureDrawsAsTheSamePictureWouldBlended) {
    std::vector<uint32_t> pixels(16 * 12);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | static_cast<uint32_t>((i * 2654435761u) & 0xFFFFFFu);
    auto opaque = Image::fromOpaquePixels(16, 12, pixels, 2);
    auto plain = Image::fromPixels(16, 12, pixels, 2);
    ASSERT_TRUE(opaque && plain);
    EXPECT_TRUE(opaque->isOpaque());
    EXPECT_FALSE(plain->isOpaque());
    struct Case {
        const char* name;
        Rect rect;
        double alpha = 1;
        BlendMode mode = BlendMode::Normal;
        bool roundClip = false;
    };
    const Case cases[] = {
        {"on whole pixels", {2, 3, 8, 6}},
        {"half a pixel off", {2.25, 3.25, 8, 6}},
        {"scaled up", {1, 1, 13.3, 9.7}},
        {"translucent", {2, 3, 8, 6}, 0.5},
        {"multiplied", {2, 3, 8, 6}, 1, BlendMode::Multiply},
        {"under a round clip", {2, 3, 8, 6}, 1, BlendMode::Normal, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto draw = [&](const Image& image) {
            GraphicsContext ctx({16, 12}, false, 2);
            paintStripes(ctx, {16, 12});
            if (c.roundClip) {
                ctx.beginPath();
                ctx.addEllipse({3, 3, 9.5, 7.3});
                ctx.clip();
            }
            ctx.setAlpha(c.alpha);
            ctx.setBlendMode(c.mode);
            ctx.drawImage(image, c.rect);
            return ctx.makeImage();
        };
        EXPECT_LE(largestDifference(*draw(*opaque), *draw(*plain)), 1);
    }
}

// An opaque picture whose rows are written straight into the bitmap (a
// playing clip in a window) shows exactly what drawing its image shows,
// wherever the clip lets it; where its rows cannot fall on the bitmap's
// pixels one for one, nothing is written and the caller draws the image.
TEST(ImageTest, AnImageAtAnotherSizeLandsOnWholePixelsAndShowsItsPixelsOfNow) {
    // At a scale of 1.75 an @2x image is drawn smaller and most places fall
    // between pixels: it lands on the nearest ones, unblurred, and the same
    // each time it is drawn (a decoded image's scaled drawing is kept). A
    // picture whose pixels are written again in place (a clip's, reused)
    // shows what it holds now, never a drawing kept of what it held.
    std::vector<uint32_t> pixels(16 * 16);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i / 16 + i % 16) % 2 ? 0xFF102030u : 0xFFE0D0C0u;
    auto decoded = Image::decode(Image::fromPixels(16, 16, pixels, 2)->pngData(), 2);
    ASSERT_TRUE(decoded && decoded->hasFixedPixels());
    auto drawAt = [](const Image& image, Point at) {
        GraphicsContext ctx({20, 20}, false, 1.75);
        ctx.drawImage(image, Rect(at.x, at.y, 8, 8));
        return ctx.makeImage();
    };
    const auto first = drawAt(*decoded, {3.1, 2.3});
    EXPECT_TRUE(drawAt(*decoded, {3.1, 2.3})->pixels() == first->pixels()) << "drawn otherwise from the kept drawing";
    // 3.1 and 2.3 points are pixels 5.425 and 4.025: the image's 14 pixels
    // start at 5 and 4, each of its edges whole.
    EXPECT_TRUE(drawAt(*decoded, {5.0 / 1.75, 4.0 / 1.75})->pixels() == first->pixels());
    for (int y = 0; y < first->pixelHeight(); ++y)
        for (int x = 0; x < first->pixelWidth(); ++x) {
            const bool inside = x >= 5 && x < 19 && y >= 4 && y < 18;
            EXPECT_EQ(first->pixelAt(x, y).alpha, inside ? 1.0 : 0.0) << x << "," << y;
        }

    auto reused = Image::fromPixels(16, 16, std::vector<uint32_t>(16 * 16, 0xFFFF0000u), 2);
    ASSERT_FALSE(reused->hasFixedPixels());
    EXPECT_GT(drawAt(*reused, {3, 3})->pixelAt(10, 10).red, 0.99);
    std::fill_n(const_cast<uint32_t*>(reused->pixels().data()), 16 * 16, 0xFF0000FFu);
    const Color now = drawAt(*reused, {3, 3})->pixelAt(10, 10);
    EXPECT_LT(now.red, 0.01);
    EXPECT_GT(now.blue, 0.99);
}

TEST(ImageTest, AnOpaquePicturesRowsWrittenStraightShowWhatItsImageDraws) {
    constexpr int kWidth = 16, kHeight = 12;
    std::vector<uint32_t> pixels(kWidth * kHeight);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | static_cast<uint32_t>((i * 2654435761u) & 0xFFFFFFu);
    auto image = Image::fromOpaquePixels(kWidth, kHeight, pixels, 2);
    ASSERT_TRUE(image);
    enum class Clip { None, Narrow, NarrowOff, TwoRects, Round };
    struct Case {
        const char* name;
        Rect rect;
        bool written;
        Clip clip = Clip::None;
        double alpha = 1;
        BlendMode mode = BlendMode::Normal;
        double turn = 0;
        bool group = false;
        std::optional<Rect> lands = std::nullopt;  // where the image drawn shows the same (else the rectangle)
    };
    const Case cases[] = {
        {"on whole pixels", {2, 3, 8, 6}, true},
        {"under a clip narrower than it", {2, 3, 8, 6}, true, Clip::Narrow},
        {"under a clip a quarter pixel off", {2, 3, 8, 6}, true, Clip::NarrowOff},
        {"under a clip of two rectangles", {2, 3, 8, 6}, true, Clip::TwoRects},
        {"partly past the bitmap's edges", {-2, 8, 8, 6}, true},
        {"in a group of its own", {2, 3, 8, 6}, true, Clip::Narrow, 1, BlendMode::Normal, 0, true},
        {"a quarter pixel off, on the nearest pixels",
         {2.125, 3.375, 8, 6},
         true,
         Clip::Narrow,
         1,
         BlendMode::Normal,
         0,
         false,
         Rect{2, 3.5, 8, 6}},
        {"scaled by a fraction of a pixel", {2, 3, 8.25, 6}, false},
        {"scaled", {1, 1, 13.5, 9.5}, false},
        {"translucent", {2, 3, 8, 6}, false, Clip::None, 0.5},
        {"multiplied", {2, 3, 8, 6}, false, Clip::None, 1, BlendMode::Multiply},
        {"under a round clip", {2, 3, 8, 6}, false, Clip::Round},
        {"turned", {2, 3, 8, 6}, false, Clip::None, 1, BlendMode::Normal, 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Draws the picture by `drawIt` over stripes; false where it drew not.
        auto draw = [&](const std::function<bool(GraphicsContext&)>& drawIt, bool* drawn) {
            GraphicsContext ctx({16, 12}, false, 2);
            paintStripes(ctx, {16, 12});
            if (c.clip == Clip::Narrow) ctx.clipToRect({3, 4, 4.5, 3});
            if (c.clip == Clip::NarrowOff) ctx.clipToRect({3.125, 4, 4.5, 3.125});
            if (c.clip == Clip::TwoRects || c.clip == Clip::Round) {
                ctx.beginPath();
                if (c.clip == Clip::Round) ctx.addEllipse({3, 3, 9.5, 7.3});
                else ctx.addRect({2.5, 3.5, 3, 2}), ctx.addRect({7, 6, 2.5, 2.5});
                ctx.clip();
            }
            if (c.group) cairo_push_group(cairo_support::cairoOf(ctx));
            ctx.setAlpha(c.alpha);
            ctx.setBlendMode(c.mode);
            ctx.rotate(c.turn);
            *drawn = drawIt(ctx);
            if (c.group) {
                cairo_pop_group_to_source(cairo_support::cairoOf(ctx));
                cairo_paint(cairo_support::cairoOf(ctx));
            }
            return ctx.makeImage();
        };
        bool drawn = false;
        auto asRows = draw(
            [&](GraphicsContext& ctx) {
                return ctx.drawOpaqueRows(c.rect, kWidth, kHeight, [&](int first, int last, uint32_t* out, int stride) {
                    ASSERT_TRUE(first >= 0 && first < last && last <= kHeight);
                    for (int row = first; row < last; ++row)
                        std::memcpy(out + static_cast<std::ptrdiff_t>(row - first) * stride,
                                    pixels.data() + row * kWidth, kWidth * 4);
                });
            },
            &drawn);
        EXPECT_EQ(drawn, c.written);
        bool ignored = false;
        if (c.written) {
            auto asImage = draw(
                [&](GraphicsContext& ctx) {
                    ctx.drawImage(*image, c.lands.value_or(c.rect));
                    return true;
                },
                &ignored);
            EXPECT_TRUE(asRows->pixels() == asImage->pixels()) << "off by " << largestDifference(*asRows, *asImage);
        } else {
            auto untouched = draw([](GraphicsContext&) { return false; }, &ignored);
            EXPECT_TRUE(asRows->pixels() == untouched->pixels()) << "written though it said not";
        }
    }
    // Rows the wrong size for the rectangle are not taken.
    GraphicsContext ctx({16, 12}, false, 2);
    EXPECT_FALSE(ctx.drawOpaqueRows({2, 3, 8, 6}, kWidth - 1, kHeight,
                                    [](int, int, uint32_t*, int) { ADD_FAILURE() << "asked for rows"; }));
}

// A resizable image on whole device pixels is drawn from a drawing of its
// parts, kept for the next time (a bar over a playing clip): it must look
// as the parts drawn straight, be the same each time, and copies of the
// bitmap with other caps must keep their own.
TEST(ImageTest, AResizableImageDrawnAgainAtOneSizeDrawsAsItsParts) {
    auto bitmap = [] {
        GraphicsContext src({4, 6}, false, 2);
        src.setFillColor(Color::rgba(0.1, 0.3, 0.9, 0.8));
        src.fillRect({0, 0, 4, 6});
        src.setFillColor(Color::rgba(1, 1, 1, 0.5));
        src.fillRect({1, 0.5, 2, 5});
        src.setFillColor(Color::redColor());
        src.fillRect({0, 0, 1, 1});
        return src.makeImage();
    };
    struct Case {
        const char* name;
        EdgeInsets caps;
        Rect rect;
    };
    const Case cases[] = {
        {"whole caps", {1, 1, 1, 1}, {3, 2, 30, 14}},
        {"caps of a tenth of a point", {1, 0.1, 1, 0.1}, {0, 4, 40, 12}},
        {"a target smaller than the caps", {3, 2, 3, 2}, {1, 1, 3, 4}},
    };
    const Size canvas{44, 20};
    auto draw = [&](const Image& image, const Rect& rect) {
        GraphicsContext ctx(canvas, false, 2);
        paintStripes(ctx, canvas);
        ctx.drawImage(image, rect);
        return ctx.makeImage();
    };
    auto shared = bitmap();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = bitmap()->resizable(c.caps, ImageResizingMode::Stretch);
        auto first = draw(*image, c.rect);
        for (int again = 0; again < 3; ++again) EXPECT_EQ(largestDifference(*first, *draw(*image, c.rect)), 0);
        // A hair off whole pixels, the parts are drawn straight.
        const Rect hair{c.rect.x() + 1e-5, c.rect.y(), c.rect.width(), c.rect.height()};
        EXPECT_LE(largestDifference(*first, *draw(*image, hair)), 2);
        // The same bitmap with these caps, after drawings of it with others
        // at the same size.
        auto otherCaps = shared->resizable({0.5, 1.5, 2, 0.5}, ImageResizingMode::Stretch);
        for (int again = 0; again < 3; ++again) draw(*otherCaps, c.rect);
        auto withCaps = shared->resizable(c.caps, ImageResizingMode::Stretch);
        for (int again = 0; again < 3; ++again) EXPECT_EQ(largestDifference(*first, *draw(*withCaps, c.rect)), 0);
    }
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

// A small file can declare a picture of gigabytes: past 100 million pixels it
// is refused before its pixels are read, whether the caller wants it whole
// or fitted to a box.
TEST(ImageTest, PicturesPastAHundredMegapixelsAreRefusedUnread) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"PNG 16384x16384", handPng(16384, 16384)},
        {"PNG 20000x5001", handPng(20000, 5001)},
        {"JPEG 65500x65500", jpegDeclaring(65500, 65500)},
        {"JPEG 12000x9000", jpegDeclaring(12000, 9000)},
    };
    for (const auto& c : cases) {
        ASSERT_LT(c.bytes.size(), 200u * 1024) << c.name;
        for (const ImageDecodeSize& need : {ImageDecodeSize{}, ImageDecodeSize{150, 150, true}}) {
            std::string error;
            EXPECT_FALSE(decodeImageForSize(std::span<const uint8_t>(c.bytes), need, 1, &error)) << c.name;
            EXPECT_NE(error.find("size out of range"), std::string::npos) << c.name << ": " << error;
        }
    }
}

// A picture decoded for a box comes back reduced by a whole factor, never
// below the box (fitted, or covered for a caller that crops), with its
// content in place; without a box it comes back whole.
TEST(ImageTest, DecodingForABoxSkipsDetailBeyondIt) {
    const uint32_t W = 800, H = 600;
    std::vector<uint32_t> argb(size_t(W) * H);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) argb[size_t(y) * W + x] = y < H / 2 ? 0xFFFF0000u : 0xFF0000FFu;
    auto source = Image::fromPixels(W, H, std::move(argb));
    struct Format {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Format formats[] = {
        {"PNG", source->pngData()},
        {"JPEG", source->jpegData(0.9)},
        {"interlaced PNG", handPng(
                               W, H, [&](uint32_t x, uint32_t y) { return splitPixel(x, y, H); }, true)},
    };
    struct Need {
        ImageDecodeSize need;
        int minW, minH, maxW, maxH;
    };
    const Need needs[] = {
        {{160, 120, false}, 160, 120, 319, 239},
        {{300, 1136, false}, 300, 225, 599, 449},
        {{150, 150, true}, 200, 150, 399, 299},
        {{}, int(W), int(H), int(W), int(H)},
        {{4000, 4000, false}, int(W), int(H), int(W), int(H)},
    };
    for (const auto& f : formats) {
        for (const auto& n : needs) {
            std::string error;
            auto image = decodeImageForSize(std::span<const uint8_t>(f.bytes), n.need, 1, &error);
            ASSERT_TRUE(image) << f.name << ": " << error;
            const int w = image->pixelWidth(), h = image->pixelHeight();
            EXPECT_TRUE(w >= n.minW && w <= n.maxW && h >= n.minH && h <= n.maxH)
                << f.name << " for " << n.need.width << "x" << n.need.height << ": " << w << "x" << h;
            EXPECT_EQ(w * 3, h * 4) << f.name;
            const Color top = image->pixelAt(w / 2, h / 4), bottom = image->pixelAt(w / 2, h * 3 / 4);
            EXPECT_GT(top.red, 0.9) << f.name;
            EXPECT_LT(top.blue, 0.1) << f.name;
            EXPECT_GT(bottom.blue, 0.9) << f.name;
            EXPECT_LT(bottom.red, 0.1) << f.name;
        }
    }
}

TEST(ImageTest, ReusedPicturesAreWrittenAgainOnlyOnceNobodyHoldsThem) {
    ReusedImages made(2);
    auto first = made.take(4, 2, 2);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pixelWidth(), 4);
    EXPECT_EQ(first->scale(), 2);
    EXPECT_EQ(first->pixels(), std::vector<uint32_t>(8, 0));  // a new picture is clear
    ReusedImages::pixelsToWrite(first)[0] = 0xff112233u;

    // Held by someone: a second picture, then a third that is not kept.
    auto second = made.take(4, 2, 2);
    auto third = made.take(4, 2, 2);
    ASSERT_TRUE(second && third);
    EXPECT_NE(second, first);
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_EQ(first->pixels()[0], 0xff112233u);

    // Let go, the first is the one written again, its memory as it was.
    const Image* firstMemory = first.get();
    first.reset();
    third.reset();  // never kept: nothing to give back
    auto again = made.take(4, 2, 2);
    EXPECT_EQ(again.get(), firstMemory);
    EXPECT_EQ(again->pixels()[0], 0xff112233u);

    // Another size or scale lets the old pictures go, even one let go.
    second.reset();
    auto bigger = made.take(6, 2, 2);
    ASSERT_TRUE(bigger);
    EXPECT_EQ(bigger->pixels().size(), 12u);
    bigger.reset();
    auto otherScale = made.take(6, 2, 1);
    ASSERT_TRUE(otherScale);
    EXPECT_EQ(otherScale->scale(), 1);
    EXPECT_EQ(again->pixelWidth(), 4);  // a holder keeps its picture whole

    EXPECT_FALSE(made.take(0, 2));
    EXPECT_FALSE(made.take(3, -1));
}

// Guards against a picture written again before another thread that held
// it is done reading it. The count of holders is all that tells the writer
// the reader has let go (the thread sanitizer build sees a missing order
// between the reader's reads and the writes as a race); the reader also
// checks that it never sees a picture half written.
TEST(ImageTest, APictureLetGoOnAnotherThreadIsWrittenOnlyAfterItsReads) {
    ReusedImages made(1);
    constexpr int kRounds = 300;
    std::mutex mutex;
    std::condition_variable handed;
    std::shared_ptr<const Image> slot;
    bool finished = false;
    std::atomic<int> torn{0}, read{0};
    std::thread reader([&] {
        while (true) {
            std::shared_ptr<const Image> held;
            {
                std::unique_lock lock(mutex);
                handed.wait(lock, [&] { return slot || finished; });
                if (!slot) return;
                held = std::move(slot);
            }
            const uint32_t first = held->pixels()[0];
            for (const uint32_t pixel : held->pixels())
                if (pixel != first) ++torn;
            ++read;
            held.reset();  // the only word back to the writer
        }
    });
    const Image* kept = nullptr;
    int lostIn = -1;
    for (int round = 0; round < kRounds && lostIn < 0; ++round) {
        std::shared_ptr<Image> picture;
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            picture = made.take(16, 16);
        } while (picture && kept && picture.get() != kept && std::chrono::steady_clock::now() < bound);
        if (!picture || (kept && picture.get() != kept)) {
            lostIn = round;
            break;
        }
        kept = picture.get();
        uint32_t* pixels = ReusedImages::pixelsToWrite(picture);
        for (size_t i = 0; i < picture->pixels().size(); ++i) pixels[i] = 0xff000000u | static_cast<uint32_t>(round);
        {
            std::lock_guard lock(mutex);
            slot = picture;
        }
        handed.notify_one();
    }
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    handed.notify_one();
    reader.join();
    EXPECT_EQ(lostIn, -1) << "the picture let go was not taken again";
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(read.load(), kRounds);
}

}  // namespace
}  // namespace qv
