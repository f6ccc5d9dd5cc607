/*
 * Turns packed 4:2:2 frames into BGRA images through libswscale, and builds mirrored or turned
 * frames by moving bytes, with no colour conversion. The entry points first ask wholeFrame whether
 * the sample holds a complete picture: the image makers answer nullptr when it does not, the frame
 * makers fall back to a plain copy. imageFromVideoSampleBuffer sets up a converter for the one
 * call, while VideoFramePictures keeps its converter and picture memory between calls under one
 * mutex.
 */
#include "platform/media/SampleBufferImage.h"

#include <algorithm>
#include <cstring>

#include "platform/media/FFmpegSupport.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/SampleBufferPool.h"
#include "platform/ui/Image.h"
#include "platform/ui/ReusedImages.h"

namespace qv {

using namespace media_detail;

namespace {
// An odd width is refused because two neighbouring pixels share one Cb and one Cr. Data may be
// longer than the picture but not shorter: a 4 x 2 frame needs at least 16 bytes.
bool wholeFrame(const SampleBuffer& s) {
    return s.mediaType == MediaType::Video && s.width > 0 && s.height > 0 && s.width % 2 == 0 &&
           s.data.size() >= static_cast<size_t>(s.width) * 2 * s.height;
}
}  // namespace

namespace {
// Packed 4:2:2 to opaque BGRA, `sample.width` pixels a row without padding.
void convertFrame(SwsContext* sws, const SampleBuffer& sample, uint32_t* pixels) {
    const uint8_t* src[4] = {sample.data.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {sample.width * 2, 0, 0, 0};
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(pixels), nullptr, nullptr, nullptr};
    const int dstStride[4] = {sample.width * 4, 0, 0, 0};
    sws_scale(sws, src, srcStride, 0, sample.height, dst, dstStride);
    const size_t count = static_cast<size_t>(sample.width) * sample.height;
    // In a little-endian 32-bit word BGRA has alpha in the top byte, so the OR sets it and leaves
    // the colours alone.
    for (size_t i = 0; i < count; ++i) pixels[i] |= 0xff000000u;  // opaque
}

SwsContext* makeScaler(int width, int height) {
    return sws_getContext(width, height, AV_PIX_FMT_UYVY422, width, height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                          nullptr, nullptr);
}
}  // namespace

std::shared_ptr<Image> imageFromVideoSampleBuffer(const SampleBuffer& sample) {
    if (!wholeFrame(sample)) return nullptr;
    SwsPtr sws(makeScaler(sample.width, sample.height));
    if (!sws) return nullptr;
    std::vector<uint32_t> pixels(static_cast<size_t>(sample.width) * sample.height);
    convertFrame(sws.get(), sample, pixels.data());
    return Image::fromPixels(sample.width, sample.height, std::move(pixels));
}

struct VideoFramePictures::Scaler {
    int width = 0;
    int height = 0;
    SwsPtr sws;
};

VideoFramePictures::VideoFramePictures(size_t keep) : made_(keep) {}

VideoFramePictures::~VideoFramePictures() = default;

std::shared_ptr<const Image> VideoFramePictures::pictureOf(const SampleBuffer& sample) {
    if (!wholeFrame(sample)) return nullptr;
    // Held through the conversion as well, since calls share one converter and a SwsContext must
    // not be used by two threads at once.
    std::lock_guard lock(mutex_);
    if (!scaler_ || scaler_->width != sample.width || scaler_->height != sample.height) {
        auto scaler = std::make_unique<Scaler>();
        scaler->width = sample.width;
        scaler->height = sample.height;
        scaler->sws.reset(makeScaler(sample.width, sample.height));
        // Leaving here keeps the former converter with its matching size, so frames of that size
        // still convert.
        if (!scaler->sws) return nullptr;
        scaler_ = std::move(scaler);
    }
    auto image = made_.take(sample.width, sample.height);
    if (!image) return nullptr;
    convertFrame(scaler_->sws.get(), sample, ReusedImages::pixelsToWrite(image));
    return image;
}

namespace {
// A frame with the fields of sample and room for `bytes` bytes of media.
std::shared_ptr<SampleBuffer> blankLike(const SampleBuffer& sample, size_t bytes, SampleBufferPool* pool) {
    // The pool sizes the buffer itself; a new one is sized below. Pooled bytes are old content, so
    // callers must fill them all.
    auto out = pool ? pool->take(bytes) : std::make_shared<SampleBuffer>();
    out->assignFieldsFrom(sample);
    if (!pool) out->data.resize(bytes);
    return out;
}

// A plain copy of sample (from pool when given).
std::shared_ptr<SampleBuffer> copyOf(const SampleBuffer& sample, SampleBufferPool* pool) {
    return pool ? pool->copy(sample) : std::make_shared<SampleBuffer>(sample);
}
}  // namespace

std::shared_ptr<SampleBuffer> mirroredVideoSampleBuffer(const SampleBuffer& sample, SampleBufferPool* pool) {
    if (!wholeFrame(sample)) return copyOf(sample, pool);
    const size_t rowBytes = static_cast<size_t>(sample.width) * 2;
    const size_t frameBytes = rowBytes * sample.height;
    auto out = blankLike(sample, sample.data.size(), pool);
    // Bytes past the picture (if any) are carried over unchanged.
    if (sample.data.size() > frameBytes)
        std::memcpy(out->data.data() + frameBytes, sample.data.data() + frameBytes, sample.data.size() - frameBytes);
    // Pixel pairs are (Cb Y0 Cr Y1): reverse the pairs and swap each pair's lumas.
    const int pairs = sample.width / 2;
    // In a row of four pixels, (Cb0 Y0 Cr0 Y1)(Cb1 Y2 Cr1 Y3) becomes (Cb1 Y3 Cr1 Y2)(Cb0 Y1 Cr0
    // Y0).
    for (int y = 0; y < sample.height; ++y) {
        const uint8_t* in = sample.data.data() + static_cast<size_t>(y) * rowBytes;
        uint8_t* o = out->data.data() + static_cast<size_t>(y) * rowBytes;
        for (int p = 0; p < pairs; ++p) {
            const uint8_t* s = in + 4 * (pairs - 1 - p);
            uint8_t* d = o + 4 * p;
            d[0] = s[0];
            d[1] = s[3];
            d[2] = s[2];
            d[3] = s[1];
        }
    }
    return out;
}

std::shared_ptr<SampleBuffer> turnedVideoSampleBuffer(const SampleBuffer& sample, int quarterTurns,
                                                      SampleBufferPool* pool) {
    // The second modulo brings negative turns into 0 to 3: -1 gives -1 + 4 = 3, three quarters
    // clockwise.
    const int turns = ((quarterTurns % 4) + 4) % 4;
    if (!wholeFrame(sample) || turns == 0) return copyOf(sample, pool);
    const int w = sample.width, h = sample.height;
    // The output width is rounded down to even, so a 4 x 5 frame turned once becomes 4 x 4. The
    // lost edge is the output's right one: source row 0 for one turn, row h - 1 for three.
    const int ow = turns == 2 ? w : h & ~1, oh = turns == 2 ? h : w;
    // A one-row frame has no even width to turn into and is copied as it is.
    if (ow <= 0) return copyOf(sample, pool);
    auto out = blankLike(sample, static_cast<size_t>(ow) * 2 * oh, pool);
    out->width = ow;
    out->height = oh;
    const uint8_t* in = sample.data.data();
    const size_t inRow = static_cast<size_t>(w) * 2;
    // Byte offset of source pixel (sx, sy)'s pair and of its luma.
    auto pairAt = [&](int sx, int sy) {
        // Clearing the low bit of sx finds the pair: pixels 4 and 5 both give byte 8 of the row.
        return in + static_cast<size_t>(sy) * inRow + static_cast<size_t>(sx & ~1) * 2;
    };
    auto lumaAt = [&](int sx, int sy) { return in[static_cast<size_t>(sy) * inRow + static_cast<size_t>(sx) * 2 + 1]; };
    for (int y = 0; y < oh; ++y) {
        uint8_t* d = out->data.data() + static_cast<size_t>(y) * ow * 2;
        for (int x = 0; x < ow; x += 2, d += 4) {
            // Output pixels (x, y) and (x + 1, y) come from (sx0, sy0) and (sx1, sy1).
            int sx0, sy0, sx1, sy1;
            // With h = 4, output row 0 reads source column 0 from the bottom up: rows 3 and 2 fill
            // the first pair, 1 and 0 the second.
            if (turns == 1) {  // a quarter clockwise
                sx0 = sx1 = y;
                sy0 = h - 1 - x;
                sy1 = sy0 - 1;
            } else if (turns == 2) {  // half
                sx0 = w - 1 - x;
                sx1 = sx0 - 1;
                sy0 = sy1 = h - 1 - y;
            } else {  // three quarters
                sx0 = sx1 = w - 1 - y;
                sy0 = x;
                sy1 = x + 1;
            }
            const uint8_t* pair = pairAt(sx0, sy0);
            d[0] = pair[0];           // Cb
            d[1] = lumaAt(sx0, sy0);  // Y0
            d[2] = pair[2];           // Cr
            d[3] = lumaAt(sx1, sy1);  // Y1
        }
    }
    return out;
}

}  // namespace qv
