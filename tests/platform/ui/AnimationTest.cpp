#include <gtest/gtest.h>

#include "UiTestFixture.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace qv {
namespace {

class AnimationTest : public UiTestFixture {};

// Model values must change at once and the completion run after the duration on the manual clock.
TEST_F(AnimationTest, CompletionRunsAfterDuration) {
    auto v = View::make(Rect(0, 0, 10, 10));
    std::vector<bool> done;
    View::animate(0.5, [&] { v->setAlpha(0.2); v->setFrame({50, 50, 20, 20}); },
                  [&](bool finished) { done.push_back(finished); });
    EXPECT_DOUBLE_EQ(v->alpha(), 0.2f);
    EXPECT_EQ(v->frame(), Rect(50, 50, 20, 20));
    advance(0.4);
    EXPECT_TRUE(done.empty());
    advance(0.1);
    EXPECT_EQ(done, (std::vector<bool>{true}));
    // With a delay the completion waits for delay + duration; with no change at all too.
    done.clear();
    View::animate(0.3, 0.2, AnimationOptionNone, [] {}, [&](bool f) { done.push_back(f); });
    advance(0.45);
    EXPECT_TRUE(done.empty());
    advance(0.05);
    EXPECT_EQ(done, (std::vector<bool>{true}));
}

// An animation cut short by another of the same property must report not finished, at once.
TEST_F(AnimationTest, InterruptedAnimationReportsNotFinished) {
    auto v = View::make(Rect(0, 0, 10, 10));
    std::vector<std::string> log;
    View::animate(1.0, [&] { v->setAlpha(0); }, [&](bool f) { log.push_back(f ? "first done" : "first cut"); });
    advance(0.2);
    View::animate(1.0, [&] { v->setAlpha(1); }, [&](bool f) { log.push_back(f ? "second done" : "second cut"); });
    RunLoop::main().drain();
    EXPECT_EQ(log, (std::vector<std::string>{"first cut"}));
    advance(1.0);
    EXPECT_EQ(log, (std::vector<std::string>{"first cut", "second done"}));
    // Removing the layer's animations cuts the running one short too.
    View::animate(1.0, [&] { v->setCenter({5, 5}); }, [&](bool f) { log.push_back(f ? "third done" : "third cut"); });
    v->layer()->removeAllAnimations();
    advance(2);
    EXPECT_EQ(log.back(), "third cut");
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
