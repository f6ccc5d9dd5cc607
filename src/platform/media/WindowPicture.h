#pragma once
// A playing clip's picture as a window's frame shows it: its planes, turned
// into pixels row by row only where and when the frame draws them, straight
// into the window, at the size shown (the picture's own, 4/3 of it, or any
// other of its shape from half its size up, bilinear). No whole converted
// picture is written by the decoder and copied again by the frame, and rows
// the window does not show are never converted.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/VideoFrame.h"
#include "platform/media/YuvToBgra.h"
#include "platform/ui/Geometry.h"

namespace qv {

class Image;

class WindowPicture {
public:
    // The picture of the frame shown `shownWidth` pixels wide (0: its own
    // width) and as high as its shape gives, or nullptr where that size or
    // this processor has no quick row conversion for it. `reuse`, a picture nothing else holds any more,
    // gives its storage.
    static std::shared_ptr<WindowPicture> make(std::shared_ptr<VideoFrame> frame, int shownWidth,
                                               std::shared_ptr<WindowPicture> reuse = nullptr);
    // The frame, given back for the next one's decoding by the holder of a
    // picture nobody else holds any more; the picture then has none.
    std::shared_ptr<VideoFrame> takeFrame() { return std::move(frame_); }

    // Pixels as shown.
    int width() const { return width_; }
    int height() const { return height_; }
    // In points: the clip's own size, as the picture's image has.
    Size size() const;
    // Writes rows `first` up to `last` of the picture as shown (opaque
    // ARGB32), row `first` at `out`; `outStride` counts pixels. Nothing
    // beyond `width()` pixels of a row is written.
    void rows(int first, int last, uint32_t* out, int outStride) const;
    // The whole picture as an image of the size shown (where a drawing
    // cannot take rows).
    std::shared_ptr<const Image> image() const;

    WindowPicture(const WindowPicture&) = delete;
    WindowPicture& operator=(const WindowPicture&) = delete;

private:
    WindowPicture() = default;
    YuvPlanes planes() const;

    std::shared_ptr<VideoFrame> frame_;
    std::vector<uint8_t> cb_, cr_;  // the frame's chroma pairs, split
    YuvToBgra converter_{false, false};
    int width_ = 0, height_ = 0;
    bool byFourThirds_ = false;
};

}  // namespace qv
