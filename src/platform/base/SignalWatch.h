#pragma once
// Turns signals into work on the main run loop. The handler only writes the
// signal's number to a pipe (what a handler may do); a thread of the watch
// waits on the pipe and posts the work, so a loop at rest is woken by the
// signal itself and nothing polls for it.
#include <functional>
#include <initializer_list>
#include <memory>

namespace qv {

class SignalWatch {
public:
    // Handles `signals` from now on: each one that arrives runs
    // onSignal(signal) on the main run loop. One watch at a time; the
    // handlers it replaced are put back when it goes. A watch that cannot
    // start (no pipe, no thread) leaves the handlers as they were.
    SignalWatch(std::initializer_list<int> signals, std::function<void(int)> onSignal);
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    bool isWatching() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qv
