#pragma once
// Downloaded effect packages: a zip file saved as <folder>/<name>.zip is
// unpacked into <folder>/<name>, replacing what was there, and the zip is
// deleted afterwards.
//
// The archive comes from the network, so every entry is checked before a
// byte of it is written: its name must be a relative path of plain
// components (no absolute path, no "..", no backslash, no NUL), it must be a
// file or a folder (never a symbolic link or a device), it must not be
// encrypted, and the package must stay under the entry and size caps. The
// entries go into a fresh temporary folder beside the target; only when
// every one of them has been written and its checksum verified does that
// folder take the target's place. On any failure the target keeps its old
// content, the zip is left where it was and the error says what was wrong.
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

struct ResourcePackageLimits {
    uint64_t maxEntries = 4096;
    uint64_t maxUnpackedBytes = 512ull * 1024 * 1024;
};

struct ResourcePackageResult {
    bool ok = false;
    std::string error;  // empty on success
    explicit operator bool() const { return ok; }
};

class ResourcePackage {
public:
    ResourcePackage() = delete;

    // Unpacks the zip at zipPath into the folder of the same path without its
    // extension, then deletes the zip.
    static ResourcePackageResult unzipPackage(const std::string& zipPath, const ResourcePackageLimits& limits = {});
    // Unpacks the zip at zipPath into destination (replaced as a whole on
    // success); the zip itself is left alone.
    static ResourcePackageResult unzipInto(const std::string& zipPath, const std::string& destination,
                                           const ResourcePackageLimits& limits = {});

    // Whether a name from outside (the service, an archive) can be used as
    // one component of a path: not empty, not "." or "..", no "/", "\" or
    // NUL, at most 255 bytes.
    static bool isSafePathComponent(std::string_view name);
};

}  // namespace qv
