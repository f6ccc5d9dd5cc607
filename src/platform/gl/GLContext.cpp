#include "platform/gl/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/base/Log.h"

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

namespace qv {
namespace {

// The process keeps one initialised display; contexts are made on it.
EGLDisplay sharedDisplay() {
    static EGLDisplay display = [] {
        // Mesa's software rasteriser stands in for the device's GPU and would
        // start a thread for every processor, while an export decodes,
        // converts and encodes on those same processors at the same time.
        // It gets half of them (at least two) unless the environment already
        // names a number; it reads the variable when the display starts.
        const unsigned processors = std::thread::hardware_concurrency();
        setenv("LP_NUM_THREADS", std::to_string(std::max(2u, processors / 2)).c_str(), 0);
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        EGLDisplay d = EGL_NO_DISPLAY;
        if (getPlatformDisplay)
            d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d == EGL_NO_DISPLAY) {
            logMessage(LogLevel::Error, "GLContext: no surfaceless EGL display");
            return EGL_NO_DISPLAY;
        }
        EGLint major = 0, minor = 0;
        if (!eglInitialize(d, &major, &minor)) {
            logMessage(LogLevel::Error, "GLContext: eglInitialize failed");
            return EGL_NO_DISPLAY;
        }
        return d;
    }();
    return display;
}

thread_local GLContext* tCurrent = nullptr;

}  // namespace

struct GLContext::Impl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    std::atomic<std::thread::id> owner{};
    std::string renderer;
    std::string version;
    int maxSamples = 0;
    int maxTextureUnits = 0;
};

GLContext::GLContext() : impl_(std::make_unique<Impl>()) {}

std::shared_ptr<GLContext> GLContext::create() {
    EGLDisplay display = sharedDisplay();
    if (display == EGL_NO_DISPLAY) return nullptr;
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!extensions || std::string_view(extensions).find("EGL_KHR_surfaceless_context") == std::string_view::npos) {
        logMessage(LogLevel::Error, "GLContext: EGL_KHR_surfaceless_context missing");
        return nullptr;
    }
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return nullptr;
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) config = EGL_NO_CONFIG_KHR;
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) {
        logMessage(LogLevel::Error, "GLContext: eglCreateContext failed");
        return nullptr;
    }
    std::shared_ptr<GLContext> result(new GLContext());
    result->impl_->display = display;
    result->impl_->context = context;

    // Read the driver's facts once, restoring what was current before.
    EGLContext previous = eglGetCurrentContext();
    GLContext* previousOurs = tCurrent;
    if (result->makeCurrent()) {
        auto text = [](GLenum name) {
            const GLubyte* s = glGetString(name);
            return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
        };
        result->impl_->renderer = text(GL_RENDERER);
        result->impl_->version = text(GL_VERSION);
        glGetIntegerv(GL_MAX_SAMPLES, &result->impl_->maxSamples);
        glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &result->impl_->maxTextureUnits);
        clearCurrent();
    }
    if (previousOurs) previousOurs->makeCurrent();
    else if (previous != EGL_NO_CONTEXT) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, previous);
    return result;
}

GLContext::~GLContext() {
    if (tCurrent == this) clearCurrent();
    if (impl_->context != EGL_NO_CONTEXT) eglDestroyContext(impl_->display, impl_->context);
}

bool GLContext::makeCurrent() {
    const auto self = std::this_thread::get_id();
    std::thread::id expected{};
    if (!impl_->owner.compare_exchange_strong(expected, self) && expected != self) {
        logMessage(LogLevel::Warning, "GLContext: context is current on another thread");
        return false;
    }
    if (tCurrent == this) return true;
    if (tCurrent) {
        tCurrent->impl_->owner.store(std::thread::id{});
        tCurrent = nullptr;
    }
    if (!eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl_->context)) {
        impl_->owner.store(std::thread::id{});
        logMessage(LogLevel::Error, "GLContext: eglMakeCurrent failed");
        return false;
    }
    tCurrent = this;
    return true;
}

void GLContext::clearCurrent() {
    if (tCurrent) {
        glFlush();
        tCurrent->impl_->owner.store(std::thread::id{});
        tCurrent = nullptr;
    }
    EGLDisplay display = eglGetCurrentDisplay();
    if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

GLContext* GLContext::current() { return tCurrent; }

bool GLContext::isCurrent() const { return tCurrent == this; }

const std::string& GLContext::renderer() const { return impl_->renderer; }
const std::string& GLContext::version() const { return impl_->version; }
int GLContext::maxSamples() const { return impl_->maxSamples; }
int GLContext::maxTextureUnits() const { return impl_->maxTextureUnits; }

GLContextScope::GLContextScope(GLContext* context)
    : wasCurrent_(context && context->isCurrent()) {
    ok_ = context && context->makeCurrent();
}

GLContextScope::~GLContextScope() {
    if (ok_ && !wasCurrent_) GLContext::clearCurrent();
}

}  // namespace qv
