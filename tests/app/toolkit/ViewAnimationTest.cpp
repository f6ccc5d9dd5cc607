#include <gtest/gtest.h>

#include "app/toolkit/UIViewAnimation.h"
#include "platform/ui/UiTestFixture.h"

namespace qv {
namespace {

using ViewAnimationTest = UiTestFixture;

// Bounce in then out must shrink to a tenth at once and grow back over 0.73 s.
TEST_F(ViewAnimationTest, BounceInThenOut) {
    auto view = std::make_shared<View>(Rect{0, 0, 100, 100});
    window->addSubview(view);
    UIViewAnimation::animationBounceIn(*view);
    EXPECT_DOUBLE_EQ(view->transform().a, 0.1);
    EXPECT_NEAR(view->alpha(), 0.8, 1e-6);
    UIViewAnimation::animationBounceOut(*view);
    EXPECT_DOUBLE_EQ(view->transform().a, 1);
    EXPECT_DOUBLE_EQ(view->alpha(), 1);
    ASSERT_TRUE(view->layer()->animation("transform"));
    EXPECT_NEAR(view->layer()->animation("transform")->duration, 0.73, 1e-9);
    advance(0.8);
    EXPECT_FALSE(view->layer()->animation("transform"));
}

// Transitions must carry their type, direction and timing; the camera effect passes its type unchanged.
TEST_F(ViewAnimationTest, TransitionsCarryTypeAndDirection) {
    View view({0, 0, 10, 10});
    auto push = UIViewAnimation::animationPush(view, transition::kFromLeft);
    EXPECT_EQ(push.type, "push");
    EXPECT_EQ(push.subtype, "fromLeft");
    EXPECT_EQ(push.duration, 0.55);
    auto flip = UIViewAnimation::animationFlip(view, transition::kFromTop);
    EXPECT_EQ(flip.duration, 0.85);
    auto camera = UIViewAnimation::animationCameraEffect(view, "cameraIrisHollowOpen");
    EXPECT_EQ(camera.type, "cameraIrisHollowOpen");
    EXPECT_TRUE(camera.subtype.empty());
    EXPECT_EQ(UIViewAnimation::animationRippleEffect(view).subtype, "fromRight");
    EXPECT_EQ(UIViewAnimation::animationFade(view).timing, "easeInEaseOut");
    EXPECT_EQ(view.layer()->animationKeys().size(), 5u);
}

// The bounce must grow the view back to its own bounds and centre.
TEST_F(ViewAnimationTest, BounceRestoresGeometry) {
    auto view = std::make_shared<View>(Rect{20, 30, 100, 50});
    window->addSubview(view);
    UIViewAnimation::animationBounce(*view);
    EXPECT_EQ(view->frame(), (Rect{20, 30, 100, 50}));
    UIViewAnimation::animationRotateAndScaleDownUp(*view);
    EXPECT_TRUE(view->layer()->animation("animationGroup"));
    advance(1.6);
    EXPECT_FALSE(view->layer()->animation("animationGroup"));
}

}  // namespace
}  // namespace qv
