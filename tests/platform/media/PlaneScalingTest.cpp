// A plane scaled by 4/3 is the bilinear picture of the source (sample
// centres aligned, edges repeated), to within the rounding of its two
// passes, and the vector path writes exactly what the plain one does; so is
// a plane scaled to any other size by its rows, whichever path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/media/PlaneScaling.h"

namespace qv {
namespace {

// Scales planes of random bytes and measures the results against a slow reference in floating
// point. The plain and the vector path are first compared byte for byte over the whole buffer, so
// one error measurement then holds for both. Row padding takes part throughout: the output's is
// filled with a marker that must survive, and rows are addressed by stride and not by width. The
// whole-plane scaler and the row-by-row one go through the same steps, and each has a test for the
// sizes it refuses.
struct Plane {
    int width, height, stride;
    std::vector<uint8_t> bytes;
    // `x` may go beyond the width as far as the stride, which the tests use to look at the padding
    // bytes.
    uint8_t at(int x, int y) const { return bytes[static_cast<size_t>(y) * stride + x]; }
};

// The padding is random too, so a scaler that read past the end of a row would mix in foreign
// values and stray from the reference. The generator is passed by reference so that successive
// planes differ.
Plane randomPlane(int width, int height, int padding, std::mt19937& random) {
    Plane p{width, height, width + padding, {}};
    p.bytes.resize(static_cast<size_t>(p.stride) * height);
    for (auto& b : p.bytes) b = static_cast<uint8_t>(random());
    return p;
}

// The scaled plane with `padding` bytes after each row, which stay 0xAB.
Plane scaled(const Plane& source, int padding, bool plain) {
    // Dividing first is exact for the multiples of three used here, as in 99 / 3 * 4 = 132.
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

// The bilinear value at output (x, y) of the plane scaled to `outWidth` x
// `outHeight` (by 4/3 unless given), in exact arithmetic.
double bilinear(const Plane& p, int x, int y, int outWidth = 0, int outHeight = 0) {
    const double across = outWidth ? double(p.width) / outWidth : 0.75;
    const double down = outHeight ? double(p.height) / outHeight : 0.75;
    // Gives the two neighbouring source pixels and the weight of the second. At ratio 0.75, output
    // 1 lies at 1.5 * 0.75 - 0.5 = 0.625, between pixels 0 and 1. Output 0 lies at -0.125: floor
    // gives -1, both indices are clamped to 0, and the weight no longer matters, which repeats the
    // edge. A plain cast would round towards zero and make the fraction negative.
    auto sample = [&](double at, double ratio, int count, int& lo, int& hi) {
        const double s = (at + 0.5) * ratio - 0.5;
        const double f = std::floor(s);
        lo = std::clamp(static_cast<int>(f), 0, count - 1);
        hi = std::clamp(static_cast<int>(f) + 1, 0, count - 1);
        return s - f;
    };
    int x0, x1, y0, y1;
    const double fx = sample(x, across, p.width, x0, x1), fy = sample(y, down, p.height, y0, y1);
    const double top = p.at(x0, y0) * (1 - fx) + p.at(x1, y0) * fx;
    const double bottom = p.at(x0, y1) * (1 - fx) + p.at(x1, y1) * fx;
    return top * (1 - fy) + bottom * fy;
}

// The widths become 4, 8, 12, 16, 20, 32, 48, 132, 320 and 640, so there are rows shorter than one
// block of sixteen, rows of whole blocks, and rows with a remainder, such as 20 = 16 + 4.
TEST(PlaneScalingTest, APlaneGrowsByFourThirdsAsItsBilinearPictureWhicheverPathScalesIt) {
    // Sizes around the vector path's blocks of sixteen outputs (a clip's
    // 480 and its chroma's 240 among them), tight and padded rows.
    const int sizes[][2] = {{3, 3},   {6, 3},  {9, 12},  {12, 6},    {15, 9},
                            {24, 21}, {36, 3}, {99, 33}, {240, 240}, {480, 480}};
    // A fixed seed gives the same planes in each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const auto& size : sizes) {
        for (const int padding : {0, 5}) {
            SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " padding " << padding);
            const Plane source = randomPlane(size[0], size[1], padding, random);
            const Plane plain = scaled(source, padding, true);
            const Plane fast = scaled(source, padding, false);
            // The vectors include the padding, so this also covers bytes written past a row. The
            // checks below can then look at the plain result alone.
            ASSERT_EQ(fast.bytes, plain.bytes) << "the vector path writes otherwise than the plain one";
            int largest = 0;
            for (int y = 0; y < plain.height; ++y) {
                for (int x = 0; x < plain.width; ++x)
                    largest = std::max(
                        largest, static_cast<int>(std::lround(std::abs(plain.at(x, y) - bilinear(source, x, y)))));
                for (int x = plain.width; x < plain.stride; ++x)
                    ASSERT_EQ(plain.at(x, y), 0xAB) << "written past the row at (" << x << ", " << y << ")";
            }
            // The difference is rounded before it is compared, so a pixel may be off by less than
            // 1.5. The reference isn't rounded at all, while the scaler has to store whole bytes.
            EXPECT_LE(largest, 1) << "further from the bilinear picture than the two passes' rounding";
        }
    }
}

TEST(PlaneScalingTest, OnlyASizeOfWholeThirdsIsScaled) {
    // A flat plane stays flat; a size not divisible by 3 is not touched.
    std::vector<uint8_t> flat(9 * 6, 77), out(12 * 8, 0);
    ASSERT_TRUE(scalesByFourThirds(9, 6));
    // The strides are the bare widths, 9 in and 12 out. Bilinear weights add up to one, so equal
    // pixels must give back exactly 77.
    scalePlaneByFourThirds(flat.data(), 9, 9, 6, out.data(), 12);
    EXPECT_EQ(out, std::vector<uint8_t>(12 * 8, 77));
    // One size fails by its width and one by its height. Zero and -3 are divisible by three, so
    // they need a check of their own.
    for (const auto& size : {std::pair{10, 6}, std::pair{9, 7}, std::pair{0, 3}, std::pair{3, -3}}) {
        EXPECT_FALSE(scalesByFourThirds(size.first, size.second));
        std::vector<uint8_t> untouched(64, 1);
        // The scaler has to refuse by itself, without the caller asking first, and before it
        // reads: 10x6 would need 60 bytes of a source that holds 54.
        scalePlaneByFourThirds(flat.data(), 10, size.first, size.second, untouched.data(), 8);
        EXPECT_EQ(untouched, std::vector<uint8_t>(64, 1)) << size.first << "x" << size.second;
    }
}

TEST(PlaneScalingTest, RowsOfAnyOtherSizeAreTheBilinearPictureInWhateverOrderAsked) {
    // A clip's 480 and its chroma's 240 at the sizes a window of scale 1.75,
    // 1.25 and 3.75 (a 4K display) shows them, small odd sizes, the plane's
    // own size, half of it and four times it; tight and padded rows.
    const int sizes[][4] = {{480, 480, 560, 560},   {240, 240, 280, 280}, {480, 480, 400, 400}, {240, 240, 200, 200},
                            {480, 480, 1200, 1200}, {240, 240, 600, 600}, {7, 5, 13, 9},        {9, 7, 5, 4},
                            {16, 16, 16, 16},       {16, 10, 8, 5},       {3, 3, 12, 12},       {1, 1, 4, 2}};
    std::mt19937 random(11);
    for (const auto& size : sizes) {
        for (const int padding : {0, 3}) {
            SCOPED_TRACE(testing::Message()
                         << size[0] << "x" << size[1] << " to " << size[2] << "x" << size[3] << " padding " << padding);
            const Plane source = randomPlane(size[0], size[1], padding, random);
            ASSERT_TRUE(BilinearRows::scales(size[0], size[1], size[2], size[3]));
            BilinearRows rows(source.bytes.data(), source.stride, source.width, source.height, size[2], size[3]);
            ASSERT_EQ(rows.outWidth(), size[2]);
            ASSERT_EQ(rows.outHeight(), size[3]);
            const int stride = size[2] + padding;
            // `backwards` starts as a copy of the marker-filled buffer, so the padding of both can
            // be compared as well.
            std::vector<uint8_t> inOrder(static_cast<size_t>(stride) * size[3], 0xAB), backwards = inOrder;
            for (int y = 0; y < size[3]; ++y) rows.row(y, inOrder.data() + static_cast<size_t>(y) * stride);
            // The same object serves both passes, so anything it keeps from earlier rows is put to
            // the test. The last row is also asked for twice running, at the end of the first pass
            // and the start of this one.
            for (int y = size[3] - 1; y >= 0; --y) rows.row(y, backwards.data() + static_cast<size_t>(y) * stride);
            ASSERT_EQ(inOrder, backwards) << "a row depends on the rows asked before it";
            // The last argument switches the vector path off; the object above left it at its
            // default.
            BilinearRows plainRows(source.bytes.data(), source.stride, source.width, source.height, size[2], size[3],
                                   false);
            std::vector<uint8_t> plain(inOrder.size(), 0xAB);
            for (int y = 0; y < size[3]; ++y) plainRows.row(y, plain.data() + static_cast<size_t>(y) * stride);
            ASSERT_EQ(inOrder, plain) << "the vector path writes otherwise than the plain one";
            int largest = 0;
            for (int y = 0; y < size[3]; ++y) {
                for (int x = 0; x < size[2]; ++x) {
                    // The reference takes its ratio from the sizes here. From 16 to 8 it is 2, so
                    // output 0 lies at 0.5 * 2 - 0.5 = 0.5, the mean of pixels 0 and 1. For the
                    // 1x1 plane both neighbours are clamped to its only pixel.
                    const double want = bilinear(source, x, y, size[2], size[3]);
                    const int got = inOrder[static_cast<size_t>(y) * stride + x];
                    largest = std::max(largest, static_cast<int>(std::lround(std::abs(got - want))));
                }
                for (int x = size[2]; x < stride; ++x)
                    ASSERT_EQ(inOrder[static_cast<size_t>(y) * stride + x], 0xAB) << "written past row " << y;
            }
            EXPECT_LE(largest, 1) << "further from the bilinear picture than the two passes' rounding";
            // At ratio 1 each output falls exactly on a source pixel with weight 0, so here the
            // result must be equal and not merely within one.
            if (size[0] == size[2] && size[1] == size[3]) {
                for (int y = 0; y < size[3]; ++y)
                    for (int x = 0; x < size[2]; ++x)
                        ASSERT_EQ(inOrder[static_cast<size_t>(y) * stride + x], source.at(x, y)) << "at its own size";
            }
        }
    }
}

// For 16 the allowed range is 8 to 64, so 7 and 65 are the first sizes outside it. Each is tried
// on one axis while the other stays valid, so both axes must be checked.
TEST(PlaneScalingTest, RowsBeyondHalfToFourTimesThePlaneAreNotMade) {
    std::vector<uint8_t> plane(16 * 16, 9), row(128, 1);
    const int refused[][4] = {{16, 16, 7, 16}, {16, 16, 16, 7}, {16, 16, 65, 16}, {16, 16, 16, 65},
                              {0, 16, 8, 8},   {16, 16, 0, 8},  {16, -1, 8, 8}};
    for (const auto& size : refused) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " to " << size[2] << "x" << size[3]);
        EXPECT_FALSE(BilinearRows::scales(size[0], size[1], size[2], size[3]));
        // Constructing with a refused size is allowed. The object then reports 0x0, and asking it
        // for a row leaves the caller's buffer alone, so a caller that skipped the check does no
        // harm.
        BilinearRows rows(plane.data(), 16, size[0], size[1], size[2], size[3]);
        EXPECT_EQ(rows.outWidth(), 0);
        EXPECT_EQ(rows.outHeight(), 0);
        rows.row(0, row.data());
        EXPECT_EQ(row, std::vector<uint8_t>(128, 1));
    }
}

}  // namespace
}  // namespace qv
