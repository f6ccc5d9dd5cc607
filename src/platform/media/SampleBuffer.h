#pragma once
// One decoded sample of a track as the asset reader hands it out and the
// asset writer takes it: a video picture in packed 4:2:2 ("2vuy": Cb Y0 Cr
// Y1, two bytes per pixel, rows without padding) or a run of interleaved
// signed 16-bit linear PCM frames.
#include <cstdint>
#include <vector>

#include "platform/media/MediaTime.h"

namespace qv {

enum class MediaType { Audio, Video };

struct SampleBuffer {
    MediaType mediaType = MediaType::Video;
    MediaTime presentationTime = MediaTime::zero();
    // Video.
    int width = 0;
    int height = 0;
    // Audio.
    int sampleRate = 0;
    int channels = 0;
    // Audio as 32-bit floats, one plane per channel, the planes one after
    // another in data (otherwise interleaved signed 16-bit).
    bool floatNonInterleaved = false;
    std::vector<uint8_t> data;

    int64_t audioFrameCount() const {
        const size_t bytes = floatNonInterleaved ? 4 : 2;
        return channels > 0 ? static_cast<int64_t>(data.size() / (bytes * static_cast<size_t>(channels))) : 0;
    }
    // Plane c of float audio.
    const float* plane(int c) const {
        return reinterpret_cast<const float*>(data.data()) + static_cast<size_t>(c) * audioFrameCount();
    }
};

// A track's display matrix (the nine 16.16 / 2.30 fixed-point numbers of
// the container), or the identity.
struct TrackTransform {
    int32_t matrix[9] = {1 << 16, 0, 0, 0, 1 << 16, 0, 0, 0, 1 << 30};
    bool operator==(const TrackTransform&) const = default;
};

}  // namespace qv
