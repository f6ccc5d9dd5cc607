/*
 * Pauses and resumes timers by moving their fire date only; the timer is never invalidated, so the
 * same object can be resumed later.
 */
#include "app/core/TimerAddition.h"

#include "platform/base/RunLoop.h"
#include "platform/base/Timer.h"

namespace qv {

void pauseTimer(const std::shared_ptr<Timer>& timer) {
    if (timer && timer->isValid()) timer->setFireDate(Timer::distantFuture());
}

void resumeTimer(const std::shared_ptr<Timer>& timer) {
    if (timer && timer->isValid()) timer->setFireDate(RunLoop::main().now());
}

void resumetimerWith(const std::shared_ptr<Timer>& timer, double date) {
    if (timer && timer->isValid()) timer->setFireDate(date);
}

}  // namespace qv
