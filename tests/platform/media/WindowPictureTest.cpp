// The playing clip's picture as a window shows it: made once per decoded
// picture on the decoder's thread, at the size shown.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "platform/media/VideoFrame.h"
#include "platform/media/WindowPicture.h"
#include "platform/media/YuvToBgra.h"
#include "platform/ui/Image.h"

namespace qv {
namespace {

// A mid-grey frame of `size` by `size` (full range).
std::shared_ptr<VideoFrame> greyFrame(int size) {
    auto frame = std::make_shared<VideoFrame>();
    frame->width = size;
    frame->height = size;
    frame->fullRange = true;
    frame->lumaStride = size;
    frame->luma.assign(static_cast<size_t>(size) * size, 128);
    frame->chromaStride = size;
    frame->chroma.assign(static_cast<size_t>(size) * size / 2, 128);
    return frame;
}

// Chroma pairs are made from a decoder's planes and split again for every
// picture played, sixteen samples at a time: widths around and between
// whole blocks keep every sample where it belongs, the tail's included.
TEST(VideoFrameChromaTest, PairsAndSplitsKeepEverySampleInPlace) {
    for (const int width : {1, 7, 15, 16, 17, 31, 33, 240}) {
        SCOPED_TRACE(width);
        const int height = 3, stride = width + 5;  // planes with room past each row, as decoders leave
        std::vector<uint8_t> cb(static_cast<size_t>(stride) * height), cr(cb.size());
        for (size_t i = 0; i < cb.size(); ++i) {
            cb[i] = static_cast<uint8_t>(i * 7 + 1);
            cr[i] = static_cast<uint8_t>(255 - i * 3);
        }
        VideoFrame frame;
        frame.width = 2 * width;
        frame.height = 2 * height;
        frame.chromaStride = 2 * width + 4;
        frame.chroma.assign(static_cast<size_t>(frame.chromaStride) * height, 0xEE);
        interleaveChroma(cb.data(), stride, cr.data(), stride, width, height, frame.chroma.data(), frame.chromaStride);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(frame.cbAt(x, y), cb[static_cast<size_t>(y * stride + x)]) << x << "," << y;
                ASSERT_EQ(frame.crAt(x, y), cr[static_cast<size_t>(y * stride + x)]) << x << "," << y;
            }
            // Nothing written past a row's pairs.
            for (int x = 2 * width; x < frame.chromaStride; ++x)
                ASSERT_EQ(frame.chroma[static_cast<size_t>(y * frame.chromaStride + x)], 0xEE);
        }
        std::vector<uint8_t> blue, red;
        splitChroma(frame, blue, red);
        ASSERT_EQ(blue.size(), static_cast<size_t>(width) * height);
        ASSERT_EQ(red.size(), blue.size());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(blue[static_cast<size_t>(y * width + x)], cb[static_cast<size_t>(y * stride + x)]);
                ASSERT_EQ(red[static_cast<size_t>(y * width + x)], cr[static_cast<size_t>(y * stride + x)]);
            }
    }
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Guards against each picture shown large taking fresh storage: writing a
// 1200-pixel picture's planes into new pages costs a page fault a page (a
// good part of the decoder's thread at 4K), so a picture gone gives its
// storage to the next one of its size, which draws the same.
TEST(WindowPictureTest, APictureGoneGivesItsStorageToTheNext) {
    if (!YuvToBgra::hasVectorPath()) GTEST_SKIP() << "no quick row conversion on this processor";
    constexpr int kShown = 1200;
    // Pictures held alive take whatever storage of earlier pictures (an
    // earlier test's, or this one's when repeated) would fit the first one:
    // no more than four are kept.
    std::vector<std::shared_ptr<WindowPicture>> holders;
    for (int i = 0; i < 4; ++i) holders.push_back(WindowPicture::make(greyFrame(480), kShown));
    const long pages = static_cast<long>(kShown) * kShown * 3 / 2 / 4096;  // luma and chroma planes
    long firstFaults = 0;
    {
        auto frame = greyFrame(480);  // its own pages are not the picture's
        const long before = minorFaults();
        auto first = WindowPicture::make(std::move(frame), kShown);
        firstFaults = minorFaults() - before;
        ASSERT_TRUE(first);
        ASSERT_EQ(first->width(), kShown);
    }
    auto frame = greyFrame(480);
    const long before = minorFaults();
    auto second = WindowPicture::make(std::move(frame), kShown);
    const long secondFaults = minorFaults() - before;
    ASSERT_TRUE(second);
    EXPECT_GT(firstFaults, pages / 2) << "the first picture's storage was not new: the check shows nothing";
    EXPECT_LT(secondFaults, pages / 4) << "the second picture took fresh storage";
    std::vector<uint32_t> row(kShown);
    for (int y : {0, kShown / 2, kShown - 1}) {
        second->rows(y, y + 1, row.data(), kShown);
        for (int x : {0, kShown / 2, kShown - 1}) EXPECT_EQ(row[x], 0xff808080u) << x << ", " << y;
    }
}

// A frame of random planes (limited range), `width` x `height`.
std::shared_ptr<VideoFrame> randomFrame(int width, int height, std::mt19937& random) {
    auto frame = std::make_shared<VideoFrame>();
    frame->width = width;
    frame->height = height;
    frame->lumaStride = width;
    frame->chromaStride = width;
    std::uniform_int_distribution<int> level(0, 255);
    frame->luma.resize(static_cast<size_t>(width) * height);
    for (auto& b : frame->luma) b = static_cast<uint8_t>(level(random));
    frame->chroma.resize(static_cast<size_t>(width) * height / 2);
    for (auto& b : frame->chroma) b = static_cast<uint8_t>(level(random));
    return frame;
}

// Guards against a picture converted only where the window showed it
// (a clip half scrolled out of its list) giving other rows stale or
// unwritten: any run of rows, inside the rows converted ahead, outside or
// across their edges, and the whole image, are the picture converted whole.
TEST(WindowPictureTest, RowsBeyondThoseShownAreConvertedWhenAskedFor) {
    if (!YuvToBgra::hasVectorPath()) GTEST_SKIP() << "no quick row conversion on this processor";
    std::mt19937 random(5);
    // Its own size, 4/3 of it, and another size (a window at 1.25).
    for (const int shownWidth : {0, 640, 400}) {
        SCOPED_TRACE(testing::Message() << "shown " << shownWidth);
        auto frame = randomFrame(480, 480, random);
        auto copy = std::make_shared<VideoFrame>(*frame);
        auto whole = WindowPicture::make(frame, shownWidth);
        auto part = WindowPicture::make(copy, shownWidth, nullptr, 101, 250);
        ASSERT_TRUE(whole);
        ASSERT_TRUE(part);
        const int w = whole->width(), h = whole->height();
        ASSERT_EQ(part->width(), w);
        ASSERT_EQ(part->height(), h);
        std::vector<uint32_t> all(static_cast<size_t>(w) * h);
        whole->rows(0, h, all.data(), w);
        // The planes scaled ahead, converted, are the frame converted as it is scaled.
        {
            std::vector<uint8_t> cb, cr;
            splitChroma(*copy, cb, cr);
            const YuvPlanes planes{copy->luma.data(), cb.data(), cr.data(), copy->lumaStride, 240, 240, 480, 480};
            const YuvToBgra plain(copy->bt709, copy->fullRange, false);
            std::vector<uint32_t> want(static_cast<size_t>(w) * h);
            if (shownWidth == 0) plain.pictureRows(planes, 0, h, want.data(), w);
            else if (shownWidth == 640) ASSERT_TRUE(plain.pictureRowsScaledByFourThirds(planes, 0, h, want.data(), w));
            else ASSERT_TRUE(plain.pictureRowsScaled(planes, w, h, 0, h, want.data(), w));
            ASSERT_EQ(all, want) << "the picture differs from the frame converted by the plain path";
        }
        const std::pair<int, int> runs[] = {{0, h}, {0, 101}, {101, 250}, {99, 103}, {249, 252}, {300, h + 7}, {7, 8}};
        for (const auto& [first, last] : runs) {
            const int end = std::min(last, h);
            constexpr uint32_t kUntouched = 0x12345678;
            std::vector<uint32_t> got(static_cast<size_t>(w + 3) * (end - first), kUntouched);
            part->rows(first, last, got.data(), w + 3);
            for (int y = first; y < end; ++y) {
                const uint32_t* row = got.data() + static_cast<size_t>(y - first) * (w + 3);
                ASSERT_TRUE(std::equal(row, row + w, all.data() + static_cast<size_t>(y) * w))
                    << "row " << y << " of the run " << first << " to " << last;
                ASSERT_EQ(row[w], kUntouched) << "written past row " << y;
            }
        }
        auto image = part->image();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixels(), all) << "the picture's image";
    }
}

}  // namespace
}  // namespace qv
