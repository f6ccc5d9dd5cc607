#pragma once
// A folder that can be made full and then given room again, for the paths a
// full disk takes. Where this process may mount file systems (root), it is a
// small tmpfs of its own, filled by a filler file: the writes of every layer
// really fail there, with ENOSPC. Elsewhere (CI without root) it is a plain
// folder whose writes the platform layer refuses as on a full disk
// (FileManager::refuseWritesUnder), which covers the settings store and the
// clip writer but not the libraries' own files.
#include <string>

namespace qv::test {

class FullDisk {
public:
    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // The folder (empty, with room) until fill().
    const std::string& path() const { return path_; }
    // Whether it is a small file system of its own.
    bool isMounted() const { return mounted_; }
    // Takes every byte left; true when a write there now fails.
    bool fill();
    // Gives the room back.
    void makeRoom();

private:
    std::string path_;
    bool mounted_ = false;
    bool full_ = false;
};

}  // namespace qv::test
