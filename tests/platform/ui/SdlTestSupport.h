#pragma once
// Prepares SDL for tests without a display: the "offscreen" video driver,
// and the GL libraries SDL loads kept mapped after it unloads them, so that
// the leak checker can name the driver's own start-up allocations and the
// suppressions apply. Call before SDL starts.
#include <stdlib.h>

#include "platform/ui/SdlHost.h"

namespace qv {

inline void prepareOffscreenSdl() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    SdlHost::keepGLLibrariesMapped();
}

}  // namespace qv
