// A 4:2:0 picture converted to pixels shows the colours the standards give
// its codes (to within a level), the vector path writes exactly what the
// plain one does, and a picture scaled in the same pass (by 4/3, or to any
// other size) is the one its planes scaled first would give; any run of its
// rows is what the whole picture has there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/media/PlaneScaling.h"
#include "platform/media/YuvToBgra.h"

namespace qv {
namespace {

struct Picture {
    int width, height;
    std::vector<uint8_t> y, u, v;
    int chromaWidth() const { return (width + 1) / 2; }
    // Rows padded by three bytes, which no conversion may read as pixels.
    int yStride() const { return width + 3; }
    int chromaStride() const { return chromaWidth() + 3; }
    YuvPlanes planes() const {
        return {y.data(), u.data(), v.data(), yStride(), chromaStride(), chromaStride(), width, height};
    }
};

Picture randomPicture(int width, int height, std::mt19937& random) {
    Picture p{width, height, {}, {}, {}};
    const int ch = (height + 1) / 2;
    p.y.resize(static_cast<size_t>(p.yStride()) * height);
    p.u.resize(static_cast<size_t>(p.chromaStride()) * ch);
    p.v.resize(p.u.size());
    for (auto* plane : {&p.y, &p.u, &p.v})
        for (auto& b : *plane) b = static_cast<uint8_t>(random());
    return p;
}

struct Description {
    bool bt709, fullRange;
};
constexpr Description kDescriptions[] = {{false, false}, {false, true}, {true, false}, {true, true}};

// Pixels with four spare pixels after each row, which stay as they were
// (rows that start on 16 bytes: large pictures are streamed).
constexpr uint32_t kUntouched = 0x12345678;
constexpr int kSpare = 4;
std::vector<uint32_t> converted(const Picture& p, const YuvToBgra& converter, int width, int height, bool scaled) {
    std::vector<uint32_t> out(static_cast<size_t>(width + kSpare) * height, kUntouched);
    if (scaled) EXPECT_TRUE(converter.pictureRowsScaledByFourThirds(p.planes(), 0, height, out.data(), width + kSpare));
    else converter.picture(p.planes(), out.data(), width + kSpare);
    return out;
}

TEST(YuvToBgraTest, EveryCodeShowsItsStandardColourToWithinALevel) {
    // Every luma code against every 4th chroma pair, for each colour
    // description, laid out as one picture: each pixel pair shares a chroma
    // sample, so the rows hold each luma code beside the next.
    for (const auto& d : kDescriptions) {
        SCOPED_TRACE(testing::Message() << (d.bt709 ? "BT.709" : "BT.601") << (d.fullRange ? " full" : " limited"));
        const double kr = d.bt709 ? 0.2126 : 0.299, kb = d.bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
        Picture p{256, 128, {}, {}, {}};
        p.y.assign(static_cast<size_t>(p.yStride()) * p.height, 0);
        p.u.assign(static_cast<size_t>(p.chromaStride()) * (p.height / 2), 0);
        p.v.assign(p.u.size(), 0);
        for (const bool vector : {false, true}) {
            const YuvToBgra converter(d.bt709, d.fullRange, vector);
            int largest = 0;
            for (int cb = 0; cb < 256; cb += 4) {
                for (int row = 0; row < p.height; ++row)
                    for (int x = 0; x < p.width; ++x) p.y[static_cast<size_t>(row) * p.yStride() + x] = uint8_t(x);
                for (int row = 0; row < p.height / 2; ++row)
                    for (int x = 0; x < p.chromaWidth(); ++x) {
                        p.u[static_cast<size_t>(row) * p.chromaStride() + x] = uint8_t(cb);
                        p.v[static_cast<size_t>(row) * p.chromaStride() + x] = uint8_t(row * 4 + (x & 3));
                    }
                const auto out = converted(p, converter, p.width, p.height, false);
                for (int row = 0; row < p.height; ++row)
                    for (int x = 0; x < p.width; ++x) {
                        const int cr = (row / 2) * 4 + ((x / 2) & 3);
                        const double ys = d.fullRange ? x : (x - 16) * 255.0 / 219;
                        const double cs = d.fullRange ? 1.0 : 255.0 / 224;
                        const double u = (cb - 128) * cs, v = (cr - 128) * cs;
                        const double want[3] = {ys + 2 * (1 - kr) * v,
                                                ys - 2 * kb * (1 - kb) / kg * u - 2 * kr * (1 - kr) / kg * v,
                                                ys + 2 * (1 - kb) * u};
                        const uint32_t got = out[static_cast<size_t>(row) * (p.width + kSpare) + x];
                        ASSERT_EQ(got >> 24, 0xFFu) << "not opaque";
                        const int channels[3] = {int(got >> 16 & 0xFF), int(got >> 8 & 0xFF), int(got & 0xFF)};
                        for (int i = 0; i < 3; ++i)
                            largest = std::max(
                                largest, int(std::lround(std::abs(channels[i] - std::clamp(want[i], 0.0, 255.0)))));
                    }
            }
            EXPECT_LE(largest, 1) << (vector ? "vector" : "plain") << " path, furthest from the standard";
        }
    }
}

TEST(YuvToBgraTest, TheVectorPathAndTheOnePassScalingWriteWhatThePlainStepsDo) {
    // Sizes around the blocks of sixteen pixels, odd ones among them; the
    // clip's 480 and a picture 4/3 scales to among those scaled, large
    // enough to be written past the caches.
    const int sizes[][2] = {{1, 1}, {2, 2}, {15, 3}, {16, 2}, {17, 5}, {33, 9}, {48, 6}, {66, 12}, {480, 480}};
    std::mt19937 random(11);
    for (const auto& d : kDescriptions) {
        const YuvToBgra plain(d.bt709, d.fullRange, false), fast(d.bt709, d.fullRange, true);
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << (d.bt709 ? " BT.709" : " BT.601")
                                            << (d.fullRange ? " full" : " limited"));
            const Picture p = randomPicture(size[0], size[1], random);
            const auto want = converted(p, plain, p.width, p.height, false);
            ASSERT_EQ(converted(p, fast, p.width, p.height, false), want) << "the vector path writes otherwise";
            for (int row = 0; row < p.height; ++row)
                for (int x = p.width; x < p.width + kSpare; ++x)
                    ASSERT_EQ(want[static_cast<size_t>(row) * (p.width + kSpare) + x], kUntouched)
                        << "written past a row";

            // Scaled in one pass against its planes scaled first, then converted.
            const int cw = p.chromaWidth(), ch = (p.height + 1) / 2;
            const bool scales = scalesByFourThirds(p.width, p.height) && scalesByFourThirds(cw, ch) &&
                                cw * 2 == p.width && ch * 2 == p.height;
            if (!scales) {
                std::vector<uint32_t> none(16, kUntouched);
                EXPECT_FALSE(fast.pictureRowsScaledByFourThirds(p.planes(), 0, 4, none.data(), 1));
                EXPECT_EQ(none, std::vector<uint32_t>(16, kUntouched)) << "written though it does not scale";
                continue;
            }
            const int w = p.width / 3 * 4, h = p.height / 3 * 4;
            Picture big{w, h, {}, {}, {}};
            big.y.resize(static_cast<size_t>(big.yStride()) * h);
            big.u.resize(static_cast<size_t>(big.chromaStride()) * (h / 2));
            big.v.resize(big.u.size());
            plane_scaling_detail::scalePlaneByFourThirdsPlain(p.y.data(), p.yStride(), p.width, p.height, big.y.data(),
                                                              big.yStride());
            plane_scaling_detail::scalePlaneByFourThirdsPlain(p.u.data(), p.chromaStride(), cw, ch, big.u.data(),
                                                              big.chromaStride());
            plane_scaling_detail::scalePlaneByFourThirdsPlain(p.v.data(), p.chromaStride(), cw, ch, big.v.data(),
                                                              big.chromaStride());
            const auto steps = converted(big, plain, w, h, false);
            EXPECT_EQ(converted(p, plain, w, h, true), steps) << "the plain one-pass scaling";
            EXPECT_EQ(converted(p, fast, w, h, true), steps) << "the vector one-pass scaling";
        }
    }
}

TEST(YuvToBgraTest, AnyRunOfRowsIsWhatTheWholePictureHasThere) {
    // A window writes only the rows it shows, from any row to any row: runs
    // that start and end on odd and even rows, a single row, runs cut at
    // the picture's ends, and none; of the picture and of it scaled by 4/3.
    std::mt19937 random(5);
    const Picture p = randomPicture(48, 24, random);
    const YuvToBgra converter(false, false);
    for (const bool scaled : {false, true}) {
        SCOPED_TRACE(scaled ? "scaled by 4/3" : "at its own size");
        const int w = scaled ? 64 : 48, h = scaled ? 32 : 24;
        const auto whole = converted(p, converter, w, h, scaled);
        const int runs[][2] = {{0, h}, {1, 2}, {3, 8}, {4, 5}, {5, 11}, {h - 1, h}, {-4, 3}, {h - 3, h + 6}, {7, 7}};
        for (const auto& run : runs) {
            SCOPED_TRACE(testing::Message() << "rows " << run[0] << " to " << run[1]);
            const int first = std::max(run[0], 0), last = std::min(run[1], h);
            const int count = std::max(last - first, 1);
            std::vector<uint32_t> out(static_cast<size_t>(w + kSpare) * count, kUntouched);
            if (scaled)
                ASSERT_TRUE(
                    converter.pictureRowsScaledByFourThirds(p.planes(), run[0], run[1], out.data(), w + kSpare));
            else converter.pictureRows(p.planes(), run[0], run[1], out.data(), w + kSpare);
            for (int row = 0; row < count; ++row)
                for (int x = 0; x < w + kSpare; ++x) {
                    const uint32_t got = out[static_cast<size_t>(row) * (w + kSpare) + x];
                    const bool shown = row < last - first && x < w;
                    ASSERT_EQ(got, shown ? whole[static_cast<size_t>(first + row) * (w + kSpare) + x] : kUntouched)
                        << "row " << first + row << " pixel " << x;
                }
        }
    }
}

TEST(YuvToBgraTest, APictureScaledToAnyOtherSizeInOnePassIsItsPlanesScaledFirst) {
    // The sizes a window shows a 480 clip at, scale 1.75 and 1.25, and
    // small ones; against its planes scaled by their rows, then converted;
    // each run of rows is what the whole picture has there.
    const int sizes[][4] = {
        {480, 480, 560, 560}, {480, 480, 400, 400}, {48, 24, 56, 28}, {16, 16, 32, 32}, {34, 18, 18, 10}};
    std::mt19937 random(13);
    for (const bool vector : {false, true}) {
        const YuvToBgra converter(true, false, vector), plain(true, false, false);
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " to " << size[2] << "x" << size[3]
                                            << (vector ? " vector" : " plain"));
            const Picture p = randomPicture(size[0], size[1], random);
            const int w = size[2], h = size[3], cw = p.chromaWidth(), ch = (p.height + 1) / 2;
            Picture big{w, h, {}, {}, {}};
            big.y.resize(static_cast<size_t>(big.yStride()) * h);
            big.u.resize(static_cast<size_t>(big.chromaStride()) * (h / 2));
            big.v.resize(big.u.size());
            auto scalePlane = [](const uint8_t* src, int srcStride, int sw, int sh, uint8_t* dst, int dstStride, int dw,
                                 int dh) {
                BilinearRows rows(src, srcStride, sw, sh, dw, dh);
                for (int j = 0; j < dh; ++j) rows.row(j, dst + static_cast<size_t>(j) * dstStride);
            };
            scalePlane(p.y.data(), p.yStride(), p.width, p.height, big.y.data(), big.yStride(), w, h);
            scalePlane(p.u.data(), p.chromaStride(), cw, ch, big.u.data(), big.chromaStride(), w / 2, h / 2);
            scalePlane(p.v.data(), p.chromaStride(), cw, ch, big.v.data(), big.chromaStride(), w / 2, h / 2);
            const auto steps = converted(big, plain, w, h, false);
            std::vector<uint32_t> whole(static_cast<size_t>(w + kSpare) * h, kUntouched);
            ASSERT_TRUE(converter.pictureRowsScaled(p.planes(), w, h, 0, h, whole.data(), w + kSpare));
            ASSERT_EQ(whole, steps);
            for (const auto& run : {std::pair{1, 4}, std::pair{h / 2 - 1, h / 2 + 2}, std::pair{h - 3, h + 5}}) {
                const int first = run.first, last = std::min(run.second, h);
                std::vector<uint32_t> out(static_cast<size_t>(w + kSpare) * (last - first), kUntouched);
                ASSERT_TRUE(
                    converter.pictureRowsScaled(p.planes(), w, h, run.first, run.second, out.data(), w + kSpare));
                EXPECT_TRUE(std::equal(out.begin(), out.end(),
                                       whole.begin() + static_cast<std::ptrdiff_t>(first) * (w + kSpare)))
                    << "rows " << run.first << " to " << run.second;
            }
        }
    }
    // Sizes it does not make: odd, below half, beyond four times.
    std::mt19937 more(3);
    const Picture p = randomPicture(32, 32, more);
    const YuvToBgra converter(true, false);
    for (const auto& size : {std::pair{31, 32}, std::pair{32, 31}, std::pair{14, 32}, std::pair{130, 32}}) {
        std::vector<uint32_t> none(16, kUntouched);
        EXPECT_FALSE(converter.pictureRowsScaled(p.planes(), size.first, size.second, 0, 1, none.data(), 1));
        EXPECT_EQ(none, std::vector<uint32_t>(16, kUntouched)) << size.first << "x" << size.second;
    }
}

}  // namespace
}  // namespace qv
