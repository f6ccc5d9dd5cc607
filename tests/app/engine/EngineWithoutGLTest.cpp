// The engine on a machine whose GL cannot start, in a process of its own
// with the driver taken away before anything loads EGL.
#include <gtest/gtest.h>
#include <unistd.h>

#include <any>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/LEAnimeEngine.h"
#include "app/engine/LEGLView.h"
#include "app/engine/LEMediaCodec.h"
#include "platform/base/ManualClock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/gl/GLContext.h"
#include "platform/ui/Image.h"
#include "support/MediaFixtures.h"
#include "support/WithoutGL.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

const std::string kEffectsWithoutGL = std::string(qv::test::sourceDir()) + "/tests/app/engine/effects";

// What the engine's callers get with the driver taken away; 0 when all is
// as it should be, else a bit for each thing that is not.
int callEngineWithoutGL(const std::string& clip, const std::string& out) {
    test::takeGLAway("LIBGL_DRIVERS_PATH");
    test::StderrCapture log;
    RunLoop::main().setClock(std::make_shared<ManualClock>(50.0));
    auto engine = LEAnimeEngine::create();
    int failed = 0;
    if (engine->glFailure().find("EGL_NOT_INITIALIZED") == std::string::npos) failed |= 1;
    engine->setRepeats(false);
    engine->addVideoGroup({clip}, 0);
    engine->engineParse(kEffectsWithoutGL + "/clip_square.xml", kEffectsWithoutGL, 0);
    engine->engineAddWatermark(Image::fromPixels(8, 8, std::vector<uint32_t>(64, 0xFFFFFFFFu)));
    engine->addMusic(clip);
    bool prepared = false;
    engine->prepareToPlay([&] { prepared = true; });
    RunLoop::main().runUntil([&] { return prepared; }, 30);
    engine->enginePlay();
    RunLoop::main().advance(0.5);  // the display link's ticks
    if (engine->preview()->presentedFrameCount() != 0 || engine->preview()->presentedImage()) failed |= 2;
    engine->engineStop();

    bool finished = false;
    bool failedExport = false;
    bool cancelled = false;
    auto& centre = NotificationCenter::defaultCenter();
    auto finish = centre.addObserver(LEEncodingFinishNotificationName, [&](const Notification&) { finished = true; });
    auto fail = centre.addObserver(LEEncodingFailedNotificationName, [&](const Notification& n) {
        failedExport = true;
        cancelled = n.userInfo.count(LEEncodingCancelledKey) != 0;
    });
    engine->engineConvert(out);
    RunLoop::main().runUntil([&] { return finished || failedExport; }, 60);
    if (!failedExport || finished || cancelled) failed |= 4;
    if (std::filesystem::exists(out)) failed |= 8;
    engine.reset();
    if (!LEMediaCodec::waitForDecodingThreads(10)) failed |= 16;
    GLContext::waitForCreations();
    if (test::occurrences(log.finish(), "GLContext: GL cannot start") != 1) failed |= 32;
    return failed;
}

// Guards the engine's callers against a GL that cannot start: the engine
// names the failure, every operation the screens call goes through without
// a crash, the preview presents nothing, and an export fails (no file, no
// success, no cancel) with the reason in the log, where the GL's own line
// stands once.
TEST(EngineWithoutGLTest, CallersGetTheFailureAndNothingCrashes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::ScratchDir dir;
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4", 2);
    const std::string out = dir.path() + "/out.mp4";
    EXPECT_EXIT(
        {
            alarm(120);  // a hang fails too
            std::exit(callEngineWithoutGL(clip, out));
        },
        ::testing::ExitedWithCode(0),
        "LEAnimeEngine: no GL context; export failed: GL cannot start: eglInitialize failed \\(EGL_NOT_INITIALIZED\\)");
}

}  // namespace
}  // namespace qv
