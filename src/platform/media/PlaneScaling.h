#pragma once
// Scaling of one 8-bit picture plane by exactly 4/3 each way, bilinear
// (sample centres aligned, edges repeated): what a 480x480 clip needs to be
// shown at 640 device pixels. Every three source samples give four, with
// fixed weights of 1/8, 3/8, 5/8 and 7/8, so the work is a blend of two rows
// and a shuffle along each row, done with vector instructions where the
// processor has them; the result is the same either way.
#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

// Whether a plane of `width` x `height` scales by 4/3 here (both divisible by 3).
bool scalesByFourThirds(int width, int height);

// Writes the (width * 4 / 3) x (height * 4 / 3) plane scaled from `src`.
// Nothing is written unless scalesByFourThirds(width, height).
void scalePlaneByFourThirds(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst, int dstStride);

// The rows of a plane scaled by 4/3, one at a time and in any order, for
// work done row by row while the rows are at hand (a picture converted as
// it is scaled). A plane that does not scale by 4/3 has no rows.
class FourThirdsRows {
public:
    // `vector` false takes the plain path whatever the processor has.
    FourThirdsRows(const uint8_t* src, int srcStride, int width, int height, bool vector = true);
    int outWidth() const { return width_ / 3 * 4; }
    int outHeight() const { return height_ / 3 * 4; }
    // Writes the outWidth() samples of row `j`.
    void row(int j, uint8_t* out);

private:
    static constexpr int kSlack = 32;
    const uint8_t* src_;
    int srcStride_, width_, height_;
    bool vector_;
    std::vector<uint8_t> room_;
};

// The rows of a plane scaled to another size, bilinear (sample centres
// aligned, edges repeated, weights in 256ths), one at a time and in any
// order: for a picture shown at a size that has no scaler of its own (a
// 480 clip at 560 or 1200 device pixels). Each source row is taken across
// to the output's width (each output sample between its two source
// samples, to a 128th of a level), then each output row blends its two
// source rows so taken, rounded once: a row taken across is kept for the
// next output rows, so rows asked in order take each source row across
// once, not once for each output row it serves.
class BilinearRows {
public:
    // `vector` false takes the plain path whatever the processor has; the
    // vector one (AVX2) writes the same.
    BilinearRows(const uint8_t* src, int srcStride, int width, int height, int outWidth, int outHeight,
                 bool vector = true);
    // Whether a plane of `width` x `height` scales to `outWidth` x `outHeight` here.
    static bool scales(int width, int height, int outWidth, int outHeight);
    int outWidth() const { return outWidth_; }
    int outHeight() const { return outHeight_; }
    // Writes the outWidth() samples of row `j`.
    void row(int j, uint8_t* out);

private:
    // An output index between two source indices; `weight` is the first's share in 256ths.
    struct Tap {
        int before = 0, after = 0, weight = 256;
    };
    static Tap tap(int i, int count, int outCount);

    // How a row of one width is taken across to another (and, alike, which
    // two rows each output row blends): the same for every picture of that
    // size, so worked out once and shared (a playing clip's three planes
    // each picture would otherwise work out thousands of divisions again).
    struct Taps {
        // Per output sample of a row: its first source sample (the second
        // is the next), and the two weights in 256ths as a pair of 16-bit
        // halves.
        std::vector<int32_t> first;
        std::vector<uint32_t> weights;
        // Every four outputs' pairs lie within eight source samples at the
        // sizes allowed (three outputs on are at most six samples on): per
        // four outputs the first of those eight, and the bytes of each pair
        // within them, for the vector path's shuffle (empty: none).
        std::vector<int32_t> quadStart;
        std::vector<uint8_t> quadPairs;
    };
    static std::shared_ptr<const Taps> tapsAcross(int width, int outWidth, bool vector);

    const uint8_t* src_;
    int srcStride_, width_, height_, outWidth_ = 0, outHeight_ = 0;
    bool vector_ = false;
    std::shared_ptr<const Taps> taps_;
    std::shared_ptr<const Taps> down_;  // the same down the plane (its rows for samples)
    // The source row `sourceRow` taken across (outWidth_ samples, 128
    // times their level), kept or made in the slot not holding `keep`.
    const uint16_t* across(int sourceRow, int keep);

    std::vector<uint16_t> room_;  // a source row widened, the last sample repeated past it
    std::vector<uint16_t> across_[2];
    int acrossOf_[2] = {-1, -1};  // the source rows across_ holds
};

namespace plane_scaling_detail {
// The plain path, whatever the processor: the reference the vector path matches.
void scalePlaneByFourThirdsPlain(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst, int dstStride);
}  // namespace plane_scaling_detail

}  // namespace qv
