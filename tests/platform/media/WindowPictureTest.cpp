// The playing clip's picture as a window shows it: made once per decoded
// picture on the decoder's thread, at the size shown.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/VideoFrame.h"
#include "platform/media/WindowPicture.h"
#include "platform/media/YuvToBgra.h"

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

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Guards against each picture shown large taking fresh storage: writing a
// 1200-pixel picture into new pages costs a page fault a page (a good part
// of the decoder's thread at 4K), so a picture gone gives its storage to the
// next one of its size, which draws the same.
TEST(WindowPictureTest, APictureGoneGivesItsStorageToTheNext) {
    if (!YuvToBgra::hasVectorPath()) GTEST_SKIP() << "no quick row conversion on this processor";
    constexpr int kShown = 1200;
    const long pages = static_cast<long>(kShown) * kShown * 4 / 4096;
    long firstFaults = 0;
    {
        const long before = minorFaults();
        auto first = WindowPicture::make(greyFrame(480), kShown);
        firstFaults = minorFaults() - before;
        ASSERT_TRUE(first);
        ASSERT_EQ(first->width(), kShown);
    }
    const long before = minorFaults();
    auto second = WindowPicture::make(greyFrame(480), kShown);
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

}  // namespace
}  // namespace qv
