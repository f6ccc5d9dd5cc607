#include "platform/media/SampleBufferImage.h"

#include <cstring>

#include "platform/media/FFmpegSupport.h"
#include "platform/media/SampleBuffer.h"
#include "platform/ui/Image.h"

namespace qv {

using namespace media_detail;

namespace {
bool wholeFrame(const SampleBuffer& s) {
    return s.mediaType == MediaType::Video && s.width > 0 && s.height > 0 && s.width % 2 == 0 &&
           s.data.size() >= static_cast<size_t>(s.width) * 2 * s.height;
}
}  // namespace

std::shared_ptr<Image> imageFromVideoSampleBuffer(const SampleBuffer& sample) {
    if (!wholeFrame(sample)) return nullptr;
    SwsPtr sws(sws_getContext(sample.width, sample.height, AV_PIX_FMT_UYVY422, sample.width, sample.height,
                              AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr));
    if (!sws) return nullptr;
    std::vector<uint32_t> pixels(static_cast<size_t>(sample.width) * sample.height);
    const uint8_t* src[4] = {sample.data.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {sample.width * 2, 0, 0, 0};
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(pixels.data()), nullptr, nullptr, nullptr};
    const int dstStride[4] = {sample.width * 4, 0, 0, 0};
    sws_scale(sws.get(), src, srcStride, 0, sample.height, dst, dstStride);
    for (auto& p : pixels) p |= 0xff000000u;  // opaque
    return Image::fromPixels(sample.width, sample.height, std::move(pixels));
}

std::shared_ptr<SampleBuffer> mirroredVideoSampleBuffer(const SampleBuffer& sample) {
    auto out = std::make_shared<SampleBuffer>(sample);
    if (!wholeFrame(sample)) return out;
    // Pixel pairs are (Cb Y0 Cr Y1): reverse the pairs and swap each pair's lumas.
    const int pairs = sample.width / 2;
    for (int y = 0; y < sample.height; ++y) {
        const uint8_t* in = sample.data.data() + static_cast<size_t>(y) * sample.width * 2;
        uint8_t* o = out->data.data() + static_cast<size_t>(y) * sample.width * 2;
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

std::shared_ptr<SampleBuffer> turnedVideoSampleBuffer(const SampleBuffer& sample, int quarterTurns) {
    auto out = std::make_shared<SampleBuffer>(sample);
    const int turns = ((quarterTurns % 4) + 4) % 4;
    if (!wholeFrame(sample) || turns == 0) return out;
    const int w = sample.width, h = sample.height;
    const int ow = turns == 2 ? w : h & ~1, oh = turns == 2 ? h : w;
    if (ow <= 0) return out;
    out->width = ow;
    out->height = oh;
    out->data.assign(static_cast<size_t>(ow) * 2 * oh, 0);
    const uint8_t* in = sample.data.data();
    // Source pixel of output pixel (x, y).
    auto source = [&](int x, int y, int& sx, int& sy) {
        switch (turns) {
            case 1: sx = y, sy = h - 1 - x; break;        // a quarter clockwise
            case 2: sx = w - 1 - x, sy = h - 1 - y; break;  // half
            default: sx = w - 1 - y, sy = x; break;        // three quarters
        }
    };
    for (int y = 0; y < oh; ++y) {
        uint8_t* row = out->data.data() + static_cast<size_t>(y) * ow * 2;
        for (int x = 0; x < ow; x += 2) {
            int sx0, sy0, sx1, sy1;
            source(x, y, sx0, sy0);
            source(x + 1, y, sx1, sy1);
            const uint8_t* pair = in + static_cast<size_t>(sy0) * w * 2 + (sx0 & ~1) * 2;
            uint8_t* d = row + x * 2;
            d[0] = pair[0];                                                   // Cb
            d[1] = in[static_cast<size_t>(sy0) * w * 2 + sx0 * 2 + 1];        // Y0
            d[2] = pair[2];                                                   // Cr
            d[3] = in[static_cast<size_t>(sy1) * w * 2 + sx1 * 2 + 1];        // Y1
        }
    }
    return out;
}

}  // namespace qv
