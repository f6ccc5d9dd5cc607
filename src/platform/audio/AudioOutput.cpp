/*
 * Picks the output a live graph plays into and supplies the silent one. The choice is a window
 * flag and a device factory kept under one mutex: choose() stores both, and make() builds a device
 * output when both are set, else a null one. The null output's thread runs from start() to stop(),
 * pulling slices from its source.
 */
#include "platform/audio/AudioOutput.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv {

namespace {

std::mutex gChoiceMutex;
bool gWindowShown = false;
std::unique_ptr<AudioOutput> (*gMakeDevice)() = nullptr;

// Pulls slices on a thread of its own at the device's pace and drops them.
class NullAudioOutput final : public AudioOutput {
public:
    ~NullAudioOutput() override { stop(); }
    AudioOutputKind kind() const override { return AudioOutputKind::Null; }

    bool start(Source source) override {
        if (running_.exchange(true)) return false;
        source_ = std::move(source);
        thread_ = std::thread([this] { run(); });
        return true;
    }

    void stop() override {
        if (!running_.exchange(false)) return;
        // The join is what guarantees that the source is not called after stop() returns; it waits
        // out the current slice and its sleep.
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        using clock = std::chrono::steady_clock;
        std::vector<float> left(kSliceFrames), right(kSliceFrames);
        const auto period = std::chrono::duration<double>(kSliceFrames / kSampleRate);
        auto next = clock::now();
        while (running_.load()) {
            source_(left.data(), right.data(), kSliceFrames);
            // Steps from the previous deadline, not from the present time, so time spent in the
            // source does not slow the pace: 512 / 44100 is about 11.6 ms a slice.
            next += std::chrono::duration_cast<clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    }

    Source source_;
    std::thread thread_;
    std::atomic<bool> running_{false};
};

}  // namespace

void AudioOutput::choose(bool windowShown, DeviceMaker makeDevice) {
    std::lock_guard<std::mutex> lock(gChoiceMutex);
    gWindowShown = windowShown;
    gMakeDevice = makeDevice;
}

AudioOutputKind AudioOutput::chosenKind() {
    std::lock_guard<std::mutex> lock(gChoiceMutex);
    return gWindowShown && gMakeDevice ? AudioOutputKind::Device : AudioOutputKind::Null;
}

std::unique_ptr<AudioOutput> AudioOutput::make() {
    DeviceMaker makeDevice = nullptr;
    {
        std::lock_guard<std::mutex> lock(gChoiceMutex);
        if (gWindowShown) makeDevice = gMakeDevice;
    }
    // The factory runs after the lock is released, so it may itself ask for the choice without
    // deadlocking.
    if (makeDevice) return makeDevice();
    return makeNull();
}

std::unique_ptr<AudioOutput> AudioOutput::makeNull() { return std::make_unique<NullAudioOutput>(); }

}  // namespace qv
