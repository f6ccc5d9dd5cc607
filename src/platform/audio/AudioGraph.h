#pragma once
// A small audio processing graph: one processing node with input buses fed
// by render callbacks, optionally followed by an output device.
//
//  - A multichannel mixer followed by the output device: the live graph.
//    Once started, the output (AudioOutput: the sound device in a window
//    run, else the null output) pulls slices on its own thread at 44.1 kHz,
//    and an observer sees every slice it plays.
//  - A merger without output: the offline graph, rendered slice by slice by
//    whoever pulls it.
//
// Each input bus has its own stream format; a bus whose rate differs from
// the node's output rate is resampled (libswresample). The node sums its
// buses into stereo float planes. Render buffers are allocated when the
// graph is initialised: nothing allocates on the render thread.
#include "platform/audio/AudioFormat.h"
#include "platform/audio/AudioOutput.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

// A source of samples for one input bus. Fills `ioData` (its planes hold
// `frames` samples each) and may set kAudioUnitRenderAction_OutputIsSilence
// in `actionFlags`; returns 0 on success.
using AudioRenderCallback = std::function<int32_t(uint32_t& actionFlags, const AudioTimeStamp& timeStamp, uint32_t bus,
                                                  uint32_t frames, AudioBufferList& ioData)>;

// Sees what the output device plays: two planes of `frames` samples.
using AudioOutputObserver = std::function<void(const float* left, const float* right, uint32_t frames)>;

enum class AudioNodeKind { MultiChannelMixer, Merger };

class AudioGraph {
public:
    // `withOutput`: the node feeds the output device (a live graph).
    AudioGraph(AudioNodeKind kind, bool withOutput);
    ~AudioGraph();
    AudioGraph(const AudioGraph&) = delete;
    AudioGraph& operator=(const AudioGraph&) = delete;

    // Configuration, before initialize(); each returns false when refused.
    bool setInputBusCount(uint32_t count);           // 1 or 2
    bool setMaximumFramesPerSlice(uint32_t frames);  // 1 .. 8192
    bool setInputFormat(uint32_t bus, const AudioStreamBasicDescription& format);
    bool setOutputSampleRate(double rate);
    bool setInputCallback(uint32_t bus, AudioRenderCallback callback);

    // Allocates buffers and resamplers; false when the configuration cannot
    // run (unsupported format, missing rate).
    bool initialize();
    void uninitialize();
    bool isInitialized() const;

    // Live graphs only: starts and stops the output's render thread.
    bool start();
    void stop();
    bool isRunning() const;

    // Pulls `frames` (at most the slice maximum) of the node's output bus 0
    // into `out` (two planes). Returns 0, or -1 when not initialised or the
    // request is too large; a source's failure gives silence for its bus.
    int32_t render(uint32_t& actionFlags, const AudioTimeStamp& timeStamp, uint32_t frames, AudioBufferList& out);

    // The output a running live graph plays through (Null when not running).
    AudioOutputKind outputKind() const;
    // Frames played since start, and an observer called on the output's
    // thread with every slice it plays.
    uint64_t framesPlayed() const;
    // The seconds of the graph's output (from its start) heard now, where it
    // plays through the sound device and the device has pulled lately (see
    // HeardClock); none otherwise: the null output, a device not opened
    // yet, one that stalled for long.
    std::optional<double> heardSeconds() const;
    void setOutputObserver(AudioOutputObserver observer);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qv
