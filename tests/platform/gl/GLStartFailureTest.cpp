// A GL that cannot start says why. Each case takes a part of GL away in a
// process of its own, as a machine without it would be, before anything
// loads EGL there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/gl/GLContext.h"
#include "support/WithoutGL.h"

namespace qv {
namespace {

struct TakenAway {
    const char* what;
    // Takes it away in the child; gives the folder it points at.
    std::function<std::string()> takeAway;
    // What the log's one line must say (a POSIX extended expression).
    const char* logLine;
};

// A vendor file whose library is nowhere.
std::string vendorWithoutLibrary() {
    const std::string folder = test::takeGLAway("__EGL_VENDOR_LIBRARY_DIRS");
    std::ofstream(folder + "/50_gone.json")
        << R"({"file_format_version": "1.0.0", "ICD": {"library_path": "libEGL_nowhere.so.0"}})";
    return folder;
}

// Guards against a GL that cannot start being told in one bare line
// ("eglInitialize failed") while the preview stays black: the log names the
// failing step with EGL's error by name, what was not found and where the
// loaders looked, once however often a context is asked for; a context
// asked for answers why it cannot be made, and the next one is refused.
TEST(GLStartFailureTest, TheLogSaysOnceWhyGLCannotStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TakenAway cases[] = {
        {"the driver", [] { return test::takeGLAway("LIBGL_DRIVERS_PATH"); },
         "\\[error\\] GLContext: GL cannot start: eglInitialize failed \\(EGL_NOT_INITIALIZED\\): the GL driver "
         "swrast_dri\\.so was not found; looked for EGL vendor files in [^;]*, for the GL driver in "
         "LIBGL_DRIVERS_PATH=[^ ;]*qv-no-gl-"},
        {"the vendors", [] { return test::takeGLAway("__EGL_VENDOR_LIBRARY_DIRS"); },
         "\\[error\\] GLContext: GL cannot start: no surfaceless EGL display \\(EGL_BAD_PARAMETER\\): no EGL vendor "
         "library was found \\(no vendor file\\); looked for EGL vendor files in "
         "__EGL_VENDOR_LIBRARY_DIRS=[^ ;]*qv-no-gl-[^ ;,]*, for the GL driver in "},
        {"the vendor library", vendorWithoutLibrary,
         "GLContext: GL cannot start: no surfaceless EGL display \\(EGL_BAD_PARAMETER\\): the EGL vendor library "
         "was not found: libEGL_nowhere\\.so\\.0 \\(named in [^ ]*qv-no-gl-[^ ]*/50_gone\\.json\\)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                c.takeAway();
                test::StderrCapture log;
                auto first = GLContext::create();
                int failed = 0;
                if (!first) failed |= 1;
                if (first && (first->makeCurrent() || first->failure().empty())) failed |= 2;
                if (first && first->failure() != GLContext::displayFailure()) failed |= 4;
                if (GLContext::create()) failed |= 8;  // the display is known to have failed
                GLContext::waitForCreations();
                if (test::occurrences(log.finish(), "GL cannot start") != 1) failed |= 16;
                std::exit(failed);
            },
            ::testing::ExitedWithCode(0), c.logLine);
    }
}

// The environment that steers the loaders is named with the reason, so
// that a person sees what was set when GL would not start.
TEST(GLStartFailureTest, TheReasonNamesTheLoadersVariablesThatAreSet) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test::takeGLAway("LIBGL_DRIVERS_PATH");
            setenv("EGL_PLATFORM", "x11", 1);
            setenv("MESA_LOADER_DRIVER_OVERRIDE", "swrast", 1);
            auto context = GLContext::create();
            const std::string why = context ? context->failure() : std::string();
            GLContext::waitForCreations();
            std::exit(why.find("also set: EGL_PLATFORM=x11, MESA_LOADER_DRIVER_OVERRIDE=swrast") != std::string::npos
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qv
