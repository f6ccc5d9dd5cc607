// The editing screens on a machine whose GL cannot start, each in a process
// of its own with the driver taken away before anything loads EGL.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/data/PostModel.h"
#include "app/editing/EmotionPreViewController.h"
#include "app/editing/VideoProcessViewController.h"
#include "app/engine/LEAnimeEngine.h"
#include "app/engine/LEGLView.h"
#include "app/root/InstallScreenOpeners.h"
#include "platform/base/Sandbox.h"
#include "platform/gl/GLContext.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/UiTestFixture.h"
#include "support/MediaFixtures.h"
#include "support/SnapshotFile.h"
#include "support/WithoutGL.h"

namespace qv {
namespace {

// Pixels of `image` (at `scale`) inside `rect` (points) brighter than mid grey.
int brightPixels(const Image& image, const Rect& rect, double scale) {
    int count = 0;
    const int x0 = static_cast<int>(std::lround(rect.x() * scale)),
              y0 = static_cast<int>(std::lround(rect.y() * scale));
    const int x1 = static_cast<int>(std::lround(rect.maxX() * scale)),
              y1 = static_cast<int>(std::lround(rect.maxY() * scale));
    for (int y = std::max(0, y0); y < std::min(y1, image.pixelHeight()); ++y)
        for (int x = std::max(0, x0); x < std::min(x1, image.pixelWidth()); ++x) {
            const uint32_t p = image.pixels()[static_cast<size_t>(y) * image.pixelWidth() + x];
            if (((p >> 16) & 0xff) > 128 && ((p >> 8) & 0xff) > 128 && (p & 0xff) > 128) ++count;
        }
    return count;
}

// A screen that shows the engine's preview: how to open it, the text it
// shows in place of the preview, and where it keeps that text.
struct PreviewScreen {
    const char* name;
    const char* text;
    std::function<std::shared_ptr<ViewController>(const std::string& clip)> make;
    std::function<std::shared_ptr<Label>(ViewController&)> failureLabel;
    std::function<std::shared_ptr<View>(ViewController&)> mainView;
};

class PreviewWithoutGLTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        Sandbox::useTemporaryRoot();
        installScreenOpeners();
        clip = scratch.path() + "/clip.mp4";
        ASSERT_TRUE(
            test::runFfmpeg("-f lavfi -i color=c=0x20a040:s=480x480:r=30:d=1 -f lavfi -i "
                            "sine=frequency=440:sample_rate=44100:d=1 -c:v libx264 -preset veryfast "
                            "-pix_fmt yuv420p -c:a aac -shortest -y '" +
                            clip + "'"));
    }
    // Opens the screen with the driver taken away; 0 when it shows its text
    // as it should, else a bit for each thing that is not.
    int showWithoutGL(const PreviewScreen& s) {
        test::takeGLAway("LIBGL_DRIVERS_PATH");
        auto screen = s.make(clip);
        auto nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
        window->setRootViewController(nav);
        nav->pushViewController(screen, false);
        advance(0.5);
        RunLoop::main().runUntil([&] { return s.failureLabel(*screen) != nullptr; }, 30);
        advance(0.5);
        int failed = 0;
        auto label = s.failureLabel(*screen);
        auto preview = LEAnimeEngine::sharedInstance().preview();
        if (!label || label->isHidden() || label->text() != s.text) failed |= 1;
        if (label &&
            (label->superview() != s.mainView(*screen) || std::abs(label->center().x - preview->center().x) > 0.5 ||
             std::abs(label->center().y - preview->center().y) > 0.5))
            failed |= 2;
        if (LEAnimeEngine::sharedInstance().running()) failed |= 4;
        // As a person sees it: the text drawn over the dark square.
        Renderer::writePng(*window, test::snapshotFile(std::string("preview-without-gl-") + s.name + ".png"));
        auto picture = Renderer::render(*window);
        if (label && picture) {
            const Rect text = label->convertRectTo(label->bounds(), window.get());
            const Rect square = preview->convertRectTo(preview->bounds(), window.get());
            const Rect top(square.x(), square.y() + 4, square.width(), 40);
            if (brightPixels(*picture, text, 2) < 50) failed |= 8;
            if (brightPixels(*picture, top, 2) > 0) failed |= 16;
        }
        window->setRootViewController(nullptr);
        RunLoop::main().drain();
        GLContext::waitForCreations();
        return failed;
    }

    test::ScratchDir scratch;
    std::string clip;
};

// Guards against a preview that stays black without a word when GL cannot
// start: each screen that shows the engine's preview shows its failure text
// over the preview's square, in front, and starts no play.
TEST_F(PreviewWithoutGLTest, EachScreenShowsItsFailureTextInPlaceOfThePreview) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const PreviewScreen screens[] = {
        {"editor", VideoProcessViewController::kPreviewFailedText,
         [](const std::string& clip) {
             auto editor = std::make_shared<VideoProcessViewController>();
             editor->videoPath = clip;
             editor->postModel = std::make_shared<PostModel>();
             return editor;
         },
         [](ViewController& s) { return static_cast<VideoProcessViewController&>(s).previewFailureLab(); },
         [](ViewController& s) { return static_cast<VideoProcessViewController&>(s).mainView(); }},
        {"photos", EmotionPreViewController::kPreviewFailedText,
         [](const std::string&) {
             auto screen = std::make_shared<EmotionPreViewController>();
             for (uint32_t argb : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u})
                 screen->selectedImageArray.push_back(Image::fromPixels(64, 64, std::vector<uint32_t>(64 * 64, argb)));
             return screen;
         },
         [](ViewController& s) { return static_cast<EmotionPreViewController&>(s).previewFailureLab(); },
         [](ViewController& s) { return static_cast<EmotionPreViewController&>(s).mainView(); }},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.name);
        EXPECT_EXIT(
            {
                alarm(120);  // a hang fails too
                std::exit(showWithoutGL(s));
            },
            ::testing::ExitedWithCode(0), "GLContext: GL cannot start: eglInitialize failed \\(EGL_NOT_INITIALIZED\\)");
    }
}

}  // namespace
}  // namespace qv
