#pragma once
// A person's own container and caches, where the desktop keeps a person's
// data and what may be thrown away (the XDG base directories):
// $XDG_DATA_HOME/qvideo (~/.local/share/qvideo) and $XDG_CACHE_HOME/qvideo
// (~/.cache/qvideo). Sandbox uses them when nothing names another root; a
// root named by Sandbox::useRoot (--sandbox) or QVIDEO_SANDBOX, or a
// temporary one, keeps its caches in its own Library/Caches.
#include <string>

namespace qv {

std::string personalDataPath();
std::string personalCachesPath();

}  // namespace qv
