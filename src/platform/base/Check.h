#pragma once
// Checks of states that must not happen: a null the code never makes, an
// index past what it counted, a main-thread-only object touched from a
// worker. A failed check is a fault of ours, never a state to live with:
//
//   QV_CHECK(window_);            // instead of `if (!window_) return;`
//   QV_CHECK_MAIN_THREAD();       // first, in what only the main thread calls
//
// The test builds (the sanitizer builds) stop the process at the failed
// check, with the condition, the function and the line on stderr, so the
// test that reached the state fails where it went wrong. The release build
// logs the same line as an error and goes on, as the code after the check
// would have; so a check never replaces the handling of input that may
// come wrong from outside (a file, a reply, a person).
//
// The message names the function, not the file: a file name would carry the
// checkout's path into every object (and out of the compiler cache of every
// other checkout).

namespace qv {

// True in the builds whose failed checks stop the process.
bool checksAreFatal();

// A failed check: stops the process or logs, as above.
void checkFailed(const char* condition, const char* function, int line);

// True on the process's main thread (cached per thread: cheap enough for
// the view tree's setters).
bool onMainThread();

}  // namespace qv

#define QV_CHECK(condition) \
    (static_cast<bool>(condition) ? static_cast<void>(0) : ::qv::checkFailed(#condition, __func__, __LINE__))

// First in a function that only the main thread may call: the view tree,
// the run loop's own calls.
#define QV_CHECK_MAIN_THREAD() \
    (::qv::onMainThread() ? static_cast<void>(0) : ::qv::checkFailed("called on the main thread", __func__, __LINE__))
