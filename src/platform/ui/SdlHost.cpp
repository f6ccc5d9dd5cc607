#include "platform/ui/SdlHost.h"

#include <dlfcn.h>

#include <string>

#include <SDL.h>

#include <cmath>
#include <cstring>

#include "platform/audio/AudioOutput.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Timer.h"
#include "platform/gl/GLContext.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace qv {

void SdlHost::keepGLLibrariesMapped() {
    for (const char* lib : {"libEGL.so.1", "libGLESv2.so.2", "libEGL_mesa.so.0", "libGL.so.1"})
        dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    // The software driver lives in the "dri" folder beside the GL libraries.
    Dl_info info{};
    if (void* egl = dlsym(RTLD_DEFAULT, "eglGetProcAddress"); egl && dladdr(egl, &info) && info.dli_fname) {
        std::string dir(info.dli_fname);
        dir = dir.substr(0, dir.find_last_of('/'));
        dlopen((dir + "/dri/swrast_dri.so").c_str(), RTLD_NOW | RTLD_NODELETE);
    }
}

namespace {

// A thread has one current GL context, whatever API made it (GLX, EGL), and
// the effects engine draws on the main thread with its own EGL context. Where
// SDL shows the window's surface through a GL renderer of its own, the
// engine's context is let go before SDL draws, and SDL's after, so that
// neither finds the thread taken by the other.
template <class F>
auto withWindowGL(F&& draw) {
    GLContext::clearCurrent();
    struct Release {
        ~Release() {
            if (SDL_GL_GetCurrentContext()) SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
        }
    } release;
    return draw();
}

bool hintIsSetByEnvironment(const char* name) { return SDL_getenv(name) != nullptr; }

}  // namespace

struct SdlHost::Impl {
    SDL_Window* window = nullptr;
    bool initialised = false;
    double scale = 2;
    std::shared_ptr<Timer> frames;
};

SdlHost::SdlHost(std::shared_ptr<Window> window) : impl_(std::make_unique<Impl>()), window_(std::move(window)) {
    touches_ = std::make_unique<HeadlessHost>(window_);
}

SdlHost::~SdlHost() { close(); }

bool SdlHost::open(const std::string& title, std::string* error) {
    if (impl_->window) return true;
    // The surface is filled by the CPU and shown without GL where the video
    // driver can (X11 can), so SDL never takes the main thread's GL context;
    // the environment's SDL_FRAMEBUFFER_ACCELERATION still wins.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!openWindow(title, error)) return false;
    if (!withWindowGL([&] { return SDL_GetWindowSurface(impl_->window); }) &&
        !hintIsSetByEnvironment(SDL_HINT_FRAMEBUFFER_ACCELERATION)) {
        // A driver without a surface of its own (Wayland) shows it through a
        // GL renderer; SDL decides that once per start of its video part.
        logMessage(LogLevel::Info, std::string("SDL window: no software surface (") + SDL_GetError() +
                                       "), showing it through SDL's renderer");
        close();
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
        if (!openWindow(title, error)) return false;
    }
    SDL_StartTextInput();
    // A person sits at the window: live sound goes to the sound device.
    AudioOutput::setWindowShown(true);
    present();
    // The window is drawn and its events handled from the main loop, also
    // while a script or a nested loop runs it.
    // The next frame is due an interval after this one is shown, so that a
    // frame slower than the interval leaves the loop time for its other work
    // (and a drain of the loop an end).
    impl_->frames = Timer::scheduled(kFrameInterval, true, [this](Timer& timer) {
        showFrame();
        timer.setFireDate(RunLoop::main().now() + kFrameInterval);
    });
    return true;
}

bool SdlHost::openWindow(const std::string& title, std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = std::string("cannot start SDL video: ") + SDL_GetError();
        return false;
    }
    impl_->initialised = true;
    impl_->scale = Screen::mainScreen().scale();
    Size px = Screen::mainScreen().currentModeSize();
    impl_->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     static_cast<int>(px.width), static_cast<int>(px.height), SDL_WINDOW_SHOWN);
    if (!impl_->window) {
        if (error) *error = std::string("cannot open an SDL window: ") + SDL_GetError();
        close();
        return false;
    }
    return true;
}

bool SdlHost::isOpen() const { return impl_->window != nullptr; }

void SdlHost::close() {
    if (impl_->frames) {
        impl_->frames->invalidate();
        impl_->frames.reset();
    }
    if (impl_->window) {
        SDL_StopTextInput();
        withWindowGL([&] { SDL_DestroyWindow(impl_->window); });
        impl_->window = nullptr;
        AudioOutput::setWindowShown(false);
    }
    if (impl_->initialised) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        impl_->initialised = false;
    }
}

Size SdlHost::pixelSize() const {
    if (!impl_->window) return {};
    int w = 0, h = 0;
    SDL_GetWindowSize(impl_->window, &w, &h);
    return {double(w), double(h)};
}

Point SdlHost::toPoints(int x, int y) const { return {x / impl_->scale, y / impl_->scale}; }

void SdlHost::handleEvent(const void* raw) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
    switch (e.type) {
        case SDL_QUIT: close(); break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) close();
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_RIGHT && !mouseDown_) {
                if (touches_->mousePinchBegin(toPoints(e.button.x, e.button.y))) pinchFromY_ = e.button.y;
                break;
            }
            if (e.button.button != SDL_BUTTON_LEFT || mouseDown_) break;
            mouseDown_ = true;
            touches_->touchDown(toPoints(e.button.x, e.button.y));
            break;
        case SDL_MOUSEMOTION:
            if (mouseDown_) touches_->touchMove(toPoints(e.motion.x, e.motion.y));
            // A right-button drag pinches: up spreads the fingers, 100 points double the scale.
            else if ((e.motion.state & SDL_BUTTON_RMASK) && touches_->isMousePinching())
                touches_->mousePinchTo(std::exp2((pinchFromY_ - e.motion.y) / impl_->scale / 100));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_RIGHT) touches_->mousePinchEnd();
            if (e.button.button != SDL_BUTTON_LEFT || !mouseDown_) break;
            mouseDown_ = false;
            touches_->touchUp(toPoints(e.button.x, e.button.y));
            break;
        case SDL_MOUSEWHEEL: {
            const double flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
            touches_->wheel(toPoints(e.wheel.mouseX, e.wheel.mouseY),
                            {flip * e.wheel.preciseX, flip * e.wheel.preciseY});
            break;
        }
        case SDL_TEXTINPUT: {
            size_t n = strnlen(e.text.text, sizeof(e.text.text));
            touches_->typeText(std::string(e.text.text, n));
            break;
        }
        case SDL_KEYDOWN:
            if (e.key.keysym.sym == SDLK_BACKSPACE) touches_->deleteBackward();
            else if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) touches_->pressReturn();
            break;
        default: break;
    }
}

void SdlHost::handleEvents() {
    SDL_Event e;
    while (impl_->window && SDL_PollEvent(&e)) handleEvent(&e);
}

void SdlHost::showFrame() {
    handleEvents();
    present();
}

bool SdlHost::pumpOnce() {
    if (!impl_->window) return false;
    handleEvents();
    RunLoop::main().drain();
    if (!impl_->window) return false;
    present();
    return true;
}

void SdlHost::run() {
    RunLoop::main().runUntil([this] { return !impl_->window; }, 1e9);
}

void SdlHost::present() {
    auto w = window_ ? window_ : Window::keyWindow();
    if (!impl_->window) return;
    if (w) {
        frame_ = Renderer::render(*w, impl_->scale);
        if (!frame_) return;
    }
    withWindowGL([&] { showImage(w ? frame_.get() : nullptr); });
}

void SdlHost::showImage(const Image* frame) {
    SDL_Surface* target = SDL_GetWindowSurface(impl_->window);
    if (!target) {
        logMessage(LogLevel::Warning, std::string("SDL window has no surface: ") + SDL_GetError());
        return;
    }
    if (!frame) {
        SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
        SDL_UpdateWindowSurface(impl_->window);
        return;
    }
    auto& pixels = frame->pixels();
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(pixels.data()), frame->pixelWidth(), frame->pixelHeight(), 32,
        frame->pixelWidth() * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!source) return;
    SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    SDL_BlitSurface(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(impl_->window);
}

std::shared_ptr<Image> SdlHost::readWindowPixels() const {
    if (!impl_->window) return nullptr;
    SDL_Surface* s = withWindowGL([&] { return SDL_GetWindowSurface(impl_->window); });
    if (!s) return nullptr;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!argb) return nullptr;
    std::vector<uint32_t> out(static_cast<size_t>(argb->w) * static_cast<size_t>(argb->h));
    SDL_LockSurface(argb);
    for (int y = 0; y < argb->h; ++y)
        std::memcpy(out.data() + static_cast<size_t>(y) * static_cast<size_t>(argb->w),
                    static_cast<const uint8_t*>(argb->pixels) + static_cast<size_t>(y) * static_cast<size_t>(argb->pitch),
                    static_cast<size_t>(argb->w) * 4);
    SDL_UnlockSurface(argb);
    int w = argb->w, h = argb->h;
    SDL_FreeSurface(argb);
    for (auto& p : out) p |= 0xFF000000u;  // the window is opaque
    return Image::fromPixels(w, h, std::move(out), impl_->scale);
}

}  // namespace qv
