#pragma once
// Scaling of one 8-bit picture plane by exactly 4/3 each way, bilinear
// (sample centres aligned, edges repeated): what a 480x480 clip needs to be
// shown at 640 device pixels. Every three source samples give four, with
// fixed weights of 1/8, 3/8, 5/8 and 7/8, so the work is a blend of two rows
// and a shuffle along each row, done with vector instructions where the
// processor has them; the result is the same either way.
#include <cstdint>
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

namespace plane_scaling_detail {
// The plain path, whatever the processor: the reference the vector path matches.
void scalePlaneByFourThirdsPlain(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst, int dstStride);
}  // namespace plane_scaling_detail

}  // namespace qv
