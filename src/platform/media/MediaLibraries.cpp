/*
 * Defines functions under FFmpeg's own names and ties each to the shared library that holds the
 * real one, so code that includes FFmpeg's headers links against these definitions. The library
 * file names are built at compile time from the version macros of the same headers, which keeps
 * the signatures and the opened files on one major version. Two entry points open the libraries
 * ahead of the first call, one on the calling thread and one through the global queue. Both work
 * from the same four names, and a library that fails to open is logged without stopping the rest.
 */
#include "platform/media/MediaLibraries.h"

#include <cstdint>  // before FFmpeg's headers, which need its constant macros

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/macros.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/OnDemandLibrary.h"

namespace {

// The major versions the program was built against.
constexpr const char* kFormat = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
// AV_STRINGIFY expands the version macro before quoting it, and the compiler joins the two
// neighbouring literals: a major of 60 would give "libavcodec.so.60". The name carries the major
// alone, so a minor update of the installed library is still found, while another major, whose
// structures may be laid out differently, is not.
constexpr const char* kCodec = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
// Each FFmpeg library counts its major version on its own, so each name has to take its own macro.
// Sharing one number between them would ask for files that need not exist.
constexpr const char* kScale = "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR);
// No forward below uses this name. It stands here so that openMediaLibraries opens this library
// together with the other three.
constexpr const char* kResample = "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR);

}  // namespace

// Every function of the three libraries that the program calls.
#define QV_FORWARD QV_ON_DEMAND_FUNCTION

// A forward names the library, the return type, the function, its parameter list and then the bare
// argument names to pass on. The last two are wrapped in parentheses because the commas inside
// them would otherwise split them into several macro arguments. The parameters must agree in type
// and order with FFmpeg's declaration, and the argument names must repeat them in that same order.
// A call to a further function of these libraries needs a line of its own here, under the library
// that defines it; functions of libavutil, such as av_dict_get, are not forwarded here.
QV_FORWARD(kFormat, int, av_find_best_stream,
           (AVFormatContext * ic, enum AVMediaType type, int wanted, int related, const AVCodec** decoder, int flags),
           (ic, type, wanted, related, decoder, flags))
QV_FORWARD(kFormat, int, av_interleaved_write_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt))
QV_FORWARD(kFormat, int, av_read_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt))
QV_FORWARD(kFormat, int, av_seek_frame, (AVFormatContext * s, int stream, int64_t timestamp, int flags),
           (s, stream, timestamp, flags))
QV_FORWARD(kFormat, int, av_stream_add_side_data,
           (AVStream * st, enum AVPacketSideDataType type, uint8_t* data, size_t size), (st, type, data, size))
QV_FORWARD(kFormat, uint8_t*, av_stream_get_side_data,
           (const AVStream* stream, enum AVPacketSideDataType type, size_t* size), (stream, type, size))
QV_FORWARD(kFormat, int, av_write_trailer, (AVFormatContext * s), (s))
QV_FORWARD(kFormat, AVFormatContext*, avformat_alloc_context, (void), ())
QV_FORWARD(kFormat, int, avformat_alloc_output_context2,
           (AVFormatContext * *ctx, const AVOutputFormat* oformat, const char* format, const char* filename),
           (ctx, oformat, format, filename))
QV_FORWARD(kFormat, void, avformat_close_input, (AVFormatContext * *s), (s))
QV_FORWARD(kFormat, int, avformat_find_stream_info, (AVFormatContext * ic, AVDictionary** options), (ic, options))
QV_FORWARD(kFormat, void, avformat_free_context, (AVFormatContext * s), (s))
QV_FORWARD(kFormat, const AVIndexEntry*, avformat_index_get_entry, (AVStream * st, int idx), (st, idx))
QV_FORWARD(kFormat, int, avformat_index_get_entries_count, (const AVStream* st), (st))
QV_FORWARD(kFormat, AVStream*, avformat_new_stream, (AVFormatContext * s, const AVCodec* c), (s, c))
QV_FORWARD(kFormat, int, avformat_open_input,
           (AVFormatContext * *ps, const char* url, const AVInputFormat* fmt, AVDictionary** options),
           (ps, url, fmt, options))
QV_FORWARD(kFormat, int, avformat_write_header, (AVFormatContext * s, AVDictionary** options), (s, options))
QV_FORWARD(kFormat, AVIOContext*, avio_alloc_context,
           (unsigned char* buffer, int size, int write, void* opaque, int (*read)(void*, uint8_t*, int),
            int (*writePacket)(void*, uint8_t*, int), int64_t (*seek)(void*, int64_t, int)),
           (buffer, size, write, opaque, read, writePacket, seek))
QV_FORWARD(kFormat, int, avio_closep, (AVIOContext * *s), (s))
QV_FORWARD(kFormat, void, avio_context_free, (AVIOContext * *s), (s))
QV_FORWARD(kFormat, int, avio_open, (AVIOContext * *s, const char* url, int flags), (s, url, flags))
QV_FORWARD(kFormat, int64_t, avio_size, (AVIOContext * s), (s))

QV_FORWARD(kCodec, AVPacket*, av_packet_alloc, (void), ())
QV_FORWARD(kCodec, void, av_packet_free, (AVPacket * *pkt), (pkt))
QV_FORWARD(kCodec, void, av_packet_move_ref, (AVPacket * dst, AVPacket* src), (dst, src))
QV_FORWARD(kCodec, void, av_packet_rescale_ts, (AVPacket * pkt, AVRational from, AVRational to), (pkt, from, to))
QV_FORWARD(kCodec, void, av_packet_unref, (AVPacket * pkt), (pkt))
QV_FORWARD(kCodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
QV_FORWARD(kCodec, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id))
QV_FORWARD(kCodec, const AVCodec*, avcodec_find_encoder, (enum AVCodecID id), (id))
QV_FORWARD(kCodec, const AVCodec*, avcodec_find_encoder_by_name, (const char* name), (name))
QV_FORWARD(kCodec, void, avcodec_flush_buffers, (AVCodecContext * context), (context))
QV_FORWARD(kCodec, void, avcodec_free_context, (AVCodecContext * *context), (context))
QV_FORWARD(kCodec, int, avcodec_open2, (AVCodecContext * context, const AVCodec* codec, AVDictionary** options),
           (context, codec, options))
QV_FORWARD(kCodec, int, avcodec_parameters_copy, (AVCodecParameters * dst, const AVCodecParameters* src), (dst, src))
QV_FORWARD(kCodec, int, avcodec_parameters_from_context, (AVCodecParameters * par, const AVCodecContext* codec),
           (par, codec))
QV_FORWARD(kCodec, int, avcodec_parameters_to_context, (AVCodecContext * codec, const AVCodecParameters* par),
           (codec, par))
QV_FORWARD(kCodec, int, avcodec_receive_frame, (AVCodecContext * context, AVFrame* frame), (context, frame))
QV_FORWARD(kCodec, int, avcodec_receive_packet, (AVCodecContext * context, AVPacket* packet), (context, packet))
QV_FORWARD(kCodec, int, avcodec_send_frame, (AVCodecContext * context, const AVFrame* frame), (context, frame))
QV_FORWARD(kCodec, int, avcodec_send_packet, (AVCodecContext * context, const AVPacket* packet), (context, packet))

QV_FORWARD(kScale, void, sws_freeContext, (struct SwsContext * context), (context))
QV_FORWARD(kScale, struct SwsContext*, sws_getCachedContext,
           (struct SwsContext * context, int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH,
            enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter, const double* param),
           (context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))
QV_FORWARD(kScale, const int*, sws_getCoefficients, (int colorspace), (colorspace))
QV_FORWARD(kScale, struct SwsContext*, sws_getContext,
           (int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH, enum AVPixelFormat dstFormat,
            int flags, SwsFilter* srcFilter, SwsFilter* dstFilter, const double* param),
           (srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))
QV_FORWARD(kScale, int, sws_scale,
           (struct SwsContext * c, const uint8_t* const src[], const int srcStride[], int y, int h,
            uint8_t* const dst[], const int dstStride[]),
           (c, src, srcStride, y, h, dst, dstStride))
QV_FORWARD(kScale, int, sws_setColorspaceDetails,
           (struct SwsContext * c, const int inverse[4], int srcRange, const int table[4], int dstRange, int brightness,
            int contrast, int saturation),
           (c, inverse, srcRange, table, dstRange, brightness, contrast, saturation))

namespace qv {

// Gives no result: a failure shows in the log alone, so a caller cannot tell from the return
// whether all four libraries are there.
void openMediaLibraries() {
    // The loop goes on after a failure, so one missing library does not keep the later ones from
    // being opened early.
    for (const char* library : {kFormat, kCodec, kScale, kResample}) {
        // Declared inside the loop so that each library starts with an empty message and cannot
        // log the text of the one before it.
        std::string error;
        // A library missing is said now; the call that needs it ends the process.
        if (!openOnDemandLibrary(library, &error)) logMessage(LogLevel::Error, error);
    }
}

// Offers no way to wait for the end of the work. Code that needs the libraries open before its
// next step has to call openMediaLibraries itself.
void openMediaLibrariesInBackground() {
    // The lambda captures nothing and works on compile-time constants, so it does not depend on
    // the caller still being there when it runs.
    DispatchQueue::global()->async([] { openMediaLibraries(); });
}

}  // namespace qv

#undef QV_FORWARD
