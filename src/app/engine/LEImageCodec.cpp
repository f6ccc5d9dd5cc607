/*
 * Turns pictures, or a bare size, into GL textures. The makers all end in fromPixels, and input
 * that is empty or cannot be drawn goes there as 0 by 0, so callers get an object without storage
 * rather than a null pointer. A decoded image to be resized is packed into ARGB words and passed
 * to the other initWithImage, which draws it and unpacks the result to RGBA bytes. The new texture
 * stays bound to GL_TEXTURE_2D.
 */
#include "app/engine/LEImageCodec.h"

#include <GLES3/gl3.h>

#include <cmath>
#include <vector>

#include "platform/gl/GLContext.h"
#include "platform/media/ImageDecoder.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace qv {
namespace {

// The checks come before the cast, which is undefined for values an int cannot hold: 99.9 gives
// 99, 20000 gives 16384, and NaN, infinity or a negative gives 0.
int truncated(double v) {
    if (!std::isfinite(v) || v <= 0) return 0;
    return v > 16384 ? 16384 : static_cast<int>(v);
}

}  // namespace

std::shared_ptr<LEImageCodec> LEImageCodec::fromPixels(const uint8_t* rgba, int width, int height) {
    std::shared_ptr<LEImageCodec> codec(new LEImageCodec());
    codec->tex_width_ = width;
    codec->tex_height_ = height;
    GLuint name = 0;
    glGenTextures(1, &name);
    codec->texture_id_ = name;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // GL's default minifying filter needs mipmaps; with level 0 alone the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (width > 0 && height > 0) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // A null rgba still allocates the storage, with undefined contents.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    return codec;
}

std::shared_ptr<LEImageCodec> LEImageCodec::initWithImage(const Image& image, bool resize) {
    const int w = truncated(image.size().width), h = truncated(image.size().height);
    // A side of 1003 becomes 1000; one below 8 becomes 0 and ends in the empty texture.
    const int tw = resize ? w / 8 * 8 : w, th = resize ? h / 8 * 8 : h;
    if (tw <= 0 || th <= 0) return fromPixels(nullptr, 0, 0);
    GraphicsContext bitmap(Size{static_cast<double>(tw), static_cast<double>(th)}, false, 1);
    // The offset is zero or negative, so the edges are cropped and nothing is scaled: 1003 into
    // 1000 starts at -1.5.
    bitmap.drawImage(image, Rect((tw - w) * 0.5, (th - h) * 0.5, w, h));
    auto drawn = bitmap.makeImage();
    if (!drawn || drawn->pixelWidth() != tw || drawn->pixelHeight() != th) return fromPixels(nullptr, 0, 0);
    // Premultiplied ARGB words to RGBA bytes, rows from the top.
    std::vector<uint8_t> rgba(static_cast<size_t>(tw) * th * 4);
    const auto& pixels = drawn->pixels();
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t p = pixels[i];
        rgba[4 * i] = static_cast<uint8_t>(p >> 16);
        rgba[4 * i + 1] = static_cast<uint8_t>(p >> 8);
        rgba[4 * i + 2] = static_cast<uint8_t>(p);
        rgba[4 * i + 3] = static_cast<uint8_t>(p >> 24);
    }
    return fromPixels(rgba.data(), tw, th);
}

std::shared_ptr<LEImageCodec> LEImageCodec::initWithImage(const DecodedImage& image, bool resize) {
    if (image.empty()) return fromPixels(nullptr, 0, 0);
    if (!resize) return fromPixels(image.rgba.data(), image.width, image.height);
    std::vector<uint32_t> argb(static_cast<size_t>(image.width) * image.height);
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint8_t* p = &image.rgba[4 * i];
        argb[i] = (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    auto wrapped = Image::fromPixels(image.width, image.height, std::move(argb), 1);
    if (!wrapped) return fromPixels(nullptr, 0, 0);
    return initWithImage(*wrapped, resize);
}

std::shared_ptr<LEImageCodec> LEImageCodec::initWithSize(double width, double height) {
    return fromPixels(nullptr, truncated(width), truncated(height));
}

LEImageCodec::~LEImageCodec() {
    // Textures belong to the engine's context; without it current there is
    // nothing this thread may delete.
    if (texture_id_ != 0 && GLContext::current()) {
        GLuint name = texture_id_;
        glDeleteTextures(1, &name);
    }
}

}  // namespace qv
