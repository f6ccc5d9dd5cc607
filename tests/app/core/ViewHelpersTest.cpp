#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <fstream>
#include <random>

#include "app/core/CinUtil.h"
#include "app/core/QVCache.h"
#include "app/core/OtherView.h"
#include "app/core/UIImageCompress.h"
#include "app/core/UITextFieldLimitLength.h"
#include "app/core/UIViewFrame.h"
#include "app/core/UIViewLayer.h"
#include "support/ManualTime.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UiTestFixture.h"
#include "platform/ui/View.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

std::shared_ptr<const Image> solid(double w, double h) {
    GraphicsContext ctx({w, h}, false, 1);
    ctx.setFillColor(Color::redColor());
    ctx.fillRect({0, 0, w, h});
    return ctx.makeImage();
}

// Setters that move an edge must keep the size, and setters of a size must keep the origin.
TEST(ViewFrameTest, EdgeSettersMoveWithoutResizing) {
    View view({10, 20, 30, 40});
    setRight(view, 100);
    EXPECT_EQ(view.frame(), (Rect{70, 20, 30, 40}));
    setBottom(view, 100);
    EXPECT_EQ(view.frame(), (Rect{70, 60, 30, 40}));
    setWidth(view, 50);
    setHeight(view, 10);
    EXPECT_EQ(view.frame(), (Rect{70, 60, 50, 10}));
    setCenterX(view, 0);
    setCenterY(view, 0);
    EXPECT_EQ(view.frame(), (Rect{-25, -5, 50, 10}));
    setOrigin(view, {1, 2});
    setSize(view, {3, 4});
    EXPECT_EQ(view.frame(), (Rect{1, 2, 3, 4}));
    EXPECT_EQ(right(view), 4);
    EXPECT_EQ(bottom(view), 6);
}

// Compositing must weigh by the top colour's alpha and always give an opaque colour.
TEST(ColorCompositeTest, WeighsByTopAlpha) {
    struct Case {
        Color base, top, want;
    } cases[] = {
        {Color::whiteColor(), Color::blackColor().withAlpha(0.5), Color::rgba(0.5, 0.5, 0.5, 1)},
        {Color::rgba(0.2, 0.4, 0.6, 0.3), Color::blackColor().withAlpha(0), Color::rgba(0.2f, 0.4f, 0.6f, 1)},
        {Color::redColor(), Color::blueColor(), Color::blueColor()},
    };
    for (const auto& c : cases) {
        Color got = CinUtil::colorComposite(c.base, c.top);
        EXPECT_NEAR(got.red, c.want.red, 1e-6);
        EXPECT_NEAR(got.green, c.want.green, 1e-6);
        EXPECT_NEAR(got.blue, c.want.blue, 1e-6);
        EXPECT_EQ(got.alpha, 1.0);
    }
}

// Scaling must keep small images as they are and fit large ones into the limit by their longer side.
TEST(ImageCompressTest, ScalesOnlyOversizedImages) {
    auto small = solid(200, 150);
    EXPECT_EQ(compressedImageWithPix(small, 200), small);
    auto wide = compressedImageWithPix(solid(400, 100), 200);
    EXPECT_EQ(wide->size(), (Size{200, 50}));
    EXPECT_EQ(wide->scale(), 1);
    EXPECT_EQ(compressedImageWithPix(solid(1000, 500), 200)->size(), (Size{200, 100}));
    EXPECT_EQ(compressedImageWithPix(nullptr, 200), nullptr);
    EXPECT_EQ(compressedImage(solid(1600, 400))->size(), (Size{800, 200}));
}

// The JPEG quality must aim at about 30 KB for large images and stay 1.0 for small ones.
TEST(ImageCompressTest, QualityTargetsThirtyKilobytes) {
    auto small = solid(20, 20);
    EXPECT_EQ(compressionQuality(*small), 1.0);
    std::mt19937 rng(7);
    std::vector<uint32_t> px(300 * 300);
    for (auto& p : px) p = 0xFF000000u | (rng() & 0xFFFFFFu);
    auto noisy = Image::fromPixels(300, 300, px);
    const double full = static_cast<double>(noisy->jpegData(1.0).size());
    ASSERT_GT(full, 30720);
    EXPECT_DOUBLE_EQ(compressionQuality(*noisy), 30720 / full);
    EXPECT_LT(compressedData(*noisy).size(), noisy->jpegData(1.0).size());
    // A quality outside 0..1 is taken as the nearest bound, not passed on.
    EXPECT_EQ(compressedData(*noisy, 7.0), noisy->jpegData(1.0));
    EXPECT_FALSE(compressedData(*noisy, -1.0).empty());
}

// A missing file must give nothing and cache nothing; images and bytes of one path stay apart.
TEST(QVCacheTest, MissesAreNotCachedAndKindsStayApart) {
    QVCache cache;
    const std::string path = Sandbox::tmpPath() + "/cache-probe.png";
    std::remove(path.c_str());
    EXPECT_EQ(cache.cacheImageForPath(path), nullptr);
    EXPECT_EQ(cache.cacheForPath(path), nullptr);
    auto png = solid(4, 4)->pngData();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    auto bytes = cache.cacheForPath(path);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, png);
    auto image = cache.cacheImageForPath(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{4, 4}));
    std::remove(path.c_str());
    EXPECT_EQ(cache.cacheImageForPath(path), image);
    EXPECT_EQ(cache.cacheForPath(Sandbox::tmpPath()), nullptr);
    EXPECT_EQ(&QVCache::sharedInstance(), &QVCache::sharedInstance());
}

// The cache is bounded by count and by bytes over both kinds together: past
// a bound the least recently used entry leaves (a hit counts as a use), a
// caller keeps what it holds, and a path evicted is read from its file again.
TEST(QVCacheTest, BoundsEvictTheLeastRecentlyUsed) {
    QVCache cache;
    EXPECT_EQ(cache.count(), 0u);
    const std::string dir = Sandbox::tmpPath() + "/cache-bound";
    std::filesystem::create_directories(dir);
    auto png = solid(8, 8)->pngData();  // 256 bytes once decoded
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        paths.push_back(dir + "/" + std::to_string(i) + ".png");
        std::ofstream(paths.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    cache.setCountLimit(3);
    auto first = cache.cacheImageForPath(paths[0]);
    auto firstBytes = cache.cacheForPath(paths[0]);
    ASSERT_TRUE(first && firstBytes);
    auto second = cache.cacheImageForPath(paths[1]);
    EXPECT_EQ(cache.cacheImageForPath(paths[0]), first);  // a use: the bytes are now the oldest
    auto third = cache.cacheImageForPath(paths[2]);       // one over the count: the bytes leave
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(cache.cost(), 3u * 256);
    EXPECT_EQ(cache.cacheImageForPath(paths[0]), first);
    auto bytesAgain = cache.cacheForPath(paths[0]);  // read again; pushes out image 1
    ASSERT_TRUE(bytesAgain);
    EXPECT_NE(bytesAgain, firstBytes);
    EXPECT_EQ(*bytesAgain, *firstBytes);
    EXPECT_NE(cache.cacheImageForPath(paths[1]), second);
    EXPECT_EQ(second->size(), (Size{8, 8}));  // the caller's copy lives on

    // By bytes: lowering the limit evicts at once, down to what fits.
    cache.setCountLimit(QVCache::kDefaultCountLimit);
    cache.setTotalCostLimit(2 * 256);
    EXPECT_LE(cache.cost(), 2u * 256);
    EXPECT_EQ(cache.count(), 2u);
    for (const auto& path : paths) cache.cacheImageForPath(path);
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_LE(cache.cost(), 2u * 256);
    // An entry larger than the whole bound is handed out and not kept.
    cache.setTotalCostLimit(100);
    EXPECT_TRUE(cache.cacheImageForPath(paths[3]));
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.cost(), 0u);
    std::filesystem::remove_all(dir);
}

// A paused layer must keep its time while paused and go on from it, not jump, when resumed.
TEST(ViewLayerTest, PauseFreezesAndResumeContinues) {
    test::ManualTime time(1000);
    auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
    startRotationAnimatingWithDuration(*view, 0.5);
    EXPECT_EQ(view->layer()->animationKeys().size(), 1u);
    time.advance(10);
    EXPECT_EQ(view->layer()->animationKeys().size(), 1u);  // endless
    pauseAnimating(*view);
    const double frozen = view->layer()->convertTime(time.now());
    time.advance(5);
    EXPECT_DOUBLE_EQ(view->layer()->convertTime(time.now()), frozen);
    resumeAnimating(*view);
    EXPECT_DOUBLE_EQ(view->layer()->convertTime(time.now()), frozen);
    time.advance(2);
    EXPECT_DOUBLE_EQ(view->layer()->convertTime(time.now()), frozen + 2);
    // Starting a rotation on a paused layer resumes it.
    pauseAnimating(*view);
    startRotationAnimatingWithDuration(*view, 0.5);
    EXPECT_EQ(view->layer()->speed(), 1);
    stopRotationAnimating(*view);
    EXPECT_TRUE(view->layer()->animationKeys().empty());
}

using TextLengthLimitTest = UiTestFixture;

// The length limit cuts the field's text on the next edit, in UTF-16 units,
// never splitting a character of two units, and leaves shorter texts alone.
TEST_F(TextLengthLimitTest, CutsOnTheNextEdit) {
    struct Case {
        std::optional<int> limit;
        const char* before;  // set from code: no edit, so no cut yet
        const char* typed;
        const char* after;
    } cases[] = {
        {5, "", "abcdefg", "abcde"},              // seven letters cut to five
        {5, "", "abc", "abc"},                    // three letters left alone
        {5, "", "abcde", "abcde"},                // exactly at the limit
        {5, "abcdefgh", "x", "abcde"},            // a long text from code is cut by the next edit
        {5, "", "短视频记录生活", "短视频记录"},  // CJK: one unit each
        {3, "", "ab😀", "ab"},                     // the emoji (two units) would be split: dropped whole
        {4, "", "ab😀c", "ab😀"},                   // the emoji fits exactly
        {0, "", "a", ""},
        {-2, "", "ab", ""},                        // a negative limit counts as 0
        {std::nullopt, "", "abcdefg", "abcdefg"},  // no limit: nothing is cut
    };
    for (const auto& c : cases) {
        auto field = std::make_shared<TextField>(Rect{10, 10, 200, 30});
        window->addSubview(field);
        if (c.limit) limitTextLength(*field, *c.limit);
        EXPECT_EQ(textLengthLimit(*field), c.limit ? std::optional<int>(std::max(*c.limit, 0)) : std::nullopt);
        field->setText(c.before);
        EXPECT_EQ(field->text(), c.before);
        ASSERT_TRUE(field->becomeFirstResponder());
        field->insertText(c.typed);
        EXPECT_EQ(field->text(), c.after) << c.typed << " limit " << c.limit.value_or(-99);
        field->resignFirstResponder();
        field->removeFromSuperview();
    }
}

// Setting the limit again replaces it and still cuts once per edit; the
// helper itself can be run directly.
TEST_F(TextLengthLimitTest, LimitCanBeChanged) {
    auto field = std::make_shared<TextField>(Rect{10, 10, 200, 30});
    window->addSubview(field);
    int edits = 0;
    field->addAction(ControlEventEditingChanged, [&](Control&) { ++edits; });
    limitTextLength(*field, 8);
    limitTextLength(*field, 2);
    ASSERT_TRUE(field->becomeFirstResponder());
    field->insertText("abcd");
    EXPECT_EQ(field->text(), "ab");
    EXPECT_EQ(edits, 1);
    field->setText("xyz");
    textFieldTextLengthLimit(*field);
    EXPECT_EQ(field->text(), "xy");
    // A field without a limit is left alone.
    auto plain = std::make_shared<TextField>(Rect{});
    plain->setText("abcdef");
    textFieldTextLengthLimit(*plain);
    EXPECT_EQ(plain->text(), "abcdef");
}

// A paste into the middle of a limited field is cut to what fits, the
// text after the caret kept, the caret after what went in; a character of
// two units is never split.
TEST_F(TextLengthLimitTest, APasteInTheMiddleIsCutToWhatFits) {
    struct Case {
        int limit;
        const char* before;
        size_t caret;
        const char* pasted;
        const char* after;
        size_t caretAfter;
    } cases[] = {
        {11, "1380000", 3, "0013800", "13800130000", 7},
        {6, "abcd", 0, "xyz", "xyabcd", 2},
        {5, "abc", 1, "😀😀", "a😀bc", 3},
        {5, "abc", 3, "😀😀", "abc😀", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pasted);
        auto field = std::make_shared<TextField>(Rect{10, 10, 200, 30});
        window->addSubview(field);
        limitTextLength(*field, c.limit);
        field->setText(c.before);
        ASSERT_TRUE(field->becomeFirstResponder());
        field->setSelectedRange({c.caret, 0});
        field->paste(c.pasted);
        EXPECT_EQ(field->text(), c.after);
        EXPECT_EQ(field->selectedRange(), (TextRange{c.caretAfter, 0}));
        field->resignFirstResponder();
        field->removeFromSuperview();
    }
}

using ReflectionTest = UiTestFixture;

// The mirror image must lie below the picture, upside down, at the opacity
// and fading out away from the picture; the view comes back.
TEST_F(ReflectionTest, ReflectedImageFadesBelowThePicture) {
    // Red above, blue below: upside down, the mirror starts blue.
    GraphicsContext ctx({40, 40}, false, 2);
    ctx.setFillColor(Color::rgb255(255, 0, 0));
    ctx.fillRect({0, 0, 40, 20});
    ctx.setFillColor(Color::rgb255(0, 0, 255));
    ctx.fillRect({0, 20, 40, 20});
    auto view = std::make_shared<OtherView>(Rect{0, 0, 320, 200});
    EXPECT_EQ(view->className(), "OtherView");
    view->setBackgroundColor(Color::whiteColor());
    window->addSubview(view);
    View& back = reflectImage(ctx.makeImage(), {100, 20, 40, 40}, 0.5, *view);
    EXPECT_EQ(&back, view.get());
    ASSERT_EQ(view->layer()->sublayers().size(), 2u);
    auto mirror = view->layer()->sublayers()[1];
    EXPECT_EQ(mirror->frame(), (Rect{100, 60, 40, 40}));
    EXPECT_FLOAT_EQ(mirror->opacity(), 0.5f);
    ASSERT_TRUE(mirror->mask());

    auto image = Renderer::render(*view, 2);
    auto at = [&](double x, double y) { return image->pixelAt(int(x * 2), int(y * 2)); };
    EXPECT_EQ(at(120, 25), Color::rgb255(255, 0, 0));  // the picture itself
    EXPECT_EQ(at(120, 55), Color::rgb255(0, 0, 255));
    const Color near = at(120, 61);  // just below: the mirror of the blue half, near half opaque
    EXPECT_NEAR(near.blue, 1, 0.02);
    EXPECT_NEAR(near.red, 0.54, 0.04);
    const Color middle = at(120, 72);  // further down: fading
    EXPECT_GT(middle.red, near.red + 0.05);
    EXPECT_LT(middle.red, 0.98);
    EXPECT_EQ(at(120, 97), Color::rgb255(255, 255, 255));  // faded out before the mirror's end
    auto dir = std::filesystem::path(qv::test::buildDir()) / "snapshots";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(Renderer::writePng(*view, (dir / "core_reflected_image.png").string()));
}

}  // namespace
}  // namespace qv
