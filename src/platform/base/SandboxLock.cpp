#include "platform/base/SandboxLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"

namespace qv::SandboxLock {

bool lockRoot(std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    const std::string root = Sandbox::rootPath();
    const std::string path = root + "/" + kFileName;
    // The lock file is the sandbox's own: a link in its place is not
    // followed, so nothing outside the sandbox is created or overwritten.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno == ELOOP)
        return fail("the sandbox's lock file " + path + " is a symbolic link; this copy does not start");
    if (fd < 0) return fail("cannot open the sandbox's lock file " + path + ": " + std::strerror(errno));
    struct stat file {};
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
        ::close(fd);
        return fail("the sandbox's lock file " + path + " is not a plain file; this copy does not start");
    }
    // A second name of the same file (a hard link) may be a file outside the
    // sandbox: it is neither locked nor truncated nor written.
    if (file.st_nlink != 1) {
        ::close(fd);
        return fail("the sandbox's lock file " + path + " has more than one link (" +
                    std::to_string(static_cast<unsigned long long>(file.st_nlink)) + "); this copy does not start");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int lockErrno = errno;
        // The holder wrote its process id when it took the lock.
        char text[32] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        ::close(fd);
        if (lockErrno != EWOULDBLOCK) return fail("cannot lock the sandbox " + root + ": " + std::strerror(lockErrno));
        std::string holder;
        for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) holder += text[i];
        return fail("the sandbox " + root + " is in use by another copy of the application" +
                    (holder.empty() ? std::string() : " (process " + holder + ")") + "; this copy does not start");
    }
    // Held until the process ends: the descriptor is never closed.
    const std::string pid = std::to_string(static_cast<long long>(::getpid())) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        logMessage(LogLevel::Warning, "sandbox: cannot write the process id into " + path);
    return true;
}

}  // namespace qv::SandboxLock
