#pragma once
// The encoders this system's files are written with, set up in one place:
// H.264 from libx264 at its "veryfast" preset, in 4:2:0 pictures without
// B-frames, and AAC LC in float planes. The clip writer and the engine's
// export both open theirs here.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <string>

namespace qv {

struct H264EncoderSettings {
    int width = 0;  // both sides even
    int height = 0;
    AVRational timeBase{1, 90000};
    AVRational frameRate{0, 1};  // a hint for the rate control; none when 0
    std::string profile = "baseline";
    std::string level = "41";
    // An average rate, kept near by a rate buffer; at 0, constant quality at
    // constantRateFactor.
    int64_t averageBitRate = 0;
    int constantRateFactor = 18;
    int frameThreads = 0;  // 0: the encoder's own choice
    // The look-ahead runs in step with the encoding rather than ahead of it
    // on a thread of its own (one picture fewer held; the same decisions).
    bool lookAheadInStep = false;
    bool globalHeader = false;  // the muxer wants the headers out of band
};

struct AacEncoderSettings {
    int sampleRate = 44100;
    int channels = 2;  // the default layout of that many
    int64_t bitRate = 128000;
    bool globalHeader = false;
};

// Each opens its encoder; nullptr, with the reason in `error`, when it
// cannot. The caller frees the context (avcodec_free_context).
AVCodecContext* openH264Encoder(const H264EncoderSettings& settings, std::string& error);
AVCodecContext* openAacEncoder(const AacEncoderSettings& settings, std::string& error);

}  // namespace qv
