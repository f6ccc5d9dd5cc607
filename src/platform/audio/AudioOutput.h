#pragma once
// Where a live audio graph's sound goes: the machine's sound device (SDL2's
// audio) while the application shows a window, else the null output, which
// pulls at the device's pace and discards what it pulls. Headless runs, tests
// and machines without a sound device therefore play into the null output.
//
// The choice is made here, once for the process: the window host reports
// its window (setWindowShown), and make() hands out the output that fits.
// The device's code is linked only where setWindowShown is called, so a
// process without a window does not load SDL. A
// device that cannot be opened is logged once and the null output stands in
// for it from then on; nothing stops.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qv {

enum class AudioOutputKind { Null, Device };

class AudioOutput {
public:
    // Fills two planes of `frames` float samples (44.1 kHz stereo). Called on
    // the output's own thread, one slice after the other.
    using Source = std::function<void(float* left, float* right, uint32_t frames)>;

    virtual ~AudioOutput() = default;
    virtual AudioOutputKind kind() const = 0;
    // Begins pulling slices of at most kSliceFrames from `source`; false when
    // the output cannot play.
    virtual bool start(Source source) = 0;
    // Returns once the source is no longer called.
    virtual void stop() = 0;

    static constexpr double kSampleRate = 44100.0;
    static constexpr uint32_t kSliceFrames = 512;

    // The window host: a window shows (true) or is gone (false).
    static void setWindowShown(bool shown);
    // The kind make() hands out now.
    static AudioOutputKind chosenKind();
    // An output of the chosen kind, not yet started. The device is opened
    // here; when it cannot be, the failure is logged, the null output is
    // returned and the device is not tried again.
    static std::unique_ptr<AudioOutput> make();

private:
    // Opens the sound device, paused; null with the reason when it cannot.
    using DeviceOpener = std::unique_ptr<AudioOutput> (*)(std::string& error);
    // setWindowShown, which lives beside the device, hands it over here.
    static void choose(bool windowShown, DeviceOpener openDevice);
};

}  // namespace qv
