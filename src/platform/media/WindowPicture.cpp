#include "platform/media/WindowPicture.h"

#include <cmath>
#include <cstddef>

#include "platform/media/PlaneScaling.h"
#include "platform/ui/Image.h"

namespace qv {

namespace {

// The vector code converts rows of whole blocks of pixels in pairs of rows.
bool suitsRows(int width, int height) { return width > 0 && height > 0 && width % 32 == 0 && height % 2 == 0; }

}  // namespace

std::shared_ptr<WindowPicture> WindowPicture::make(std::shared_ptr<VideoFrame> frame, int shownWidth,
                                                   std::shared_ptr<WindowPicture> reuse) {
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
    picture->converter_ = YuvToBgra(frame->bt709, frame->fullRange);
    picture->frame_ = std::move(frame);
    picture->width_ = width;
    picture->height_ = height;
    picture->byFourThirds_ = byFourThirds;
    return picture;
}

Size WindowPicture::size() const {
    if (!frame_) return {};
    return Size{static_cast<double>(frame_->width), static_cast<double>(frame_->height)};
}

YuvPlanes WindowPicture::planes() const {
    const int cw = frame_->chromaWidth();
    return YuvPlanes{frame_->luma.data(), cb_.data(),    cr_.data(), frame_->lumaStride, cw, cw,
                     frame_->width,       frame_->height};
}

void WindowPicture::rows(int first, int last, uint32_t* out, int outStride) const {
    if (!frame_ || !out) return;
    if (byFourThirds_) converter_.pictureRowsScaledByFourThirds(planes(), first, last, out, outStride);
    else if (width_ != frame_->width || height_ != frame_->height)
        converter_.pictureRowsScaled(planes(), width_, height_, first, last, out, outStride);
    else converter_.pictureRows(planes(), first, last, out, outStride);
}

std::shared_ptr<const Image> WindowPicture::image() const {
    if (!frame_) return nullptr;
    std::vector<uint32_t> pixels(static_cast<size_t>(width_) * height_);
    rows(0, height_, pixels.data(), width_);
    return Image::fromOpaquePixels(width_, height_, std::move(pixels), double(width_) / frame_->width);
}

}  // namespace qv
