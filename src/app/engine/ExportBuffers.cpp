#include "app/engine/ExportBuffers.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace qv {
namespace {

static_assert(std::endian::native == std::endian::little, "the packed read-back assumes little-endian pixels");

struct ExportBufferSet {
    bool built = false;
    // Two single-sampled targets, taken in turn: a frame is drawn (or its
    // samples resolved) into one while the frame before it waits in the
    // other to be read. `framebuffer` and its buffers name the one in turn.
    GLuint framebuffer = 0, colorbuffer = 0, depthbuffer = 0;
    GLuint otherframebuffer = 0, othercolorbuffer = 0, otherdepthbuffer = 0;
    // The multisampled target, made the first time a frame asks for it.
    GLuint sampleframebuffer = 0, samplecolorbuffer = 0, sampledepthbuffer = 0;
    int32_t width = 0, height = 0;
    GLint maxSamples = 0;
    // Whether the frame drawn since the last prepare went into the samples.
    bool sampled = false;
    // The resolve under way (scene_resolve_buffer_begin) and the framebuffer
    // it left the frame in.
    GLsync resolved = nullptr;
    GLuint resolvedframebuffer = 0;
    bool pending = false;
    // The frame fetched last, as GL returned it (rows from the bottom up):
    // packed RGB565 when the driver reads that format directly, else RGBA.
    bool fetched = false;
    bool packed = false;  // read format, found when the buffers are built
    std::vector<uint8_t> rows;

    void takeTurns() {
        std::swap(framebuffer, otherframebuffer);
        std::swap(colorbuffer, othercolorbuffer);
        std::swap(depthbuffer, otherdepthbuffer);
    }
};

// Blits the samples into the single-sampled target in turn when the frame
// was drawn into them, and leaves that target bound.
void resolveSamples(const ExportBufferSet& b, int32_t width, int32_t height) {
    if (b.sampled) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, b.framebuffer);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, b.sampleframebuffer);
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        const GLenum discard[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
        glInvalidateFramebuffer(GL_READ_FRAMEBUFFER, 2, discard);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, b.framebuffer);
}

// One row of little-endian RGB565 pixels as RGBA bytes, each channel widened
// to 8 bits by repeating its top bits below it (as GL reads such a buffer as
// RGBA: 5 bits abcde give abcdeabc), alpha 255. Written without tables so
// that the compiler can vectorise it.
void widenRgb565Row(const uint8_t* in, uint8_t* out, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        uint16_t v;
        std::memcpy(&v, in + 2 * x, 2);
        const uint32_t r5 = v >> 11, g6 = (v >> 5) & 63u, b5 = v & 31u;
        const uint32_t r = r5 << 3 | r5 >> 2;
        const uint32_t g = g6 << 2 | g6 >> 4;
        const uint32_t b = b5 << 3 | b5 >> 2;
        const uint32_t rgba = r | g << 8 | b << 16 | 0xFF000000u;  // R, G, B, A in memory order
        std::memcpy(out + 4 * x, &rgba, 4);
    }
}

void dropResolve(ExportBufferSet& b) {
    if (b.resolved) glDeleteSync(b.resolved);
    b.resolved = nullptr;
    b.pending = false;
}

// Made on first use and never destroyed: the exit's destructors run on the
// main thread and must not free what an export thread may still be reading
// into (the application ends its exports before it exits; this holds for any
// other way out as well).
ExportBufferSet& buffers() {
    static ExportBufferSet* set = new ExportBufferSet();
    return *set;
}

// The multisampled target, made on first use; false when the driver has no
// multisampling.
bool sampleTarget(ExportBufferSet& b) {
    if (b.sampleframebuffer != 0) return true;
    if (b.maxSamples <= 1) return false;
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    makeRenderTarget(b.sampleframebuffer, b.samplecolorbuffer, b.sampledepthbuffer, b.maxSamples, b.width, b.height);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
    return true;
}

}  // namespace

bool scene_build_buffer(int32_t width, int32_t height) {
    ExportBufferSet& b = buffers();
    if (b.built || width <= 0 || height <= 0) return false;
    b.width = width;
    b.height = height;
    makeRenderTarget(b.otherframebuffer, b.othercolorbuffer, b.otherdepthbuffer, 0, width, height);
    makeRenderTarget(b.framebuffer, b.colorbuffer, b.depthbuffer, 0, width, height);
    // The colour buffer is RGB565: the stepped read-back reads that format
    // when the driver offers it for this target, which is a plain copy, and
    // widens to RGBA itself; otherwise it goes through the driver's own
    // conversion.
    GLint format = 0, type = 0;
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &format);
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &type);
    b.packed = format == GL_RGB && type == GL_UNSIGNED_SHORT_5_6_5;
    glGetIntegerv(GL_MAX_SAMPLES, &b.maxSamples);
    b.sampled = false;
    b.built = true;
    return true;
}

void scene_prepare_buffer(bool smoothed) {
    ExportBufferSet& b = buffers();
    if (!b.built) return;
    b.sampled = smoothed && sampleTarget(b);
    glBindFramebuffer(GL_FRAMEBUFFER, b.sampled ? b.sampleframebuffer : b.framebuffer);
}

void scene_prepare_sample_buffer() { scene_prepare_buffer(true); }

void scene_resolve_buffer(int32_t width, int32_t height, uint8_t* pixels) {
    ExportBufferSet& b = buffers();
    if (!b.built || !pixels || width <= 0 || height <= 0) return;
    dropResolve(b);
    resolveSamples(b, width, height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

bool scene_resolve_buffer_begin(int32_t width, int32_t height) {
    ExportBufferSet& b = buffers();
    if (!b.built || b.pending || width <= 0 || height <= 0) return false;
    resolveSamples(b, width, height);
    // The fence lets the read wait for this frame alone, not for the next
    // one drawn behind it; the flush starts the work at once.
    b.resolved = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    b.resolvedframebuffer = b.framebuffer;
    b.pending = true;
    // The next frame goes into the other target; this one stays until fetched.
    b.takeTurns();
    return true;
}

bool scene_resolve_buffer_fetch(int32_t width, int32_t height) {
    ExportBufferSet& b = buffers();
    if (!b.built || !b.pending) return false;
    if (width <= 0 || height <= 0) {
        dropResolve(b);
        return false;
    }
    // Whatever was drawn since the resolve starts now, while this frame is read.
    glFlush();
    if (b.resolved) glClientWaitSync(b.resolved, 0, GL_TIMEOUT_IGNORED);
    dropResolve(b);
    GLint drawn = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &drawn);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, b.resolvedframebuffer);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    b.rows.resize(pixels * (b.packed ? 2 : 4));
    glPixelStorei(GL_PACK_ALIGNMENT, b.packed ? 2 : 1);
    if (b.packed) glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, b.rows.data());
    else glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, b.rows.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(drawn));
    b.fetched = true;
    return true;
}
bool scene_resolve_buffer_copy(int32_t width, int32_t height, uint8_t* pixels) {
    ExportBufferSet& b = buffers();
    if (!b.built || !b.fetched || !pixels || width <= 0 || height <= 0) return false;
    const size_t in = static_cast<size_t>(width) * (b.packed ? 2 : 4);
    if (b.rows.size() != in * static_cast<size_t>(height)) return false;  // fetched at another size
    const size_t out = static_cast<size_t>(width) * 4;
    // Rows in GL's order, bottom row first, as the writer encodes them: an
    // effect drawn for export (offscreen 1) stands its picture on its head,
    // so GL's bottom row is the top of the picture.
    if (!b.packed) {
        std::copy_n(b.rows.data(), out * static_cast<size_t>(height), pixels);
        return true;
    }
    for (int32_t y = 0; y < height; ++y)
        widenRgb565Row(b.rows.data() + static_cast<size_t>(y) * in, pixels + static_cast<size_t>(y) * out, width);
    return true;
}

bool scene_resolve_buffer_finish(int32_t width, int32_t height, uint8_t* pixels) {
    if (!pixels) {
        ExportBufferSet& b = buffers();
        if (!b.built || !b.pending) return false;
        dropResolve(b);
        return false;
    }
    return scene_resolve_buffer_fetch(width, height) && scene_resolve_buffer_copy(width, height, pixels);
}

void scene_destroy_buffer() {
    ExportBufferSet& b = buffers();
    if (!b.built) return;
    dropResolve(b);
    const GLuint renderbuffers[] = {b.colorbuffer,      b.depthbuffer,       b.othercolorbuffer,
                                    b.otherdepthbuffer, b.samplecolorbuffer, b.sampledepthbuffer};
    glDeleteRenderbuffers(6, renderbuffers);  // names of 0 are ignored
    const GLuint framebuffers[] = {b.framebuffer, b.otherframebuffer, b.sampleframebuffer};
    glDeleteFramebuffers(3, framebuffers);
    b = ExportBufferSet{};
}

bool scene_buffer_exists() { return buffers().built; }

void makeRenderTarget(uint32_t& framebuffer, uint32_t& color, uint32_t& depth, int32_t samples, int32_t width,
                      int32_t height) {
    static_assert(sizeof(GLuint) == sizeof(uint32_t) && sizeof(GLsizei) == sizeof(int32_t));
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGB565, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT16, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
}

}  // namespace qv
