#include "platform/media/PlaneScaling.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QV_PLANE_SCALING_X86 1
#endif

namespace qv {

namespace {

// Output sample 4g + p lies between source samples 3g + p - 1 and 3g + p:
// the first weighs kFirst[p] / 8, the second the rest.
constexpr int kFirst[4] = {1, 3, 5, 7};

// The source row or column before and after output index `i` (edges repeated).
inline void neighbours(int i, int count, int& before, int& after, int& firstWeight) {
    const int g = i / 4, p = i % 4;
    before = std::clamp(3 * g + p - 1, 0, count - 1);
    after = std::clamp(3 * g + p, 0, count - 1);
    firstWeight = kFirst[p];
}

inline uint8_t blend(int first, int weight, int second) {
    return static_cast<uint8_t>((first * weight + second * (8 - weight) + 4) >> 3);
}

void blendRowsPlain(const uint8_t* a, const uint8_t* b, int weight, int width, uint8_t* out) {
    for (int x = 0; x < width; ++x) out[x] = blend(a[x], weight, b[x]);
}

// Output samples [from, to) of a row scaled from `row` (`width` samples).
void widenRowPlain(const uint8_t* row, int width, int from, int to, uint8_t* out) {
    for (int i = from; i < to; ++i) {
        int before, after, weight;
        neighbours(i, width, before, after, weight);
        out[i] = blend(row[before], weight, row[after]);
    }
}

#ifdef QV_PLANE_SCALING_X86

__attribute__((target("ssse3"))) void blendRowsVector(const uint8_t* a, const uint8_t* b, int weight, int width,
                                                      uint8_t* out) {
    const __m128i weights = _mm_set1_epi16(static_cast<short>(weight | (8 - weight) << 8));
    const __m128i four = _mm_set1_epi16(4);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        __m128i lo = _mm_maddubs_epi16(_mm_unpacklo_epi8(va, vb), weights);
        __m128i hi = _mm_maddubs_epi16(_mm_unpackhi_epi8(va, vb), weights);
        lo = _mm_srli_epi16(_mm_add_epi16(lo, four), 3);
        hi = _mm_srli_epi16(_mm_add_epi16(hi, four), 3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
    }
    blendRowsPlain(a + x, b + x, weight, width - x, out + x);
}

// Sixteen output samples (four groups) from the sixteen source samples at
// `in`, which start one before the groups' first.
__attribute__((target("ssse3"))) inline __m128i widenBlock(const uint8_t* in) {
    // Source sample pairs (before, after) of outputs 0-7 and 8-15.
    const __m128i pairsLo = _mm_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 3, 4, 4, 5, 5, 6, 6, 7);
    const __m128i pairsHi = _mm_setr_epi8(6, 7, 7, 8, 8, 9, 9, 10, 9, 10, 10, 11, 11, 12, 12, 13);
    const __m128i weights = _mm_setr_epi8(1, 7, 3, 5, 5, 3, 7, 1, 1, 7, 3, 5, 5, 3, 7, 1);
    const __m128i four = _mm_set1_epi16(4);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    __m128i lo = _mm_maddubs_epi16(_mm_shuffle_epi8(v, pairsLo), weights);
    __m128i hi = _mm_maddubs_epi16(_mm_shuffle_epi8(v, pairsHi), weights);
    lo = _mm_srli_epi16(_mm_add_epi16(lo, four), 3);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, four), 3);
    return _mm_packus_epi16(lo, hi);
}

// A row, sixteen output samples at a time. `padded` holds the row one
// sample in, its first sample repeated before it and its last one after it
// far enough for every load.
__attribute__((target("ssse3"))) void widenRowVector(const uint8_t* padded, int outWidth, uint8_t* out) {
    int i = 0;
    for (; i + 16 <= outWidth; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), widenBlock(padded + i / 4 * 3));
    if (i < outWidth) {
        alignas(16) uint8_t last[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(last), widenBlock(padded + i / 4 * 3));
        std::copy_n(last, outWidth - i, out + i);
    }
}

bool hasVectorPath() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

#endif

}  // namespace

FourThirdsRows::FourThirdsRows(const uint8_t* src, int srcStride, int width, int height, bool vector)
    : src_(src), srcStride_(srcStride), width_(width), height_(height), vector_(false) {
#ifdef QV_PLANE_SCALING_X86
    vector_ = vector && hasVectorPath();
#else
    (void)vector;
#endif
    if (!scalesByFourThirds(width, height) || !src) {
        width_ = height_ = 0;
        return;
    }
    // The plain path blends into `room`; the vector one keeps the row one
    // sample in, its edges repeated, with room for the loads past its end.
    room_.resize(static_cast<size_t>(width) + 1 + kSlack);
}

void FourThirdsRows::row(int j, uint8_t* out) {
    if (j < 0 || j >= outHeight() || !out) return;
    int before, after, weight;
    neighbours(j, height_, before, after, weight);
    const uint8_t* a = src_ + static_cast<std::ptrdiff_t>(before) * srcStride_;
    const uint8_t* b = src_ + static_cast<std::ptrdiff_t>(after) * srcStride_;
#ifdef QV_PLANE_SCALING_X86
    if (vector_) {
        uint8_t* row = room_.data() + 1;
        if (before == after) std::copy_n(a, width_, row);
        else blendRowsVector(a, b, weight, width_, row);
        room_[0] = row[0];
        std::fill_n(row + width_, kSlack, row[width_ - 1]);
        widenRowVector(room_.data(), outWidth(), out);
        return;
    }
#endif
    blendRowsPlain(a, b, weight, width_, room_.data());
    widenRowPlain(room_.data(), width_, 0, outWidth(), out);
}

namespace {

void scaleAll(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst, int dstStride, bool vector) {
    if (!scalesByFourThirds(width, height) || !src || !dst) return;
    FourThirdsRows rows(src, srcStride, width, height, vector);
    for (int j = 0; j < rows.outHeight(); ++j) rows.row(j, dst + static_cast<std::ptrdiff_t>(j) * dstStride);
}

}  // namespace

bool scalesByFourThirds(int width, int height) {
    return width > 0 && height > 0 && width % 3 == 0 && height % 3 == 0 && width <= (1 << 20) && height <= (1 << 20);
}

void scalePlaneByFourThirds(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst, int dstStride) {
    scaleAll(src, srcStride, width, height, dst, dstStride, true);
}

bool BilinearRows::scales(int width, int height, int outWidth, int outHeight) {
    constexpr int kLargest = 1 << 16;
    return width > 0 && height > 0 && outWidth > 0 && outHeight > 0 && width <= kLargest && height <= kLargest &&
           2 * outWidth >= width && 2 * outHeight >= height && outWidth <= 4 * width && outHeight <= 4 * height;
}

BilinearRows::Tap BilinearRows::tap(int i, int count, int outCount) {
    // Output sample i sits at (i + 1/2) * count / outCount - 1/2 in the
    // source: (2i + 1) * count - outCount over 2 * outCount, exactly.
    const long long numerator = (2LL * i + 1) * count - outCount, denominator = 2LL * outCount;
    Tap t;
    if (numerator <= 0) return t;  // before the first sample's centre
    const long long whole = numerator / denominator;
    if (whole >= count - 1) {
        t.before = t.after = count - 1;
        return t;
    }
    t.before = static_cast<int>(whole);
    t.after = t.before + 1;
    const long long part = numerator - whole * denominator;  // of denominator
    t.weight = 256 - static_cast<int>((part * 256 + denominator / 2) / denominator);
    return t;
}

std::shared_ptr<const BilinearRows::Taps> BilinearRows::tapsAcross(int width, int outWidth, bool vector) {
    // The sizes shown lately: a clip's luma and chroma widths and heights,
    // at a window scale or two.
    struct Kept {
        int width, outWidth;
        bool vector;
        std::shared_ptr<const Taps> taps;
    };
    static constexpr size_t kKept = 8;
    static std::mutex mutex;
    static auto* kept = new std::vector<Kept>();  // never destroyed: a decoder may scale while the process ends
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& k : *kept)
            if (k.width == width && k.outWidth == outWidth && k.vector == vector) return k.taps;
    }
    auto taps = std::make_shared<Taps>();
    // Each output sample takes its first source sample and the next (the
    // row's last sample repeated past its end), so a pair is one 32-bit word.
    taps->first.resize(static_cast<size_t>(outWidth));
    taps->weights.resize(static_cast<size_t>(outWidth));
    for (int i = 0; i < outWidth; ++i) {
        const Tap t = tap(i, width, outWidth);
        taps->first[static_cast<size_t>(i)] = t.before;
        taps->weights[static_cast<size_t>(i)] =
            static_cast<uint32_t>(t.weight) | static_cast<uint32_t>(t.before == t.after ? 0 : 256 - t.weight) << 16;
    }
    if (vector) {
        const int quads = outWidth / 4;
        taps->quadStart.resize(static_cast<size_t>(quads));
        taps->quadPairs.resize(static_cast<size_t>(quads) * 16);
        for (int q = 0; q < quads && !taps->quadStart.empty(); ++q) {
            const int start = taps->first[static_cast<size_t>(4 * q)];
            taps->quadStart[static_cast<size_t>(q)] = start;
            for (int k = 0; k < 4; ++k) {
                const int offset = taps->first[static_cast<size_t>(4 * q + k)] - start;
                if (offset > 6) {  // not at the sizes scales() allows: the plain path
                    taps->quadStart.clear();
                    taps->quadPairs.clear();
                    break;
                }
                for (int byte = 0; byte < 4; ++byte)
                    taps->quadPairs[static_cast<size_t>(16 * q + 4 * k + byte)] =
                        static_cast<uint8_t>(2 * offset + byte);
            }
        }
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (kept->size() >= kKept) kept->erase(kept->begin());  // the oldest goes
    kept->push_back({width, outWidth, vector, taps});
    return taps;
}

BilinearRows::BilinearRows(const uint8_t* src, int srcStride, int width, int height, int outWidth, int outHeight,
                           bool vector)
    : src_(src), srcStride_(srcStride), width_(width), height_(height) {
    if (!src || !scales(width, height, outWidth, outHeight)) return;
    outWidth_ = outWidth;
    outHeight_ = outHeight;
#ifdef QV_PLANE_SCALING_X86
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    vector_ = vector && hasAvx2;
#else
    (void)vector;
#endif
    taps_ = tapsAcross(width, outWidth, vector_);
    down_ = tapsAcross(height, outHeight, false);
    // Past the row's last sample: its pair's second, and what an eight
    // sample load from the last four outputs' first reads.
    room_.resize(static_cast<size_t>(width) + 9);
    for (auto& row : across_) row.resize(static_cast<size_t>(outWidth));
}

namespace {

// Output samples [from, to) of a source row taken across: each the pair at
// its first source sample weighed, 128 times its level, rounded.
void acrossPlain(const uint16_t* wide, const int32_t* first, const uint32_t* weights, int from, int to, uint16_t* out) {
    for (int i = from; i < to; ++i) {
        const int32_t b = first[i];
        const uint32_t w = weights[i];
        const int32_t sum = wide[b] * static_cast<int32_t>(w & 0xFFFF) + wide[b + 1] * static_cast<int32_t>(w >> 16);
        out[i] = static_cast<uint16_t>((sum + 1) >> 1);
    }
}

// Samples [from, to) of two rows taken across, blended down and rounded once.
void downPlain(const uint16_t* a, const uint16_t* b, int first, int second, int from, int to, uint8_t* out) {
    for (int x = from; x < to; ++x) out[x] = static_cast<uint8_t>((a[x] * first + b[x] * second + (1 << 14)) >> 15);
}

#ifdef QV_PLANE_SCALING_X86

// Samples [0, returned) of a source row taken across (see acrossPlain),
// eight at a time: each four's pairs shuffled out of the eight widened
// samples from their first, then weighed as the plain path weighs them.
__attribute__((target("avx2"))) int acrossShuffled(const uint16_t* wide, const int32_t* quadStart,
                                                   const uint8_t* quadPairs, const uint32_t* weights, int count,
                                                   uint16_t* out) {
    const __m256i one = _mm256_set1_epi32(1);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const int q = i / 4;
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wide + quadStart[q]));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wide + quadStart[q + 1]));
        const __m256i samples = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
        const __m256i order = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(quadPairs + 16 * q));
        const __m256i pairs = _mm256_shuffle_epi8(samples, order);
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + i));
        const __m256i sum = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs, w), one), 1);
        // Eight 32-bit sums, four in each half, to eight 16-bit samples in order.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(sum, sum), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(words));
    }
    return i;
}

// Samples [0, returned) of two rows taken across blended down (see
// downPlain), sixteen at a time.
__attribute__((target("avx2"))) int downVector(const uint16_t* a, const uint16_t* b, int first, int second, int count,
                                               uint8_t* out) {
    const __m256i weights =
        _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(first) | static_cast<uint32_t>(second) << 16));
    const __m256i half = _mm256_set1_epi32(1 << 14);
    int x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
        // Pairs of samples 0-3 and 8-11, then 4-7 and 12-15.
        const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(va, vb), weights);
        const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(va, vb), weights);
        const __m256i words = _mm256_packus_epi32(_mm256_srli_epi32(_mm256_add_epi32(lo, half), 15),
                                                  _mm256_srli_epi32(_mm256_add_epi32(hi, half), 15));
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(bytes));
    }
    return x;
}

#endif

}  // namespace

const uint16_t* BilinearRows::across(int sourceRow, int keep) {
    for (int k = 0; k < 2; ++k)
        if (acrossOf_[k] == sourceRow) return across_[k].data();
    // Into the slot that does not hold the row `keep`.
    const int k = acrossOf_[0] == keep ? 1 : 0;
    const uint8_t* a = src_ + static_cast<std::ptrdiff_t>(sourceRow) * srcStride_;
    uint16_t* wide = room_.data();
    for (int x = 0; x < width_; ++x) wide[x] = a[x];
    std::fill(wide + width_, wide + room_.size(), wide[width_ - 1]);
    uint16_t* out = across_[k].data();
    int done = 0;
#ifdef QV_PLANE_SCALING_X86
    if (!taps_->quadStart.empty())
        done = acrossShuffled(wide, taps_->quadStart.data(), taps_->quadPairs.data(), taps_->weights.data(), outWidth_,
                              out);
#endif
    acrossPlain(wide, taps_->first.data(), taps_->weights.data(), done, outWidth_, out);
    acrossOf_[k] = sourceRow;
    return out;
}

void BilinearRows::row(int j, uint8_t* out) {
    if (j < 0 || j >= outHeight_ || !out) return;
    // Each source row is taken across once for the output rows between it
    // and its neighbours (rows asked in order find theirs kept), 128 times
    // its level; then the two rows are blended down, rounded once.
    // The rows a row lies between are worked out as a row's samples are
    // (a second row of no weight is not taken across).
    const int before = down_->first[static_cast<size_t>(j)];
    const uint32_t weights = down_->weights[static_cast<size_t>(j)];
    const int first = static_cast<int>(weights & 0xFFFF), second = static_cast<int>(weights >> 16);
    const int after = second ? before + 1 : before;
    const uint16_t* a = across(before, after);
    const uint16_t* b = across(after, before);
    int x = 0;
#ifdef QV_PLANE_SCALING_X86
    if (vector_) x = downVector(a, b, first, second, outWidth_, out);
#endif
    downPlain(a, b, first, second, x, outWidth_, out);
}

namespace plane_scaling_detail {

void scalePlaneByFourThirdsPlain(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst,
                                 int dstStride) {
    scaleAll(src, srcStride, width, height, dst, dstStride, false);
}

}  // namespace plane_scaling_detail

}  // namespace qv

#undef QV_PLANE_SCALING_X86
