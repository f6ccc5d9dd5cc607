#pragma once
// One decoded picture in NV12 layout: a full-size luma plane and a half-size
// plane of interleaved chroma pairs (Cb, Cr). The sample range is the
// source's own; shaders convert to RGB.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/MediaTime.h"

namespace qv {

struct VideoFrame {
    MediaTime presentationTime;  // from the start of the clip
    int width = 0;               // luma size in pixels, upright
    int height = 0;
    bool fullRange = false;     // 0-255 samples rather than 16-235
    bool bt709 = false;         // colour matrix: BT.709, else BT.601
    std::vector<uint8_t> luma;  // height rows of lumaStride bytes
    int lumaStride = 0;
    std::vector<uint8_t> chroma;  // chromaHeight() rows of chromaStride bytes
    int chromaStride = 0;

    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
    uint8_t lumaAt(int x, int y) const { return luma[static_cast<size_t>(y) * lumaStride + x]; }
    uint8_t cbAt(int cx, int cy) const { return chroma[static_cast<size_t>(cy) * chromaStride + 2 * cx]; }
    uint8_t crAt(int cx, int cy) const { return chroma[static_cast<size_t>(cy) * chromaStride + 2 * cx + 1]; }
};

// The frame's chroma pairs split into a Cb and a Cr plane of chromaWidth()
// samples a row, as planar converters take them.
void splitChroma(const VideoFrame& frame, std::vector<uint8_t>& cb, std::vector<uint8_t>& cr);

// Rows of `width` Cb and Cr samples made into rows of pairs (Cb, Cr),
// `outStride` bytes apart.
void interleaveChroma(const uint8_t* cb, int cbStride, const uint8_t* cr, int crStride, int width, int height,
                      uint8_t* out, int outStride);

}  // namespace qv
