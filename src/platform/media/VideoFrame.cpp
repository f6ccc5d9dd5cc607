/*
 * Converts chroma between interleaved pairs and separate Cb and Cr planes, in both directions.
 * Each row runs a 16-sample SSE2 loop where that is compiled in, then a scalar loop finishes
 * whatever is left. Rows are addressed by stride, so padding is skipped.
 */
#include "platform/media/VideoFrame.h"

#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define QV_VIDEO_FRAME_SSE2 1
#endif

namespace qv {

// Both run for every picture a clip plays: sixteen samples at a time where
// the processor has SSE2 (every x86-64 one does), the same bytes either way.

void splitChroma(const VideoFrame& frame, std::vector<uint8_t>& cb, std::vector<uint8_t>& cr) {
    const int cw = frame.chromaWidth(), ch = frame.chromaHeight();
    cb.resize(static_cast<size_t>(cw) * ch);
    cr.resize(cb.size());
    for (int y = 0; y < ch; ++y) {
        const uint8_t* pair = frame.chroma.data() + static_cast<size_t>(y) * frame.chromaStride;
        uint8_t* b = cb.data() + static_cast<size_t>(y) * cw;
        uint8_t* r = cr.data() + static_cast<size_t>(y) * cw;
        int x = 0;
#ifdef QV_VIDEO_FRAME_SSE2
        // On little-endian x86 a pair loads as a 16-bit word with Cb low and Cr high: the mask
        // keeps Cb, the shift below brings down Cr. Both are at most 255, so the saturating pack
        // changes no value.
        const __m128i low = _mm_set1_epi16(0xFF);
        for (; x + 16 <= cw; x += 16) {
            const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pair + 2 * x));
            const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pair + 2 * x + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(b + x),
                             _mm_packus_epi16(_mm_and_si128(first, low), _mm_and_si128(second, low)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(r + x),
                             _mm_packus_epi16(_mm_srli_epi16(first, 8), _mm_srli_epi16(second, 8)));
        }
#endif
        // With 20 pairs in a row the vector loop takes 16 and this one the last 4; without SSE2 it
        // takes all 20.
        for (; x < cw; ++x) {
            b[x] = pair[2 * x];
            r[x] = pair[2 * x + 1];
        }
    }
}

void interleaveChroma(const uint8_t* cb, int cbStride, const uint8_t* cr, int crStride, int width, int height,
                      uint8_t* out, int outStride) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* b = cb + static_cast<ptrdiff_t>(y) * cbStride;
        const uint8_t* r = cr + static_cast<ptrdiff_t>(y) * crStride;
        uint8_t* pair = out + static_cast<ptrdiff_t>(y) * outStride;
        int x = 0;
#ifdef QV_VIDEO_FRAME_SSE2
        for (; x + 16 <= width; x += 16) {
            const __m128i blue = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
            const __m128i red = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
            // The low unpack gives pairs 0 to 7 and the high one pairs 8 to 15, 32 bytes for 16
            // samples.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pair + 2 * x), _mm_unpacklo_epi8(blue, red));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pair + 2 * x + 16), _mm_unpackhi_epi8(blue, red));
        }
#endif
        for (; x < width; ++x) {
            pair[2 * x] = b[x];
            pair[2 * x + 1] = r[x];
        }
    }
}

}  // namespace qv
