#pragma once
// File-system helpers on absolute paths. Removal is guarded: it refuses an
// empty or relative path, a path with a ".." component, the file-system root,
// the sandbox root and its standard folders, so a path built from a missing
// name can never wipe a whole container.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class FileManager {
public:
    // Something (file, folder, or anything else) exists at path; links are followed.
    static bool fileExists(const std::string& path);
    static bool fileExists(const std::string& path, bool* isDirectory);
    static bool isDirectory(const std::string& path);
    static bool isRegularFile(const std::string& path);
    static std::optional<std::uint64_t> fileSize(const std::string& path);
    // The sum of the sizes of every entry below the folder at any depth,
    // files and folders alike, each by its own reported size (links are not
    // followed). The folder itself does not count; a missing folder, a file
    // or an entry that cannot be read counts 0.
    static std::uint64_t folderSize(const std::string& path);

    // Trims a cache folder to at most maxBytes: its files (directly in it,
    // not links) leave least recently used first, by their modification
    // time (a reader marks a use by touching it). Files whose name ends in
    // one of the kept suffixes (a transfer still writing), and the kept path,
    // stay; with `suffixesKeptSeconds`, a file of a kept suffix stays only
    // while written that recently (a transfer given up leaves its bytes,
    // which go as any other file then). The bytes left.
    static std::uint64_t trimFolder(const std::string& path, std::uint64_t maxBytes, const std::string& keep = {},
                                    const std::vector<std::string>& keptSuffixes = {},
                                    std::optional<double> suffixesKeptSeconds = std::nullopt);
    // Marks a use of the file for trimFolder; false when it is not there.
    static bool touch(const std::string& path);

    // Makes the folder (and, with intermediates, its parents). True when a
    // folder exists there afterwards.
    static bool createDirectory(const std::string& path, bool intermediates = true);
    // Names of the entries of a folder (not "." or ".."), sorted; empty for a
    // missing path or a file.
    static std::vector<std::string> contentsOfDirectory(const std::string& path);

    // Removes a file or a folder with everything in it. A path that is not
    // safe to remove (see above) is refused: false, error says why. A missing
    // path is false too.
    static bool removeItem(const std::string& path, std::string* error = nullptr);
    // Whether removeItem would accept path; reason says why not.
    static bool isSafeToRemove(const std::string& path, std::string* reason = nullptr);

    static bool copyItem(const std::string& from, const std::string& to);
    static bool moveItem(const std::string& from, const std::string& to);
    // Moves a damaged file out of the way beside itself, as
    // "<path>.damaged-<seconds since 1970>" (with "-2", "-3"... when that name
    // is taken), so nothing is lost and a later write does not hide what
    // happened. The new path, or none (error says why) when it cannot be moved.
    static std::optional<std::string> setAside(const std::string& path, std::string* error = nullptr);

    static std::optional<std::string> readFile(const std::string& path);
    // Writes through a temporary file in the same folder renamed over path;
    // the folder must exist. The file gets the permission bits of mode: by
    // default its owner's alone, as every file of the container (settings
    // with tokens, personal records) should be.
    static bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0600);
    // The same without waiting for the disk (no fsync): a sudden end of the
    // process still leaves the old file or the new one whole, but after a
    // power cut the file may hold either, or on a file system that does not
    // order a replacing rename after its data (ext4 and btrfs do), nothing.
    static bool writeFileAtomicallyUnsynced(const std::string& path, std::string_view bytes, unsigned mode = 0600);

    // For tests on a machine where no small file system can be mounted: the
    // writes this layer makes to files under `folder` (the settings, the
    // clips being written) fail as on a full disk, with ENOSPC, until it is
    // called again with an empty folder.
    static void refuseWritesUnder(const std::string& folder);
    // Whether writes to path are refused so (errno is ENOSPC then).
    static bool writesRefused(const std::string& path);
};

}  // namespace qv
