#pragma once
// An immutable bitmap with a scale (pixels per point), decoded from PNG or
// JPEG or drawn in a GraphicsContext. Pixels are 32-bit premultiplied ARGB
// in native byte order, rows without padding.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace qv {

enum class ImageResizingMode { Tile, Stretch };

class Image {
public:
    // Takes `width` x `height` premultiplied ARGB pixels; nullptr when the
    // sizes do not match or are not positive.
    static std::shared_ptr<Image> fromPixels(int width, int height, std::vector<uint32_t> pixels, double scale = 1);
    // The same for pixels whose alpha is all 255, as the caller knows (a
    // video's picture): drawn, such an image covers what lies beneath it,
    // so it is copied where it falls whole on device pixels, not blended.
    static std::shared_ptr<Image> fromOpaquePixels(int width, int height, std::vector<uint32_t> pixels,
                                                   double scale = 1);
    // The same for pixels decoded from a file's bytes, which nothing
    // writes again (hasFixedPixels).
    static std::shared_ptr<Image> fromDecodedPixels(int width, int height, std::vector<uint32_t> pixels,
                                                    double scale = 1);
    // Decodes PNG or JPEG bytes (recognised by their signature). On failure
    // returns nullptr and, when `error` is given, says why.
    static std::shared_ptr<Image> decode(std::span<const uint8_t> data, double scale = 1, std::string* error = nullptr);
    static std::shared_ptr<Image> decode(std::string_view data, double scale = 1, std::string* error = nullptr);
    // Reads and decodes a file; a name ending in "@2x" or "@3x" (before the
    // extension) gives that scale.
    static std::shared_ptr<Image> fromFile(const std::string& path, std::string* error = nullptr);
    // An image of the application bundle by name, with or without ".png";
    // the "@2x" file is preferred when the screen's scale is 2. Decoded once
    // and shared; nullptr when there is no such image.
    static std::shared_ptr<Image> named(const std::string& name);

    // PNG bytes; empty on failure.
    std::vector<uint8_t> pngData() const;
    // JPEG bytes at a quality from 0 to 1 (clamped); empty on failure.
    std::vector<uint8_t> jpegData(double quality) const;

    Size size() const { return {width_ / scale_, height_ / scale_}; }
    double scale() const { return scale_; }
    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    const std::vector<uint32_t>& pixels() const { return pixels_; }
    // Made by fromOpaquePixels: every pixel is opaque.
    bool isOpaque() const { return opaque_; }
    // Made by fromDecodedPixels (or a copy of one): its pixels stay as they
    // are, so what is drawn from them may be kept. The pixels of others may
    // be written again in place (a playing clip's pictures, reused).
    bool hasFixedPixels() const { return fixedPixels_; }
    // Tells the bitmaps of the process apart: each made has a number of its
    // own, never used again; copies at another scale or with caps share it.
    uint64_t pixelsNumber() const { return pixelsNumber_; }
    // The pixel at (x, y) as a straight (not premultiplied) colour; clear
    // outside the bitmap.
    Color pixelAt(int x, int y) const;

    // The same bitmap at another scale.
    std::shared_ptr<Image> withScale(double scale) const;
    // A copy that draws stretched between caps (in points) that keep their
    // size.
    std::shared_ptr<Image> resizable(const EdgeInsets& capInsets,
                                     ImageResizingMode mode = ImageResizingMode::Tile) const;
    // The older form: the left and top caps; the right and bottom caps are
    // what remains after one middle point.
    std::shared_ptr<Image> stretchable(int leftCapWidth, int topCapHeight) const;
    bool isResizable() const { return resizable_; }
    const EdgeInsets& capInsets() const { return capInsets_; }
    ImageResizingMode resizingMode() const { return mode_; }

private:
    Image() = default;
    int width_ = 0;
    int height_ = 0;
    double scale_ = 1;
    std::vector<uint32_t> pixels_;
    uint64_t pixelsNumber_ = 0;
    bool opaque_ = false;
    bool fixedPixels_ = false;
    bool resizable_ = false;
    EdgeInsets capInsets_;
    ImageResizingMode mode_ = ImageResizingMode::Tile;
};

}  // namespace qv
