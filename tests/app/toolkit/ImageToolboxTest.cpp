/*
 * Checks the image operations of UIImageEffects and the loading spinner built on them, using small
 * pictures drawn in code so that the expected sizes and pixels can be worked out by hand. Most
 * tests draw a two-coloured or flat source, run an operation, and compare the result's size and a
 * few sampled pixels. Where no picture can be made, a null result is expected. Captures and the
 * spinner need a window and a clock, so those tests run on UiTestFixture and move time with
 * advance(). Tests whose sizes depend on the device reset the shared DeviceProfile first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "app/toolkit/UIImageEffects.h"
#include "app/toolkit/UIImageViewLoadingView.h"
#include "platform/base/DeviceProfile.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/UiTestFixture.h"
#include "platform/ui/View.h"

namespace qv {
namespace {

using ImagePtr = std::shared_ptr<const Image>;

// Red in the first half along the longer side, blue in the second.
ImagePtr halves(double w, double h) {
    // The canvas starts clear and has scale 1, so points and pixels coincide and tests can use one
    // set of numbers for both. Equal sides take the second branch below: halves(8, 8) is red above
    // y 4 and blue from there down.
    GraphicsContext ctx({w, h}, false, 1);
    ctx.setFillColor(Color::redColor());
    ctx.fillRect({0, 0, w, h});
    ctx.setFillColor(Color::blueColor());
    ctx.fillRect(w > h ? Rect{w / 2, 0, w / 2, h} : Rect{0, h / 2, w, h / 2});
    return ctx.makeImage();
}

// One operation with the size it must give for each source shape. An empty expected size means
// that the operation must return no image.
struct SizeCase {
    const char* name;
    std::function<ImagePtr(const ImagePtr&)> op;
    Size landscape;  // from 200 x 100
    Size portrait;   // from 100 x 200
};

TEST(ImageToolboxTest, ResultSizesOfTheScalingFamily) {
    using E = UIImageEffects;
    // Some rows show rounding or which limit counts. A width of 50.4 becomes 51, rounded up to
    // whole pixels. In basedIPhoneSize only the width of 100 binds: 200 x 100 becomes 100 x 50 and
    // 100 x 200 stays as it is, although both are higher than the 40 passed.
    const SizeCase cases[] = {
        {"scaledImageWithWidth", [](auto& i) { return E::scaledImageWithWidth(*i, 50, 30); }, {50, 30}, {50, 30}},
        {"scaledImageV2WithWidth", [](auto& i) { return E::scaledImageV2WithWidth(*i, 50.4, 30); }, {51, 30}, {51, 30}},
        {"getThumbImage", [](auto& i) { return E::getThumbImage(*i); }, {100, 50}, {50, 100}},
        {"basedIPhoneSize",
         [](auto& i) { return E::scaledImageBasedIPhoneSizeWithWidth(i, 100, 40); },
         {100, 50},
         {100, 200}},
        {"scaledHeadImage", [](auto& i) { return E::scaledHeadImageWithWidth(*i, 150, 150); }, {150, 150}, {150, 150}},
        {"scaledHeadImageSmallerSide",
         [](auto& i) { return E::scaledHeadImageWithWidth(*i, 300, 120); },
         {200, 200},
         {120, 120}},
        {"scaledFillImageWidth", [](auto& i) { return E::scaledFillImageWidth(*i, 80, 80); }, {80, 80}, {80, 80}},
        {"toFullScreenWidth", [](auto& i) { return E::scaledImageToFullScreenWidth(*i, 40, 30); }, {80, 60}, {80, 60}},
        {"toFullScreen", [](auto& i) { return E::scaledImageToFullScreen(*i); }, {640, 1136}, {640, 1136}},
        {"scalingAndCropping",
         [](auto& i) {
             return E::imageByScalingAndCroppingForSize(*i, {50, 50});
         },
         {50, 50},
         {50, 50}},
        {"toMinimumSize",
         [](auto& i) {
             return E::imageByScalingProportionallyToMinimumSize(*i, {50, 40});
         },
         {50, 40},
         {50, 40}},
        {"proportionallyToSize",
         [](auto& i) {
             return E::imageByScalingProportionallyToSize(*i, {60, 60});
         },
         {60, 60},
         {60, 60}},
        {"toSize",
         [](auto& i) {
             // 30 x 70 has the proportions of neither source, yet the result must have exactly
             // that size; the same holds for scaleImage below.
             return E::imageByScalingToSize(*i, {30, 70});
         },
         {30, 70},
         {30, 70}},
        {"scaleImage",
         [](auto& i) {
             return E::scaleImage(*i, {30, 70});
         },
         {30, 70},
         {30, 70}},
        {"imageAtRect",
         [](auto& i) {
             return E::imageAtRect(*i, {10, 10, 50, 20});
         },
         {50, 20},
         {50, 20}},
        {"clipImageInRectCut",
         [](auto& i) {
             // The rectangle is cut to the picture. From 200 x 100, x 150 to 200 remains but y 150
             // lies below the bottom edge, giving 50 x 0; from 100 x 200 it is 0 x 50. Both are
             // empty, so the loop expects no image.
             return E::clipImageInRect(*i, {150, 150, 100, 100});
         },
         {50, 0},
         {0, 50}},
        {"rotatedByDegrees1", [](auto& i) { return E::imageRotatedByDegrees1(*i, 90); }, {100, 200}, {200, 100}},
        {"rotatedByDegrees1Half", [](auto& i) { return E::imageRotatedByDegrees1(*i, 180); }, {200, 100}, {100, 200}},
        {"imageRotateLeft", [](auto& i) { return E::imageRotate(i, 2); }, {100, 200}, {200, 100}},
        {"imageRotateDown", [](auto& i) { return E::imageRotate(i, 1); }, {200, 100}, {100, 200}},
    };
    // The profile is shared by the whole process, and the full-screen rows hold only for its
    // default values, so one set by another test must not remain.
    DeviceProfile::reset();
    for (const auto& c : cases) {
        // Running each operation on a wide and a tall source shows up an exchange of width and
        // height, which a single shape or a square could hide.
        for (auto [src, want] : {std::pair{halves(200, 100), c.landscape}, std::pair{halves(100, 200), c.portrait}}) {
            auto out = c.op(src);
            // An empty size must be handled before the ASSERT_TRUE below, which would end the
            // whole test on the null result expected here.
            if (want.isEmpty()) {
                EXPECT_FALSE(out) << c.name;
                continue;
            }
            ASSERT_TRUE(out) << c.name;
            EXPECT_EQ(out->size(), want) << c.name << " from " << src->pixelWidth() << "x" << src->pixelHeight();
        }
    }
    // Nothing to shrink: the very same image; small pictures have no thumbnail.
    auto portrait = halves(100, 200);
    // Comparing shared pointers tests identity, not equal content: at width 100 and with a height
    // limit of 400 the source must come back without a copy.
    EXPECT_EQ(UIImageEffects::scaledImageBasedIPhoneSizeWithWidth(portrait, 100, 400), portrait);
    // The longer side is already 100, the length that getThumbImage gave the longer side of the
    // larger sources above.
    EXPECT_FALSE(UIImageEffects::getThumbImage(*halves(100, 60)));
    EXPECT_FALSE(UIImageEffects::scaledFillImageWidth(*portrait, 0, 10));
    // The rectangle starts at x 300, past the picture's width of 100, so nothing overlaps.
    EXPECT_FALSE(UIImageEffects::imageAtRect(*portrait, {300, 0, 10, 10}));
}

// Fits sit centred on black (fill) or clear (proportional) bars; fills are
// centred and cropped.
TEST(ImageToolboxTest, FitAndFillCentreThePicture) {
    auto wide = halves(200, 100);
    auto fit = UIImageEffects::scaledFillImageWidth(*wide, 80, 80);  // 80 x 40 at y 20
    EXPECT_EQ(fit->pixelAt(40, 5), Color::blackColor());
    EXPECT_EQ(fit->pixelAt(40, 75), Color::blackColor());
    EXPECT_EQ(fit->pixelAt(10, 40), Color::redColor());
    EXPECT_EQ(fit->pixelAt(70, 40), Color::blueColor());
    // Row 21 lies just inside the picture's top edge at y 20, so a picture placed lower would
    // leave this pixel black.
    EXPECT_EQ(fit->pixelAt(10, 21), Color::redColor());

    auto tall = halves(100, 200);
    auto sideBars = UIImageEffects::scaledFillImageWidth(*tall, 80, 80);  // 40 x 80 at x 20
    EXPECT_EQ(sideBars->pixelAt(5, 40), Color::blackColor());
    EXPECT_EQ(sideBars->pixelAt(40, 10), Color::redColor());
    EXPECT_EQ(sideBars->pixelAt(40, 70), Color::blueColor());

    auto clearBars = UIImageEffects::imageByScalingProportionallyToSize(*wide, {60, 60});  // 60 x 30 at y 15
    EXPECT_EQ(clearBars->pixelAt(30, 5).alpha, 0.0);
    EXPECT_EQ(clearBars->pixelAt(10, 30), Color::redColor());

    // 100 x 50 drawn from x -25: the red/blue edge lands on x 25.
    auto fill = UIImageEffects::imageByScalingAndCroppingForSize(*wide, {50, 50});
    // The samples stand two pixels to each side of the edge, clear of any colours mixed by the
    // scaling.
    EXPECT_EQ(fill->pixelAt(23, 25), Color::redColor());
    EXPECT_EQ(fill->pixelAt(27, 25), Color::blueColor());
    EXPECT_EQ(fill->pixelAt(0, 0).alpha, 1.0);

    // The head image of a landscape picture: black above and below.
    auto head = UIImageEffects::scaledHeadImageWithWidth(*wide, 100, 100);
    // Fitted to a width of 100, the picture is 50 high and covers y 25 to 75. Row 10 is therefore
    // in the bar, and x 20 is in the red half, which ends at x 50.
    EXPECT_EQ(head->pixelAt(50, 10), Color::blackColor());
    EXPECT_EQ(head->pixelAt(20, 50), Color::redColor());
    // A square one sits at the origin of a clear canvas.
    auto square =
        UIImageEffects::scaledHeadImageWithWidth(*UIImageEffects::imageWithColor(Color::redColor(), {40, 40}), 60, 60);
    EXPECT_EQ(square->pixelAt(20, 20), Color::redColor());
    EXPECT_EQ(square->pixelAt(50, 50).alpha, 0.0);
}

TEST(ImageToolboxTest, CompressImageKeepsSmallJpegsAndShrinksLargeOnes) {
    auto flat = UIImageEffects::imageWithColor(Color::greenColor(), {120, 80});
    // A picture already under the limit must yield the same bytes as a plain encoding at the given
    // quality.
    EXPECT_EQ(UIImageEffects::compressImage(*flat, 0.9), flat->jpegData(0.9));

    // Random pixels compress badly, which makes a small picture exceed the limit; the fixed seed
    // gives the same pixels on every run. The top byte stays 0xFF below, so only the other 24 bits
    // vary.
    std::mt19937 rng(7);
    std::vector<uint32_t> px(300 * 300);
    for (auto& p : px) p = 0xFF000000u | (rng() & 0xFFFFFFu);
    auto noise = Image::fromPixels(300, 300, std::move(px));
    // Precondition: were the noise to fit in 102400 bytes, the shrinking path would not be
    // exercised.
    ASSERT_GT(noise->jpegData(1).size(), 102400u);
    auto data = UIImageEffects::compressImage(*noise, 1);
    ASSERT_FALSE(data.empty());
    EXPECT_LE(data.size(), 102400u);
    auto decoded = Image::decode(std::span<const uint8_t>(data));
    ASSERT_TRUE(decoded);
    // Fitted into 800 x 800 first, then shrunk in steps of 0.8.
    EXPECT_EQ(decoded->pixelWidth(), decoded->pixelHeight());
    bool onStep = false;
    // The accepted widths are 800, 640, 512, 410 (from 409.6), 328 and so on, rounded up.
    // Subtracting 1e-9 keeps a floating-point excess on a whole number such as 512 from being
    // rounded up to 513.
    for (double s = 800; s >= 1; s *= 0.8) onStep |= decoded->pixelWidth() == static_cast<int>(std::ceil(s - 1e-9));
    EXPECT_TRUE(onStep) << decoded->pixelWidth();
    // 800 is itself on the list of steps, so this is what proves that at least one shrink took
    // place.
    EXPECT_LT(decoded->pixelWidth(), 800);
}

TEST(ImageToolboxTest, ImageRotateShowsEachOrientationUpright) {
    // 3 x 2 pixels numbered 0..5 row by row.
    std::vector<uint32_t> px;
    // The values run from 0 to 200 and fit in the lowest byte, so each pixel stays opaque and can
    // be told from the others.
    for (uint32_t i = 0; i < 6; ++i) px.push_back(0xFF000000u | (i * 40));
    ImagePtr img = Image::fromPixels(3, 2, px);
    // `order` gives, for each output pixel row by row, the index of the source pixel that must
    // land there. For orientation 3 the source rows 0 1 2 and 3 4 5 become 3 0, 4 1 and 5 2: a
    // quarter turn clockwise, two pixels wide.
    struct Case {
        int orientation;
        int width;
        std::vector<uint32_t> order;
    };
    const Case cases[] = {
        {1, 3, {5, 4, 3, 2, 1, 0}},  // down
        {2, 2, {2, 5, 1, 4, 0, 3}},  // left
        {3, 2, {3, 0, 4, 1, 5, 2}},  // right
        {4, 3, {2, 1, 0, 5, 4, 3}},  // up, mirrored
        {5, 3, {3, 4, 5, 0, 1, 2}},  // down, mirrored
        {6, 2, {0, 3, 1, 4, 2, 5}},  // left, mirrored
        {7, 2, {5, 2, 4, 1, 3, 0}},  // right, mirrored
    };
    for (const auto& c : cases) {
        auto out = UIImageEffects::imageRotate(img, c.orientation);
        ASSERT_TRUE(out) << c.orientation;
        // The pixel list alone does not fix the shape, since six pixels could be 3 x 2 or 2 x 3.
        EXPECT_EQ(out->pixelWidth(), c.width) << c.orientation;
        std::vector<uint32_t> want;
        for (uint32_t i : c.order) want.push_back(px[i]);
        // Exact equality requires that pixels are moved, not resampled.
        EXPECT_EQ(out->pixels(), want) << c.orientation;
    }
    // Orientation 0 is already upright and returns the same object; values outside 0 to 7 give no
    // image.
    EXPECT_EQ(UIImageEffects::imageRotate(img, 0), img);
    EXPECT_FALSE(UIImageEffects::imageRotate(img, 8));
    EXPECT_FALSE(UIImageEffects::imageRotate(img, -1));
}

TEST(ImageToolboxTest, ContentTypeByFirstByte) {
    // One byte is enough to decide, as the lone 0x89 shows. A known byte in second place does not
    // count, and empty data must give no type.
    const std::pair<std::vector<uint8_t>, std::optional<std::string>> cases[] = {
        {{0x47, 0x49, 0x46}, "image/gif"},
        {{0x49, 0x49}, "image/tiff"},
        {{0x4D, 0x4D}, "image/tiff"},
        {{0x89}, "image/png"},
        {{0xFF, 0xD8}, "image/jpeg"},
        {{0x00, 0x89}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [bytes, type] : cases) EXPECT_EQ(UIImageEffects::contentTypeForImageData(bytes), type);
    auto img = UIImageEffects::imageWithColor(Color::redColor(), {4, 4});
    EXPECT_EQ(UIImageEffects::contentTypeForImageData(img->pngData()), "image/png");
    EXPECT_EQ(UIImageEffects::contentTypeForImageData(img->jpegData(0.5)), "image/jpeg");
}

// Colorize, mask, merge and the tinted blur on flat pictures whose results
// are known.
TEST(ImageToolboxTest, Compositing) {
    GraphicsContext ctx({20, 10}, false, 1);
    ctx.setFillColor(Color::whiteColor());
    ctx.fillRect({0, 0, 10, 10});  // right half stays clear
    auto shape = ctx.makeImage();
    // The tint replaces the colour but follows the shape's alpha: white turns red, and the clear
    // half stays clear.
    auto tinted = UIImageEffects::colorizeImage(*shape, Color::redColor());
    EXPECT_EQ(tinted->pixelAt(5, 5), Color::redColor());
    EXPECT_EQ(tinted->pixelAt(15, 5).alpha, 0.0);

    // The mask is black above and white below; black keeps the picture and white removes it. It is
    // 10 x 10 over a 40 x 40 picture and is stretched to fit, so row 35 falls on mask row 8, which
    // is white.
    GraphicsContext m({10, 10}, false, 1);
    m.setFillColor(Color::blackColor());
    m.fillRect({0, 0, 10, 10});
    m.setFillColor(Color::whiteColor());
    m.fillRect({0, 5, 10, 5});
    auto red = UIImageEffects::imageWithColor(Color::redColor(), {40, 40});
    auto masked = UIImageEffects::maskImage(*red, *m.makeImage());
    EXPECT_EQ(masked->pixelAt(20, 5), Color::redColor());
    EXPECT_EQ(masked->pixelAt(20, 35).alpha, 0.0);

    // The first picture is drawn at full strength at x 0 to 10, the second at an alpha of 0.2 at x
    // 20 to 30, and the gap between them stays clear.
    auto merged = UIImageEffects::mergeWithImage1(*red, *red, {0, 0, 10, 10}, {20, 0, 10, 10}, {40, 10});
    EXPECT_EQ(merged->size(), (Size{40, 10}));
    EXPECT_NEAR(merged->pixelAt(5, 5).alpha, 1.0, 0.01);
    EXPECT_NEAR(merged->pixelAt(25, 5).alpha, 0.2, 0.01);
    EXPECT_EQ(merged->pixelAt(15, 5).alpha, 0.0);

    DeviceProfile::reset();
    auto effect = UIImageEffects::applyNewEffect(red);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->size(), red->size());
    EXPECT_EQ(effect->scale(), 2);
    // 40 x 40 points at scale 2 are 80 x 80 pixels, so this samples the centre. Blurring a flat
    // colour leaves it unchanged there; the difference from pure red comes from the tint.
    Color c = effect->pixelAt(40, 40);
    EXPECT_NEAR(c.red, 0.97, 0.02);
    EXPECT_NEAR(c.green, 0.27, 0.02);
    EXPECT_EQ(c.alpha, 1.0);
}

// A suite of its own is needed because GoogleTest does not allow TEST and TEST_F to share a suite
// name.
class ImageCaptureTest : public UiTestFixture {};

TEST_F(ImageCaptureTest, CaptureAndGrabDrawTheView) {
    auto view = std::make_shared<View>(Rect{30, 40, 40, 20});
    view->setBackgroundColor(Color::redColor());
    auto right = std::make_shared<View>(Rect{20, 0, 20, 20});
    right->setBackgroundColor(Color::greenColor());
    view->addSubview(right);

    // The rectangle is in the view's own coordinates, so the frame origin of 30, 40 plays no part.
    // Pixel 10, 10 of the part is point 30, 10 of the view, inside the green subview.
    auto part = UIImageEffects::captureView(*view, {20, 0, 20, 20});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->size(), (Size{20, 20}));
    EXPECT_EQ(part->pixelAt(10, 10), Color::greenColor());

    // At scale 2 the pixels 10 and 70 are the points 5 and 35, one on each side of the colour
    // change at x 20.
    auto grab = UIImageEffects::grabImageWithView(*view, 2);
    ASSERT_TRUE(grab);
    EXPECT_EQ(grab->pixelWidth(), 80);
    EXPECT_EQ(grab->pixelAt(10, 10), Color::redColor());
    EXPECT_EQ(grab->pixelAt(70, 10), Color::greenColor());

    // Opaque canvas: what the view leaves uncovered is black, not clear.
    view->setBackgroundColor(std::nullopt);
    EXPECT_EQ(UIImageEffects::grabImageWithView(*view, 1)->pixelAt(5, 5), Color::blackColor());

    // The view joins the window only now, so the captures above also show that a view outside a
    // window can be drawn. On screen its origin counts: 60, 50 is point 30, 10 of the view.
    window->addSubview(view);
    auto screen = UIImageEffects::grabScreenWithScale(1);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->size(), window->bounds().size);
    EXPECT_EQ(screen->pixelAt(60, 50), Color::greenColor());
}

using LoadingViewTest = UiTestFixture;

// The loading spinner must play 48 turned copies of the loading picture, one
// turn in 1.2 s, for as long as it is not stopped; stopping shows the view's
// own image again.
TEST_F(LoadingViewTest, SpinsTheLoadingPictureUntilStopped) {
    auto picture = Image::named("load.png");
    ASSERT_TRUE(picture);
    ImageView view({0, 0, 40, 40});
    view.setImage(halves(8, 8));
    UIImageViewLoadingView::startLoading(view);
    ASSERT_TRUE(view.isAnimating());
    // Must stop the test on failure, because the frames are indexed up to 47 below.
    ASSERT_EQ(view.animationImages().size(), 48u);
    EXPECT_DOUBLE_EQ(view.animationDuration(), 1.2);
    EXPECT_EQ(view.animationRepeatCount(), 0);
    // Frame i is the picture turned by 7.5 x (i + 1) degrees: the last a whole turn.
    auto expected = [&](int i) { return UIImageEffects::imageRotatedByDegrees(*picture, 7.5 * (i + 1)); };
    // These frames are turned by 7.5, 90 and 360 degrees.
    for (int i : {0, 11, 47}) {
        const auto& frame = *view.animationImages()[static_cast<size_t>(i)];
        auto want = expected(i);
        ASSERT_EQ(frame.pixelWidth(), want->pixelWidth());
        EXPECT_EQ(frame.pixels(), want->pixels()) << i;
    }
    // Rules out a spinner whose frames all look alike.
    EXPECT_NE(view.animationImages()[0]->pixels(), view.animationImages()[5]->pixels());
    // Each frame lasts 1.2 / 48 = 0.025 s, so 0.6 s is 24 frames on from frame 0.
    advance(0.6);  // half a turn: frame 24
    EXPECT_EQ(view.displayedImage(), view.animationImages()[24]);
    advance(3600);  // still turning an hour later
    EXPECT_TRUE(view.isAnimating());
    UIImageViewLoadingView::stopLoading(view);
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(view.displayedImage(), view.image());
}

}  // namespace
}  // namespace qv
