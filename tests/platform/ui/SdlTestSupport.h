#pragma once
// Prepares SDL for tests without a display: the "offscreen" video driver,
// and the GL libraries SDL loads kept mapped after it unloads them, so that
// the leak checker can name the driver's own start-up allocations and the
// suppressions apply. Call before SDL starts.
#include <dlfcn.h>
#include <stdlib.h>

#include <string>

namespace qv {

inline void prepareOffscreenSdl() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    for (const char* lib : {"libEGL.so.1", "libGLESv2.so.2", "libEGL_mesa.so.0", "libGL.so.1"})
        dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    // The software driver lives in the "dri" folder beside the GL libraries.
    Dl_info info{};
    if (void* egl = dlsym(RTLD_DEFAULT, "eglGetProcAddress"); egl && dladdr(egl, &info) && info.dli_fname) {
        std::string dir(info.dli_fname);
        dir = dir.substr(0, dir.find_last_of('/'));
        dlopen((dir + "/dri/swrast_dri.so").c_str(), RTLD_NOW | RTLD_NODELETE);
    }
}

}  // namespace qv
