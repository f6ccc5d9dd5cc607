#include "platform/media/WindowPicture.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <tuple>
#include <utility>

#include "platform/media/PlaneScaling.h"
#include "platform/ui/Image.h"

namespace qv {

namespace {

// The vector code converts rows of whole blocks of pixels in pairs of rows.
bool suitsRows(int width, int height) { return width > 0 && height > 0 && width % 32 == 0 && height % 2 == 0; }

// Plane storage of pictures gone, for the next ones: fresh storage of a
// large picture costs a page fault a page on its first writing, many
// milliseconds for a picture shown large, more than its scaling. A few
// are kept, as many as a playing clip and the one after it go through.
struct SparePlanes {
    static constexpr size_t kKept = 4;
    std::mutex mutex;
    std::vector<std::pair<std::unique_ptr<uint8_t[]>, size_t>> kept;  // storage and its room (bytes)

    static SparePlanes& shared() {
        // Never destroyed: a decoder may let a picture go while the process ends.
        static auto* spare = new SparePlanes();
        return *spare;
    }
    // The smallest kept storage of at least `count` bytes, if any.
    std::pair<std::unique_ptr<uint8_t[]>, size_t> take(size_t count) {
        std::lock_guard lock(mutex);
        auto best = kept.end();
        for (auto it = kept.begin(); it != kept.end(); ++it)
            if (it->second >= count && (best == kept.end() || it->second < best->second)) best = it;
        if (best == kept.end()) return {};
        auto taken = std::move(*best);
        kept.erase(best);
        return taken;
    }
    void give(std::unique_ptr<uint8_t[]> pixels, size_t room) {
        if (!pixels) return;
        std::lock_guard lock(mutex);
        // Full: the oldest goes.
        if (kept.size() >= kKept) kept.erase(kept.begin());
        kept.emplace_back(std::move(pixels), room);
    }
};

}  // namespace

std::shared_ptr<WindowPicture> WindowPicture::make(std::shared_ptr<VideoFrame> frame, int shownWidth,
                                                   std::shared_ptr<WindowPicture> reuse, int firstShown,
                                                   int lastShown) {
    if (!frame || frame->width <= 0 || frame->height <= 0 || !YuvToBgra::hasVectorPath()) return nullptr;
    const int w = frame->width, h = frame->height, cw = frame->chromaWidth(), ch = frame->chromaHeight();
    if (frame->luma.size() < static_cast<size_t>(frame->lumaStride) * h ||
        frame->chroma.size() < static_cast<size_t>(frame->chromaStride) * ch || frame->chromaStride < 2 * cw)
        return nullptr;
    int width = w, height = h;
    bool byFourThirds = false;
    if (shownWidth > 0 && shownWidth != w) {
        // Shown at 4/3 of its size each way (a 480 clip at 640 pixels).
        byFourThirds = shownWidth * 3 == w * 4 && scalesByFourThirds(w, h) && scalesByFourThirds(cw, ch) &&
                       cw * 2 == w && ch * 2 == h;
        if (byFourThirds) {
            width = w / 3 * 4;
            height = h / 3 * 4;
            if (!suitsRows(width, height)) return nullptr;
        } else {
            // At any other size of its shape (a 480 clip at 560 or 400
            // pixels, in a window at scale 1.75 or 1.25): bilinear rows.
            width = shownWidth;
            height = static_cast<int>(std::lround(double(h) * shownWidth / w));
            if (width % 16 != 0 || height % 2 != 0 || cw * 2 != w || ch * 2 != h ||
                !BilinearRows::scales(w, h, width, height) || !BilinearRows::scales(cw, ch, width / 2, height / 2))
                return nullptr;
        }
    } else if (!suitsRows(width, height)) {
        return nullptr;
    }
    auto picture = reuse ? std::move(reuse) : std::shared_ptr<WindowPicture>(new WindowPicture());
    splitChroma(*frame, picture->cb_, picture->cr_);
    picture->clipWidth_ = w;
    picture->clipHeight_ = h;
    picture->width_ = width;
    picture->height_ = height;
    picture->frame_ = std::move(frame);
    picture->byFourThirds_ = byFourThirds;
    picture->bt709_ = picture->frame_->bt709;
    picture->fullRange_ = picture->frame_->fullRange;
    picture->scale(std::clamp(firstShown, 0, height), std::clamp(lastShown, 0, height));
    return picture;
}

void WindowPicture::convertRows(int first, int last, uint32_t* out, int outStride) const {
    const VideoFrame& frame = *frame_;
    YuvToBgra converter(frame.bt709, frame.fullRange);
    converter.writeThroughCaches();  // the window's bitmap, shown next
    const int cw = frame.chromaWidth();
    const YuvPlanes planes{frame.luma.data(), cb_.data(),  cr_.data(), frame.lumaStride, cw, cw,
                           frame.width,       frame.height};
    if (byFourThirds_) converter.pictureRowsScaledByFourThirds(planes, first, last, out, outStride);
    else if (width_ != frame.width || height_ != frame.height)
        converter.pictureRowsScaled(planes, width_, height_, first, last, out, outStride);
    else converter.pictureRows(planes, first, last, out, outStride);
}

YuvPlanes WindowPicture::scaledPlanes() const {
    const int cw = width_ / 2, ch = height_ / 2;
    const uint8_t* y = planes_.get();
    const uint8_t* u = y + static_cast<size_t>(width_) * height_;
    const uint8_t* v = u + static_cast<size_t>(cw) * ch;
    return YuvPlanes{y, u, v, width_, cw, cw, width_, height_};
}

void WindowPicture::scale(int first, int last) {
    // Storage large enough (a reused picture's) is written over as it is;
    // new storage is not cleared first, every sample read being written.
    const size_t count = static_cast<size_t>(width_) * height_ * 3 / 2;
    if (room_ < count) {
        // Storage of a picture gone, if one is large enough; new otherwise.
        SparePlanes::shared().give(std::move(planes_), room_);
        auto [spare, room] = SparePlanes::shared().take(count);
        if (spare) {
            planes_ = std::move(spare);
            room_ = room;
        } else {
            planes_.reset(new uint8_t[count]);
            room_ = count;
        }
    }
    convertedFirst_ = first;
    convertedLast_ = std::max(first, last);
    if (convertedFirst_ >= convertedLast_) return;
    // The luma rows and the chroma rows they take, each plane at the size shown.
    const VideoFrame& frame = *frame_;
    const int cw = frame.chromaWidth(), ch = frame.chromaHeight();
    const size_t lumaSize = static_cast<size_t>(width_) * height_, chromaSize = lumaSize / 4;
    uint8_t* const y = planes_.get();
    const int chromaFirst = convertedFirst_ / 2, chromaLast = (convertedLast_ + 1) / 2;
    auto planeRows = [this](const uint8_t* src, int srcStride, int w, int h, uint8_t* out, int outWidth, int outHeight,
                            int from, int to) {
        if (byFourThirds_) {
            FourThirdsRows rows(src, srcStride, w, h);
            for (int j = from; j < to; ++j) rows.row(j, out + static_cast<size_t>(j) * outWidth);
        } else if (outWidth != w || outHeight != h) {
            BilinearRows rows(src, srcStride, w, h, outWidth, outHeight);
            for (int j = from; j < to; ++j) rows.row(j, out + static_cast<size_t>(j) * outWidth);
        } else {
            for (int j = from; j < to; ++j)
                std::memcpy(out + static_cast<size_t>(j) * outWidth, src + static_cast<ptrdiff_t>(j) * srcStride,
                            static_cast<size_t>(w));
        }
    };
    planeRows(frame.luma.data(), frame.lumaStride, frame.width, frame.height, y, width_, height_, convertedFirst_,
              convertedLast_);
    planeRows(cb_.data(), cw, cw, ch, y + lumaSize, width_ / 2, height_ / 2, chromaFirst, chromaLast);
    planeRows(cr_.data(), cw, cw, ch, y + lumaSize + chromaSize, width_ / 2, height_ / 2, chromaFirst, chromaLast);
}

WindowPicture::~WindowPicture() { SparePlanes::shared().give(std::move(planes_), room_); }

Size WindowPicture::size() const { return Size{static_cast<double>(clipWidth_), static_cast<double>(clipHeight_)}; }

void WindowPicture::rows(int first, int last, uint32_t* out, int outStride) const {
    first = std::max(first, 0);
    last = std::min(last, height_);
    if (!out || !planes_ || first >= last) return;
    // From the planes scaled ahead where they were; from the frame before and after.
    const int aheadFirst = std::clamp(convertedFirst_, first, last);
    const int aheadLast = std::clamp(convertedLast_, aheadFirst, last);
    if (first < aheadFirst && frame_) convertRows(first, aheadFirst, out, outStride);
    if (aheadFirst < aheadLast) {
        YuvToBgra converter(bt709_, fullRange_);
        converter.writeThroughCaches();
        converter.pictureRows(scaledPlanes(), aheadFirst, aheadLast,
                              out + static_cast<ptrdiff_t>(aheadFirst - first) * outStride, outStride);
    }
    if (aheadLast < last && frame_)
        convertRows(aheadLast, last, out + static_cast<ptrdiff_t>(aheadLast - first) * outStride, outStride);
}

std::shared_ptr<const Image> WindowPicture::image() const {
    if (!planes_) return nullptr;
    std::vector<uint32_t> pixels(static_cast<size_t>(width_) * height_);
    rows(0, height_, pixels.data(), width_);
    return Image::fromOpaquePixels(width_, height_, std::move(pixels), double(width_) / clipWidth_);
}

}  // namespace qv
