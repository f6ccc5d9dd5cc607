/*
 * Uploads image planes into GL textures and puts off their deletion until GL may be called. The
 * cache and each texture it makes share one Pending list: a texture's destructor only adds its
 * name there under the mutex, and flush, run with the context current, takes the names and deletes
 * them. As the list is shared, a texture may outlive its cache.
 */
#include "platform/gl/TextureCache.h"

#include <GLES3/gl3.h>

#include "platform/gl/GLContext.h"

namespace qv {

// Names released by their holders, waiting for a flush on the GL thread.
struct CachedTexture::Pending {
    std::mutex mutex;
    std::vector<GLuint> names;
};

CachedTexture::CachedTexture(std::shared_ptr<Pending> pending, uint32_t name, int width, int height, PlaneFormat format)
    : pending_(std::move(pending)),
      name_(name),
      target_(GL_TEXTURE_2D),
      width_(width),
      height_(height),
      format_(format) {}

CachedTexture::~CachedTexture() {
    std::lock_guard lock(pending_->mutex);
    pending_->names.push_back(name_);
}

TextureCache::TextureCache(std::shared_ptr<GLContext> context)
    : context_(std::move(context)), pending_(std::make_shared<CachedTexture::Pending>()) {}

TextureCache::~TextureCache() {
    // glDeleteTextures acts on whatever context is current, so the names are deleted here only
    // when that is this cache's own.
    if (context_ && context_->isCurrent()) flush();
}

std::shared_ptr<CachedTexture> TextureCache::createTexture(const uint8_t* data, int width, int height, int strideBytes,
                                                           PlaneFormat format) {
    if (!data || width <= 0 || height <= 0) return nullptr;
    const int bytesPerTexel = format == PlaneFormat::R8 ? 1 : 2;
    // GL_UNPACK_ROW_LENGTH counts texels, so the stride must cover the row and hold a whole number
    // of them: for RG8 at width 960, 2048 bytes pass as 1024 texels, while 1918 or 2049 are
    // refused.
    if (strideBytes < width * bytesPerTexel || strideBytes % bytesPerTexel != 0) return nullptr;
    const GLenum internal = format == PlaneFormat::R8 ? GL_R8 : GL_RG8;
    const GLenum layout = format == PlaneFormat::R8 ? GL_RED : GL_RG;

    // Clears errors left by earlier GL calls, which the check after the upload would take for its
    // own. The bound ends the loop if errors keep coming.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) return nullptr;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, name);
    // The default alignment of 4 would round an R8 row of 1023 bytes up to 1024 and skew the
    // image.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, strideBytes / bytesPerTexel);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), width, height, 0, layout, GL_UNSIGNED_BYTE, data);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return nullptr;
    }
    return std::shared_ptr<CachedTexture>(new CachedTexture(pending_, name, width, height, format));
}

bool TextureCache::updateTexture(CachedTexture& texture, const uint8_t* data, int width, int height, int strideBytes,
                                 PlaneFormat format) {
    // Sharing the same list shows that this cache made the texture.
    if (!data || texture.pending_ != pending_ || texture.width_ != width || texture.height_ != height ||
        texture.format_ != format)
        return false;
    const int bytesPerTexel = format == PlaneFormat::R8 ? 1 : 2;
    if (strideBytes < width * bytesPerTexel || strideBytes % bytesPerTexel != 0) return false;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture.name_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, strideBytes / bytesPerTexel);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format == PlaneFormat::R8 ? GL_RED : GL_RG, GL_UNSIGNED_BYTE,
                    data);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return true;
}

void TextureCache::flush() {
    std::vector<GLuint> names;
    {
        // The names are swapped out under the lock and deleted after it, so a thread releasing a
        // texture does not wait for the driver.
        std::lock_guard lock(pending_->mutex);
        names.swap(pending_->names);
    }
    if (!names.empty()) glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
}

size_t TextureCache::pendingCount() const {
    std::lock_guard lock(pending_->mutex);
    return pending_->names.size();
}

}  // namespace qv
