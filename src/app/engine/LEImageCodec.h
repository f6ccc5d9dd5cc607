#pragma once
// An image as a GL texture (photos, the watermark, an effect's accessory
// images), or an empty RGBA texture of a size (an effect's render target).
// Made and released only while the engine's GL context is current.
#include <cstdint>
#include <memory>

namespace qv {

class Image;
struct DecodedImage;

class LEImageCodec {
public:
    // The image's size in points, truncated, is drawn into an RGBA bitmap of
    // that many pixels; with `resize` the bitmap's sides are cut down to
    // multiples of 8 and the image stays centred in it.
    static std::shared_ptr<LEImageCodec> initWithImage(const Image& image, bool resize);
    static std::shared_ptr<LEImageCodec> initWithImage(const DecodedImage& image, bool resize);
    // An empty texture of width by height (truncated) pixels.
    static std::shared_ptr<LEImageCodec> initWithSize(double width, double height);
    ~LEImageCodec();
    LEImageCodec(const LEImageCodec&) = delete;
    LEImageCodec& operator=(const LEImageCodec&) = delete;

    uint32_t texture_id() const { return texture_id_; }
    int32_t tex_width() const { return tex_width_; }
    int32_t tex_height() const { return tex_height_; }

private:
    LEImageCodec() = default;
    static std::shared_ptr<LEImageCodec> fromPixels(const uint8_t* rgba, int width, int height);
    uint32_t texture_id_ = 0;
    int32_t tex_width_ = 0;
    int32_t tex_height_ = 0;
};

}  // namespace qv
