#pragma once
// The clock of a sound as it is heard: the output's thread notes each slice
// it pulls (which part of the sound, and when its first sample is heard:
// the pull's time and the output's delay), and any thread asks which part
// is heard at a moment. A slice pulled late (its thread waited for the
// processor) says the sound is further behind than it is, so the clock
// keeps the earliest reading of the last slices; nothing is heard past
// what was pulled, so an output that stalls holds the clock; one that has
// pulled nothing for a while (or since the sound was moved) tells nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

namespace qv {

class HeardClock {
public:
    // Steady seconds: the clock's own time line.
    static double steadySeconds();

    // The output's thread, after a slice: `moves`, the sound's moves seen
    // before it was pulled (what was pulled before a move says nothing of
    // the sound heard after it); its first sample, `time` seconds into the
    // sound, is heard at `heardAt`; it ends at `end`; pulled at `now`.
    void pulled(uint64_t moves, double heardAt, double time, double end, double now);
    // Seconds into the sound heard at `steady`, where the slices pulled
    // since the sound's `moves`-th move tell; none otherwise.
    std::optional<double> heardAt(double steady, double now, uint64_t moves);

private:
    struct Pull {
        double heardAt = 0, time = 0;
    };
    std::mutex mutex_;
    uint64_t moves_ = 0;  // the moves the slices below belong to
    std::array<Pull, 32> pulls_{};
    size_t pullCount_ = 0, nextPull_ = 0;
    double pulledTo_ = 0;    // where the last slice ends
    double lastPullAt_ = 0;  // steady seconds
};

}  // namespace qv
