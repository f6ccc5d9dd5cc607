#include <gtest/gtest.h>

#include "UiTestFixture.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"

namespace qv {
namespace {

class AnimationTest : public UiTestFixture {};

// Model values must change at once and the completion run after the duration on the manual clock.
TEST_F(AnimationTest, CompletionRunsAfterDuration) {
    auto v = View::make(Rect(0, 0, 10, 10));
    std::vector<bool> done;
    View::animate(
        0.5,
        [&] {
            v->setAlpha(0.2);
            v->setFrame({50, 50, 20, 20});
        },
        [&](bool finished) { done.push_back(finished); });
    EXPECT_DOUBLE_EQ(v->alpha(), 0.2f);
    EXPECT_EQ(v->frame(), Rect(50, 50, 20, 20));
    advance(0.4);
    EXPECT_TRUE(done.empty());
    advance(0.1);
    EXPECT_EQ(done, (std::vector<bool>{true}));
    // With a delay the completion waits for delay + duration; with no change at all too.
    done.clear();
    View::animate(
        0.3, 0.2, AnimationOptionNone, [] {}, [&](bool f) { done.push_back(f); });
    advance(0.45);
    EXPECT_TRUE(done.empty());
    advance(0.05);
    EXPECT_EQ(done, (std::vector<bool>{true}));
}

// An animation cut short by another of the same property must report not finished, at once.
TEST_F(AnimationTest, InterruptedAnimationReportsNotFinished) {
    auto v = View::make(Rect(0, 0, 10, 10));
    std::vector<std::string> log;
    View::animate(
        1.0, [&] { v->setAlpha(0); }, [&](bool f) { log.push_back(f ? "first done" : "first cut"); });
    advance(0.2);
    View::animate(
        1.0, [&] { v->setAlpha(1); }, [&](bool f) { log.push_back(f ? "second done" : "second cut"); });
    RunLoop::main().drain();
    EXPECT_EQ(log, (std::vector<std::string>{"first cut"}));
    advance(1.0);
    EXPECT_EQ(log, (std::vector<std::string>{"first cut", "second done"}));
    // Removing the layer's animations cuts the running one short too.
    View::animate(
        1.0,
        [&] {
            v->setCenter({5, 5});
        },
        [&](bool f) { log.push_back(f ? "third done" : "third cut"); });
    v->layer()->removeAllAnimations();
    advance(2);
    EXPECT_EQ(log.back(), "third cut");
}

// Guards against block animations that show their end at once: what is
// drawn runs from the value shown when the block ran to the new model value,
// while the model (what code reads) has the new value from the start.
TEST_F(AnimationTest, DrawnValuesRunFromWhatShowedToTheNewValue) {
    auto root = View::make(Rect(0, 0, 100, 100));
    root->setBackgroundColor(Color::whiteColor());
    auto v = View::make(Rect(0, 0, 20, 20));
    v->setBackgroundColor(Color::rgba(1, 0, 0, 1));
    root->addSubview(v);
    // Green of the pixel at a point of the root: 0 on red v, 1 on white.
    auto greenAt = [&](double x, double y) {
        return Renderer::render(*root, 1)->pixelAt(static_cast<int>(x), static_cast<int>(y)).green;
    };

    // A fade: half done at half its duration (ease in and out is symmetric).
    View::animate(1.0, [&] { v->setAlpha(0); });
    EXPECT_EQ(v->alpha(), 0);
    EXPECT_NEAR(greenAt(10, 10), 0, 0.01) << "still opaque as it starts";
    advance(0.5);
    EXPECT_NEAR(greenAt(10, 10), 0.5, 0.03);
    advance(0.5);
    EXPECT_NEAR(greenAt(10, 10), 1, 0.01);
    v->setAlpha(1);

    // A move, and a second move begun half-way that starts where the view is
    // shown, not where the first one was heading.
    View::animate(
        1.0, 0, AnimationOptionCurveLinear,
        [&] {
            v->setFrame({80, 0, 20, 20});
        },
        nullptr);
    EXPECT_EQ(v->frame().minX(), 80);
    advance(0.5);
    EXPECT_NEAR(greenAt(45, 10), 0, 0.01) << "half-way along";
    EXPECT_NEAR(greenAt(85, 10), 1, 0.01);
    View::animate(
        1.0, 0, AnimationOptionCurveLinear,
        [&] {
            v->setFrame({0, 60, 20, 20});
        },
        nullptr);
    EXPECT_NEAR(greenAt(45, 10), 0, 0.01) << "no jump when retargeted";
    advance(0.5);
    EXPECT_NEAR(greenAt(25, 40), 0, 0.01) << "half-way from (40, 0) to (0, 60)";
    advance(0.5);
    EXPECT_NEAR(greenAt(10, 70), 0, 0.01);
    EXPECT_NEAR(greenAt(45, 10), 1, 0.01);

    // A delay holds the old value; duration 0 changes at once.
    View::animate(
        0.4, 0.6, AnimationOptionCurveLinear, [&] { v->setAlpha(0); }, nullptr);
    advance(0.5);
    EXPECT_NEAR(greenAt(10, 70), 0, 0.01) << "waiting out the delay";
    advance(0.3);
    EXPECT_NEAR(greenAt(10, 70), 0.5, 0.03);
    advance(0.2);
    v->setAlpha(1);
    View::animate(0, [&] { v->setAlpha(0); });
    EXPECT_NEAR(greenAt(10, 70), 1, 0.01);
}

// A frame-sequence image view must show the frame for the clock and stop after its repeats.
TEST_F(AnimationTest, ImageViewFrameSequence) {
    std::vector<std::shared_ptr<const Image>> frames;
    for (int i = 0; i < 4; ++i) {
        GraphicsContext ctx({1, 1});
        frames.push_back(ctx.makeImage());
    }
    auto iv = std::make_shared<ImageView>(Rect(0, 0, 10, 10));
    iv->setAnimationImages(frames);
    iv->setAnimationDuration(0.4);
    iv->setAnimationRepeatCount(2);
    iv->startAnimating();
    EXPECT_EQ(iv->displayedImage(), frames[0]);
    advance(0.25);
    EXPECT_EQ(iv->displayedImage(), frames[2]);
    advance(0.6);
    EXPECT_FALSE(iv->isAnimating());
}

}  // namespace
}  // namespace qv
