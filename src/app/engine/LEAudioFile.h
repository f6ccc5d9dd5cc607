#pragma once
// A whole sound file held in memory as two planes of 32-bit float samples at
// the file's own rate, with the play position that the audio render callback
// advances. A file that cannot be read holds no frames and reports a sample
// rate of 0, so it plays as silence.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// Linear PCM, float, packed, non-interleaved: two planes of one channel each.
struct LEAudioStreamFormat {
    double sampleRate = 0;
    uint32_t formatFlags = 41;  // float | packed | non-interleaved
    uint32_t bytesPerPacket = 4;
    uint32_t framesPerPacket = 1;
    uint32_t bytesPerFrame = 4;
    uint32_t channelsPerFrame = 2;
    uint32_t bitsPerChannel = 32;
};

struct LEAudioBuffer {
    uint32_t numberChannels = 1;
    uint32_t dataByteSize = 0;
    float* data = nullptr;
};

struct LEAudioBufferList {
    uint32_t numberBuffers = 2;
    LEAudioBuffer buffers[2];
};

class LEAudioFile {
public:
    static constexpr uint32_t kEngineLengthLimit = 44100000;

    // Reads at most `length` frames of the file.
    static std::shared_ptr<LEAudioFile> initWithAudioFile(const std::string& path, uint32_t length);
    LEAudioFile(const LEAudioFile&) = delete;
    LEAudioFile& operator=(const LEAudioFile&) = delete;

    const LEAudioBufferList& audioData() const { return audioData_; }
    const LEAudioStreamFormat& audioDesc() const { return audioDesc_; }
    uint32_t copiedSample() const { return copiedSample_.load(std::memory_order_relaxed); }
    void setCopiedSample(uint32_t value) { copiedSample_.store(value, std::memory_order_relaxed); }
    uint32_t playableSample() const { return playableSample_.load(std::memory_order_relaxed); }
    void setPlayableSample(uint32_t value) { playableSample_.store(value, std::memory_order_relaxed); }
    uint32_t expectedLength() const { return expectedLength_; }

private:
    LEAudioFile() = default;
    std::vector<float> planes_[2];
    LEAudioBufferList audioData_;
    LEAudioStreamFormat audioDesc_;
    std::atomic<uint32_t> copiedSample_{0};
    std::atomic<uint32_t> playableSample_{0};
    uint32_t expectedLength_ = 0;
};

}  // namespace qv
