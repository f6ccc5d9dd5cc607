#pragma once
// Work handed to the main thread, from any thread: what most code needs of
// the run loop, without the loop itself (RunLoop.h).
#include <functional>

namespace qv {

// Runs work on the main loop after delaySeconds of loop time.
void dispatchAfter(double delaySeconds, std::function<void()> work);

// Queues work on the main loop (the main queue's async).
void dispatchMainAsync(std::function<void()> work);

}  // namespace qv
