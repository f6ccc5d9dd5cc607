// Reused picture buffers: a buffer somebody still holds is never handed out
// again, buffers outlive their pool, and pictures made in reused buffers are
// the same as pictures made in fresh ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "platform/media/SampleBuffer.h"
#include "platform/media/SampleBufferImage.h"
#include "platform/media/SampleBufferPool.h"
#include "platform/ui/Image.h"

namespace qv {
namespace {

// Gives true for an empty buffer too, so the answer means something only where the buffer is known
// to have bytes.
bool allBytes(const SampleBuffer& b, uint8_t value) {
    return std::all_of(b.data.begin(), b.data.end(), [value](uint8_t v) { return v == value; });
}

TEST(SampleBufferPoolTest, HeldBufferIsNeverHandedOutAgain) {
    constexpr size_t kFrame = 640 * 480 * 2;
    SampleBufferPool pool(2);
    auto held = pool.take(kFrame);
    ASSERT_EQ(held->data.size(), kFrame);
    std::fill(held->data.begin(), held->data.end(), 0x5a);
    held->width = 640;
    held->presentationTime = MediaTime::make(7, 30);
    // Storage is told apart by the address of its bytes. This pointer is still compared after
    // `held` is let go, but never read through.
    const uint8_t* heldBytes = held->data.data();
    std::set<const uint8_t*> storage;
    for (int i = 0; i < 8; ++i) {
        // `other` is let go at the end of each pass, so the next take finds it free. Eight passes
        // therefore add one address to `storage`, and it must differ from the held one.
        auto other = pool.take(kFrame);
        EXPECT_NE(other->data.data(), heldBytes);
        storage.insert(other->data.data());
        std::fill(other->data.begin(), other->data.end(), static_cast<uint8_t>(i));
    }
    EXPECT_EQ(storage.size(), 1u) << "a let-go buffer is taken again";
    EXPECT_TRUE(allBytes(*held, 0x5a));
    EXPECT_EQ(held->width, 640);
    // Once let go, its storage comes back, with the fields of a new buffer.
    held.reset();
    // Two buffers are free here, the loop's and then the held one, which the bound of 2 allows.
    // Expecting `heldBytes` means the buffer let go last is taken first.
    auto again = pool.take(kFrame);
    EXPECT_EQ(again->data.data(), heldBytes);
    EXPECT_EQ(again->width, 0);
    EXPECT_EQ(again->presentationTime, MediaTime::zero());
    EXPECT_EQ(again->data.size(), kFrame);
}

TEST(SampleBufferPoolTest, SizesAndTheBoundOnFreeBuffers) {
    SampleBufferPool pool(3);
    {
        std::vector<std::shared_ptr<SampleBuffer>> taken;
        // All five stay in `taken` together, so no take can reuse another's storage. The sizes
        // include zero and a repeated one.
        for (size_t bytes : {size_t{100}, size_t{1} << 20, size_t{0}, size_t{4096}, size_t{1} << 20})
            taken.push_back(pool.take(bytes));
        const size_t expected[] = {100, size_t{1} << 20, 0, 4096, size_t{1} << 20};
        for (size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i]->data.size(), expected[i]) << i;
    }
    // Leaving the block let go of five buffers at once; with a bound of 3, two are dropped instead
    // of kept.
    EXPECT_EQ(pool.freeCount(), 3u);
    // A smaller picture may take a larger let-go buffer; its size is the one asked for.
    auto small = pool.take(64);
    EXPECT_EQ(small->data.size(), 64u);
    // Twice the largest size taken so far, so a free buffer cannot be returned at its old size.
    auto big = pool.take(size_t{1} << 21);
    EXPECT_EQ(big->data.size(), size_t{1} << 21);
}

TEST(SampleBufferPoolTest, BuffersOutliveTheirPool) {
    std::shared_ptr<SampleBuffer> kept;
    // Declared outside the block, like `kept`, so that both can still be in use after the pool is
    // destroyed.
    std::thread later;
    {
        SampleBufferPool pool(2);
        kept = pool.take(size_t{1} << 18);
        auto other = pool.take(size_t{1} << 18);
        // The lambda holds its own copy of the pointer, which keeps the buffer alive after `other`
        // leaves the block, whichever of the thread and the pool ends first.
        later = std::thread([other] { std::fill(other->data.begin(), other->data.end(), 1); });
    }
    later.join();  // the thread's copy went last, after the pool
    std::fill(kept->data.begin(), kept->data.end(), 2);
    EXPECT_TRUE(allBytes(*kept, 2));
    kept.reset();  // freed, not handed to the gone pool (the address sanitizer checks)
}

TEST(SampleBufferPoolTest, ConsumerOnAnotherThreadKeepsItsFramesIntact) {
    constexpr int kFrames = 200;
    constexpr size_t kBytes = 64 * 1024;
    SampleBufferPool pool(3);
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::shared_ptr<SampleBuffer>> queue;
    bool done = false;
    // Written by the consumer without the lock; reading them in the test's thread is sound only
    // after `join`.
    int damaged = 0, seen = 0;
    std::thread consumer([&] {
        // Holds the last few frames, as a delegate keeping recent pictures would.
        std::deque<std::shared_ptr<SampleBuffer>> window;
        for (;;) {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return done || !queue.empty(); });
            // The wait ends with an empty queue only once `done` is set, so the frames still
            // queued are drained before leaving and `seen` can reach `kFrames`.
            if (queue.empty()) break;
            window.push_back(std::move(queue.front()));
            queue.pop_front();
            // Unlocked before the bytes are checked, so the producer can take and fill further
            // buffers while the held ones are being read.
            lock.unlock();
            ++seen;
            // The whole window is checked again on every pass, not just the new frame, to catch a
            // buffer overwritten after it was queued. The window holds up to five frames here and
            // four after the trim.
            for (const auto& f : window)
                if (!allBytes(*f, static_cast<uint8_t>(f->width))) ++damaged;
            // This lets go of a buffer on the consumer's thread while the other thread may be
            // inside `take`, so the pool is used from both.
            if (window.size() > 4) window.pop_front();
        }
    });
    for (int i = 0; i < kFrames; ++i) {
        auto frame = pool.take(kBytes);
        // The width carries the frame's fill value to the consumer. With 200 frames the values 0
        // to 199 never repeat, so bytes from any other frame count as damage.
        frame->width = i % 256;
        std::fill(frame->data.begin(), frame->data.end(), static_cast<uint8_t>(i % 256));
        std::lock_guard lock(mutex);
        queue.push_back(std::move(frame));
        ready.notify_one();
    }
    {
        std::lock_guard lock(mutex);
        // Set under the mutex, so the change cannot fall between the consumer's test of the
        // condition and its going to sleep, which would lose the wake-up.
        done = true;
        ready.notify_one();
    }
    consumer.join();
    EXPECT_EQ(seen, kFrames);
    EXPECT_EQ(damaged, 0);
}

// A packed 4:2:2 frame whose every byte differs from its neighbours.
SampleBuffer patternFrame(int w, int h) {
    SampleBuffer s;
    s.width = w;
    s.height = h;
    s.presentationTime = MediaTime::make(3, 30);
    s.duration = MediaTime::make(1, 30);
    s.data.resize(static_cast<size_t>(w) * h * 2);
    // Neighbours differ by 7 or 8 modulo 256. The `i / 251` term stops the pattern repeating every
    // 256 bytes: byte 0 is 0 and byte 256 is 1. Without it, all rows of a 640-wide frame (1280
    // bytes) would be equal, and a mixed-up row would go unseen.
    for (size_t i = 0; i < s.data.size(); ++i) s.data[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return s;
}

// The picture as the turn promises it, pixel by pixel: each output pixel's
// luma from its source pixel, each pair's chroma from its first pixel's
// source pair.
std::vector<uint8_t> expectedTurn(const SampleBuffer& s, int turns, int& ow, int& oh) {
    const int w = s.width, h = s.height;
    // A quarter turn makes the height the width, and packed pairs need an even width, so an odd
    // last column is dropped: 6x5 turned once gives 4x6.
    ow = turns % 2 ? h & ~1 : w;
    oh = turns % 2 ? w : h;
    auto luma = [&](int x, int y) { return s.data[(static_cast<size_t>(y) * w + x) * 2 + 1]; };
    // A pair of pixels takes four bytes, with luma at 1 and 3 and chroma at 0 and 2. `x & ~1`
    // steps back to the pair's first pixel, and `k` is 0 or 2.
    auto chroma = [&](int x, int y, int k) { return s.data[(static_cast<size_t>(y) * w + (x & ~1)) * 2 + k]; };
    // Maps an output pixel back to its source. For 8x6 and one turn, output (0,0) reads source
    // (0,5), the bottom left corner, so the turn is clockwise.
    auto from = [&](int x, int y, int& sx, int& sy) {
        if (turns == 0) sx = x, sy = y;
        else if (turns == 1) sx = y, sy = h - 1 - x;
        else if (turns == 2) sx = w - 1 - x, sy = h - 1 - y;
        else sx = w - 1 - y, sy = x;
    };
    std::vector<uint8_t> out(static_cast<size_t>(ow) * oh * 2);
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            int sx, sy, px, py;
            from(x, y, sx, sy);
            // Both pixels of an output pair take chroma from the first one's source. With 8x6
            // turned once, output pixels 0 and 1 of the top row have luma from source rows 5 and
            // 4, but chroma from row 5 alone.
            from(x & ~1, y, px, py);
            uint8_t* d = &out[(static_cast<size_t>(y) * ow + x) * 2];
            d[0] = chroma(px, py, x % 2 ? 2 : 0);
            d[1] = luma(sx, sy);
        }
    return out;
}

std::vector<uint8_t> expectedMirror(const SampleBuffer& s) {
    const int w = s.width;
    std::vector<uint8_t> out(s.data.size());
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t row = static_cast<size_t>(y) * w;
            out[(row + x) * 2 + 1] = s.data[(row + (w - 1 - x)) * 2 + 1];
            // The pair's chroma comes from the mirrored pair.
            out[(row + x) * 2] = s.data[(row + ((w - 1 - x) & ~1)) * 2 + (x % 2 ? 2 : 0)];
        }
    return out;
}

TEST(SampleBufferPoolTest, TurnedAndMirroredFramesMatchInFreshAndReusedBuffers) {
    struct Case {
        int width, height, quarterTurns;
    } cases[] = {{8, 6, 0}, {8, 6, 1}, {8, 6, 2}, {8, 6, 3},     {8, 6, -1},   {8, 6, 5},
                 {6, 5, 1}, {6, 5, 3}, {6, 5, 2}, {640, 480, 1}, {640, 480, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " turns " +
                     std::to_string(c.quarterTurns));
        const SampleBuffer in = patternFrame(c.width, c.height);
        // `%` keeps the sign in C++, hence the added 4: -1 becomes 3 and 5 becomes 1. The function
        // under test is given the raw count and must agree.
        const int turns = ((c.quarterTurns % 4) + 4) % 4;
        int ow = 0, oh = 0;
        const auto turnedBytes = expectedTurn(in, turns, ow, oh);
        // Reused buffers come back holding an old picture: fill them with one.
        SampleBufferPool pool(4);
        {
            auto stale1 = pool.take(turnedBytes.size());
            // Taken while `stale1` is still held, so the pool ends up with two separate stale
            // buffers, enough for the turned and the mirrored picture.
            auto stale2 = pool.take(in.data.size());
            std::fill(stale1->data.begin(), stale1->data.end(), 0xee);
            std::fill(stale2->data.begin(), stale2->data.end(), 0xee);
        }
        // A null pool asks for fresh buffers. The cast gives both list elements one type, which
        // the loop needs.
        for (SampleBufferPool* p : {static_cast<SampleBufferPool*>(nullptr), &pool}) {
            SCOPED_TRACE(p ? "pooled" : "fresh");
            auto turned = turnedVideoSampleBuffer(in, c.quarterTurns, p);
            ASSERT_TRUE(turned);
            EXPECT_EQ(turned->width, ow);
            EXPECT_EQ(turned->height, oh);
            EXPECT_EQ(turned->presentationTime, in.presentationTime);
            EXPECT_EQ(turned->duration, in.duration);
            EXPECT_TRUE(turned->data == turnedBytes);
            auto mirrored = mirroredVideoSampleBuffer(*turned, p);
            EXPECT_EQ(mirrored->width, ow);
            EXPECT_EQ(mirrored->presentationTime, in.presentationTime);
            // The expectation is built from `*turned`, already compared above, so a failure here
            // points to the mirroring.
            EXPECT_TRUE(mirrored->data == expectedMirror(*turned));
        }
    }
}

// Pictures of a stream of frames: the same pixels as a picture made afresh,
// the memory of a picture let go used again, and a picture still held never
// written over.
TEST(SampleBufferPoolTest, FramePicturesMatchAndReuseOnlyWhatIsLetGo) {
    VideoFramePictures pictures(2);
    SampleBuffer a = patternFrame(64, 48);
    SampleBuffer b = patternFrame(64, 48);
    // No byte equals its own inverse, so `a` and `b` differ everywhere and pixels left from the
    // other frame show up.
    for (auto& byte : b.data) byte = static_cast<uint8_t>(255 - byte);
    auto same = [](const Image& x, const Image& y) {
        return x.pixelWidth() == y.pixelWidth() && x.pixelHeight() == y.pixelHeight() && x.pixels() == y.pixels();
    };
    auto held = pictures.pictureOf(a);
    ASSERT_TRUE(held);
    EXPECT_TRUE(same(*held, *imageFromVideoSampleBuffer(a)));
    const std::vector<uint32_t> heldPixels = held->pixels();
    const uint32_t* heldMemory = held->pixels().data();
    const uint32_t* letGoMemory = nullptr;
    for (int i = 0; i < 6; ++i) {
        // The frames alternate, so reused memory always holds the other frame's picture
        // beforehand. From the second pass on, it must be the memory let go at the end of the pass
        // before.
        auto next = pictures.pictureOf(i % 2 ? a : b);
        ASSERT_TRUE(next);
        EXPECT_NE(next->pixels().data(), heldMemory) << i;
        EXPECT_TRUE(same(*next, *imageFromVideoSampleBuffer(i % 2 ? a : b))) << i;
        if (letGoMemory) {
            EXPECT_EQ(next->pixels().data(), letGoMemory) << "a let-go picture's memory is used again";
        }
        letGoMemory = next->pixels().data();
    }
    EXPECT_TRUE(held->pixels() == heldPixels) << "a held picture is never written over";
    held.reset();
    // Another size gets pictures of its own size; a frame that is not whole gets none.
    auto wide = pictures.pictureOf(patternFrame(80, 20));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->pixelWidth(), 80);
    EXPECT_TRUE(same(*wide, *imageFromVideoSampleBuffer(patternFrame(80, 20))));
    // An odd width leaves the last pixel of each row without its pair.
    SampleBuffer odd = patternFrame(7, 4);
    EXPECT_FALSE(pictures.pictureOf(odd));
}

TEST(SampleBufferPoolTest, RetimedCopyKeepsTheMediaWhetherPooledOrNot) {
    SampleBuffer in = patternFrame(8, 4);
    SampleBufferPool pool(2);
    std::vector<SampleTimingInfo> timing(1);
    // Both times differ from those `patternFrame` sets (3/30 and 1/30), so a copy that kept the
    // old timing would fail.
    timing[0].presentationTimeStamp = MediaTime::make(1, 2);
    timing[0].duration = MediaTime::make(1, 24);
    for (SampleBufferPool* p : {static_cast<SampleBufferPool*>(nullptr), &pool}) {
        auto copy = in.createCopyWithNewTiming(timing, p);
        ASSERT_TRUE(copy);
        EXPECT_TRUE(copy->data == in.data);
        EXPECT_EQ(copy->width, 8);
        EXPECT_EQ(copy->presentationTime, MediaTime::make(1, 2));
        EXPECT_EQ(copy->duration, MediaTime::make(1, 24));
        // With no timing entry there is nothing to stamp the copy with, and the result is null
        // with or without a pool.
        EXPECT_EQ(in.createCopyWithNewTiming({}, p), nullptr);
    }
}

}  // namespace
}  // namespace qv
