#pragma once
// Internal to platform/media: small RAII wrappers over FFmpeg objects. Only
// source files of this folder include it.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <memory>
#include <string>

namespace qv::media_detail {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFreer {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct SwrFreer {
    void operator()(SwrContext* c) const { swr_free(&c); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFreer>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;

// Quietens FFmpeg's own logging to errors, once per process.
void initialiseFFmpeg();

// Opens a file and reads its stream information; nullptr when unreadable.
FormatPtr openInput(const std::string& path);

// Whether the index of a stream of an open input places a sample that starts
// before `before` (the stream's time base) beyond the end of the file: a file
// cut short after its header was written, whose reading would end early
// without an error.
bool samplesPastEnd(AVFormatContext* format, int stream, int64_t before = INT64_MAX);
// Why such a file, or one whose last sample reads short, cannot be read.
std::string cutShort(const std::string& path);
// A decoder for one stream of an open input; nullptr when none fits.
CodecPtr openDecoder(const AVStream* stream);

// Rotation of a video stream's display matrix, counter-clockwise degrees
// normalised to 0, 90, 180 or 270.
int displayRotation(const AVStream* stream);

}  // namespace qv::media_detail
