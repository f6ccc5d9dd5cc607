#pragma once
// The application's container: one root folder with the standard folders
// Documents, Library, Library/Caches and tmp. The root is chosen once at
// start: QVIDEO_SANDBOX, else a person's own, $XDG_DATA_HOME/qvideo, with
// the caches apart in $XDG_CACHE_HOME/qvideo (SandboxPersonal.h). Tests take
// a fresh temporary root each. The standard folders are made when asked for.
//
// The container is its owner's alone: once a root is in use the process
// makes its files and folders for the owner only (umask 077), the root is
// kept 0700, and a container made earlier with wider permissions is mended
// on first use (every entry loses the group's and others' bits).
#include <cstdint>
#include <string>

namespace qv {

class Sandbox {
public:
    static std::string rootPath();
    static std::string documentsPath();
    static std::string libraryPath();
    static std::string cachesPath();
    static std::string tmpPath();

    // Whether path, with every symbolic link in it resolved, lies in the root
    // or the caches folder (resolved alike). What the application tidies away
    // is only its own: a folder that a link takes out of the container is not.
    static bool holds(const std::string& path);

    // Uses root (made if missing) from now on.
    static void useRoot(const std::string& root);
    // Uses a new, empty temporary root from now on and returns it; the
    // previous temporary root is removed.
    static std::string useTemporaryRoot();
    // Grows by one each time the root changes, so holders of paths and files
    // under the old root can notice.
    static std::uint64_t generation();
};

}  // namespace qv
