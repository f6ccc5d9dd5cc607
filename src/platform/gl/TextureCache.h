#pragma once
// Turns the planes of decoded NV12 frames into GL textures: the luma plane as a
// one-channel (R8) texture, the interleaved chroma plane as a two-channel (RG8)
// texture at half width and height. A texture handed out stays valid while a
// reference to it is held; once released, the next flush() deletes it.
// Every call of the cache but pendingCount needs its context current on the
// calling thread; a texture may be released on any thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

class GLContext;

enum class PlaneFormat { R8, RG8 };

class CachedTexture {
public:
    ~CachedTexture();
    PlaneFormat format() const { return format_; }
    CachedTexture(const CachedTexture&) = delete;
    CachedTexture& operator=(const CachedTexture&) = delete;
    uint32_t name() const { return name_; }
    uint32_t target() const { return target_; }  // GL_TEXTURE_2D
    int width() const { return width_; }
    int height() const { return height_; }

private:
    friend class TextureCache;
    struct Pending;
    CachedTexture(std::shared_ptr<Pending> pending, uint32_t name, int width, int height, PlaneFormat format);
    std::shared_ptr<Pending> pending_;
    uint32_t name_ = 0;
    uint32_t target_ = 0;
    int width_ = 0;
    int height_ = 0;
    PlaneFormat format_ = PlaneFormat::R8;
};

class TextureCache {
public:
    explicit TextureCache(std::shared_ptr<GLContext> context);
    ~TextureCache();  // deletes released textures when the context is current
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // Uploads one plane (width and height in texels, stride in bytes) into a
    // new texture; nullptr when the plane is empty or GL refuses it.
    std::shared_ptr<CachedTexture> createTexture(const uint8_t* data, int width, int height, int strideBytes,
                                                 PlaneFormat format);
    // Uploads one plane into `texture` in place of what it held, without a
    // new texture; refused (false, nothing changed) unless this cache made
    // the texture at the same size and format. GL orders the upload after
    // the drawing already issued with the old contents, but a driver may
    // wait for that drawing first: reuse a texture whose last drawing is done.
    bool updateTexture(CachedTexture& texture, const uint8_t* data, int width, int height, int strideBytes,
                       PlaneFormat format);
    // Deletes the textures released since the last flush.
    void flush();
    // Textures released and not yet flushed.
    size_t pendingCount() const;

    const std::shared_ptr<GLContext>& context() const { return context_; }

private:
    std::shared_ptr<GLContext> context_;
    std::shared_ptr<CachedTexture::Pending> pending_;
};

}  // namespace qv
