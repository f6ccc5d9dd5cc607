#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/Transaction.h"
#include "UiTestFixture.h"

namespace qv {
namespace {

class StopLog : public AnimationDelegate {
public:
    std::vector<std::string> log;
    void animationDidStart(const LayerAnimation& a) override { log.push_back("start " + a.keyPath); }
    void animationDidStop(const LayerAnimation& a, bool finished) override {
        log.push_back("stop " + a.keyPath + (finished ? " finished" : " cut"));
    }
};

class LayerAnimationTest : public UiTestFixture {
protected:
    double presented(const std::string& key) const { return layer->presentationLayer()->valueForKeyPath(key).number; }
    std::shared_ptr<Layer> layer = std::make_shared<Layer>();
};

// Guards the delegate's finished flag: an animation replaced under its key
// or removed reports not finished, one that runs out reports finished, and
// each starts at its begin time.
TEST_F(LayerAnimationTest, ReplacedUnderItsKeyReportsNotFinished) {
    auto log = std::make_shared<StopLog>();
    auto a = LayerAnimation::basic("opacity", 0.0, 1.0, 1);
    a.delegate = log;
    layer->addAnimation(a, "fade");
    advance(0);
    auto b = LayerAnimation::basic("position", Point{0, 0}, Point{10, 10}, 1);
    b.delegate = log;
    b.beginTime = clock->now() + 0.5;
    layer->addAnimation(b, "fade");
    EXPECT_EQ(log->log, (std::vector<std::string>{"start opacity", "stop opacity cut"}));
    advance(0.4);
    EXPECT_EQ(log->log.size(), 2u);
    advance(0.2);
    EXPECT_EQ(log->log.back(), "start position");
    advance(1);
    EXPECT_EQ(log->log.back(), "stop position finished");
    EXPECT_FALSE(layer->animation("fade"));

    auto c = LayerAnimation::basic("opacity", 0.0, 1.0, 1);
    c.delegate = log;
    c.repeatCount = HUGE_VAL;
    layer->addAnimation(c, "spin");
    advance(1000);
    EXPECT_TRUE(layer->animation("spin"));
    layer->removeAllAnimations();
    EXPECT_EQ(log->log.back(), "stop opacity cut");
}

// Guards presentation values over time: timing curves, repeats with
// autoreverse, fill modes and values resolved from the model.
TEST_F(LayerAnimationTest, PresentationValuesFollowTheClock) {
    layer->setOpacity(0.5);
    auto a = LayerAnimation::basic("opacity", 0.0, 1.0, 1);
    a.autoreverses = true;
    a.repeatCount = 2;
    layer->addAnimation(a, "o");
    struct Step {
        double at;
        double opacity;
    };
    for (Step s : {Step{0.25, 0.25}, {1.5, 0.5}, {2.75, 0.75}, {3.5, 0.5}}) {
        advance(s.at - (clock->now() - 1000));
        EXPECT_NEAR(presented("opacity"), s.opacity, 1e-6) << "at " << s.at;
    }
    advance(0.6);
    EXPECT_FALSE(layer->animation("o"));  // ran out after 2 x 2 x 1 s
    EXPECT_NEAR(presented("opacity"), 0.5, 1e-6);

    auto eased = LayerAnimation::basic("transform.rotation.z", {}, M_PI, 2);
    eased.setTimingFunction(TimingFunctionName::EaseIn);
    eased.fillMode = "forwards";
    eased.removedOnCompletion = false;
    layer->addAnimation(eased, "turn");
    advance(1);
    double half = presented("transform.rotation.z");
    EXPECT_GT(half, 0);
    EXPECT_LT(half, M_PI / 2);  // ease in: slower first half
    advance(5);
    EXPECT_NEAR(presented("transform.rotation.z"), M_PI, 1e-6);  // held by the fill
    EXPECT_TRUE(layer->transform().isIdentity());                // the model is untouched

    auto by = LayerAnimation::basic("position", {}, {}, 1);
    by.byValue = Point{100, 0};
    layer->setPosition({10, 10});
    layer->addAnimation(by, "move");
    advance(0.5);
    EXPECT_NEAR(layer->presentationLayer()->position().x, 60, 1e-6);
}

// Guards keyframes: key times, discrete steps, paced values and a path.
TEST_F(LayerAnimationTest, KeyframesGroupsAndPaths) {
    auto k = LayerAnimation::keyframe("transform.scale", {1.0, 2.0, 0.0}, 1);
    k.keyTimes = {0, 0.8, 1};
    layer->addAnimation(k, "k");
    advance(0.4);
    EXPECT_NEAR(presented("transform.scale"), 1.5, 1e-6);
    advance(0.5);
    EXPECT_NEAR(presented("transform.scale"), 1.0, 1e-6);

    k.calculationMode = KeyframeCalculationMode::Discrete;
    k.keyTimes.clear();
    layer->addAnimation(k, "k");
    advance(0.6);
    EXPECT_NEAR(presented("transform.scale"), 2.0, 1e-6);

    // Paced: a short step then a long one take time by their length.
    auto paced = LayerAnimation::keyframe("opacity", {0.0, 0.1, 1.0}, 1);
    paced.calculationMode = KeyframeCalculationMode::Paced;
    layer->addAnimation(paced, "p");
    advance(0.5);
    EXPECT_NEAR(presented("opacity"), 0.5, 1e-6);

    auto path = std::make_shared<BezierPath>();
    path->moveTo({0, 0});
    path->addLineTo({100, 0});
    path->addLineTo({100, 300});
    auto track = LayerAnimation::keyframe("position", {}, 1);
    track.path = path;
    layer->addAnimation(track, "linear");
    advance(0.25);
    EXPECT_NEAR(layer->presentationLayer()->position().x, 50, 1e-6);  // half of the first element
    track.calculationMode = KeyframeCalculationMode::Paced;
    layer->addAnimation(track, "linear");
    advance(0.5);
    EXPECT_EQ(layer->presentationLayer()->position(), (Point{100, 100}));

    // A group times its members from its own start.
    auto late = LayerAnimation::basic("opacity", 0.0, 1.0, 1);
    late.beginTime = 1;
    late.fillMode = "backwards";
    auto g = LayerAnimation::group({late, LayerAnimation::basic("transform.scale", 1.0, 3.0, 1)}, 2);
    layer->removeAllAnimations();
    layer->addAnimation(g, "g");
    advance(0.5);
    EXPECT_NEAR(presented("opacity"), 0, 1e-6);
    EXPECT_NEAR(presented("transform.scale"), 2, 1e-6);
    advance(1);
    EXPECT_NEAR(presented("opacity"), 0.5, 1e-6);
    EXPECT_NEAR(presented("transform.scale"), 1, 1e-6);  // member over, model again
    layer->addAnimation(LayerAnimation::transition("fade", "", 0.3), "t");
    EXPECT_TRUE(layer->animation("t"));

    // An autoreversing group runs its members forward, then backward.
    auto there = LayerAnimation::group({LayerAnimation::basic("transform.scale", 1.0, 3.0, 1)}, 1);
    there.autoreverses = true;
    layer->removeAllAnimations();
    layer->addAnimation(there, "back");
    for (auto [step, scale] : {std::pair{0.5, 2.0}, {0.4, 2.8}, {0.35, 2.5}, {0.5, 1.5}}) {
        advance(step);
        EXPECT_NEAR(presented("transform.scale"), scale, 1e-6) << step;
    }
    advance(0.3);
    EXPECT_FALSE(layer->animation("back"));
}

// Guards transactions: implicit animations of free layers take the
// transaction's duration, disabled actions and views' layers get none,
// and the completion runs when they end.
TEST_F(LayerAnimationTest, TransactionsAndImplicitAnimations) {
    layer->setOpacity(1);
    EXPECT_FALSE(layer->hasAnimations());  // no transaction: no implicit animation
    bool done = false;
    Transaction::begin();
    Transaction::setAnimationDuration(0.18);
    Transaction::setCompletionBlock([&] { done = true; });
    layer->setTransform(AffineTransform::makeRotation(M_PI));
    Transaction::commit();
    ASSERT_TRUE(layer->animation("transform"));
    EXPECT_DOUBLE_EQ(layer->animation("transform")->duration, 0.18);
    advance(0.09);
    double mid = layer->presentationLayer()->valueForKeyPath("transform.rotation.z").number;
    EXPECT_GT(std::fabs(mid), 0.1);
    EXPECT_LT(std::fabs(mid), 3);
    advance(0.1);
    EXPECT_TRUE(done);

    Transaction::begin();
    Transaction::setDisableActions(true);
    layer->setOpacity(0);
    layer->setTransform(AffineTransform::identity());
    Transaction::commit();
    EXPECT_FALSE(layer->hasAnimations());

    auto view = View::make<View>(Rect{0, 0, 10, 10});
    Transaction::begin();
    view->layer()->setOpacity(0.5);
    Transaction::commit();
    EXPECT_FALSE(view->layer()->hasAnimations());
}

// Guards what snapshots draw: a shape layer's stroke as its animation shows
// it at the clock's time.
TEST_F(LayerAnimationTest, SnapshotDrawsPresentationOfShapeLayer) {
    auto host_view = View::make<View>(Rect{0, 0, 100, 20});
    host_view->setBackgroundColor(Color::whiteColor());
    auto shape = std::make_shared<ShapeLayer>();
    shape->setFrame({0, 0, 100, 20});
    BezierPath line;
    line.moveTo({0, 10});
    line.addLineTo({100, 10});
    shape->setPath(line);
    shape->setFillColor(std::nullopt);
    shape->setStrokeColor(Color::redColor());
    shape->setLineWidth(6);
    host_view->layer()->addSublayer(shape);
    auto anim = LayerAnimation::basic("strokeEnd", 0.0, 1.0, 1);
    shape->addAnimation(anim, "draw");
    advance(0.5);
    auto image = Renderer::render(*host_view, 1);
    ASSERT_TRUE(image);
    auto red = [&](int x) {
        Color c = image->pixelAt(x, 10);
        return c.red > 0.9 && c.green < 0.1;
    };
    EXPECT_TRUE(red(20));
    EXPECT_FALSE(red(80));
    advance(1);
    image = Renderer::render(*host_view, 1);
    EXPECT_TRUE(red(80));
}

}  // namespace
}  // namespace qv
