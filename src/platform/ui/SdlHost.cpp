// The window host's life: opening and closing the window, and the frame
// timer that shows it from the main loop.
#include "platform/ui/SdlHostImpl.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/audio/AudioOutput.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Timer.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace qv {

using sdl_host::withWindowGL;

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

bool hintIsSetByEnvironment(const char* name) { return SDL_getenv(name) != nullptr; }

}  // namespace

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
    // A click is a tap also when it gives the window the focus: SDL would
    // drop one that comes within a few milliseconds of the focus (the first
    // tap of a window just shown). The environment's setting still wins.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // An input method's composition longer than SDL's event holds comes
    // whole (SDL_TEXTEDITING_EXT). The environment's setting still wins.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    if (!openWindow(title, error)) return false;
    // Where the drawable is denser than the window, or the driver has no
    // surface of its own (Wayland), the host shows the picture through a
    // renderer of its own, at the drawable's pixels. The environment's
    // SDL_FRAMEBUFFER_ACCELERATION leaves it to SDL's surface.
    if (!hintIsSetByEnvironment(SDL_HINT_FRAMEBUFFER_ACCELERATION)) {
        const bool dense = impl_->pixelRatio != 1;
        if (dense || !withWindowGL([&] { return SDL_GetWindowSurface(impl_->window); })) {
            logMessage(LogLevel::Info, dense ? "SDL window: " + std::to_string(impl_->pixelRatio) +
                                                   " pixels a unit, showing it through a renderer at its own pixels"
                                             : std::string("SDL window: no software surface (") + SDL_GetError() +
                                                   "), showing it through a renderer");
            if (!startOwnRenderer(error)) {
                close();
                return false;
            }
        }
    }
    const char* check = SDL_getenv("QV_CHECK_DAMAGE");
    impl_->checkDamage = check && *check && std::strcmp(check, "0") != 0;
    // SDL's text input follows the focused text input (followTextInput).
    SDL_StopTextInput();
    impl_->textInput = false;
    // The person types on their own keyboard: the keyboard stand-in takes
    // no room on the screen.
    Keyboard::setHardwareKeyboardAttached(true);
    // A person sits at the window: live sound goes to the sound device.
    AudioOutput::setWindowShown(true);
    impl_->frameInterval = frameIntervalFor(displayRefreshRate());
    const char* stamp = SDL_getenv("QV_FRAME_TIMES");
    impl_->stampPresents = stamp && *stamp && std::strcmp(stamp, "0") != 0;
    present();
    // The window is drawn and its events handled from the main loop, also
    // while a script or a nested loop runs it. Frames are due on the
    // display's clock: each an interval after the one before was due, so
    // that drawing time does not lengthen the interval; a frame that comes
    // too late for its turn waits for the next one (nextFrameDate).
    impl_->lastFrameDue = RunLoop::main().now();
    impl_->nextFrameDue = impl_->lastFrameDue + impl_->frameInterval;
    impl_->frames = Timer::scheduled(impl_->frameInterval, true, [this](Timer&) {
        const double due = impl_->nextFrameDue;
        showFrame();
        if (!impl_->window) return;
        if (impl_->hidden) {
            // Hidden, nothing is drawn: where input wakes the loop the timer
            // stops; elsewhere it only looks for SDL's events now and then.
            impl_->resting = impl_->input != nullptr;
            setNextFrame(impl_->resting ? Timer::distantFuture() : RunLoop::main().now() + kRestingEventInterval);
            return;
        }
        impl_->lastFrameDue = due;
        // At rest (only where input wakes the loop) the timer stops until
        // work before the loop's next wait gives a frame something to show.
        impl_->resting = impl_->input && !wantsFrame();
        setNextFrame(impl_->resting ? Timer::distantFuture() : nextFrameDate());
    });
    startInputWatch();
    return true;
}

double SdlHost::frameIntervalFor(int refreshRate) {
    // Rates SDL cannot tell come as 0; anything outside what a display runs
    // at is taken for a wrong report.
    if (refreshRate < 20 || refreshRate > 500) return kFrameInterval;
    return 1.0 / refreshRate;
}

int SdlHost::displayRefreshRate() const {
    if (!impl_->window) return 0;
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(impl_->window, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
    const int display = SDL_GetWindowDisplayIndex(impl_->window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) return mode.refresh_rate;
    return 0;
}

double SdlHost::frameInterval() const { return impl_->frameInterval; }

void SdlHost::followDisplayRate() {
    if (impl_->window) impl_->frameInterval = frameIntervalFor(displayRefreshRate());
}

void SdlHost::setNextFrame(double at) {
    impl_->nextFrameDue = at;
    impl_->frames->setFireDate(at);
}

void SdlHost::scheduleFrame() {
    impl_->resting = false;
    impl_->paced = false;
    // The next frame comes as soon as the last one's interval allows; after
    // a rest longer than that, at once, the display's clock taken up anew.
    setNextFrame(std::max(RunLoop::main().now(), impl_->lastFrameDue + impl_->frameInterval));
}

bool SdlHost::wantsFrame() const {
    return !impl_->hidden && (hasWorkBesidesMovingLayers() || Layer::anyLayerMovesInAWindow());
}

bool SdlHost::hasWorkBesidesMovingLayers() const {
    if (impl_->hidden) return false;
    if (impl_->showAll || View::layoutRequests() != impl_->layoutsSeen) return true;
    auto w = window_ ? window_ : Window::keyWindow();
    if (!w) return impl_->canvas != nullptr;
    return w->hasDamage() || needsWholeDrawing(*w);
}

double SdlHost::frameDueAfter(double lastDue, double interval, double now) {
    const double next = lastDue + interval;
    if (next > now || !(interval > 0)) return next;
    // Late: the turns already gone are skipped whole, so that the frames
    // keep the display's beat and never drift from it.
    return next + std::ceil((now - next) / interval - 1e-9) * interval;
}

double SdlHost::nextFrameDate() {
    const double soonest = frameDueAfter(impl_->lastFrameDue, impl_->frameInterval, RunLoop::main().now());
    impl_->paced = false;
    // Only where input wakes the loop: the wait is cut short by it.
    if (!impl_->input || hasWorkBesidesMovingLayers()) return soonest;
    const double next = Layer::nextMoveInAWindow(RunLoop::main().now());
    if (!(next > soonest) || !std::isfinite(next)) return soonest;
    impl_->paced = true;
    return next;
}

bool SdlHost::isOpen() const { return impl_->window != nullptr; }

void SdlHost::followWindowState(int windowEvent) {
    switch (windowEvent) {
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            if (impl_->hidden) return;
            impl_->hidden = true;
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            if (!impl_->hidden) return;
            impl_->hidden = false;
            // What the window showed before it was hidden is gone.
            impl_->showAll = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            if (!impl_->focused) return;
            impl_->focused = false;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (impl_->focused) return;
            impl_->focused = true;
            break;
        default: return;
    }
    followApplicationState();
    if (impl_->window && !impl_->hidden && impl_->frames) scheduleFrame();
}

void SdlHost::followApplicationState() {
    using State = ApplicationLifecycle::State;
    ApplicationLifecycle::moveTo(impl_->hidden ? State::Background : impl_->focused ? State::Active : State::Inactive);
}

bool SdlHost::isHidden() const { return impl_->hidden; }

void SdlHost::setOnClosedByPerson(std::function<void()> handler) { impl_->closedByPerson = std::move(handler); }

void SdlHost::closeByPerson() {
    const bool wasOpen = isOpen();
    close();
    if (wasOpen && impl_->closedByPerson) impl_->closedByPerson();
}

void SdlHost::close() {
    if (impl_->input) {
        impl_->input->end();
        impl_->input.reset();
    }
    if (impl_->waker) {
        impl_->waker->host = nullptr;
        impl_->waker.reset();
    }
    if (impl_->restingEvents) {
        impl_->restingEvents->invalidate();
        impl_->restingEvents.reset();
    }
    if (impl_->beforeWaiting) {
        RunLoop::main().removeBeforeWaiting(impl_->beforeWaiting);
        impl_->beforeWaiting = 0;
    }
    impl_->resting = false;
    impl_->hidden = false;
    impl_->focused = true;
    if (impl_->frames) {
        impl_->frames->invalidate();
        impl_->frames.reset();
    }
    if (impl_->window) {
        SDL_StopTextInput();
        impl_->textInput = false;
        Keyboard::setHardwareKeyboardAttached(false);
        Screen::mainScreen().setDrawingScale(0);
        stopOwnRenderer();
        withWindowGL([&] { SDL_DestroyWindow(impl_->window); });
        impl_->window = nullptr;
        dropCanvas();
        impl_->showAll = true;
        AudioOutput::setWindowShown(false);
    }
    if (impl_->initialised) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        impl_->initialised = false;
    }
}

void SdlHost::showFrame() {
    // What the X server sends wakes the loop by itself (the input watch), so
    // a frame asks SDL for events only where some wait (read by the last
    // frame's wait for the server, where the watch cannot see them), and
    // for the ones SDL makes itself (a signal's quit) as often as a window
    // at rest does.
    if (!impl_->input || xInputWaits() || RunLoop::main().now() - impl_->lastPollAt >= kRestingEventInterval)
        handleEvents();
    followTextInput();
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
    RunLoop::main().runUntilWoken([this] { return !impl_->window; }, 1e9);
}

long SdlHost::framesDrawn() const { return impl_->framesDrawn; }
long SdlHost::framesSkipped() const { return impl_->framesSkipped; }
bool SdlHost::isResting() const { return impl_->resting && !wantsFrame(); }
long SdlHost::eventPolls() const { return impl_->eventPolls; }
}  // namespace qv
