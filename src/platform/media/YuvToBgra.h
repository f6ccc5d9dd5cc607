#pragma once
// The conversion of 4:2:0 pictures in planes (Y, then Cb and Cr at half the
// size each way) into opaque pixels laid out as Cairo's ARGB32 (blue,
// green, red, alpha in memory), for BT.601 or BT.709 colours, limited or
// full range. The arithmetic is 16-bit fixed point with a sixteenth of a
// level to spare; the vector path (AVX2, where the processor has it)
// writes exactly what the plain one does, sixteen pixels at a time, and
// works out each chroma sample's share once for the two rows it serves. A
// large picture is written past the caches: it is bound for another thread,
// and the writing, not the arithmetic, is what it costs (rows written
// straight into a window's bitmap are not: see writeThroughCaches).
#include <cstdint>

namespace qv {

struct YuvPlanes {
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    int yStride = 0, uStride = 0, vStride = 0;
    int width = 0, height = 0;  // of the luma plane
};

class YuvToBgra {
public:
    // `vector` false takes the plain path whatever the processor has.
    YuvToBgra(bool bt709, bool fullRange, bool vector = true);

    // Whether this processor has the vector path.
    static bool hasVectorPath();
    // A large picture is written past the caches unless told here that its
    // rows are read as soon as they are written (a window's bitmap, which
    // the X server copies as the frame is shown): there, writing past the
    // caches costs more (half as much again for a 4K window's clip).
    void writeThroughCaches() { streamLarge_ = false; }

    // The whole picture; `outStride` counts pixels.
    void picture(const YuvPlanes& in, uint32_t* out, int outStride) const;
    // Its rows from `first` up to `last` (clamped to the picture), row
    // `first` at `out`: the same pixels the whole picture has there.
    void pictureRows(const YuvPlanes& in, int first, int last, uint32_t* out, int outStride) const;

    // Rows `first` up to `last` (clamped) of the picture scaled by 4/3 each
    // way (bilinear, as scalePlaneByFourThirds does each plane), row `first`
    // at `out`, converted a row pair at a time: the scaled planes are never
    // written whole. False, and nothing written, unless the luma plane
    // scales by 4/3 and the chroma planes are its half.
    bool pictureRowsScaledByFourThirds(const YuvPlanes& in, int first, int last, uint32_t* out, int outStride) const;

    // Rows `first` up to `last` (clamped) of the picture scaled to
    // `outWidth` x `outHeight` (bilinear, each plane as BilinearRows scales
    // it), row `first` at `out`, converted a row pair at a time. False, and
    // nothing written, unless BilinearRows scales the planes to that size,
    // both even, and the chroma planes are the luma's half.
    bool pictureRowsScaled(const YuvPlanes& in, int outWidth, int outHeight, int first, int last, uint32_t* out,
                           int outStride) const;

private:
    // Converts rows `first` up to `last` (clamped to `height`) of a picture
    // `width` pixels wide whose planes' rows `luma(j, row)` and
    // `chroma(j / 2, u, v)` write, a row pair at a time, through room at
    // hand in the cache.
    template <typename Luma, typename Chroma>
    void scaledRows(int width, int height, int first, int last, uint32_t* out, int outStride, Luma&& luma,
                    Chroma&& chroma) const;
    // Two rows of `width` pixels that share one chroma row (`u`, `v`: at
    // least (width + 1) / 2 samples). `y1` and `out1` may be null: one row.
    void rows(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, int width, uint32_t* out0,
              uint32_t* out1, bool stream) const;
    bool streams(const uint32_t* out, int outStride, int width, int height) const;
    void finish(bool streamed) const;

    // Levels from the codes, in sixteenths: ((code - offset) << 7) times the
    // factor in 8192ths, the high half of the product.
    int16_t yOffset_, yFactor_, redFromV_, greenFromU_, greenFromV_, blueFromU_;
    bool vector_;
    bool streamLarge_ = true;
};

}  // namespace qv
