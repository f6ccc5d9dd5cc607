#pragma once
// Why the GL display could not start, in words a person can act on: the EGL
// error by name, what was missing (an EGL vendor library, the GL driver) and
// where the loaders looked, the environment variables that steer them
// included. Used by GLContext when the display fails; any thread.
#include <string>

namespace qv {

// "EGL_NOT_INITIALIZED" and the like; "EGL error 0x...." for a code EGL
// does not define.
std::string eglErrorName(int error);

// The reason for a failed `step` of the display's start (for example
// "eglInitialize failed"), which left `eglError`: one line, without a
// trailing full stop. Looks at the file system and the environment as the
// loaders (the EGL dispatcher and Mesa's driver loader) do.
std::string describeGLStartFailure(const std::string& step, int eglError);

}  // namespace qv
