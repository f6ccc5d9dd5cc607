#pragma once
// Stream formats and buffers of the audio graph: linear PCM, 32-bit float,
// one plane per channel, the layout every bus of the graph uses.
#include <cstdint>

namespace qv {

// Format flag bits, as the audio units know them.
constexpr uint32_t kAudioFormatFlagIsFloat = 1u << 0;
constexpr uint32_t kAudioFormatFlagIsPacked = 1u << 3;
constexpr uint32_t kAudioFormatFlagIsNonInterleaved = 1u << 5;
// Float, packed, non-interleaved: the only layout the graph carries (41).
constexpr uint32_t kAudioFormatFlagsFloatPlanar =
    kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;

// Render action flag set by a source that produced silence.
constexpr uint32_t kAudioUnitRenderAction_OutputIsSilence = 16;

struct AudioStreamBasicDescription {
    double mSampleRate = 0;
    uint32_t mFormatID = 0x6C70636D;  // 'lpcm'
    uint32_t mFormatFlags = kAudioFormatFlagsFloatPlanar;
    uint32_t mBytesPerPacket = 4;
    uint32_t mFramesPerPacket = 1;
    uint32_t mBytesPerFrame = 4;
    uint32_t mChannelsPerFrame = 2;
    uint32_t mBitsPerChannel = 32;
    uint32_t mReserved = 0;

    // The default bus format: stereo float planes at `rate`.
    static AudioStreamBasicDescription floatPlanar(double rate, uint32_t channels = 2) {
        AudioStreamBasicDescription d;
        d.mSampleRate = rate;
        d.mChannelsPerFrame = channels;
        return d;
    }
    // Whether the graph can carry this format (float planes, 1 or 2 channels).
    bool isSupported() const {
        return mSampleRate > 0 && mFormatFlags == kAudioFormatFlagsFloatPlanar && mBitsPerChannel == 32 &&
               mBytesPerFrame == 4 && (mChannelsPerFrame == 1 || mChannelsPerFrame == 2);
    }
};

// One plane of samples; `mDataByteSize` is the byte size the source fills.
struct AudioBuffer {
    uint32_t mNumberChannels = 1;
    uint32_t mDataByteSize = 0;
    float* mData = nullptr;
};

// The planes of one render slice (at most two: the graph is stereo).
struct AudioBufferList {
    uint32_t mNumberBuffers = 0;
    AudioBuffer mBuffers[2];
};

struct AudioTimeStamp {
    double mSampleTime = 0;
};

}  // namespace qv
