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
// cannot be taken (also when the lock file is a link, a file with more than
// one link, or no plain file: links are not followed); nothing in the root,
// nor the file another name leads to, is changed then.
bool lockRoot(std::string* error);

}  // namespace qv::SandboxLock
