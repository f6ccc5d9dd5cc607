#pragma once
// A timer in step with the screen's refresh (60 per second), calling its
// callback on the main run loop every `frameInterval` refreshes while it is
// not paused. Frame interval 2 gives 30 calls per second. Ticks keep their
// phase from the moment the link was (re)started, so none is lost to rounding.
#include <cstdint>
#include <functional>
#include <memory>

namespace qv {

class Timer;

class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
public:
    static constexpr double kRefreshRate = 60.0;
    using Callback = std::function<void(DisplayLink&)>;

    // A running link on the main run loop, frame interval 1.
    static std::shared_ptr<DisplayLink> create(Callback callback);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    void setFrameInterval(int refreshes);  // values below 1 become 1
    int frameInterval() const { return frameInterval_; }
    void setPaused(bool paused);
    bool isPaused() const { return paused_; }
    // Loop time of the tick being delivered (or the last one).
    double timestamp() const { return timestamp_; }
    // Seconds between two ticks.
    double duration() const { return frameInterval_ / kRefreshRate; }
    uint64_t tickCount() const { return ticks_; }
    // Stops the link for good.
    void invalidate();
    bool isValid() const { return valid_; }

private:
    DisplayLink() = default;
    void restart();
    void tick();
    void schedule();

    Callback callback_;
    std::shared_ptr<Timer> timer_;
    int frameInterval_ = 1;
    bool paused_ = false;
    bool valid_ = true;
    double phaseStart_ = 0;
    uint64_t sincePhase_ = 0;
    double timestamp_ = 0;
    uint64_t ticks_ = 0;
};

}  // namespace qv
