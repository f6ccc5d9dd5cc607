/*
 * Turns a settings struct into an opened libavcodec context, for H.264 or for AAC. Both openers
 * take the same path: find a codec, allocate a context, fill in its fields, and hand it with any
 * string options to open(). The fields have to be set before that last step, because avcodec_open2
 * reads them. The helpers put the reason for a failure into the caller's string and return
 * nullptr, so an opener can pass their answer straight on.
 */
#include "platform/media/EncoderSetup.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <algorithm>

namespace qv {
namespace {

std::string averr(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// A context for `codec`; nullptr with the reason when there is no codec
// (`missing`) or no memory.
AVCodecContext* contextFor(const AVCodec* codec, const char* missing, std::string& error) {
    if (!codec) {
        error = missing;
        return nullptr;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) error = "out of memory";
    return c;
}

// Opens `c` with `options` (freed); frees `c` when that fails.
AVCodecContext* open(AVCodecContext* c, AVDictionary* options, const char* what, std::string& error) {
    // avcodec_open2 takes the options it knows out of the dictionary and leaves the others in it,
    // so the remainder is freed whether or not the opening worked.
    const int opened = avcodec_open2(c, c->codec, &options);
    av_dict_free(&options);
    if (opened >= 0) return c;
    error = std::string("cannot open the ") + what + " encoder: " + averr(opened);
    avcodec_free_context(&c);
    return nullptr;
}

}  // namespace

AVCodecContext* openH264Encoder(const H264EncoderSettings& s, std::string& error) {
    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
    AVCodecContext* c = contextFor(h264, "no H.264 encoder", error);
    if (!c) return nullptr;
    c->width = s.width;
    c->height = s.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = s.timeBase;
    // A rate of 0/1 leaves the context's own default in place.
    if (s.frameRate.num > 0 && s.frameRate.den > 0) c->framerate = s.frameRate;
    c->bit_rate = s.averageBitRate;
    c->max_b_frames = 0;
    if (s.globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (s.averageBitRate > 0) {
        // A rate buffer keeps even short clips near the average (the peak
        // above it keeps the rate control an average, not constant).
        c->rc_max_rate = s.averageBitRate * 3 / 2;
        // One second of data at the average rate: for 1000000 bit/s the peak is 1500000 and the
        // buffer 1000000 bits. The field is an int, hence the cap.
        c->rc_buffer_size = static_cast<int>(std::min<int64_t>(s.averageBitRate, INT32_MAX));
    } else {
        av_dict_set(&options, "crf", std::to_string(s.constantRateFactor).c_str(), 0);
    }
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "profile", s.profile.c_str(), 0);
    av_dict_set(&options, "level", s.level.c_str(), 0);
    if (s.frameThreads > 0) av_dict_set(&options, "threads", std::to_string(s.frameThreads).c_str(), 0);
    if (s.lookAheadInStep) av_dict_set(&options, "x264-params", "sync-lookahead=0", 0);
    return open(c, options, "H.264", error);
}

AVCodecContext* openAacEncoder(const AacEncoderSettings& s, std::string& error) {
    AVCodecContext* c = contextFor(avcodec_find_encoder(AV_CODEC_ID_AAC), "no AAC encoder", error);
    if (!c) return nullptr;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = s.sampleRate;
    av_channel_layout_default(&c->ch_layout, s.channels);
    c->bit_rate = s.bitRate;
    // One tick per sample, so time stamps count samples.
    c->time_base = AVRational{1, s.sampleRate};
    c->profile = FF_PROFILE_AAC_LOW;
    if (s.globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return open(c, nullptr, "AAC", error);
}

}  // namespace qv
