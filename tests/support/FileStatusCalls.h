#pragma once
// Counts the file-status calls (stat, lstat, fstat, fstatat, statx) a piece
// of work makes, as the kernel sees them: not how long it takes, but
// whether it asks the file system about every item of a list.
#include <cstddef>
#include <functional>
#include <optional>

namespace qv::test {

// Runs `work` on a thread of its own, watched by a seccomp filter that
// stops at each file-status call until it is counted, and answers the
// number of calls it made. Threads the work starts are watched too (their
// calls count while it runs). None when the kernel does not let this
// process watch its own calls; a test then skips.
std::optional<size_t> fileStatusCallsOf(const std::function<void()>& work);

}  // namespace qv::test
