#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "app/editing/ImageCropView.h"
#include "platform/base/DeviceProfile.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/UiTestFixture.h"

namespace qv {
namespace {

constexpr double kPi = std::numbers::pi;

std::shared_ptr<Image> solid(int w, int h, uint32_t argb) {
    return Image::fromPixels(w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, argb));
}

class ImageCropViewTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        crop = ImageCropView::initWithFrame({0, 0, 320, 320});
        window->addSubview(crop);
    }
    // Drags one finger in small steps through the given points.
    void dragThrough(const std::vector<Point>& points) {
        host->touchDown(points.front());
        for (size_t i = 1; i < points.size(); ++i) {
            advance(0.01);
            host->touchMove(points[i]);
        }
        advance(0.01);
        host->touchUp(points.back());
        advance(1);
    }
    // Points on the circle around c through `from`, swept clockwise by `angle`.
    static std::vector<Point> arc(Point c, Point from, double angle, int steps = 72) {
        double r = std::hypot(from.x - c.x, from.y - c.y);
        double start = std::atan2(from.y - c.y, from.x - c.x);
        std::vector<Point> out;
        for (int i = 0; i <= steps; ++i) {
            double a = start + angle * i / steps;
            out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
        }
        return out;
    }
    std::shared_ptr<ImageCropView> crop;
};

// A new watermark must stand 50 points from the left and bottom edges, at
// scale 1 and no turn, with the handle on its lower right corner.
TEST_F(ImageCropViewTest, StartPositionAndHandle) {
    EXPECT_TRUE(crop->clipsToBounds());
    EXPECT_TRUE(crop->scaleARotate()->isHidden());
    crop->setImage(solid(10, 10, 0xFFFF0000));
    EXPECT_EQ(crop->imageView()->frame(), (Rect{50, 120, 150, 150}));
    EXPECT_EQ(crop->scaleARotate()->frame(), (Rect{200, 270, 30, 30}));
    EXPECT_FALSE(crop->scaleARotate()->isHidden());
    EXPECT_DOUBLE_EQ(crop->currentScale(), 1.0);
    EXPECT_DOUBLE_EQ(crop->currentRotation(), 0.0);
}

// The handle drag's arithmetic: scale from the handle's distance (never
// below 0.3), turn as the clockwise angle swept from where the drag began.
TEST(ImageCropViewGeometry, ScaleAndTurnTable) {
    const Point c{125, 195};
    const Point s{215, 285};  // the handle at the start position
    struct Case {
        const char* what;
        Point h;
        double scale;
        double rotation;
        double current = 0;  // the turn before this step of the drag
    } cases[] = {
        {"no move", s, 127.27 / 130, 0},
        {"twice as far, same direction", {305, 375}, 254.55 / 130, 0},
        {"within 39 points: smallest scale", {140, 210}, 0.3, 0},
        {"quarter turn clockwise", {35, 285}, 127.27 / 130, kPi / 2},
        {"quarter turn anticlockwise", {215, 105}, 127.27 / 130, 3 * kPi / 2},
        // Exactly opposite the truncated distances give no angle; a drag
        // that got there has turned by about pi already, which decides.
        {"exactly opposite, reached clockwise", {35, 105}, 127.27 / 130, kPi, 3.0},
        {"exactly opposite, reached anticlockwise", {35, 105}, 127.27 / 130, kPi, 3.3},
        {"onto the centre: no angle, keeps no turn", c, 0.3, 0},
    };
    for (const auto& k : cases) {
        auto t = ImageCropView::scaledAndTurned(c, s, k.h, AffineTransform::identity().rotated(k.current));
        double scale = std::hypot(t.a, t.b);
        double rot = std::atan2(t.b, t.a);
        if (rot < -1e-6) rot += 2 * kPi;
        EXPECT_NEAR(scale, k.scale, 1e-4) << k.what;
        EXPECT_NEAR(std::fmod(rot + 1e-6, 2 * kPi) - 1e-6, k.rotation, 2e-3) << k.what;
    }
    // Without an angle the turn snaps to 0 or pi by the quadrant of the current turn.
    auto turned = AffineTransform::identity().rotated(2.0);
    auto t = ImageCropView::scaledAndTurned(c, s, c, turned);
    EXPECT_NEAR(std::atan2(t.b, t.a), kPi, 1e-6);
    auto nearlyFull = AffineTransform::identity().rotated(-0.3);  // 2 pi - 0.3
    t = ImageCropView::scaledAndTurned(c, s, c, nearlyFull);
    EXPECT_NEAR(std::atan2(t.b, t.a), 0, 1e-6);
}

// Dragging the image moves image and handle together, without limit.
TEST_F(ImageCropViewTest, DragMovesImageAndHandle) {
    crop->setImage(solid(10, 10, 0xFFFF0000));
    dragThrough({{125, 195}, {150, 195}, {200, 180}, {300, 150}});
    EXPECT_EQ(crop->imageView()->center(), (Point{300, 150}));
    EXPECT_EQ(crop->scaleARotate()->center(), (Point{390, 240}));
}

// One drag of the handle turns by the swept angle; the next drag starts from
// no turn again and follows its own sweep.
TEST_F(ImageCropViewTest, HandleDragTurnsBySweepAndRestarts) {
    crop->setImage(solid(10, 10, 0xFFFF0000));
    const Point c{125, 195};
    dragThrough(arc(c, {215, 285}, 3 * kPi / 2));
    EXPECT_NEAR(crop->currentRotation(), 3 * kPi / 2, 0.02);
    EXPECT_NEAR(crop->currentScale(), 127.27 / 130, 0.01);
    Point handle = crop->scaleARotate()->center();
    dragThrough(arc(c, handle, kPi / 2));
    EXPECT_NEAR(crop->currentRotation(), kPi / 2, 0.02);
    // Half way round: the side exactly opposite gives a turn of pi.
    handle = crop->scaleARotate()->center();
    dragThrough(arc(c, handle, kPi));
    EXPECT_NEAR(crop->currentRotation(), kPi, 0.02);
}

// Dragging the handle close to the centre keeps the smallest scale; a double
// tap restores the start without showing a hidden handle.
TEST_F(ImageCropViewTest, SmallestScaleAndDoubleTapReset) {
    crop->setImage(solid(10, 10, 0xFFFF0000));
    dragThrough({{215, 285}, {200, 270}, {170, 240}, {150, 220}});
    EXPECT_NEAR(crop->currentScale(), 0.3, 1e-9);
    crop->finishCropping();
    ASSERT_TRUE(crop->scaleARotate()->isHidden());
    host->doubleTap({20, 20});
    advance(1);
    EXPECT_NEAR(crop->currentScale(), 1.0, 1e-9);
    EXPECT_EQ(crop->imageView()->frame(), (Rect{50, 120, 150, 150}));
    EXPECT_TRUE(crop->scaleARotate()->isHidden());
}

// The finished image is the view's size in pixels at any screen density, the
// watermark stretched to its square, cut at the view's edge, clear elsewhere.
TEST_F(ImageCropViewTest, FinishedImageProbes) {
    for (double density : {2.0, 3.0}) {
        DeviceProfile profile;
        profile.scale = density;
        DeviceProfile::setCurrent(profile);
        crop->setImage(solid(300, 100, 0xFFFF0000));  // not square
        auto image = crop->finishCropping();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), 320);
        EXPECT_EQ(image->pixelHeight(), 320);
        EXPECT_DOUBLE_EQ(image->scale(), 1.0);
        struct Probe {
            int x, y;
            bool red;
        } probes[] = {{125, 195, true}, {125, 125, true}, {55, 265, true}, {20, 20, false}, {300, 300, false}};
        for (auto p : probes) {
            Color px = image->pixelAt(p.x, p.y);
            if (p.red) {
                EXPECT_GT(px.alpha, 0.95) << p.x << "," << p.y;
                EXPECT_GT(px.red, 0.9);
            } else {
                EXPECT_LT(px.alpha, 0.05) << p.x << "," << p.y;
            }
        }
    }
    // Moved half out of the right edge: cut there.
    dragThrough({{125, 195}, {150, 195}, {250, 195}, {320, 195}});
    auto image = crop->finishCropping();
    EXPECT_GT(image->pixelAt(319, 195).alpha, 0.95);
    EXPECT_LT(image->pixelAt(200, 195).alpha, 0.05);
}

}  // namespace
}  // namespace qv
