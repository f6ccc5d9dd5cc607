#pragma once
// Internal to platform/media: where a capture device's samples come from.
// A source hands out samples one by one with times on its own timeline,
// which starts at zero and runs on across loops of a file.
#include <memory>
#include <string>

#include "platform/media/SampleBuffer.h"

namespace qv::media_detail {

class CaptureSource {
public:
    virtual ~CaptureSource() = default;
    // The next sample, or nullptr (and the reason) when the source died.
    virtual std::shared_ptr<SampleBuffer> next(std::string* error) = 0;
};

// FFmpeg's moving test pattern at the size and rate, packed 4:2:2.
std::unique_ptr<CaptureSource> makePatternSource(int width, int height, int frameRate, std::string* error);
// A file's first video track scaled to fill the size (cut to its aspect), at
// the file's own pace, looped.
std::unique_ptr<CaptureSource> makeVideoFileSource(const std::string& path, int width, int height, std::string* error);
// A 1 kHz tone, 44.1 kHz mono 16-bit, in buffers of 1024 frames.
std::unique_ptr<CaptureSource> makeToneSource(std::string* error);
// A file's first audio track as 16-bit PCM at its own rate, looped.
std::unique_ptr<CaptureSource> makeAudioFileSource(const std::string& path, std::string* error);

}  // namespace qv::media_detail
