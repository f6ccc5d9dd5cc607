/*
 * Decodes one file's video track with FFmpeg and hands out upright NV12 frames in sequence. open
 * picks the stream and fills Impl; copyNextFrame then drives a loop that asks the decoder for a
 * picture, feeds it a packet when it wants one, and passes each picture through Impl::convert. The
 * flushing and finished flags carry the end of the stream from call to call, and rewind clears
 * them after seeking to the start.
 */
#include "platform/media/VideoFrameReader.h"

#include <cstring>
#include <vector>

#include "platform/base/SoleHolder.h"
#include "platform/media/FFmpegSupport.h"

namespace qv {
using namespace media_detail;

namespace {

// Copies an 8-bit plane of `units` elements of `unitBytes` each per row,
// turned counter-clockwise by `rotation` degrees.
void copyPlane(const uint8_t* src, int srcStride, int w, int h, int unitBytes, int rotation, uint8_t* dst,
               int dstStride) {
    // Quarter turns swap the sides. For 90 with w = 4 and h = 2 the result is 2 x 4, and its top
    // left element comes from source (3, 0), the top right.
    const int dw = rotation % 180 ? h : w;
    const int dh = rotation % 180 ? w : h;
    if (rotation == 0) {
        for (int y = 0; y < h; ++y) std::memcpy(dst + y * dstStride, src + y * srcStride, w * unitBytes);
        return;
    }
    for (int dy = 0; dy < dh; ++dy) {
        uint8_t* row = dst + dy * dstStride;
        for (int dx = 0; dx < dw; ++dx) {
            int sx = 0, sy = 0;
            switch (rotation) {
                case 90:
                    sx = w - 1 - dy;
                    sy = dx;
                    break;
                case 180:
                    sx = w - 1 - dx;
                    sy = h - 1 - dy;
                    break;
                default:
                    sx = dy;
                    sy = h - 1 - dx;
                    break;  // 270
            }
            // Whole units move together, so a two-byte Cb, Cr pair keeps its order.
            std::memcpy(row + dx * unitBytes, src + sy * srcStride + sx * unitBytes, unitBytes);
        }
    }
}

}  // namespace

struct VideoFrameReader::Impl {
    FormatPtr format;
    CodecPtr decoder;
    int streamIndex = -1;
    AVRational timeBase{1, 1};
    int64_t startPts = 0;
    int rotation = 0;
    PacketPtr packet{av_packet_alloc()};
    FramePtr frame{av_frame_alloc()};
    FramePtr nv12{av_frame_alloc()};
    SwsPtr sws;
    // The format and size that sws and nv12 were made for; a change in the stream rebuilds both.
    int swsFormat = -1, swsWidth = 0, swsHeight = 0;
    bool flushing = false;
    bool finished = false;
    bool hasAudio = false;
    bool attachedPicture = false;
    std::vector<uint8_t> chromaScratch;  // interleaved chroma before its rotation, reused

    std::shared_ptr<VideoFrame> convert(std::shared_ptr<VideoFrame>& reuse);
};

VideoFrameReader::VideoFrameReader() : impl_(std::make_unique<Impl>()) {}
VideoFrameReader::~VideoFrameReader() = default;

std::unique_ptr<VideoFrameReader> VideoFrameReader::open(const std::string& path) {
    FormatPtr format = openInput(path);
    if (!format) return nullptr;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return nullptr;
    const AVStream* stream = format->streams[index];
    CodecPtr decoder = openDecoder(stream);
    if (!decoder || decoder->width <= 0 || decoder->height <= 0) return nullptr;
    std::unique_ptr<VideoFrameReader> reader(new VideoFrameReader());
    Impl& d = *reader->impl_;
    // Impl's initialisers allocate these and cannot report failure, so it is caught here.
    if (!d.packet || !d.frame || !d.nv12) return nullptr;
    d.streamIndex = index;
    d.timeBase = stream->time_base;
    d.rotation = displayRotation(stream);
    d.attachedPicture = (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    // The container's start, in microseconds, expressed in stream units: 1,400,000 at a time base
    // of 1/90000 gives 126000. The seek in rewind goes to it and the frame times in convert count
    // from it.
    if (format->start_time != AV_NOPTS_VALUE) d.startPts = av_rescale_q(format->start_time, AV_TIME_BASE_Q, d.timeBase);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* other = format->streams[i]->codecpar;
        if (other->codec_type == AVMEDIA_TYPE_AUDIO && avcodec_find_decoder(other->codec_id)) d.hasAudio = true;
        // Lets the demuxer drop packets of the other streams, which copyNextFrame would skip
        // anyway.
        if (static_cast<int>(i) != index) format->streams[i]->discard = AVDISCARD_ALL;
    }
    d.format = std::move(format);
    d.decoder = std::move(decoder);
    return reader;
}

bool VideoFrameReader::rewind() {
    Impl& d = *impl_;
    // Seeks to a key frame at or before the start. On failure the reader is marked finished, so
    // later calls to copyNextFrame return nullptr until a rewind succeeds.
    if (av_seek_frame(d.format.get(), d.streamIndex, d.startPts, AVSEEK_FLAG_BACKWARD) < 0) {
        d.finished = true;
        return false;
    }
    // Drops pictures left from the old position and ends draining; a drained decoder would
    // otherwise accept no further packets.
    avcodec_flush_buffers(d.decoder.get());
    d.flushing = false;
    d.finished = false;
    return true;
}

bool VideoFrameReader::finished() const { return impl_->finished; }
int VideoFrameReader::rotation() const { return impl_->rotation; }
bool VideoFrameReader::hasAudio() const { return impl_->hasAudio; }
bool VideoFrameReader::isAttachedPicture() const { return impl_->attachedPicture; }

double VideoFrameReader::duration() const {
    const int64_t length = impl_->format->duration;
    // 0.0 stands for a length the container does not give.
    return length != AV_NOPTS_VALUE && length > 0 ? double(length) / AV_TIME_BASE : 0.0;
}

std::shared_ptr<VideoFrame> VideoFrameReader::copyNextFrame(std::shared_ptr<VideoFrame> reuse) {
    Impl& d = *impl_;
    // A frame someone else still holds must not be overwritten, so a new one is made instead.
    if (reuse && !isSoleHolder(reuse)) reuse.reset();
    while (!d.finished) {
        const int received = avcodec_receive_frame(d.decoder.get(), d.frame.get());
        if (received == 0) {
            auto result = d.convert(reuse);
            av_frame_unref(d.frame.get());
            if (result) return result;
            continue;  // a picture that cannot be converted is skipped
        }
        if (received != AVERROR(EAGAIN)) {
            d.finished = true;  // end of data, or a decoder failure ends the stream
            break;
        }
        // No packets follow once draining has begun, so a request for more input ends the stream
        // here instead of looping.
        if (d.flushing) {
            d.finished = true;
            break;
        }
        const int read = av_read_frame(d.format.get(), d.packet.get());
        if (read < 0) {
            d.flushing = true;
            // A null packet starts draining: pictures the decoder held back for reordering still
            // come out of the next receive calls.
            avcodec_send_packet(d.decoder.get(), nullptr);
            continue;
        }
        if (d.packet->stream_index == d.streamIndex) {
            const int sent = avcodec_send_packet(d.decoder.get(), d.packet.get());
            // A damaged packet is dropped and decoding goes on with the next; other errors stop
            // the input but still drain the pictures already decoded.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(d.packet.get());
                d.flushing = true;
                avcodec_send_packet(d.decoder.get(), nullptr);
                continue;
            }
        }
        av_packet_unref(d.packet.get());
    }
    return nullptr;
}

// reuse is moved from only once a result is certain, so a skipped picture leaves it for the next
// one.
std::shared_ptr<VideoFrame> VideoFrameReader::Impl::convert(std::shared_ptr<VideoFrame>& reuse) {
    const AVFrame* f = frame.get();
    const int w = f->width, h = f->height;
    if (w <= 0 || h <= 0) return nullptr;
    const auto fmt = static_cast<AVPixelFormat>(f->format);
    const bool full = f->color_range == AVCOL_RANGE_JPEG || fmt == AV_PIX_FMT_YUVJ420P;

    // Planes in NV12 layout, before rotation.
    const uint8_t* y = nullptr;
    const uint8_t* uv = nullptr;
    int yStride = 0, uvStride = 0;
    std::vector<uint8_t>& interleaved = chromaScratch;
    // Rounded up, so a 5 x 3 picture has 3 x 2 chroma pairs.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    if (fmt == AV_PIX_FMT_NV12) {
        y = f->data[0];
        yStride = f->linesize[0];
        uv = f->data[1];
        uvStride = f->linesize[1];
    } else if (fmt == AV_PIX_FMT_YUV420P || fmt == AV_PIX_FMT_YUVJ420P) {
        y = f->data[0];
        yStride = f->linesize[0];
        // Upright, the pairs are made straight into the frame (below).
        if (rotation != 0) {
            interleaved.resize(static_cast<size_t>(cw) * 2 * ch);
            interleaveChroma(f->data[1], f->linesize[1], f->data[2], f->linesize[2], cw, ch, interleaved.data(),
                             cw * 2);
            uv = interleaved.data();
            uvStride = cw * 2;
        }
    } else {
        if (!sws || swsFormat != fmt || swsWidth != w || swsHeight != h) {
            sws.reset(sws_getContext(w, h, fmt, w, h, AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (!sws) return nullptr;
            const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
            // Same matrix and range on both sides: a YUV source changes layout but keeps its
            // sample range, which fullRange reports.
            sws_setColorspaceDetails(sws.get(), coefficients, full ? 1 : 0, coefficients, full ? 1 : 0, 0, 1 << 16,
                                     1 << 16);
            swsFormat = fmt;
            swsWidth = w;
            swsHeight = h;
            av_frame_unref(nv12.get());
            nv12->format = AV_PIX_FMT_NV12;
            nv12->width = w;
            nv12->height = h;
            if (av_frame_get_buffer(nv12.get(), 0) < 0) {
                // The size and format are already recorded, so a kept sws would pass the check
                // above next time and write into a frame without memory.
                sws.reset();
                return nullptr;
            }
        }
        sws_scale(sws.get(), f->data, f->linesize, 0, h, nv12->data, nv12->linesize);
        y = nv12->data[0];
        yStride = nv12->linesize[0];
        uv = nv12->data[1];
        uvStride = nv12->linesize[1];
    }

    auto out = reuse ? std::move(reuse) : std::make_shared<VideoFrame>();
    out->width = rotation % 180 ? h : w;
    out->height = rotation % 180 ? w : h;
    out->fullRange = full;
    out->bt709 = f->colorspace == AVCOL_SPC_BT709;
    out->lumaStride = out->width;
    out->chromaStride = out->chromaWidth() * 2;
    // A reused frame of the same size keeps its allocation here.
    out->luma.resize(static_cast<size_t>(out->lumaStride) * out->height);
    out->chroma.resize(static_cast<size_t>(out->chromaStride) * out->chromaHeight());
    copyPlane(y, yStride, w, h, 1, rotation, out->luma.data(), out->lumaStride);
    if (uv) copyPlane(uv, uvStride, cw, ch, 2, rotation, out->chroma.data(), out->chromaStride);
    else
        interleaveChroma(f->data[1], f->linesize[1], f->data[2], f->linesize[2], cw, ch, out->chroma.data(),
                         out->chromaStride);

    int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    if (pts == AV_NOPTS_VALUE) pts = 0;
    // With startPts 126000 at 1/90000, a pts of 129000 becomes 3000, a thirtieth of a second.
    pts -= startPts;
    // A time base of 1/n is kept exactly. Others are rescaled to 600000ths: a pts of 2 at
    // 1001/30000 becomes 40040.
    if (timeBase.num == 1 && timeBase.den > 0) out->presentationTime = MediaTime::make(pts, timeBase.den);
    else out->presentationTime = MediaTime::make(av_rescale_q(pts, timeBase, AVRational{1, 600000}), 600000);
    return out;
}

}  // namespace qv
