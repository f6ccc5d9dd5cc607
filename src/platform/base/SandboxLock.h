#pragma once
// One process at a time on a sandbox: an advisory lock (flock) on a file in
// its root, held for the life of the process, so that a second copy of the
// application cannot tidy away, upgrade or overwrite what the first one is
// writing. A process that ends, however it ends, lets go of the lock.
#include <string>

namespace qv::SandboxLock {

// The file in the root that one process at a time holds locked.
inline constexpr const char* kFileName = ".qvideo.lock";

// Takes the current sandbox root (Sandbox::rootPath) for this process alone
// and writes the process id into the lock file. False, with `error` saying
// why (and which process holds it), when another process holds it or it
// cannot be taken; nothing in the root is changed then.
//
// The lock file is the sandbox's own plain file. Anything else under its
// name (a symbolic link, a second name of a file that also lives elsewhere,
// as a copy of the sandbox made with hard links leaves, a named pipe, an
// empty folder) is removed by name and a new file is made in its place;
// links are never followed and the file another name leads to is neither
// truncated nor written. A second name of a file that a running copy holds
// locked is not replaced: that copy is running on this sandbox.
bool lockRoot(std::string* error);

}  // namespace qv::SandboxLock
