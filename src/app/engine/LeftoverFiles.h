#pragma once
// Temporary files that an export or a package unpacking leaves behind when
// the process is killed half-way: the export's "<out>.part" and the
// unpacking's ".<name>.unpack-XXXXXX" and ".<name>.old-XXXXXX" folders. An
// export replaces only its own ".part" (another export may be writing one
// beside it); unpacking a package again removes that package's folders; and
// start-up, before any of them runs, sweeps the application's own folders.
#include <cstddef>
#include <optional>
#include <string>

namespace qv::LeftoverFiles {

// Removes the unpacking folders of package `name` directly in the folder.
size_t removeUnpackFolders(const std::string& folder, const std::string& name);
// Removes every leftover of both kinds in the folder and all folders below
// it (symbolic links are not followed); nothing when the folder, its links
// resolved, lies outside the sandbox. With `before` (seconds since 1970),
// only leftovers last written before then: a sweep that runs while this
// run's exports and unpackings may have begun leaves theirs whole.
size_t removeUnder(const std::string& root, std::optional<double> before = std::nullopt);

}  // namespace qv::LeftoverFiles
