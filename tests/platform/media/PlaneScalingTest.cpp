// A plane scaled by 4/3 is the bilinear picture of the source (sample
// centres aligned, edges repeated), to within the rounding of its two
// passes, and the vector path writes exactly what the plain one does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/media/PlaneScaling.h"

namespace qv {
namespace {

struct Plane {
    int width, height, stride;
    std::vector<uint8_t> bytes;
    uint8_t at(int x, int y) const { return bytes[static_cast<size_t>(y) * stride + x]; }
};

Plane randomPlane(int width, int height, int padding, std::mt19937& random) {
    Plane p{width, height, width + padding, {}};
    p.bytes.resize(static_cast<size_t>(p.stride) * height);
    for (auto& b : p.bytes) b = static_cast<uint8_t>(random());
    return p;
}

// The scaled plane with `padding` bytes after each row, which stay 0xAB.
Plane scaled(const Plane& source, int padding, bool plain) {
    const int w = source.width / 3 * 4, h = source.height / 3 * 4;
    Plane out{w, h, w + padding, std::vector<uint8_t>(static_cast<size_t>(w + padding) * h, 0xAB)};
    if (plain)
        plane_scaling_detail::scalePlaneByFourThirdsPlain(source.bytes.data(), source.stride, source.width,
                                                          source.height, out.bytes.data(), out.stride);
    else
        scalePlaneByFourThirds(source.bytes.data(), source.stride, source.width, source.height, out.bytes.data(),
                               out.stride);
    return out;
}

// The bilinear value at output (x, y), in exact arithmetic.
double bilinear(const Plane& p, int x, int y) {
    auto sample = [&](double at, int count, int& lo, int& hi) {
        const double s = (at + 0.5) * 0.75 - 0.5;
        const double f = std::floor(s);
        lo = std::clamp(static_cast<int>(f), 0, count - 1);
        hi = std::clamp(static_cast<int>(f) + 1, 0, count - 1);
        return s - f;
    };
    int x0, x1, y0, y1;
    const double fx = sample(x, p.width, x0, x1), fy = sample(y, p.height, y0, y1);
    const double top = p.at(x0, y0) * (1 - fx) + p.at(x1, y0) * fx;
    const double bottom = p.at(x0, y1) * (1 - fx) + p.at(x1, y1) * fx;
    return top * (1 - fy) + bottom * fy;
}

TEST(PlaneScalingTest, APlaneGrowsByFourThirdsAsItsBilinearPictureWhicheverPathScalesIt) {
    // Sizes around the vector path's blocks of sixteen outputs (a clip's
    // 480 and its chroma's 240 among them), tight and padded rows.
    const int sizes[][2] = {{3, 3},   {6, 3},  {9, 12},  {12, 6},    {15, 9},
                            {24, 21}, {36, 3}, {99, 33}, {240, 240}, {480, 480}};
    std::mt19937 random(7);
    for (const auto& size : sizes) {
        for (const int padding : {0, 5}) {
            SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " padding " << padding);
            const Plane source = randomPlane(size[0], size[1], padding, random);
            const Plane plain = scaled(source, padding, true);
            const Plane fast = scaled(source, padding, false);
            ASSERT_EQ(fast.bytes, plain.bytes) << "the vector path writes otherwise than the plain one";
            int largest = 0;
            for (int y = 0; y < plain.height; ++y) {
                for (int x = 0; x < plain.width; ++x)
                    largest = std::max(
                        largest, static_cast<int>(std::lround(std::abs(plain.at(x, y) - bilinear(source, x, y)))));
                for (int x = plain.width; x < plain.stride; ++x)
                    ASSERT_EQ(plain.at(x, y), 0xAB) << "written past the row at (" << x << ", " << y << ")";
            }
            EXPECT_LE(largest, 1) << "further from the bilinear picture than the two passes' rounding";
        }
    }
}

TEST(PlaneScalingTest, OnlyASizeOfWholeThirdsIsScaled) {
    // A flat plane stays flat; a size not divisible by 3 is not touched.
    std::vector<uint8_t> flat(9 * 6, 77), out(12 * 8, 0);
    ASSERT_TRUE(scalesByFourThirds(9, 6));
    scalePlaneByFourThirds(flat.data(), 9, 9, 6, out.data(), 12);
    EXPECT_EQ(out, std::vector<uint8_t>(12 * 8, 77));
    for (const auto& size : {std::pair{10, 6}, std::pair{9, 7}, std::pair{0, 3}, std::pair{3, -3}}) {
        EXPECT_FALSE(scalesByFourThirds(size.first, size.second));
        std::vector<uint8_t> untouched(64, 1);
        scalePlaneByFourThirds(flat.data(), 10, size.first, size.second, untouched.data(), 8);
        EXPECT_EQ(untouched, std::vector<uint8_t>(64, 1)) << size.first << "x" << size.second;
    }
}

}  // namespace
}  // namespace qv
