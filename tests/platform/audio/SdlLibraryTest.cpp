#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

bool sdlIsMapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libSDL2-2.0.so") != std::string::npos) return true;
    return false;
}

// A program that never opens a window nor plays a sound does not map SDL
// (nor what it brings) as it starts; its first call does. In a process of
// its own, started afresh for this test alone.
TEST(SdlLibrary, IsMappedFromItsFirstCallOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (sdlIsMapped()) std::_Exit(1);
            SDL_SetError("first");
            std::_Exit(sdlIsMapped() && std::string(SDL_GetError()) == "first" ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// The variadic error is formatted before it reaches SDL, which keeps the
// text as it is: what the format made, and no more.
TEST(SdlLibrary, AnErrorReadsAsFormatted) {
    SDL_SetError("the window has no pixels");
    EXPECT_STREQ(SDL_GetError(), "the window has no pixels");
    SDL_SetError("%d of %s", 3, "four");
    EXPECT_STREQ(SDL_GetError(), "3 of four");
    SDL_SetError("%s", "100%d done");
    EXPECT_STREQ(SDL_GetError(), "100%d done");
}

}  // namespace
