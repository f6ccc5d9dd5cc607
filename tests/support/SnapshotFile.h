#pragma once
// Where a test leaves a snapshot for people to look at: $QV_SNAPSHOT_DIR, or
// the temporary folder.
#include <cstdlib>
#include <string>

namespace qv::test {

inline std::string snapshotFile(const std::string& name) {
    const char* dir = std::getenv("QV_SNAPSHOT_DIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
}

}  // namespace qv::test
