/*
 * Drives a callback from a repeating main-loop timer whose fire date is set anew at each tick.
 * Starting, resuming and changing the interval go through restart, which begins a phase with a
 * zero count. From these, tick derives its timestamp and next date.
 */
#include "platform/gl/DisplayLink.h"

#include "platform/base/RunLoop.h"
#include "platform/base/Timer.h"

namespace qv {

std::shared_ptr<DisplayLink> DisplayLink::create(Callback callback) {
    std::shared_ptr<DisplayLink> link(new DisplayLink());
    link->callback_ = std::move(callback);
    // Needs the shared_ptr made above: weak_from_this is empty inside the constructor.
    link->schedule();
    link->restart();
    return link;
}

void DisplayLink::schedule() {
    // Held weakly, since the link owns the timer and a strong capture would form a cycle.
    std::weak_ptr<DisplayLink> weak = weak_from_this();
    timer_ = Timer::scheduled(duration(), true, [weak](Timer&) {
        if (auto self = weak.lock()) self->tick();
    });
}

DisplayLink::~DisplayLink() {
    if (timer_) timer_->invalidate();
}

void DisplayLink::restart() {
    if (!valid_) return;
    // A loop that dropped every timer (RunLoop::cancelAll) took this one too.
    if (!timer_ || !timer_->isValid()) schedule();
    if (paused_) {
        timer_->setFireDate(Timer::distantFuture());
        return;
    }
    phaseStart_ = RunLoop::main().now();
    sincePhase_ = 0;
    timer_->setFireDate(phaseStart_ + duration());
}

void DisplayLink::setFrameInterval(int refreshes) {
    frameInterval_ = refreshes < 1 ? 1 : refreshes;
    restart();
}

void DisplayLink::setPaused(bool paused) {
    if (paused_ == paused) return;
    paused_ = paused;
    restart();
}

void DisplayLink::invalidate() {
    valid_ = false;
    if (timer_) timer_->invalidate();
    timer_.reset();
    callback_ = nullptr;
}

void DisplayLink::tick() {
    if (!valid_ || paused_) return;
    ++sincePhase_;
    timestamp_ = phaseStart_ + static_cast<double>(sincePhase_ * frameInterval_) / kRefreshRate;
    // The next tick from the phase's start, not by adding intervals up.
    const double now = RunLoop::main().now();
    uint64_t next = sincePhase_ + 1;
    // With interval 2, phase start 0, count 1 and now 0.11, next goes from 2 to 4 (0.133) and the
    // count becomes 3.
    while (phaseStart_ + static_cast<double>(next * frameInterval_) / kRefreshRate <= now)
        ++next;  // missed ticks are skipped
    sincePhase_ = next - 1;
    timer_->setFireDate(phaseStart_ + static_cast<double>(next * frameInterval_) / kRefreshRate);
    ++ticks_;
    // Comes last, so a pause or new interval set by the callback replaces the date above.
    if (callback_) callback_(*this);
}

}  // namespace qv
