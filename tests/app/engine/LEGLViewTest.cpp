#include <gtest/gtest.h>

#include "app/engine/EngineGLTestSupport.h"
#include "app/engine/LEGLView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"

namespace qv {
namespace {

// Guards against the preview surface showing something other than what was
// drawn (in its image and in a snapshot of the view), with and without the
// multisample resolve, and against a context left current after a tick or
// a warm-up that shows a frame or leaves the wrong framebuffer bound.
TEST(LEGLViewTest, PresentsWhatWasDrawn) {
    auto context = GLContext::create();
    ASSERT_TRUE(context);
    for (bool multisample : {false, true}) {
        SCOPED_TRACE(multisample ? "multisampled" : "single-sampled");
        auto view = LEGLView::initWithFrame(Rect(0, 0, 40, 40), context, 2.0, multisample);
        EXPECT_EQ(view->drawableWidth(), 80);
        EXPECT_EQ(view->drawableHeight(), 80);
        EXPECT_EQ(GLContext::current(), nullptr);
        EXPECT_EQ(view->presentedImage(), nullptr);

        view->prepareContent();
        ASSERT_TRUE(context->isCurrent());
        GLint bound = 0, samples = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        glGetIntegerv(GL_SAMPLES, &samples);
        EXPECT_NE(bound, 0);
        EXPECT_EQ(samples > 1, multisample);
        // The play start's warm-up reads a frame back without showing it and
        // leaves the framebuffer to draw into bound.
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        view->warmUp();
        EXPECT_EQ(view->presentedImage(), nullptr);
        EXPECT_EQ(view->presentedFrameCount(), 0u);
        GLint afterWarmUp = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &afterWarmUp);
        EXPECT_EQ(afterWarmUp, bound);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 40, 80, 40);  // the upper half in GL's bottom-up rows
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        view->presentContent();
        view->releaseContent();
        EXPECT_EQ(GLContext::current(), nullptr);

        auto image = view->presentedImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(view->presentedFrameCount(), 1u);
        EXPECT_DOUBLE_EQ(image->size().width, 40);
        const Color top = image->pixelAt(10, 10), bottom = image->pixelAt(10, 70);
        EXPECT_NEAR(top.red, 1.0, 0.02);
        EXPECT_NEAR(top.blue, 0.0, 0.02);
        EXPECT_NEAR(bottom.blue, 1.0, 0.02);
        EXPECT_NEAR(bottom.red, 0.0, 0.02);

        // A snapshot of the view shows the same picture.
        auto shot = Renderer::render(*view, 2.0);
        ASSERT_TRUE(shot);
        EXPECT_NEAR(shot->pixelAt(40, 10).red, 1.0, 0.03);
        EXPECT_NEAR(shot->pixelAt(40, 70).blue, 1.0, 0.03);
    }
}

// Guards the reuse of presented pictures' memory: each frame shows its own
// colour, a picture someone still holds is never written again, and one
// nobody holds any more is.
TEST(LEGLViewTest, APictureStillHeldIsNeverWrittenAgain) {
    auto context = GLContext::create();
    ASSERT_TRUE(context);
    auto view = LEGLView::initWithFrame(Rect(0, 0, 20, 20), context, 1.0, false);
    auto present = [&](float r, float g, float b) {
        view->prepareContent();
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        view->presentContent();
        view->releaseContent();
        return view->presentedImage();
    };
    auto red = present(1, 0, 0);
    ASSERT_TRUE(red);
    const uint32_t* redMemory = red->pixels().data();
    present(0, 1, 0);
    auto blue = present(0, 0, 1);
    ASSERT_TRUE(blue);
    EXPECT_NE(blue->pixels().data(), redMemory) << "the red picture is still held";
    EXPECT_NEAR(red->pixelAt(5, 5).red, 1.0, 0.02);
    EXPECT_NEAR(blue->pixelAt(5, 5).blue, 1.0, 0.02);
    EXPECT_EQ(view->layer()->contents(), blue);

    const uint32_t* blueMemory = blue->pixels().data();
    red.reset();
    blue.reset();
    // The green one was let go two frames ago, the blue one at the last:
    // the next frames write into pictures made before.
    auto white = present(1, 1, 1);
    auto black = present(0, 0, 0);
    ASSERT_TRUE(white && black);
    EXPECT_NE(white->pixels().data(), black->pixels().data());
    EXPECT_TRUE(white->pixels().data() == redMemory || black->pixels().data() == redMemory ||
                white->pixels().data() == blueMemory || black->pixels().data() == blueMemory);
    EXPECT_NEAR(white->pixelAt(5, 5).green, 1.0, 0.02);
    EXPECT_NEAR(black->pixelAt(5, 5).green, 0.0, 0.02);
    EXPECT_EQ(view->layer()->contents(), black);
}

// Guards the read-back that does not wait: a submitted frame is resolved by
// the next step and shown by the one after, as it was drawn, once, while the
// frame drawn after it takes its place; a later submission replaces one not
// resolved yet; a cleared view or a frame presented at once drops what
// waits; the framebuffer to draw into is bound again after each step; and a
// view that goes away with frames submitted lets them go on its own context.
TEST(LEGLViewTest, ASubmittedFrameShowsTwoStepsOn) {
    auto context = GLContext::create();
    ASSERT_TRUE(context);
    for (bool multisample : {false, true}) {
        SCOPED_TRACE(multisample ? "multisampled" : "single-sampled");
        auto view = LEGLView::initWithFrame(Rect(0, 0, 20, 20), context, 2.0, multisample);
        auto submit = [&](float r, float g, float b) {
            view->prepareContent();
            glClearColor(r, g, b, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            view->submitContent();
            view->releaseContent();
        };
        auto step = [&] {
            view->prepareContent();
            GLint drawInto = 0;
            glGetIntegerv(GL_FRAMEBUFFER_BINDING, &drawInto);
            EXPECT_TRUE(view->submittedContentDrawn(10));
            const bool shown = view->presentSubmitted();
            GLint after = 0;
            glGetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
            EXPECT_EQ(after, drawInto);
            view->releaseContent();
            return shown;
        };
        auto shownColour = [&] { return view->presentedImage() ? view->presentedImage()->pixelAt(20, 20) : Color{}; };
        submit(1, 0, 0);
        EXPECT_TRUE(view->hasSubmittedContent());
        EXPECT_FALSE(step()) << "resolved, not shown yet";
        EXPECT_EQ(view->presentedImage(), nullptr);
        submit(0, 1, 0);
        ASSERT_TRUE(step());
        EXPECT_NEAR(shownColour().red, 1.0, 0.02);
        EXPECT_NEAR(shownColour().green, 0.0, 0.02) << "the green one drawn since is not in it";
        EXPECT_EQ(view->presentedFrameCount(), 1u);
        ASSERT_TRUE(step());
        EXPECT_NEAR(shownColour().green, 1.0, 0.02);
        EXPECT_EQ(view->presentedFrameCount(), 2u);
        EXPECT_FALSE(view->hasSubmittedContent());
        EXPECT_FALSE(step()) << "each shown once";
        EXPECT_EQ(view->presentedFrameCount(), 2u);

        submit(0, 0, 1);
        submit(1, 1, 0);
        EXPECT_FALSE(step());
        ASSERT_TRUE(step());
        EXPECT_NEAR(shownColour().red, 1.0, 0.02) << "the later one";
        EXPECT_NEAR(shownColour().blue, 0.0, 0.02);
        EXPECT_FALSE(step());

        for (bool resolved : {false, true}) {
            submit(0, 0, 1);
            if (resolved) step();
            view->clearContent();
            EXPECT_FALSE(view->hasSubmittedContent());
            EXPECT_FALSE(step());
            EXPECT_EQ(view->presentedImage(), nullptr);
        }

        submit(0, 0, 1);
        step();
        view->prepareContent();
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        view->presentContent();
        EXPECT_FALSE(view->hasSubmittedContent());
        view->releaseContent();
        EXPECT_NEAR(shownColour().red, 1.0, 0.02) << "white, presented at once";
        EXPECT_NEAR(shownColour().blue, 1.0, 0.02);

        // Gone with frames submitted, from a thread where no context is
        // current and from one where its context is.
        submit(1, 0, 0);
        step();
        submit(0, 1, 0);
        view.reset();
        EXPECT_EQ(GLContext::current(), nullptr);
        auto other = LEGLView::initWithFrame(Rect(0, 0, 20, 20), context, 1.0, multisample);
        other->prepareContent();
        other->submitContent();
        other.reset();
        EXPECT_TRUE(context->isCurrent());
        GLContext::clearCurrent();
    }
}

}  // namespace
}  // namespace qv
