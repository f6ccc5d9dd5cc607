#include "app/engine/ExportBuffers.h"

#include <GLES3/gl3.h>

#include <algorithm>

namespace qv {
namespace {

struct ExportBufferSet {
    bool built = false;
    GLuint framebuffer = 0, colorbuffer = 0, depthbuffer = 0;
    GLuint sampleframebuffer = 0, samplecolorbuffer = 0, sampledepthbuffer = 0;
};

ExportBufferSet& buffers() {
    static ExportBufferSet set;
    return set;
}

void makeTarget(GLuint& fbo, GLuint& color, GLuint& depth, GLsizei samples, int32_t w, int32_t h) {
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGB565, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT16, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
}

}  // namespace

bool scene_build_buffer(int32_t width, int32_t height) {
    ExportBufferSet& b = buffers();
    if (b.built || width <= 0 || height <= 0) return false;
    makeTarget(b.framebuffer, b.colorbuffer, b.depthbuffer, 0, width, height);
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    makeTarget(b.sampleframebuffer, b.samplecolorbuffer, b.sampledepthbuffer, std::max(maxSamples, 0), width, height);
    b.built = true;
    return true;
}

void scene_prepare_sample_buffer() {
    if (buffers().built) glBindFramebuffer(GL_FRAMEBUFFER, buffers().sampleframebuffer);
}

void scene_resolve_buffer(int32_t width, int32_t height, uint8_t* pixels) {
    ExportBufferSet& b = buffers();
    if (!b.built || !pixels || width <= 0 || height <= 0) return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, b.framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, b.sampleframebuffer);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    const GLenum discard[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
    glInvalidateFramebuffer(GL_READ_FRAMEBUFFER, 2, discard);
    glBindFramebuffer(GL_FRAMEBUFFER, b.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

void scene_destroy_buffer() {
    ExportBufferSet& b = buffers();
    if (!b.built) return;
    const GLuint renderbuffers[] = {b.colorbuffer, b.depthbuffer, b.samplecolorbuffer, b.sampledepthbuffer};
    glDeleteRenderbuffers(4, renderbuffers);
    const GLuint framebuffers[] = {b.framebuffer, b.sampleframebuffer};
    glDeleteFramebuffers(2, framebuffers);
    b = ExportBufferSet{};
}

bool scene_buffer_exists() { return buffers().built; }

}  // namespace qv
