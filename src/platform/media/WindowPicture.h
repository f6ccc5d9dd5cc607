#pragma once
// A playing clip's picture as a window's frame shows it: converted into
// pixels once, by whoever makes it (the decoder's thread), at the size shown
// (the picture's own, 4/3 of it, or any other of its shape from half its
// size up, bilinear). A window's frame only copies the rows it shows, however
// often it draws them: the conversion and the scaling are not done on the
// thread that draws, nor twice for one picture. Only the rows the window
// showed last are converted ahead (a clip half scrolled out of its list
// shows half of them); a row asked for beyond those, as the picture scrolls
// into view, is converted from the frame as it is copied.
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
    // gives its storage. Rows `firstShown` up to `lastShown` (clamped) are
    // converted now, the others when asked for.
    static std::shared_ptr<WindowPicture> make(std::shared_ptr<VideoFrame> frame, int shownWidth,
                                               std::shared_ptr<WindowPicture> reuse = nullptr, int firstShown = 0,
                                               int lastShown = kAllRows);
    static constexpr int kAllRows = 1 << 30;
    // The frame, given back for the next one's decoding by the holder of a
    // picture nobody else holds any more; the picture then has none.
    std::shared_ptr<VideoFrame> takeFrame() { return std::move(frame_); }

    // Pixels as shown.
    int width() const { return width_; }
    int height() const { return height_; }
    // In points: the clip's own size, as the picture's image has.
    Size size() const;
    // Copies rows `first` up to `last` (clamped) of the picture as shown
    // (opaque ARGB32), row `first` at `out`; `outStride` counts pixels.
    // Nothing beyond `width()` pixels of a row is written.
    void rows(int first, int last, uint32_t* out, int outStride) const;
    // The whole picture as an image of the size shown (where a drawing
    // cannot take rows).
    std::shared_ptr<const Image> image() const;

    ~WindowPicture();
    WindowPicture(const WindowPicture&) = delete;
    WindowPicture& operator=(const WindowPicture&) = delete;

private:
    WindowPicture() = default;
    // Converts rows `first` up to `last` of the frame into pixels_ at the
    // size shown.
    void convert(int first, int last);
    // Converts rows `first` up to `last` (within the picture) from the frame
    // into `out`, row `first` there.
    void convertRows(int first, int last, uint32_t* out, int outStride) const;

    std::shared_ptr<VideoFrame> frame_;  // kept for the next picture's decoding
    int clipWidth_ = 0, clipHeight_ = 0;
    std::vector<uint8_t> cb_, cr_;        // the frame's chroma pairs, split
    std::unique_ptr<uint32_t[]> pixels_;  // width_ x height_, converted
    size_t room_ = 0;                     // pixels_'s size
    int width_ = 0, height_ = 0;
    bool byFourThirds_ = false;
    int convertedFirst_ = 0, convertedLast_ = 0;  // the rows of pixels_ converted
};

}  // namespace qv
