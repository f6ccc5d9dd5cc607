/*
 * Opens media files and decoders, and answers two questions about an open stream: whether its
 * index points past the end of the file, and how far its picture is turned. A caller opens the
 * input first, then a decoder on one of its streams. A step that fails gives nullptr, false or 0,
 * and the owning pointers release whatever was already built.
 */
#include "platform/media/FFmpegSupport.h"

#include <cmath>
#include <mutex>

namespace qv::media_detail {

void initialiseFFmpeg() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

FormatPtr openInput(const std::string& path) {
    initialiseFFmpeg();
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
    FormatPtr format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return nullptr;
    return format;
}

bool samplesPastEnd(AVFormatContext* format, int stream, int64_t before) {
    if (!format || !format->pb || stream < 0 || stream >= static_cast<int>(format->nb_streams)) return false;
    const int64_t size = avio_size(format->pb);
    if (size <= 0) return false;
    AVStream* st = format->streams[stream];
    const int count = avformat_index_get_entries_count(st);
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        // The test is on the last byte: in a file of 1000 bytes, a sample at 900 of 200 bytes
        // reaches 1100 and counts, while one ending exactly at 1000 does not.
        if (e && e->timestamp < before && e->pos >= 0 && e->pos + e->size > size) return true;
    }
    return false;
}

std::string cutShort(const std::string& path) {
    return "\"" + path + "\" is cut short: its media ends before its index";
}

CodecPtr openDecoder(const AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    CodecPtr context(avcodec_alloc_context3(codec));
    if (!context) return nullptr;
    if (avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) return nullptr;
    // Set before the decoder opens, so that it can interpret packet time stamps in the stream's
    // units.
    context->pkt_timebase = stream->time_base;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
    return context;
}

int displayRotation(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t)) return 0;
    const double degrees = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (!std::isfinite(degrees)) return 0;
    // C++ keeps the sign in %, so a turn of -90 gives -1 here and becomes 3, that is 270.
    int quarter = static_cast<int>(std::lround(degrees / 90.0)) % 4;
    if (quarter < 0) quarter += 4;
    return quarter * 90;
}

}  // namespace qv::media_detail
