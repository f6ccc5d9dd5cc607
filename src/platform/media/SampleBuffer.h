#pragma once
// One decoded sample of a track as the asset reader hands it out and the
// asset writer takes it: a video picture in packed 4:2:2 ("2vuy": Cb Y0 Cr
// Y1, two bytes per pixel, rows without padding) or a run of interleaved
// signed 16-bit linear PCM frames. Its timing is one entry of presentation
// time, decode time and duration (for sound, the duration of one frame);
// a re-timed copy replaces that entry and keeps the media.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/MediaTime.h"

namespace qv {

enum class MediaType { Audio, Video };

class SampleBufferPool;

struct SampleTimingInfo {
    MediaTime duration = MediaTime::invalid();
    MediaTime presentationTimeStamp = MediaTime::invalid();
    MediaTime decodeTimeStamp = MediaTime::invalid();
    bool operator==(const SampleTimingInfo&) const = default;
};

struct SampleBuffer {
    MediaType mediaType = MediaType::Video;
    MediaTime presentationTime = MediaTime::zero();
    // Invalid when the source does not say (decode order is presentation order).
    MediaTime decodeTime = MediaTime::invalid();
    // Video: the frame's duration, invalid when the source does not give one.
    // Sound: ignored; every frame lasts 1 / sampleRate.
    MediaTime duration = MediaTime::invalid();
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

    // Takes every field of other but its media (data is left as it is).
    void assignFieldsFrom(const SampleBuffer& other) {
        mediaType = other.mediaType;
        presentationTime = other.presentationTime;
        decodeTime = other.decodeTime;
        duration = other.duration;
        width = other.width;
        height = other.height;
        sampleRate = other.sampleRate;
        channels = other.channels;
        floatNonInterleaved = other.floatNonInterleaved;
    }

    int64_t audioFrameCount() const {
        const size_t bytes = floatNonInterleaved ? 4 : 2;
        return channels > 0 ? static_cast<int64_t>(data.size() / (bytes * static_cast<size_t>(channels))) : 0;
    }
    // Plane c of float audio.
    const float* plane(int c) const {
        return reinterpret_cast<const float*>(data.data()) + static_cast<size_t>(c) * audioFrameCount();
    }

    // How long the whole buffer lasts: a picture's duration (invalid when
    // unknown), or the sound's frame count over its rate.
    MediaTime totalDuration() const {
        if (mediaType == MediaType::Audio)
            return sampleRate > 0 ? MediaTime::make(audioFrameCount(), sampleRate) : MediaTime::invalid();
        return duration;
    }
    // The timing entries: one, shared by every frame of the buffer.
    std::vector<SampleTimingInfo> sampleTimingInfoArray() const {
        SampleTimingInfo entry;
        entry.duration = mediaType == MediaType::Audio && sampleRate > 0 ? MediaTime::make(1, sampleRate) : duration;
        entry.presentationTimeStamp = presentationTime;
        entry.decodeTimeStamp = decodeTime;
        return {entry};
    }
    // A copy with the media of this buffer and the given timing; nullptr
    // unless there is exactly one entry (one entry covers the whole buffer).
    // The copy comes from pool when one is given.
    std::shared_ptr<SampleBuffer> createCopyWithNewTiming(const std::vector<SampleTimingInfo>& timing,
                                                          SampleBufferPool* pool = nullptr) const;
};

// A track's display matrix (the nine 16.16 / 2.30 fixed-point numbers of
// the container), or the identity.
struct TrackTransform {
    int32_t matrix[9] = {1 << 16, 0, 0, 0, 1 << 16, 0, 0, 0, 1 << 30};
    bool operator==(const TrackTransform&) const = default;
};

}  // namespace qv
