#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app/toolkit/UIViewAnimation.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Layer.h"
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

// Each transition method must add to the layer a transition record of the
// platform's kind, carrying its type, subtype, duration, timing and fill mode.
TEST_F(ViewAnimationTest, TransitionsAreRecordedOnTheLayer) {
    using Method = std::function<ViewTransition(View&)>;
    const std::string d = transition::kFromBottom;
    struct Case {
        Method method;
        const char* type;
        const char* subtype;
        double duration;
        TimingFunctionName timing;
    } cases[] = {
        {[&](View& v) { return UIViewAnimation::animationReveal(v, d); }, "reveal", "fromBottom", 0.55,
         TimingFunctionName::EaseIn},
        {[](View& v) { return UIViewAnimation::animationFade(v); }, "fade", "", 0.55,
         TimingFunctionName::EaseInEaseOut},
        {[&](View& v) { return UIViewAnimation::animationFlip(v, d); }, "oglFlip", "fromBottom", 0.85,
         TimingFunctionName::EaseOut},
        {[&](View& v) { return UIViewAnimation::animationPush(v, d); }, "push", "fromBottom", 0.55,
         TimingFunctionName::EaseOut},
        {[&](View& v) { return UIViewAnimation::animationCurl(v, d); }, "pageCurl", "fromBottom", 0.55,
         TimingFunctionName::EaseOut},
        {[&](View& v) { return UIViewAnimation::animationUnCurl(v, d); }, "pageUnCurl", "fromBottom", 0.55,
         TimingFunctionName::EaseOut},
        {[&](View& v) { return UIViewAnimation::animationMove(v, d); }, "moveIn", "fromBottom", 0.55,
         TimingFunctionName::EaseOut},
        {[&](View& v) { return UIViewAnimation::animationCube(v, d); }, "cube", "fromBottom", 0.55,
         TimingFunctionName::EaseOut},
        {[](View& v) { return UIViewAnimation::animationRippleEffect(v); }, "rippleEffect", "fromRight", 0.55,
         TimingFunctionName::EaseOut},
        {[](View& v) { return UIViewAnimation::animationSuckEffect(v); }, "suckEffect", "fromRight", 0.55,
         TimingFunctionName::EaseOut},
        {[](View& v) { return UIViewAnimation::animationCameraEffect(v, "cameraIrisHollowOpen"); },
         "cameraIrisHollowOpen", "", 0.55, TimingFunctionName::EaseOut},
    };
    for (const auto& c : cases) {
        View view({0, 0, 10, 10});
        c.method(view);
        const auto keys = view.layer()->animationKeys();
        ASSERT_EQ(keys.size(), 1u) << c.type;
        const LayerAnimation* a = view.layer()->animation(keys.front());
        ASSERT_TRUE(a);
        EXPECT_EQ(a->kind, LayerAnimationKind::Transition) << c.type;
        EXPECT_EQ(a->type, c.type);
        EXPECT_EQ(a->subtype, c.subtype) << c.type;
        EXPECT_DOUBLE_EQ(a->duration, c.duration) << c.type;
        EXPECT_EQ(a->fillMode, "forwards");
        LayerAnimation want;
        want.setTimingFunction(c.timing);
        for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(a->timing[i], want.timing[i]) << c.type;
    }
}

// The rotate-and-scale effect must be a group of a turn to 4 pi and a scale
// to 0, each 0.75 s with ease-in-ease-out timing, autoreversing once.
TEST_F(ViewAnimationTest, RotateAndScaleIsAGroup) {
    auto view = std::make_shared<View>(Rect{0, 0, 100, 100});
    window->addSubview(view);
    UIViewAnimation::animationRotateAndScaleDownUp(*view);
    const LayerAnimation* group = view->layer()->animation("animationGroup");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->kind, LayerAnimationKind::Group);
    EXPECT_DOUBLE_EQ(group->duration, 0.75);
    EXPECT_TRUE(group->autoreverses);
    EXPECT_EQ(group->repeatCount, 1);
    ASSERT_EQ(group->animations.size(), 2u);
    const LayerAnimation& turn = group->animations[0];
    const LayerAnimation& scale = group->animations[1];
    EXPECT_EQ(turn.keyPath, "transform.rotation.z");
    EXPECT_DOUBLE_EQ(turn.toValue.number, static_cast<float>(4 * M_PI));
    EXPECT_EQ(scale.keyPath, "transform.scale");
    EXPECT_DOUBLE_EQ(scale.toValue.number, 0);
    LayerAnimation easeBoth;
    easeBoth.setTimingFunction(TimingFunctionName::EaseInEaseOut);
    for (const LayerAnimation* member : {&turn, &scale}) {
        EXPECT_DOUBLE_EQ(member->duration, 0.75);
        for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(member->timing[i], easeBoth.timing[i]);
    }
    // Halfway there the view is at half its size, near the turning point it
    // is all but gone, and on the way back it passes half its size again.
    auto scaleNow = [&] { return view->layer()->presentationLayer()->valueForKeyPath("transform.scale").number; };
    advance(0.375);
    EXPECT_NEAR(scaleNow(), 0.5, 1e-3);
    advance(0.325);
    EXPECT_LT(scaleNow(), 0.05);
    advance(0.425);
    EXPECT_NEAR(scaleNow(), 0.5, 1e-3);
    advance(0.5);
    EXPECT_FALSE(view->layer()->animation("animationGroup"));
    EXPECT_DOUBLE_EQ(view->transform().a, 1);
}

// The path animation must move "position" along the path with the given
// duration and repeats, ease in, and stay at the path's end afterwards.
TEST_F(ViewAnimationTest, KeyframeAnimationFollowsThePath) {
    BezierPath path;
    path.moveTo({10, 10});
    path.addLineTo({110, 10});
    path.addLineTo({110, 60});
    LayerAnimation a = keyframeAniamtion(path, 2.0f, 3.0f);
    EXPECT_EQ(a.kind, LayerAnimationKind::Keyframe);
    EXPECT_EQ(a.keyPath, "position");
    ASSERT_TRUE(a.path);
    EXPECT_EQ(a.path->elementEnds().back(), (Point{110, 60}));
    EXPECT_DOUBLE_EQ(a.duration, 2);
    EXPECT_DOUBLE_EQ(a.repeatCount, 3);
    EXPECT_FALSE(a.removedOnCompletion);
    EXPECT_FALSE(a.autoreverses);
    EXPECT_EQ(a.fillMode, "forwards");
    LayerAnimation easeIn;
    easeIn.setTimingFunction(TimingFunctionName::EaseIn);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(a.timing[i], easeIn.timing[i]);

    auto layer = std::make_shared<Layer>();
    layer->setFrame({0, 0, 10, 10});
    window->layer()->addSublayer(layer);
    layer->addAnimation(a, "path");
    advance(7);  // three runs of 2 s, and then some
    ASSERT_TRUE(layer->animation("path"));
    EXPECT_EQ(layer->presentationLayer()->position(), (Point{110, 60}));
}

}  // namespace
}  // namespace qv
