#pragma once
// A playing clip's picture as a window's frame shows it: scaled once, by
// whoever makes it (the decoder's thread), to the size shown (the picture's
// own, 4/3 of it, or any other of its shape from half its size up,
// bilinear), and kept as planes. A window's frame converts only the rows it
// shows into its own bitmap, however often it draws them: the scaling is
// not done on the thread that draws, nor twice for one picture, and the
// pixels are written once, where they are shown (planes take 1.5 bytes a
// pixel, a converted picture 4, which the frame would copy again). Only the
// rows the window showed last are scaled ahead (a clip half scrolled out of
// its list shows half of them); a row asked for beyond those, as the
// picture scrolls into view, is scaled from the frame as it is converted.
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
    // Converts rows `first` up to `last` (clamped) of the picture as shown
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
    // Scales rows `first` up to `last` of the frame's planes into planes_
    // (the chroma rows they take), at the size shown.
    void scale(int first, int last);
    // planes_ as planes of the size shown.
    YuvPlanes scaledPlanes() const;
    // Converts rows `first` up to `last` (within the picture) from the frame
    // into `out`, row `first` there.
    void convertRows(int first, int last, uint32_t* out, int outStride) const;

    std::shared_ptr<VideoFrame> frame_;  // kept for the next picture's decoding
    int clipWidth_ = 0, clipHeight_ = 0;
    std::vector<uint8_t> cb_, cr_;  // the frame's chroma pairs, split
    // The planes at the size shown: luma width_ x height_, then each chroma
    // plane at half that each way.
    std::unique_ptr<uint8_t[]> planes_;
    size_t room_ = 0;  // planes_'s size in bytes
    int width_ = 0, height_ = 0;
    bool byFourThirds_ = false;
    int convertedFirst_ = 0, convertedLast_ = 0;  // the luma rows of planes_ scaled
    bool bt709_ = false, fullRange_ = false;      // the frame's colours
};

}  // namespace qv
