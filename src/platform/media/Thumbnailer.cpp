/*
 * Reads one video sample, cancels the reader, and scales the picture by nearest-pixel sampling
 * while converting it to opaque RGB in the same pass. Each output pixel maps back to one source
 * pixel, so nothing is averaged.
 */
#include "platform/media/Thumbnailer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/media/AssetReader.h"
#include "platform/ui/Image.h"

namespace qv {

namespace {

// The cast drops the fraction, and clamping first keeps overshoot within the range of a byte.
uint8_t clampByte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

}  // namespace

std::shared_ptr<Image> Thumbnailer::copyImageAtTimeZero(const std::string& path, int maxWidth, int maxHeight) {
    if (path.empty() || maxWidth <= 0 || maxHeight <= 0) return nullptr;
    auto reader = AssetReader::assetReaderWithPath(path);
    if (!reader) return nullptr;
    const AssetTrack* track = reader->firstTrack(MediaType::Video);
    if (!track) return nullptr;
    auto* output = reader->addOutput(*track);
    if (!reader->startReading()) return nullptr;
    auto picture = output->copyNextSampleBuffer();
    reader->cancelReading();
    if (!picture || picture->width <= 0 || picture->height <= 0) return nullptr;
    // The reader hands out packed 4:2:2 (Cb Y0 Cr Y1); anything shorter is no picture.
    if (picture->data.size() < static_cast<size_t>(picture->width) * picture->height * 2) return nullptr;

    // 1920 x 1080 in a 320 x 320 box gives min(1/6, 8/27) = 1/6, hence 320 x 180; the 1.0 prevents
    // enlarging.
    const double fit = std::min(1.0, std::min(static_cast<double>(maxWidth) / picture->width,
                                              static_cast<double>(maxHeight) / picture->height));
    // A very thin picture could round to 0, so each side is at least 1.
    const int w = std::max(1, static_cast<int>(std::lround(picture->width * fit)));
    const int h = std::max(1, static_cast<int>(std::lround(picture->height * fit)));
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    const auto& d = picture->data;
    for (int y = 0; y < h; ++y) {
        // Samples at the output pixel's centre: at a fit of 1/6, row 0 reads source row 3.
        const int sy = std::min(picture->height - 1, static_cast<int>((y + 0.5) / fit));
        for (int x = 0; x < w; ++x) {
            const int sx = std::min(picture->width - 1, static_cast<int>((x + 0.5) / fit));
            const size_t pair = (static_cast<size_t>(sy) * picture->width + (sx & ~1)) * 2;
            const double cb = d[pair] - 128.0, cr = d[pair + 2] - 128.0;
            // BT.601 video range: luma 16 maps to 0 and 235 to about 254.9. For sx = 5 the pair
            // starts at pixel 4 and the luma is at offset 3.
            const double luma = 1.164 * (d[pair + (sx & 1 ? 3 : 1)] - 16.0);
            const uint8_t r = clampByte(luma + 1.596 * cr);
            const uint8_t g = clampByte(luma - 0.392 * cb - 0.813 * cr);
            const uint8_t b = clampByte(luma + 2.017 * cb);
            pixels[static_cast<size_t>(y) * w + x] = 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
        }
    }
    return Image::fromPixels(w, h, std::move(pixels), 1);
}

}  // namespace qv
