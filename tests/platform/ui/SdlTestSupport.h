#pragma once
// Prepares SDL for tests without a display: the "offscreen" video driver,
// and the GL libraries SDL loads kept mapped after it unloads them, so that
// the leak checker can name the driver's own start-up allocations and the
// suppressions apply. Call before SDL starts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "platform/base/RunLoop.h"
#include "platform/base/SteadyClock.h"
#include "platform/gl/GLContext.h"
#include "platform/ui/SdlHost.h"

namespace qv {

// The environment must not change while another thread reads it, and a GL
// context's making thread reads it as the driver starts: a change waits for
// the contexts being made.
inline void setEnvironment(const char* name, const char* value) {
    GLContext::waitForCreations();
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

// The window opens at the phone's scale of 2 (640 by 1136 pixels), whatever
// display it is on, unless a test asks for another.
inline void prepareOffscreenSdl() {
    setEnvironment("SDL_VIDEODRIVER", "offscreen");
    setEnvironment("QVIDEO_SCALE", "2");
    SdlHost::keepGLLibrariesMapped();
}

// A window on a real X display (a test's own Xvfb) instead: SDL's X11
// driver there, and the main loop on real time (the window's timers, the X
// server's answers). leaveDisplay goes back to the offscreen driver.
inline void showOnDisplay(const std::string& display) {
    setEnvironment("DISPLAY", display.c_str());
    setEnvironment("QVIDEO_SCALE", "2");
    setEnvironment("SDL_VIDEODRIVER", "x11");
    SdlHost::keepGLLibrariesMapped();
    RunLoop::main().setClock(std::make_shared<SteadyClock>());
}

inline void leaveDisplay() {
    setEnvironment("DISPLAY", nullptr);
    setEnvironment("SDL_VIDEODRIVER", "offscreen");
}

// The window on a real display comes to rest, then lets its slow event
// timer poll twice: no frame came in between, drawn or skipped.
inline void expectWindowAtRest(SdlHost& sdl, const char* after, double seconds = 10) {
    auto until = [&](const std::function<bool()>& cond) { return RunLoop::main().runUntil(cond, seconds); };
    ASSERT_TRUE(until([&] { return sdl.isResting(); })) << after;
    const long drawn = sdl.framesDrawn(), skipped = sdl.framesSkipped(), polls = sdl.eventPolls();
    ASSERT_TRUE(until([&] { return sdl.eventPolls() >= polls + 2; })) << after;
    EXPECT_EQ(sdl.framesDrawn(), drawn) << after;
    EXPECT_EQ(sdl.framesSkipped(), skipped) << after;
    EXPECT_TRUE(sdl.isResting()) << after;
}

}  // namespace qv
