/*
 * Turns luma and chroma rows into opaque 32-bit pixels, either at their own size or scaled row by
 * row on the way. The constructor reduces colour standard and range to six fixed-point factors,
 * which the plain and the AVX2 row loops share. The picture calls clamp the row range, decide once
 * whether the stores are streamed, and step through the rows in pairs that start on even rows, so
 * both rows of a pair use one chroma row. The scaled calls do this through small row buffers that
 * per-plane scalers fill. The fence for streamed stores comes once, after the last row.
 */
#include "platform/media/YuvToBgra.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "platform/media/PlaneScaling.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Guards both the vector functions and their calls, so other processors compile the plain loop
// alone. The vector functions carry their own target attribute and may run only after
// hasVectorPath() has said yes.
#define QV_YUV_TO_BGRA_X86 1
#endif

namespace qv {

namespace {

// The high half of a 16-bit product, as the vector instruction has it.
inline int highHalf(int a, int b) { return (a * b) >> 16; }

// Adding 8 before the shift rounds sixteenths to the nearest level, and the clamp comes last
// because strong colours leave 0 to 255 on either side. Green is subtracted, its factors being
// kept positive. Limited-range white: code 235 gives (219 * 128 * 9539) >> 16 = 4080, and (4080 +
// 8) >> 4 = 255.
inline uint32_t pixelOf(int yLevel, int red, int green, int blue) {
    auto channel = [](int sixteenths) { return static_cast<uint32_t>(std::clamp((sixteenths + 8) >> 4, 0, 255)); };
    return 0xFF000000u | channel(yLevel + red) << 16 | channel(yLevel - green) << 8 | channel(yLevel + blue);
}

// Held as int so that the products in highHalf are taken at 32 bits; the values themselves must
// still fit a signed 16-bit lane for the vector loop.
struct Factors {
    int yOffset, yFactor, redFromV, greenFromU, greenFromV, blueFromU;
};

// Converts pixels `from` up to `width`, with `x` counted from the row's start in all the arrays,
// so it can also finish a row the vector loop began. A null `y1` leaves `out1` untouched.
void rowsPlain(const Factors& f, const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, int from,
               int width, uint32_t* out0, uint32_t* out1) {
    for (int x = from; x < width; ++x) {
        // Code 128 is no colour and gives 0. In limited-range BT.601, a `v` of 240 gives 112 * 128
        // = 14336, and times 13075 the high half is 2860 sixteenths, about 179 levels of red.
        const int cb = (u[x / 2] - 128) * 128, cr = (v[x / 2] - 128) * 128;
        const int red = highHalf(cr, f.redFromV);
        const int green = highHalf(cb, f.greenFromU) + highHalf(cr, f.greenFromV);
        const int blue = highHalf(cb, f.blueFromU);
        out0[x] = pixelOf(highHalf((y0[x] - f.yOffset) * 128, f.yFactor), red, green, blue);
        if (y1) out1[x] = pixelOf(highHalf((y1[x] - f.yOffset) * 128, f.yFactor), red, green, blue);
    }
}

#ifdef QV_YUV_TO_BGRA_X86

// Sixteen pixels of one row from its luma and the chroma shares. `Stream`
// writes them past the caches (16-byte aligned `out`).
template <bool Stream>
__attribute__((target("avx2"))) inline void sixteen(const uint8_t* y, __m256i yOffset, __m256i yFactor, __m256i red,
                                                    __m256i green, __m256i blue, uint32_t* out) {
    const __m256i eight = _mm256_set1_epi16(8);
    const __m256i opaque = _mm256_set1_epi16(255);
    __m256i level = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)));
    level = _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(level, yOffset), 7), yFactor);
    // The rounding 8 goes in once here instead of once per channel. The sums stay well inside 16
    // bits, so the result equals pixelOf's.
    level = _mm256_add_epi16(level, eight);
    const __m256i r = _mm256_srai_epi16(_mm256_add_epi16(level, red), 4);
    const __m256i g = _mm256_srai_epi16(_mm256_sub_epi16(level, green), 4);
    const __m256i b = _mm256_srai_epi16(_mm256_add_epi16(level, blue), 4);
    // Each 128-bit half holds eight pixels: blue and red bytes, green and
    // alpha bytes, then pairs, then whole pixels.
    const __m256i br = _mm256_packus_epi16(b, r);
    // Packing with unsigned saturation does the clamping to 0 to 255, and leaves the alpha of 255
    // as it is.
    const __m256i ga = _mm256_packus_epi16(g, opaque);
    const __m256i bg = _mm256_unpacklo_epi8(br, ga);
    const __m256i ra = _mm256_unpackhi_epi8(br, ga);
    const __m256i lo = _mm256_unpacklo_epi16(bg, ra);  // pixels 0-3 and 8-11
    const __m256i hi = _mm256_unpackhi_epi16(bg, ra);  // pixels 4-7 and 12-15
    // The unpacking works within each 128-bit half, so the pixels are out of order until here:
    // 0x20 joins the low halves (pixels 0-7), 0x31 the high halves (8-15).
    const __m256i first = _mm256_permute2x128_si256(lo, hi, 0x20), second = _mm256_permute2x128_si256(lo, hi, 0x31);
    if constexpr (Stream) {
        // Four 16-byte stores need only the 16-byte alignment that streams() checks; a 32-byte
        // streamed store would need more.
        auto* to = reinterpret_cast<__m128i*>(out);
        _mm_stream_si128(to, _mm256_castsi256_si128(first));
        _mm_stream_si128(to + 1, _mm256_extracti128_si256(first, 1));
        _mm_stream_si128(to + 2, _mm256_castsi256_si128(second));
        _mm_stream_si128(to + 3, _mm256_extracti128_si256(second, 1));
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), first);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), second);
    }
}

template <bool Stream>
__attribute__((target("avx2"))) void rowsVector(const Factors& f, const uint8_t* y0, const uint8_t* y1,
                                                const uint8_t* u, const uint8_t* v, int width, uint32_t* out0,
                                                uint32_t* out1) {
    const __m256i yOffset = _mm256_set1_epi16(static_cast<short>(f.yOffset));
    const __m256i yFactor = _mm256_set1_epi16(static_cast<short>(f.yFactor));
    const __m256i redFromV = _mm256_set1_epi16(static_cast<short>(f.redFromV));
    const __m256i greenFromU = _mm256_set1_epi16(static_cast<short>(f.greenFromU));
    const __m256i greenFromV = _mm256_set1_epi16(static_cast<short>(f.greenFromV));
    const __m256i blueFromU = _mm256_set1_epi16(static_cast<short>(f.blueFromU));
    const __m256i middle = _mm256_set1_epi16(128);
    int x = 0;
    // Whole blocks only, so no load reaches past the row: each takes 16 luma bytes and 8 of each
    // chroma plane.
    for (; x + 16 <= width; x += 16) {
        // Eight chroma samples, each doubled for its two pixels.
        const __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2));
        const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2));
        const __m256i cb =
            _mm256_slli_epi16(_mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(u8, u8)), middle), 7);
        const __m256i cr =
            _mm256_slli_epi16(_mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(v8, v8)), middle), 7);
        const __m256i red = _mm256_mulhi_epi16(cr, redFromV);
        const __m256i green = _mm256_add_epi16(_mm256_mulhi_epi16(cb, greenFromU), _mm256_mulhi_epi16(cr, greenFromV));
        const __m256i blue = _mm256_mulhi_epi16(cb, blueFromU);
        sixteen<Stream>(y0 + x, yOffset, yFactor, red, green, blue, out0 + x);
        if (y1) sixteen<Stream>(y1 + x, yOffset, yFactor, red, green, blue, out1 + x);
    }
    // The remaining pixels, up to 15, go through the plain loop with ordinary stores. At width 40
    // the blocks cover 0 to 31 and this does 32 to 39.
    rowsPlain(f, y0, y1, u, v, x, width, out0, out1);
}

// The streamed stores are seen by other threads in order with what follows.
__attribute__((target("sse2"))) inline void finishStreaming() { _mm_sfence(); }

#endif

}  // namespace

YuvToBgra::YuvToBgra(bool bt709, bool fullRange, bool vector) {
    // Red's and blue's weights in the luma; the chroma factors follow.
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
    const double lumaScale = fullRange ? 1.0 : 255.0 / 219.0, chromaScale = fullRange ? 1.0 : 255.0 / 224.0;
    // 8192 stands for 1.0, which leaves room for factors just under 4 in a signed 16-bit value.
    // The largest here, blue from Cb in limited-range BT.709, is about 2.112 and becomes 17305.
    auto factor = [](double x) { return static_cast<int16_t>(std::lround(x * 8192)); };
    yOffset_ = fullRange ? 0 : 16;
    yFactor_ = factor(lumaScale);
    redFromV_ = factor(2 * (1 - kr) * chromaScale);
    greenFromU_ = factor(2 * kb * (1 - kb) / kg * chromaScale);
    greenFromV_ = factor(2 * kr * (1 - kr) / kg * chromaScale);
    blueFromU_ = factor(2 * (1 - kb) * chromaScale);
    vector_ = vector && hasVectorPath();
}

bool YuvToBgra::hasVectorPath() {
#ifdef QV_YUV_TO_BGRA_X86
    // The processor is asked once, on the first call, and the answer kept.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

void YuvToBgra::rows(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, int width,
                     uint32_t* out0, uint32_t* out1, bool stream) const {
    if (!y0 || !u || !v || !out0 || width <= 0) return;
    // With this, a non-null `y1` implies a non-null `out1`, so the row loops need to test `y1`
    // alone.
    if (!out1) y1 = nullptr;
    const Factors f{yOffset_, yFactor_, redFromV_, greenFromU_, greenFromV_, blueFromU_};
#ifdef QV_YUV_TO_BGRA_X86
    if (vector_) {
        if (stream) rowsVector<true>(f, y0, y1, u, v, width, out0, out1);
        else rowsVector<false>(f, y0, y1, u, v, width, out0, out1);
        return;
    }
#else
    (void)stream;
#endif
    rowsPlain(f, y0, y1, u, v, 0, width, out0, out1);
}

bool YuvToBgra::streams(const uint32_t* out, int outStride, int width, int height) const {
    // A picture much larger than a core's nearer caches, bound for another
    // thread, is written past them: writes that fetch each line first cost
    // more than the converting. Rows start on 16 bytes for the stores.
    constexpr size_t kLarge = size_t{1} << 19;
    // The size counts only the rows asked for: at 1280 pixels wide, streaming begins at 103 rows.
    // A stride that is a multiple of 4 pixels is a multiple of 16 bytes, so every row is aligned
    // if the first is.
    return vector_ && streamLarge_ && size_t(width) * size_t(height) * 4 >= kLarge &&
           (reinterpret_cast<uintptr_t>(out) & 15) == 0 && outStride % 4 == 0;
}

void YuvToBgra::finish(bool streamed) const {
#ifdef QV_YUV_TO_BGRA_X86
    if (streamed) finishStreaming();
#else
    (void)streamed;
#endif
}

void YuvToBgra::picture(const YuvPlanes& in, uint32_t* out, int outStride) const {
    pictureRows(in, 0, in.height, out, outStride);
}

void YuvToBgra::pictureRows(const YuvPlanes& in, int first, int last, uint32_t* out, int outStride) const {
    if (!in.y || !in.u || !in.v || !out || in.width <= 0 || in.height <= 0) return;
    // A negative `first` is raised before the offsets are taken, so row 0 then lands at `out`
    // itself.
    first = std::max(first, 0);
    last = std::min(last, in.height);
    if (first >= last) return;
    const bool stream = streams(out, outStride, in.width, last - first);
    for (int j = first; j < last;) {
        // Rows share a chroma row in pairs from an even row.
        const bool pair = j % 2 == 0 && j + 1 < last;
        const uint8_t* y0 = in.y + static_cast<std::ptrdiff_t>(j) * in.yStride;
        uint32_t* out0 = out + static_cast<std::ptrdiff_t>(j - first) * outStride;
        // An odd `first` or an unpaired last row is converted alone with chroma row j / 2. For
        // rows 3 up to 7: row 3 alone with chroma row 1, rows 4 and 5 with row 2, then row 6 alone
        // with row 3.
        rows(y0, pair ? y0 + in.yStride : nullptr, in.u + static_cast<std::ptrdiff_t>(j / 2) * in.uStride,
             in.v + static_cast<std::ptrdiff_t>(j / 2) * in.vStride, in.width, out0, pair ? out0 + outStride : nullptr,
             stream);
        j += pair ? 2 : 1;
    }
    finish(stream);
}

template <typename Luma, typename Chroma>
void YuvToBgra::scaledRows(int width, int height, int first, int last, uint32_t* out, int outStride, Luma&& luma,
                           Chroma&& chroma) const {
    first = std::max(first, 0);
    last = std::min(last, height);
    if (first >= last) return;
    // Two luma rows and the chroma row they share, at hand in the cache.
    std::vector<uint8_t> room(static_cast<size_t>(width) * 3);
    uint8_t* y0 = room.data();
    uint8_t* y1 = y0 + width;
    uint8_t* u = y1 + width;
    // The chroma halves fill the third `width` of the buffer, so `width` has to be even: an odd
    // one would need (width + 1) / 2 samples each.
    uint8_t* v = u + width / 2;
    const bool stream = streams(out, outStride, width, last - first);
    for (int j = first; j < last;) {
        const bool pair = j % 2 == 0 && j + 1 < last;
        // Asked for once per step, before the pixels that use it; `j / 2` is right for a lone odd
        // row too.
        chroma(j / 2, u, v);
        luma(j, y0);
        if (pair) luma(j + 1, y1);
        uint32_t* out0 = out + static_cast<std::ptrdiff_t>(j - first) * outStride;
        rows(y0, pair ? y1 : nullptr, u, v, width, out0, pair ? out0 + outStride : nullptr, stream);
        j += pair ? 2 : 1;
    }
    finish(stream);
}

bool YuvToBgra::pictureRowsScaledByFourThirds(const YuvPlanes& in, int first, int last, uint32_t* out,
                                              int outStride) const {
    const int cw = (in.width + 1) / 2, ch = (in.height + 1) / 2;
    // Doubling the rounded-up halves refuses odd sizes: width 481 gives 241, and 482 is not 481.
    // Once the checks pass the answer is true, even if the clamped row range turns out empty.
    if (!in.y || !in.u || !in.v || !out || !scalesByFourThirds(in.width, in.height) || !scalesByFourThirds(cw, ch) ||
        cw * 2 != in.width || ch * 2 != in.height)
        return false;
    FourThirdsRows luma(in.y, in.yStride, in.width, in.height, vector_);
    FourThirdsRows blueChroma(in.u, in.uStride, cw, ch, vector_);
    FourThirdsRows redChroma(in.v, in.vStride, cw, ch, vector_);
    scaledRows(
        luma.outWidth(), luma.outHeight(), first, last, out, outStride, [&](int j, uint8_t* row) { luma.row(j, row); },
        [&](int j, uint8_t* u, uint8_t* v) {
            blueChroma.row(j, u);
            redChroma.row(j, v);
        });
    return true;
}

bool YuvToBgra::pictureRowsScaled(const YuvPlanes& in, int outWidth, int outHeight, int first, int last, uint32_t* out,
                                  int outStride) const {
    const int cw = (in.width + 1) / 2, ch = (in.height + 1) / 2;
    // The output must be even as well, since each chroma plane is scaled to exactly half of it:
    // 480 x 360 shown at 560 x 420 takes its chroma from 240 x 180 to 280 x 210.
    if (!in.y || !in.u || !in.v || !out || cw * 2 != in.width || ch * 2 != in.height || outWidth % 2 != 0 ||
        outHeight % 2 != 0 || !BilinearRows::scales(in.width, in.height, outWidth, outHeight) ||
        !BilinearRows::scales(cw, ch, outWidth / 2, outHeight / 2))
        return false;
    // The scalers are handed `vector_` too, so a converter built for the plain path asks for plain
    // scaling as well.
    BilinearRows luma(in.y, in.yStride, in.width, in.height, outWidth, outHeight, vector_);
    BilinearRows blueChroma(in.u, in.uStride, cw, ch, outWidth / 2, outHeight / 2, vector_);
    BilinearRows redChroma(in.v, in.vStride, cw, ch, outWidth / 2, outHeight / 2, vector_);
    scaledRows(
        outWidth, outHeight, first, last, out, outStride, [&](int j, uint8_t* row) { luma.row(j, row); },
        [&](int j, uint8_t* u, uint8_t* v) {
            blueChroma.row(j, u);
            redChroma.row(j, v);
        });
    return true;
}

}  // namespace qv

#undef QV_YUV_TO_BGRA_X86
