/*
 * Decodes the first frame of an image held in memory into premultiplied RGBA. decodeFile reads the
 * whole file and hands it to decodeData, which lets FFmpeg read the bytes through the two
 * callbacks below. The packets of the best video stream then go to a decoder until one frame comes
 * out, and that frame is converted and multiplied by its alpha. Any failure on the way returns an
 * image whose empty() is true.
 */
#include "platform/media/ImageDecoder.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/media/FFmpegSupport.h"

namespace qv {
using namespace media_detail;

namespace {

// Borrows the bytes, which must outlive the reader. position stays between 0 and size, so the
// subtraction in readPacket cannot wrap.
struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

int readPacket(void* opaque, uint8_t* buffer, int bufferSize) {
    auto* m = static_cast<MemoryReader*>(opaque);
    const size_t left = m->size - m->position;
    // The end has to be reported as AVERROR_EOF; FFmpeg does not take 0 bytes as the end of the
    // data.
    if (left == 0) return AVERROR_EOF;
    const size_t n = std::min(left, static_cast<size_t>(bufferSize));
    std::memcpy(buffer, m->data + m->position, n);
    m->position += n;
    return static_cast<int>(n);
}

int64_t seekMemory(void* opaque, int64_t offset, int whence) {
    auto* m = static_cast<MemoryReader*>(opaque);
    // A size query, not a move: position stays where it is.
    if (whence == AVSEEK_SIZE) return static_cast<int64_t>(m->size);
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = static_cast<int64_t>(m->position); break;
        case SEEK_END: base = static_cast<int64_t>(m->size); break;
        default: return -1;
    }
    const int64_t target = base + offset;
    // A target equal to size is allowed and makes the next read report the end.
    if (target < 0 || target > static_cast<int64_t>(m->size)) return -1;
    m->position = static_cast<size_t>(target);
    return target;
}

struct IoFreer {
    void operator()(AVIOContext* io) const {
        // Frees the buffer through the context, because FFmpeg may have replaced the one that was
        // passed in.
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

}  // namespace

DecodedImage ImageDecoder::decodeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decodeData(bytes.data(), bytes.size());
}

DecodedImage ImageDecoder::decodeData(const uint8_t* data, size_t size) {
    initialiseFFmpeg();
    DecodedImage image;
    if (!data || size == 0) return image;
    MemoryReader reader{data, size};
    constexpr int kBufferSize = 1 << 14;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
    if (!buffer) return image;
    // Declared before the format and after the reader: locals are destroyed in reverse order, so
    // the format closes while its I/O context and the reader still exist.
    std::unique_ptr<AVIOContext, IoFreer> io(
        avio_alloc_context(buffer, kBufferSize, 0, &reader, readPacket, nullptr, seekMemory));
    if (!io) {
        av_free(buffer);
        return image;
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return image;
    raw->pb = io.get();
    // Marks the I/O context as the caller's, so closing the format leaves it for IoFreer to free
    // once.
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&raw, nullptr, nullptr, nullptr) < 0) return image;  // frees raw on failure
    FormatPtr format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return image;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return image;
    CodecPtr decoder = openDecoder(format->streams[index]);
    if (!decoder) return image;

    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    bool got = false, draining = false;
    while (!got) {
        const int received = avcodec_receive_frame(decoder.get(), frame.get());
        if (received == 0) {
            got = true;
            break;
        }
        // EAGAIN means the decoder wants more input. Any other result, or EAGAIN after draining
        // began, ends the loop without a frame.
        if (received != AVERROR(EAGAIN) || draining) break;
        if (av_read_frame(format.get(), packet.get()) < 0) {
            draining = true;
            // A null packet starts draining, which brings out a frame the decoder was holding back
            // for lack of further input.
            avcodec_send_packet(decoder.get(), nullptr);
            continue;
        }
        if (packet->stream_index == index) avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
    }
    if (!got || frame->width <= 0 || frame->height <= 0) return image;

    const int w = frame->width, h = frame->height;
    SwsPtr sws(sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), w, h, AV_PIX_FMT_RGBA, SWS_BILINEAR,
                              nullptr, nullptr, nullptr));
    if (!sws) return image;
    // The cast comes first so that the product is computed in size_t rather than int.
    image.rgba.resize(static_cast<size_t>(w) * h * 4);
    uint8_t* dst[4] = {image.rgba.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {w * 4, 0, 0, 0};
    sws_scale(sws.get(), frame->data, frame->linesize, 0, h, dst, dstStride);
    // Premultiplies with rounding: colour 200 at alpha 128 gives (25600 + 127) / 255 = 100. Opaque
    // pixels would not change and are skipped.
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        const unsigned a = image.rgba[i + 3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) image.rgba[i + c] = static_cast<uint8_t>((image.rgba[i + c] * a + 127) / 255);
    }
    image.width = w;
    image.height = h;
    return image;
}

}  // namespace qv
