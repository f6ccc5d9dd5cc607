#pragma once
// Pause and resume of repeating timers: a paused timer's next firing is the
// distant future; resuming makes it fire on the next pass of the main loop
// and then every interval again. An invalidated (or missing) timer is left
// alone.
#include <memory>

namespace qv {

class Timer;

void pauseTimer(const std::shared_ptr<Timer>& timer);
void resumeTimer(const std::shared_ptr<Timer>& timer);
// Moves the next firing to date (main-loop time).
void resumetimerWith(const std::shared_ptr<Timer>& timer, double date);

}  // namespace qv
