/*
 * Takes single pictures out of a video file at requested times. The first copyImageAtTime() opens
 * the file, and later ones reuse the open demuxer and decoder. Each request seeks to a point
 * before the time, decodes forward to the picture to show, then scales it, turns it and wraps it
 * as an Image. One mutex is held for the whole request and by the setters, so requests run one
 * after another and settings cannot change halfway through. The methods ending in Locked expect
 * that mutex to be held.
 */
#include "platform/media/AssetImageGenerator.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/media/FFmpegSupport.h"
#include "platform/ui/Image.h"

namespace qv {

using namespace media_detail;

namespace {

std::string generatorPathOfURL(const std::string& url) {
    static const std::string scheme = "file://";
    return url.compare(0, scheme.size(), scheme) == 0 ? url.substr(scheme.size()) : url;
}

// Turns w x h pixels counter-clockwise by a quarter-turn multiple.
std::vector<uint32_t> turned(const std::vector<uint32_t>& src, int w, int h, int rotation) {
    if (rotation == 0) return src;
    std::vector<uint32_t> out(src.size());
    // A quarter turn swaps the sides, so rows of the result are h long. Turning 3 x 2 pixels by 90
    // gives dw = 2, and the top right pixel (2, 0) lands at nx = 0, ny = 3 - 1 - 2 = 0, the top
    // left.
    const int dw = rotation % 180 ? h : w;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int nx = x, ny = y;
            switch (rotation) {
                case 90: nx = y, ny = w - 1 - x; break;  // counter-clockwise
                case 180: nx = w - 1 - x, ny = h - 1 - y; break;
                case 270: nx = h - 1 - y, ny = x; break;  // clockwise
                default: break;
            }
            out[static_cast<size_t>(ny) * dw + nx] = src[static_cast<size_t>(y) * w + x];
        }
    }
    return out;
}

// A decoded picture as shown: turned upright by `rotation` and scaled down
// to fit the largest size asked for (0: no bound); null when it cannot be
// converted.
std::shared_ptr<Image> shownPicture(const AVFrame& kept, int rotation, int maxWidth, int maxHeight) {
    const int w = kept.width, h = kept.height;
    // The size as seen after turning; the caller's bounds apply to this, not to the stored size.
    const int uw = rotation % 180 ? h : w, uh = rotation % 180 ? w : h;
    // Starting at 1 means a picture is never enlarged. For 1920 x 1080 stored pixels turned by 90
    // and bounds of 320 x 320, the upright size is 1080 x 1920, fit is 320 / 1920, and the result
    // is 180 x 320.
    double fit = 1;
    if (maxWidth > 0) fit = std::min(fit, static_cast<double>(maxWidth) / uw);
    if (maxHeight > 0) fit = std::min(fit, static_cast<double>(maxHeight) / uh);
    // At least one pixel is kept per side, since a very narrow picture could otherwise round to 0.
    const int ow = std::max(1, static_cast<int>(std::lround(uw * fit)));
    const int oh = std::max(1, static_cast<int>(std::lround(uh * fit)));
    // Scaling comes first so that only the smaller picture has to be turned. In the example above
    // the scaler produces 320 x 180, which the turn makes 180 x 320.
    const int sw = rotation % 180 ? oh : ow, sh = rotation % 180 ? ow : oh;  // scaled, before turning
    SwsPtr sws(sws_getContext(w, h, static_cast<AVPixelFormat>(kept.format), sw, sh, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                              nullptr, nullptr, nullptr));
    if (!sws) return nullptr;
    std::vector<uint32_t> pixels(static_cast<size_t>(sw) * sh);
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(pixels.data()), nullptr, nullptr, nullptr};
    const int dstStride[4] = {sw * 4, 0, 0, 0};
    sws_scale(sws.get(), kept.data, kept.linesize, 0, h, dst, dstStride);
    // Makes each pixel opaque: in BGRA read as a little-endian 32-bit value, alpha is the top
    // byte.
    for (auto& p : pixels) p |= 0xff000000u;
    return Image::fromPixels(ow, oh, turned(pixels, sw, sh, rotation));
}

}  // namespace

// The open file: kept between requests, so a strip of thumbnails opens it once.
struct AssetImageGenerator::Impl {
    FormatPtr format;
    CodecPtr decoder;
    int stream = -1;
    int rotation = 0;
    double start = 0;  // the stream's first time, seconds
};

// Only stores the path. A file that is missing or has no video is reported by the first
// copyImageAtTime().
std::shared_ptr<AssetImageGenerator> AssetImageGenerator::assetImageGeneratorWithPath(const std::string& path) {
    auto generator = std::shared_ptr<AssetImageGenerator>(new AssetImageGenerator());
    generator->path_ = generatorPathOfURL(path);
    return generator;
}

AssetImageGenerator::~AssetImageGenerator() = default;

void AssetImageGenerator::setAppliesPreferredTrackTransform(bool applies) {
    std::lock_guard lock(mutex_);
    applies_ = applies;
}

// A negative bound becomes 0, which leaves that side unbounded.
void AssetImageGenerator::setMaximumSize(int width, int height) {
    std::lock_guard lock(mutex_);
    maxWidth_ = std::max(0, width);
    maxHeight_ = std::max(0, height);
}

// Negative and NaN values become 0. Infinity is kept and lets the first picture after the seek be
// taken, however early it is.
void AssetImageGenerator::setRequestedTimeToleranceBefore(double seconds) {
    std::lock_guard lock(mutex_);
    before_ = std::isnan(seconds) ? 0 : std::max(0.0, seconds);
}

void AssetImageGenerator::setRequestedTimeToleranceAfter(double seconds) {
    std::lock_guard lock(mutex_);
    after_ = std::isnan(seconds) ? 0 : std::max(0.0, seconds);
}

bool AssetImageGenerator::openLocked(std::string& why) {
    // Everything is built in a local object and moved to impl_ only once complete, so after a
    // failure impl_ stays empty and the next request tries to open the file again.
    auto impl = std::make_unique<Impl>();
    impl->format = openInput(path_);
    if (!impl->format) {
        why = "cannot read \"" + path_ + "\"";
        return false;
    }
    impl->stream = av_find_best_stream(impl->format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (impl->stream < 0) {
        why = "\"" + path_ + "\" has no picture";
        return false;
    }
    const AVStream* st = impl->format->streams[impl->stream];
    impl->decoder = openDecoder(st);
    if (!impl->decoder) {
        why = "the pictures of \"" + path_ + "\" cannot be decoded";
        return false;
    }
    impl->rotation = displayRotation(st);
    // Converts ticks to seconds: 256 ticks of 1/512 s are 0.5. Request times count from this
    // point, so time 0 is the stream's first picture even when its timestamps begin later.
    impl->start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time * av_q2d(st->time_base);
    impl_ = std::move(impl);
    return true;
}

// Needs impl_ to be open. Leaves the chosen picture in `kept` and its time, counted from the
// stream's start, in `keptTime`; returns false when no picture was decoded.
bool AssetImageGenerator::decodeAtLocked(double seconds, AVFrame* kept, double& keptTime) {
    Impl& d = *impl_;
    AVStream* st = d.format->streams[d.stream];
    const double base = av_q2d(st->time_base);
    // Back from the caller's time to stream ticks: 2 s with a start of 0.5 and ticks of 1/512 s
    // gives 1280.
    const int64_t target = static_cast<int64_t>(std::floor((seconds + d.start) / base));
    // Drops pictures left over from the previous request and ends its draining state; without this
    // the decoder would refuse new packets after a request that reached the end of the file.
    avcodec_flush_buffers(d.decoder.get());
    if (av_seek_frame(d.format.get(), d.stream, target, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(d.format.get(), d.stream, 0, AVSEEK_FLAG_BACKWARD);

    // Decode forward: keep the latest picture at or before the time; stop at
    // the first one past it, or earlier when a picture inside the tolerance
    // came first.
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    bool haveKept = false, done = false, draining = false;
    while (!done) {
        int got = avcodec_receive_frame(d.decoder.get(), frame.get());
        if (got == AVERROR(EAGAIN)) {
            // A drained decoder that still wants input has nothing left to give; going on would
            // loop forever.
            if (draining) break;
            int read = av_read_frame(d.format.get(), packet.get());
            if (read < 0) {
                draining = true;
                // A null packet tells the decoder that the input has ended, so it hands out the
                // pictures it was still holding back for reordering.
                avcodec_send_packet(d.decoder.get(), nullptr);
                continue;
            }
            if (packet->stream_index == d.stream) avcodec_send_packet(d.decoder.get(), packet.get());
            av_packet_unref(packet.get());
            continue;
        }
        // End of stream or a decoding error. A picture kept so far still counts, so a time past
        // the end yields the last picture.
        if (got < 0) break;
        const int64_t pts = frame->best_effort_timestamp;
        const double t = (pts == AV_NOPTS_VALUE ? 0 : pts * base) - d.start;
        if (t < -1e-6) {  // pre-roll an edit list hides
            av_frame_unref(frame.get());
            continue;
        }
        // The microsecond of slack absorbs rounding in the tick conversion. With pictures at 0,
        // 0.04 and 0.08, a request for 0.05 and no tolerance, 0.04 replaces 0 and 0.08 ends the
        // loop, giving 0.04. With 0.1 allowed before, the picture at 0 is taken at once.
        const bool within = t >= seconds - before_ - 1e-6 && t <= seconds + after_ + 1e-6;
        if (haveKept && t > seconds + 1e-6) break;  // the kept picture is on screen at `seconds`
        // av_frame_move_ref() overwrites its target without releasing it, so the earlier picture
        // must be released first or its buffers leak.
        av_frame_unref(kept);
        av_frame_move_ref(kept, frame.get());
        keptTime = t;
        // The first picture after the seek will do when the tolerance takes it.
        if (!haveKept && (within || t > seconds + 1e-6)) done = true;
        // Set only after the test above, which has to know whether this picture is the first.
        haveKept = true;
    }
    return haveKept;
}

// On success `actualTime` receives the time of the picture really used, which may differ from the
// request; on failure only `error` is written. Either pointer may be null.
std::shared_ptr<Image> AssetImageGenerator::copyImageAtTime(double seconds, double* actualTime, std::string* error) {
    std::lock_guard lock(mutex_);
    auto fail = [error](const std::string& why) -> std::shared_ptr<Image> {
        if (error) *error = why;
        return nullptr;
    };
    std::string why;
    if (!impl_ && !openLocked(why)) return fail(why);
    // NaN and infinities are treated as 0, and negative times are raised to 0, before the value is
    // turned into a tick count.
    if (!std::isfinite(seconds)) seconds = 0;
    seconds = std::max(0.0, seconds);
    FramePtr kept(av_frame_alloc());
    double keptTime = 0;
    if (!decodeAtLocked(seconds, kept.get(), keptTime)) return fail("no picture of \"" + path_ + "\" could be decoded");
    auto image = shownPicture(*kept, applies_ ? impl_->rotation : 0, maxWidth_, maxHeight_);
    if (!image) return fail("the picture of \"" + path_ + "\" cannot be converted");
    if (actualTime) *actualTime = keptTime;
    return image;
}

}  // namespace qv
