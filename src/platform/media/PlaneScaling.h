#pragma once
// Scaling of one 8-bit picture plane by exactly 4/3 each way, bilinear
// (sample centres aligned, edges repeated): what a 480x480 clip needs to be
// shown at 640 device pixels. Every three source samples give four, with
// fixed weights of 1/8, 3/8, 5/8 and 7/8, so the work is a blend of two rows
// and a shuffle along each row, done with vector instructions where the
// processor has them; the result is the same either way.
#include <cstdint>

namespace qv {

// Whether a plane of `width` x `height` scales by 4/3 here (both divisible by 3).
bool scalesByFourThirds(int width, int height);

// Writes the (width * 4 / 3) x (height * 4 / 3) plane scaled from `src`.
// Nothing is written unless scalesByFourThirds(width, height).
void scalePlaneByFourThirds(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst, int dstStride);

namespace plane_scaling_detail {
// The plain path, whatever the processor: the reference the vector path matches.
void scalePlaneByFourThirdsPlain(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst, int dstStride);
}  // namespace plane_scaling_detail

}  // namespace qv
