/*
 * Makes a folder whose writes can be made to fail on demand. The constructor settles how: a
 * mounted tmpfs is later stuffed with real bytes, while a plain folder is put under FileManager's
 * refusal. fill() and makeRoom() branch on that same choice, and the destructor cleans up after
 * either. An empty path_ means no folder could be made, and fill() then answers false.
 */
#include "support/FullDisk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/base/FileManager.h"

namespace qv::test {
namespace {

constexpr const char* kFiller = ".filler";

}  // namespace

FullDisk::FullDisk() {
    std::string folder = (std::filesystem::temp_directory_path() / "qv-full-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) return;
    path_ = folder;
    // Room for a sandbox's folders and a few settings writes; the clips of a
    // recording do not fit once it is filled.
    // QV_TEST_NO_MOUNT=1 tries the refused writes where mounting would work.
    const char* noMount = std::getenv("QV_TEST_NO_MOUNT");
    if (noMount && *noMount == '1') return;
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m,mode=0755") == 0;
}

FullDisk::~FullDisk() {
    if (path_.empty()) return;
    // The refusal is held by FileManager, not by this object, so it would outlast a test that
    // never called makeRoom().
    FileManager::refuseWritesUnder("");
    // A lazy detach works even while a file inside is still open.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool FullDisk::fill() {
    if (path_.empty()) return false;
    full_ = true;
    if (!mounted_) {
        FileManager::refuseWritesUnder(path_);
        return FileManager::writesRefused(path_ + "/probe");
    }
    const std::string filler = path_ + "/" + kFiller;
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::vector<char> block(64 * 1024, 'f');
    // A successful write keeps the size; each failure halves it, from 65536 down to 1 and then 0,
    // which ends the loop.
    for (size_t size = block.size(); size > 0;) {
        const ssize_t n = ::write(fd, block.data(), size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) size /= 2;  // the last pages, smaller and smaller
    }
    ::close(fd);
    const std::string probe = path_ + "/.probe";
    const int p = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    bool refused = p < 0;
    if (p >= 0) {
        refused = ::write(p, "x", 1) != 1;
        ::close(p);
        ::unlink(probe.c_str());
    }
    return refused;
}

void FullDisk::makeRoom() {
    if (!full_) return;
    full_ = false;
    if (!mounted_) {
        FileManager::refuseWritesUnder("");
        return;
    }
    ::unlink((path_ + "/" + kFiller).c_str());
}

}  // namespace qv::test
