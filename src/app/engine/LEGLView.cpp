#include "app/engine/LEGLView.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/engine/ExportBuffers.h"
#include "platform/gl/GLContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"

namespace qv {
namespace {

using PresentClock = std::chrono::steady_clock;

double viewSecondsSince(PresentClock::time_point began) {
    return std::chrono::duration<double>(PresentClock::now() - began).count();
}

}  // namespace

std::shared_ptr<LEGLView> LEGLView::initWithFrame(const Rect& frame, std::shared_ptr<GLContext> context,
                                                  double contentScale, bool enabledMultisample) {
    auto view = View::make<LEGLView>(frame);
    view->setOpaque(true);
    view->layer()->setContentsScale(contentScale);
    view->contentScale_ = contentScale;
    view->ctx_ = std::move(context);
    view->width_ = static_cast<int32_t>(std::lround(std::max(0.0, frame.width() * contentScale)));
    view->height_ = static_cast<int32_t>(std::lround(std::max(0.0, frame.height() * contentScale)));
    view->enabledSampler_ = enabledMultisample;
    // The buffers are made on the first prepareContent: a process that never
    // previews (an export) neither pays for them nor waits here for the
    // context to be ready.
    return view;
}

LEGLView::LEGLView(const Rect& frame) : View(frame) {}

LEGLView::~LEGLView() {
    if (!ctx_) return;
    // The buffers may have been made on the context's making thread: they
    // are looked at once the context is handed over.
    GLContextScope scope(ctx_);
    if (!scope) return;
    deleteFence();
    if (framebuffer_ == 0) return;
    const GLuint renderbuffers[] = {colorbuffer_, depthbuffer_, samplecolorbuffer_, sampledepthbuffer_};
    glDeleteRenderbuffers(4, renderbuffers);
    const GLuint framebuffers[] = {framebuffer_, sampleframebuffer_};
    glDeleteFramebuffers(2, framebuffers);
}

void LEGLView::allocateStorage() {
    storageReady_ = true;
    if (width_ <= 0 || height_ <= 0) return;
    GLint previousFramebuffer = 0, previousRenderbuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
    makeRenderTarget(framebuffer_, colorbuffer_, depthbuffer_, 0, width_, height_);
    // Frames are drawn into a target of their own (multisampled or not) and
    // resolved into the drawable, so that the drawable can hold a frame
    // waiting to be read while the next one is drawn. The resolve copies
    // into the drawable, so both share its format.
    GLint samples = 0;
    if (enabledSampler_) glGetIntegerv(GL_MAX_SAMPLES, &samples);
    makeRenderTarget(sampleframebuffer_, samplecolorbuffer_, sampledepthbuffer_, std::max(samples, 0), width_, height_);
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previousRenderbuffer));
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
}

void LEGLView::prepareContent() {
    if (!ctx_ || !ctx_->makeCurrent()) return;
    if (!storageReady_) allocateStorage();
    glBindFramebuffer(GL_FRAMEBUFFER, sampleframebuffer_);
    glViewport(0, 0, width_, height_);
}

bool LEGLView::readBack() {
    if (!ctx_ || !ctx_->makeCurrent()) return false;
    return readBackWhileCurrent();
}

bool LEGLView::readBackWhileCurrent() {
    if (!storageReady_) allocateStorage();
    if (framebuffer_ == 0) return false;
    resolveWhileCurrent();
    readWhileCurrent();
    return true;
}

void LEGLView::resolveWhileCurrent() {
    const GLenum discard[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, sampleframebuffer_);
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glInvalidateFramebuffer(GL_READ_FRAMEBUFFER, 2, discard);
}

void LEGLView::readWhileCurrent() {
    // Read the drawable back (GL rows run bottom-up; images top-down).
    // The drawable is RGB565: where the driver reads that format as it is,
    // the read is a plain copy and the widening to 8 bits happens here, as
    // GL would do it (the top bits repeated below: abcde gives abcdeabc).
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    if (readFormat_ == 0) {
        GLint format = 0, type = 0;
        glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &format);
        glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &type);
        readFormat_ = format == GL_RGB && type == GL_UNSIGNED_SHORT_5_6_5 ? 565 : 8888;
    }
    const bool packed = readFormat_ == 565;
    const size_t count = static_cast<size_t>(width_) * height_;
    readBuffer_.resize(count * (packed ? 2 : 4));
    glPixelStorei(GL_PACK_ALIGNMENT, packed ? 2 : 1);
    if (packed) glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, readBuffer_.data());
    else glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, readBuffer_.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

void LEGLView::warmUp() {
    if (warmed_ || !ctx_ || !ctx_->makeCurrent()) return;
    warmUpWhileCurrent();
}

void LEGLView::warmUpWhileCurrent() {
    if (warmed_) return;
    // The driver builds its resolve and read paths on first use, which would
    // otherwise make the first shown frame late. What is read here is never
    // shown.
    warmed_ = readBackWhileCurrent();
    if (framebuffer_ == 0) return;
    const GLenum discard[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
    glInvalidateFramebuffer(GL_FRAMEBUFFER, 2, discard);
    glBindFramebuffer(GL_FRAMEBUFFER, sampleframebuffer_);
}

void LEGLView::presentContent() {
    const auto began = PresentClock::now();
    if (!readBack()) return;
    dropSubmittedWhileCurrent();  // the drawable was written over
    warmed_ = true;
    const double read = viewSecondsSince(began);
    showReadBuffer();
    times_.readback = read;
}

void LEGLView::submitContent() {
    if (!ctx_ || !ctx_->isCurrent()) return;
    if (!storageReady_) allocateStorage();
    if (framebuffer_ == 0) return;
    // The flush hands the drawing to GL's threads, which finish it while the
    // main loop goes on. The resolve is left for later: it reads the drawn
    // target, so issuing it waits for the drawing into that.
    drawnWaiting_ = true;
    fenceWhileCurrent();
}

bool LEGLView::submittedContentDrawn(double seconds) {
    if (!fence_) return true;
    const auto nanoseconds = static_cast<GLuint64>(std::clamp(seconds, 0.0, 60.0) * 1e9);
    const GLenum state = glClientWaitSync(static_cast<GLsync>(fence_), 0, nanoseconds);
    return state == GL_ALREADY_SIGNALED || state == GL_CONDITION_SATISFIED || state == GL_WAIT_FAILED;
}

bool LEGLView::presentSubmitted() {
    times_ = FrameTimes{};
    if (!hasSubmittedContent()) return false;
    const auto began = PresentClock::now();
    deleteFence();
    bool shown = false;
    double readback = 0;
    if (resolvedWaiting_) {
        // Resolved and drawn (or, as a last resort, waited for here): the
        // read is a copy. It comes before the resolve of the frame drawn
        // since, which writes the drawable again.
        readWhileCurrent();
        resolvedWaiting_ = false;
        warmed_ = true;
        readback = viewSecondsSince(began);
        showReadBuffer();
        shown = true;
    }
    const auto resolving = PresentClock::now();
    if (drawnWaiting_) {
        resolveWhileCurrent();
        drawnWaiting_ = false;
        resolvedWaiting_ = true;
        fenceWhileCurrent();
    }
    times_.readback = readback + viewSecondsSince(resolving);
    glBindFramebuffer(GL_FRAMEBUFFER, sampleframebuffer_);
    return shown;
}

void LEGLView::dropSubmitted() {
    if (!hasSubmittedContent() && !fence_) return;
    GLContextScope scope(ctx_);
    if (scope) {
        dropSubmittedWhileCurrent();
    } else {
        fence_ = nullptr;  // the context is held elsewhere (or gone): the fence is left to it
        drawnWaiting_ = resolvedWaiting_ = false;
    }
}

void LEGLView::dropSubmittedWhileCurrent() {
    deleteFence();
    drawnWaiting_ = resolvedWaiting_ = false;
}

void LEGLView::fenceWhileCurrent() {
    deleteFence();
    fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
}

void LEGLView::deleteFence() {
    if (!fence_) return;
    glDeleteSync(static_cast<GLsync>(fence_));
    fence_ = nullptr;
}

void LEGLView::showReadBuffer() {
    const auto began = PresentClock::now();
    const bool packed = readFormat_ == 565;
    const GLenum discard[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
    auto picture = madePictures_.take(width_, height_, contentScale_);
    if (!picture) return;
    uint32_t* const pixels = ReusedImages::pixelsToWrite(picture);
    for (int32_t y = 0; y < height_; ++y) {
        const size_t source = static_cast<size_t>(height_ - 1 - y) * width_;
        uint32_t* out = pixels + static_cast<size_t>(y) * width_;
        if (packed) {
            const uint8_t* row = &readBuffer_[source * 2];
            for (int32_t x = 0; x < width_; ++x) {
                uint16_t v;
                std::memcpy(&v, row + 2 * x, 2);
                const uint32_t r5 = v >> 11, g6 = (v >> 5) & 63u, b5 = v & 31u;
                out[x] = 0xFF000000u | (r5 << 3 | r5 >> 2) << 16 | (g6 << 2 | g6 >> 4) << 8 | (b5 << 3 | b5 >> 2);
            }
        } else {
            const uint8_t* row = &readBuffer_[source * 4];
            for (int32_t x = 0; x < width_; ++x)
                out[x] = 0xFF000000u | (uint32_t{row[4 * x]} << 16) | (uint32_t{row[4 * x + 1]} << 8) | row[4 * x + 2];
        }
    }
    presented_ = std::move(picture);
    layer()->setContents(presented_);
    ++presentedCount_;
    glInvalidateFramebuffer(GL_FRAMEBUFFER, 2, discard);
    times_ = FrameTimes{};
    times_.present = viewSecondsSince(began);
}

void LEGLView::releaseContent() { GLContext::clearCurrent(); }

void LEGLView::clearContent() {
    dropSubmitted();
    presented_.reset();
    layer()->setContents(nullptr);
}

}  // namespace qv
