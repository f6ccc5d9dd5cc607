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

}  // namespace qv
