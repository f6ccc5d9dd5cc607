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
namespace {

// The process id a holder wrote into its lock file, read without changing it.
std::string holderOf(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    std::string holder;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) holder += text[i];
    return holder;
}

std::string inUse(const std::string& root, const std::string& holder, const char* how) {
    return "the sandbox " + root + " is in use by another copy of the application" +
           (holder.empty() ? std::string() : " (process " + holder + ")") + how + "; this copy does not start";
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What stands under the lock file's name when it is not the sandbox's own
// plain file, for the log.
std::string describe(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (!S_ISREG(st.st_mode)) return "no plain file";
    return "a file with " + std::to_string(static_cast<unsigned long long>(st.st_nlink)) + " links";
}

enum class Outcome { Taken, Retry, Failed };

// Locks fd for this process alone; otherwise closes it and says why (which
// process holds it, read from the file without changing it).
bool lockOrSayWhy(int fd, const std::string& root, const char* how, std::string* why) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    const int lockErrno = errno;
    const std::string holder = holderOf(fd);
    ::close(fd);
    if (lockErrno != EWOULDBLOCK) *why = "cannot lock the sandbox " + root + ": " + std::strerror(lockErrno);
    else *why = inUse(root, holder, how);
    return false;
}

// Removes by name what stands in the lock file's place: the name goes, the
// file a link or another name leads to stays as it is. A second name of a
// file that another copy holds locked is left: that copy runs here.
Outcome replace(const std::string& root, const std::string& path, const struct stat& found, std::string* why) {
    int old = -1;
    if (S_ISREG(found.st_mode)) {
        // Read-only and never written: only to ask whether a copy holds it.
        old = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (old < 0) return errno == ENOENT || errno == ELOOP ? Outcome::Retry : Outcome::Failed;
        struct stat opened {};
        if (::fstat(old, &opened) != 0 || !sameFile(opened, found)) {
            ::close(old);
            return Outcome::Retry;
        }
        if (!lockOrSayWhy(old, root, ", through a second name of its lock file", why)) return Outcome::Failed;
    }
    const int removed = S_ISDIR(found.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
    const int removeErrno = errno;
    if (old >= 0) ::close(old);
    if (removed != 0 && removeErrno != ENOENT) {
        *why = "cannot remove " + describe(found) + " in the place of the sandbox's lock file " + path + ": " +
               std::strerror(removeErrno) + "; this copy does not start";
        return Outcome::Failed;
    }
    logMessage(LogLevel::Warning,
               "sandbox: the lock file " + path + " was " + describe(found) + "; it is removed by name and made anew");
    return Outcome::Retry;
}

// Locks the plain file of one name in `path`, made here when `create`.
Outcome take(const std::string& root, const std::string& path, bool create, std::string* why) {
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT | O_EXCL : 0);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        if (errno == EEXIST || errno == ENOENT || errno == ELOOP || errno == ENXIO) return Outcome::Retry;
        *why = "cannot open the sandbox's lock file " + path + ": " + std::strerror(errno);
        return Outcome::Failed;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_nlink != 1) {
        ::close(fd);
        return Outcome::Retry;  // changed since it was looked at: looked at again
    }
    if (!lockOrSayWhy(fd, root, "", why)) return Outcome::Failed;
    // The name may have been given to another file between the opening and
    // the lock (a copy replacing a file it found wrong): the lock counts only
    // on the file the name leads to, with no second name.
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || !sameFile(named, opened) || named.st_nlink != 1) {
        ::close(fd);
        return Outcome::Retry;
    }
    // Held until the process ends: the descriptor is never closed.
    const std::string pid = std::to_string(static_cast<long long>(::getpid())) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        logMessage(LogLevel::Warning, "sandbox: cannot write the process id into " + path);
    return Outcome::Taken;
}

}  // namespace

bool lockRoot(std::string* error) {
    const std::string root = Sandbox::rootPath();
    const std::string path = root + "/" + kFileName;
    std::string why;
    // Each round either takes the lock, fails for good, or finds the name
    // changed (by this copy's replacement or by another copy starting at the
    // same time) and looks again; a name that keeps changing is given up on.
    for (int round = 0; round < 8; ++round) {
        struct stat found {};
        Outcome outcome;
        if (::lstat(path.c_str(), &found) != 0) {
            if (errno != ENOENT) {
                why = "cannot look at the sandbox's lock file " + path + ": " + std::strerror(errno);
                break;
            }
            outcome = take(root, path, true, &why);
        } else if (S_ISREG(found.st_mode) && found.st_nlink == 1) {
            outcome = take(root, path, false, &why);
        } else {
            outcome = replace(root, path, found, &why);
        }
        if (outcome == Outcome::Taken) return true;
        if (outcome == Outcome::Failed) break;
    }
    if (why.empty()) why = "the sandbox's lock file " + path + " keeps changing; this copy does not start";
    if (error) *error = std::move(why);
    return false;
}

}  // namespace qv::SandboxLock
