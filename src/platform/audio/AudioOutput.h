#pragma once
// Where a live audio graph's sound goes: the machine's sound device (SDL2's
// audio, and through it the desktop's sound server) while the application
// shows a window, else the null output, which pulls at the device's pace and
// discards what it pulls. Headless runs, tests and machines without a sound
// device therefore play into the null output.
//
// The choice is made here, once for the process: the window host reports
// its window (setWindowShown), and make() hands out the output that fits.
// The device's code is linked only where setWindowShown is called, so a
// process without a window does not load SDL.
//
// The device is opened, closed and started again on the outputs' own worker
// thread, never on the caller's: a sound server that stalls, is gone or
// never answers holds that worker, not the window. A device output that
// cannot open its device, or whose device lost its sound server while it
// played, logs why and plays into the null output instead; where a device
// played before, the worker tries it again every second while the output
// plays, and the next device output tries it in any case, so sound comes
// back once the sound server does.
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
    // Device while the output plays (or is about to play) through the sound
    // device; Null once it plays into the null output, also where the
    // device could not be opened.
    virtual AudioOutputKind kind() const = 0;
    // Begins pulling slices of at most kSliceFrames from `source`, at once or
    // once the device is open; false when the output cannot play (started
    // already).
    virtual bool start(Source source) = 0;
    // Returns once the source is no longer called, without waiting for the
    // device: it is closed on the worker.
    virtual void stop() = 0;
    // Asked by the source while it fills a slice, on the output's thread:
    // the seconds from now until the slice's first sample is heard (what
    // the device holds before it: its buffer and the sound server's
    // latency). A clock of the sound heard is built on it: a slice pulled
    // at T is heard from T + delay(). The null output's slices are "heard"
    // as they are pulled.
    virtual double delay() const { return 0; }

    static constexpr double kSampleRate = 44100.0;
    static constexpr uint32_t kSliceFrames = 512;

    // The window host: a window shows (true) or is gone (false).
    static void setWindowShown(bool shown);
    // The kind make() hands out now.
    static AudioOutputKind chosenKind();
    // An output of the chosen kind, not yet started. Returns at once: a
    // device output opens its device when started, on the worker.
    static std::unique_ptr<AudioOutput> make();
    // A null output, whatever is chosen (the device output's stand-in).
    static std::unique_ptr<AudioOutput> makeNull();

private:
    // Makes a device output; it opens its device on the worker when started.
    using DeviceMaker = std::unique_ptr<AudioOutput> (*)();
    // setWindowShown, which lives beside the device, hands it over here.
    static void choose(bool windowShown, DeviceMaker makeDevice);
};

}  // namespace qv
