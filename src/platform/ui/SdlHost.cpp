#include "platform/ui/SdlHost.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "platform/audio/AudioOutput.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/RunLoopSteps.h"
#include "platform/base/Timer.h"
#include "platform/gl/GLContext.h"
#include "platform/ui/CairoSupport.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

// Last: it brings Xlib, whose macros (None, Bool, Status) would change the
// headers above.
#include <SDL_syswm.h>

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

long& mismatchCount() {
    static long count = 0;
    return count;
}

// The deepest view under a point of the window (window coordinates).
View* viewAt(View& view, Point p) {
    for (auto it = view.subviews().rbegin(); it != view.subviews().rend(); ++it) {
        View& sub = **it;
        if (sub.isHidden() || sub.alpha() <= 0) continue;
        Point inside = sub.convertPointFrom(p, &view);
        if (sub.bounds().contains(inside) || !sub.clipsToBounds()) {
            if (View* found = viewAt(sub, inside)) return found;
            if (sub.bounds().contains(inside)) return &sub;
        }
    }
    return nullptr;
}

// Waits on the X connection beside the main loop: when the server sent
// something, it posts a wake to the loop, then waits until the main thread
// took SDL's events before it looks again (the connection stays readable
// until then). It never calls SDL or Xlib: the main thread reads the
// connection. Ends when told to, through an event descriptor.
class InputWatch {
public:
    static std::shared_ptr<InputWatch> start(int connection, std::function<void()> wake) {
        const int stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (stop < 0) return nullptr;
        std::shared_ptr<InputWatch> watch(new InputWatch(connection, stop, std::move(wake)));
        watch->thread_ = std::thread([raw = watch.get()] { raw->watch(); });
        return watch;
    }
    ~InputWatch() { end(); }

    // The main thread took the events: the connection may be waited on again.
    void eventsTaken() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!waiting_) return;
        waiting_ = false;
        taken_.notify_one();
    }
    void end() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
            taken_.notify_one();
        }
        const uint64_t one = 1;
        (void)!write(stop_, &one, sizeof one);
        thread_.join();
        ::close(stop_);
    }

private:
    InputWatch(int connection, int stop, std::function<void()> wake)
        : connection_(connection), stop_(stop), wake_(std::move(wake)) {}

    void watch() {
        while (true) {
            pollfd fds[2] = {{connection_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (!fds[0].revents) continue;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                waiting_ = true;
            }
            wake_();
            std::unique_lock<std::mutex> lock(mutex_);
            taken_.wait(lock, [this] { return !waiting_ || ending_; });
            if (ending_) return;
            // A connection that broke stays readable: SDL has seen it; stop.
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
        }
    }

    const int connection_;
    const int stop_;
    const std::function<void()> wake_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable taken_;
    bool waiting_ = false;
    bool ending_ = false;
};

// The X connection SDL's window uses and its descriptor; none and -1
// elsewhere.
int xConnectionOf(SDL_Window* window, void** display) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
        *display = info.info.x11.display;
        return ConnectionNumber(info.info.x11.display);
    }
#else
    (void)window;
#endif
    *display = nullptr;
    return -1;
}

// Whether Xlib may hold events it has read already (false: no X
// connection). `reading` also reads what the connection has, without
// waiting, and takes what XCB queued below Xlib (events that came with a
// reply that Xlib waited for). SDL loads Xlib itself; the program does not
// link it.
bool xEventsHeld(void* display, bool reading = false) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!display) return false;
    using EventsQueued = int (*)(Display*, int);
    static const EventsQueued queued = [] {
        void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        return xlib ? reinterpret_cast<EventsQueued>(dlsym(xlib, "XEventsQueued")) : nullptr;
    }();
    return !queued || queued(static_cast<Display*>(display), reading ? QueuedAfterReading : QueuedAlready) > 0;
#else
    (void)display;
    return false;
#endif
}

}  // namespace

struct SdlHost::Impl {
    SDL_Window* window = nullptr;
    bool initialised = false;
    double scale = 2;
    // Asked for (setScale, QVIDEO_SCALE); 0 chooses by the display.
    double requestedScale = 0;
    // Where the picture lies in the window's pixels.
    int offsetX = 0, offsetY = 0;
    // The window's frame (borders, title) as the window manager reported
    // it once the window showed, and whether the size was fitted with it.
    Size frame;
    bool fittedWithFrame = false;
    // The display the window was last fitted to.
    int display = 0;
    std::shared_ptr<Timer> frames;
    // The window's picture as last drawn, and which window it shows. Where
    // the window's surface is laid out as the picture is, the picture is
    // drawn in the surface itself (`inSurface`, its pixels), so that showing
    // it copies nothing.
    std::unique_ptr<GraphicsContext> canvas;
    void* inSurface = nullptr;
    std::weak_ptr<Window> drawn;
    bool frameStale = true;
    // The SDL surface needs the whole picture again (exposed, resized).
    bool showAll = true;
    unsigned long layoutsSeen = 0;
    long framesDrawn = 0;
    long framesSkipped = 0;
    bool checkDamage = false;
    // With QV_SCRIPT_TIMES, the first frame shown, each left-button press
    // as it is taken from SDL's queue and the first frame shown after its
    // release was handled are stamped on stderr ("window: TIME first frame",
    // "... press", "... tap answered"), so that the start and the first
    // answer can be measured from outside: a frame was shown, and a tap was
    // handled that no frame has shown since.
    bool shownOnce = false;
    bool tapUnanswered = false;
    // The window at rest (X11): the frame timer stopped, the input watch
    // and the slow event timer waking the loop.
    std::shared_ptr<InputWatch> input;
    void* xDisplay = nullptr;  // SDL's X connection
    // Told by the host which wakes it handled; outlives the host in a wake
    // still queued on the loop.
    struct Waker {
        SdlHost* host = nullptr;
    };
    std::shared_ptr<Waker> waker;
    std::shared_ptr<Timer> restingEvents;
    std::uint64_t beforeWaiting = 0;
    bool resting = false;
    bool paced = false;  // the next frame waits past the interval for a live layer's change
    double lastFrameAt = 0;
    long eventPolls = 0;
    double lastPollAt = -1e300;         // when SDL was last asked for events
    double lastUnmarkedCheck = -1e300;  // the damage check's last look at a frame without damage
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
    // A click is a tap also when it gives the window the focus: SDL would
    // drop one that comes within a few milliseconds of the focus (the first
    // tap of a window just shown). The environment's setting still wins.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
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
    const char* check = SDL_getenv("QV_CHECK_DAMAGE");
    impl_->checkDamage = check && *check && std::strcmp(check, "0") != 0;
    SDL_StartTextInput();
    // The person types on their own keyboard: the keyboard stand-in takes
    // no room on the screen.
    Keyboard::setHardwareKeyboardAttached(true);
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
        if (!impl_->window) return;
        impl_->lastFrameAt = RunLoop::main().now();
        // At rest (only where input wakes the loop) the timer stops until
        // work before the loop's next wait gives a frame something to show.
        impl_->resting = impl_->input && !wantsFrame();
        timer.setFireDate(impl_->resting ? Timer::distantFuture() : nextFrameDate());
    });
    startInputWatch();
    return true;
}

void SdlHost::startInputWatch() {
    const int connection = xConnectionOf(impl_->window, &impl_->xDisplay);
    if (connection < 0) return;
    impl_->waker = std::make_shared<Impl::Waker>(Impl::Waker{this});
    impl_->input = InputWatch::start(connection, [waker = impl_->waker] {
        RunLoop::main().post([waker] {
            if (waker->host) waker->host->takeWatchedInput();
        });
    });
    if (!impl_->input) {
        impl_->waker.reset();
        return;
    }
    impl_->restingEvents = Timer::scheduled(kRestingEventInterval, true, [this](Timer&) {
        if (!impl_->resting) return;
        handleEvents();
        // The damage check looks at a window at rest too.
        if (!impl_->window || !impl_->checkDamage) return;
        auto w = window_ ? window_ : Window::keyWindow();
        if (w && !wantsFrame() && checkUnmarkedChanges(*w)) scheduleFrame();
    });
    impl_->beforeWaiting = RunLoop::main().addBeforeWaiting([this] {
        if (!impl_->window) return;
        if (impl_->resting) {
            if (wantsFrame()) scheduleFrame();
        } else if (impl_->paced && (hasWorkBesidesMovingLayers() ||
                                    Layer::nextMoveInAWindow(RunLoop::main().now()) < impl_->frames->fireDate())) {
            // Work came while the frame waited for a clip's next picture.
            scheduleFrame();
        }
    });
}

void SdlHost::scheduleFrame() {
    impl_->resting = false;
    impl_->paced = false;
    // The next frame comes as soon as the last one's interval allows.
    impl_->frames->setFireDate(std::max(RunLoop::main().now(), impl_->lastFrameAt + kFrameInterval));
}

bool SdlHost::wantsFrame() const { return hasWorkBesidesMovingLayers() || Layer::anyLayerMovesInAWindow(); }

bool SdlHost::hasWorkBesidesMovingLayers() const {
    if (impl_->showAll || View::layoutRequests() != impl_->layoutsSeen) return true;
    auto w = window_ ? window_ : Window::keyWindow();
    if (!w) return impl_->canvas != nullptr;
    return w->hasDamage() || needsWholeDrawing(*w);
}

double SdlHost::nextFrameDate() {
    const double soonest = impl_->lastFrameAt + kFrameInterval;
    impl_->paced = false;
    // Only where input wakes the loop: the wait is cut short by it.
    if (!impl_->input || hasWorkBesidesMovingLayers()) return soonest;
    const double next = Layer::nextMoveInAWindow(RunLoop::main().now());
    if (!(next > soonest) || !std::isfinite(next)) return soonest;
    impl_->paced = true;
    return next;
}

bool SdlHost::needsWholeDrawing(const Window& w) const {
    return !impl_->canvas || impl_->drawn.lock().get() != &w || impl_->canvas->size() != w.bounds().size;
}

namespace {

// Whether a surface's pixels are laid out as the window picture's
// (premultiplied ARGB, opaque where the window draws): 32 bits each, red,
// green and blue where the picture has them. X's 24-bit visuals are; their
// fourth byte is not shown.
bool laidOutAsPicture(const SDL_Surface* s) {
    const SDL_PixelFormat* f = s->format;
    return f->BytesPerPixel == 4 && f->Rmask == 0x00FF0000u && f->Gmask == 0x0000FF00u && f->Bmask == 0x000000FFu;
}

}  // namespace

void SdlHost::makeCanvas(Size size) {
    dropCanvas();
    SDL_Surface* target = withWindowGL([&] { return SDL_GetWindowSurface(impl_->window); });
    const auto [w, h] = GraphicsContext::pixelSize(size, impl_->scale);
    const int x = impl_->offsetX, y = impl_->offsetY;
    if (target && target->pixels && laidOutAsPicture(target) && !SDL_MUSTLOCK(target) && x >= 0 && y >= 0 &&
        target->w >= x + w && target->h >= y + h) {
        impl_->inSurface = target->pixels;
        auto* at = static_cast<unsigned char*>(target->pixels) + static_cast<ptrdiff_t>(y) * target->pitch + x * 4;
        impl_->canvas = std::make_unique<GraphicsContext>(size, impl_->scale, at, target->pitch);
        return;
    }
    impl_->canvas = std::make_unique<GraphicsContext>(size, false, impl_->scale);
}

void SdlHost::dropCanvas() const {
    impl_->canvas.reset();
    impl_->inSurface = nullptr;
    impl_->drawn.reset();
}

void SdlHost::forgetCanvasIfSurfaceWent() const {
    // SDL makes the surface anew after a resize, and lets the old pixels go.
    SDL_Surface* target = withWindowGL([&] { return SDL_GetWindowSurface(impl_->window); });
    if (target && target->pixels == impl_->inSurface) return;
    dropCanvas();
    frame_.reset();
    impl_->frameStale = false;
}

bool SdlHost::openWindow(const std::string& title, std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = std::string("cannot start SDL video: ") + SDL_GetError();
        return false;
    }
    impl_->initialised = true;
    if (impl_->requestedScale <= 0) setScale(parseScale(SDL_getenv("QVIDEO_SCALE")));
    impl_->display = 0;
    impl_->scale = scaleForDisplay(impl_->display);
    impl_->offsetX = impl_->offsetY = 0;
    const auto [w, h] = GraphicsContext::pixelSize(Screen::mainScreen().bounds().size, impl_->scale);
    // In the middle of the usable area (a panel's room left out).
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(impl_->display, &usable) == 0 && usable.w >= w && usable.h >= h) {
        x = usable.x + (usable.w - w) / 2;
        y = usable.y + (usable.h - h) / 2;
    }
    impl_->window = SDL_CreateWindow(title.c_str(), x, y, w, h, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!impl_->window) {
        if (error) *error = std::string("cannot open an SDL window: ") + SDL_GetError();
        close();
        return false;
    }
    Screen::mainScreen().setDrawingScale(impl_->scale);
    // Smaller than a quarter of a point a pixel, nothing can be read.
    const auto [minW, minH] = GraphicsContext::pixelSize(Screen::mainScreen().bounds().size, 0.25);
    SDL_SetWindowMinimumSize(impl_->window, minW, minH);
    return true;
}

bool SdlHost::isOpen() const { return impl_->window != nullptr; }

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
    if (impl_->frames) {
        impl_->frames->invalidate();
        impl_->frames.reset();
    }
    if (impl_->window) {
        SDL_StopTextInput();
        Keyboard::setHardwareKeyboardAttached(false);
        Screen::mainScreen().setDrawingScale(0);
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

Size SdlHost::pixelSize() const {
    if (!impl_->window) return {};
    int w = 0, h = 0;
    SDL_GetWindowSize(impl_->window, &w, &h);
    return {double(w), double(h)};
}

Point SdlHost::toPoints(int x, int y) const {
    return {(x - impl_->offsetX) / impl_->scale, (y - impl_->offsetY) / impl_->scale};
}

double SdlHost::fittingScale(Size usable, Size frame, Size points) {
    constexpr double kStep = 0.25;
    if (!(points.width > 0) || !(points.height > 0)) return 1;
    const double fits =
        std::min((usable.width - frame.width) / points.width, (usable.height - frame.height) / points.height);
    // A hair under a step still takes it: the picture's size is rounded up
    // to whole pixels only by less than one.
    const double steps = std::floor(fits / kStep + 1e-9);
    return std::isfinite(steps) ? std::max(1.0, steps) * kStep : 1;
}

double SdlHost::parseScale(const char* text) {
    if (!text || !*text) return 0;
    char* end = nullptr;
    const double scale = std::strtod(text, &end);
    if (*end != '\0' || !(scale >= 0.25 && scale <= 8)) return 0;
    return scale;
}

void SdlHost::setScale(double scale) { impl_->requestedScale = scale >= 0.25 && scale <= 8 ? scale : 0; }

double SdlHost::scale() const { return impl_->scale; }

Rect SdlHost::pictureRect() const {
    const auto w = window_ ? window_ : Window::keyWindow();
    const Size points = w ? w->bounds().size : Screen::mainScreen().bounds().size;
    const auto [pw, ph] = GraphicsContext::pixelSize(points, impl_->scale);
    return {double(impl_->offsetX), double(impl_->offsetY), double(pw), double(ph)};
}

double SdlHost::scaleForDisplay(int display) const {
    if (impl_->requestedScale > 0) return impl_->requestedScale;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
        return Screen::mainScreen().scale();
    return fittingScale({double(usable.w), double(usable.h)}, impl_->frame, Screen::mainScreen().bounds().size);
}

void SdlHost::followWindowSize() {
    if (!impl_->window) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(impl_->window, &w, &h);
    const Size points = Screen::mainScreen().bounds().size;
    if (w <= 0 || h <= 0 || !(points.width > 0) || !(points.height > 0)) return;
    // The largest scale at which the phone's shape fits what the window
    // gives; the picture in the middle of it.
    double scale = std::min(w / points.width, h / points.height);
    // Where the size is the picture's at a scale already (the window as
    // opened), that scale, not one a rounding away.
    const auto [pw0, ph0] = GraphicsContext::pixelSize(points, impl_->scale);
    if (pw0 <= w && ph0 <= h && (pw0 == w || ph0 == h)) scale = impl_->scale;
    auto [pw, ph] = GraphicsContext::pixelSize(points, scale);
    while ((pw > w || ph > h) && scale > 0.01) {
        scale -= 1.0 / 1024;
        std::tie(pw, ph) = GraphicsContext::pixelSize(points, scale);
    }
    const int offsetX = (w - pw) / 2, offsetY = (h - ph) / 2;
    if (scale == impl_->scale && offsetX == impl_->offsetX && offsetY == impl_->offsetY) return;
    impl_->scale = scale;
    impl_->offsetX = offsetX;
    impl_->offsetY = offsetY;
    Screen::mainScreen().setDrawingScale(scale);
    // Drawn whole at the new scale and place.
    dropCanvas();
    frame_.reset();
    impl_->frameStale = false;
    impl_->showAll = true;
}

void SdlHost::fitToDisplay() {
    if (!impl_->window) return;
    const int display = std::max(0, SDL_GetWindowDisplayIndex(impl_->window));
    impl_->display = display;
    const double scale = scaleForDisplay(display);
    const auto [pw, ph] = GraphicsContext::pixelSize(Screen::mainScreen().bounds().size, scale);
    int w = 0, h = 0;
    SDL_GetWindowSize(impl_->window, &w, &h);
    if (w == pw && h == ph && scale == impl_->scale) return;
    SDL_SetWindowSize(impl_->window, pw, ph);
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(display, &usable) == 0) {
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(impl_->window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
        const int x = usable.x + left + std::max(0, (usable.w - left - right - pw) / 2);
        const int y = usable.y + top + std::max(0, (usable.h - top - bottom - ph) / 2);
        SDL_SetWindowPosition(impl_->window, x, y);
    }
    impl_->scale = scale;
    followWindowSize();
    impl_->showAll = true;
}

void SdlHost::fitWithFrame() {
    // The window manager tells the frame's size once it has framed the
    // window: where the window as opened does not fit with it, it is fitted
    // again (unless the person sized it meanwhile).
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(impl_->window, &top, &left, &bottom, &right) != 0) return;
    if (top + left + bottom + right <= 0) return;
    impl_->fittedWithFrame = true;
    impl_->frame = {double(left + right), double(top + bottom)};
    int w = 0, h = 0;
    SDL_GetWindowSize(impl_->window, &w, &h);
    const auto [pw, ph] = GraphicsContext::pixelSize(Screen::mainScreen().bounds().size, impl_->scale);
    if (impl_->requestedScale > 0 || w != pw || h != ph) return;
    fitToDisplay();
}

void SdlHost::resize(int width, int height) {
    if (!impl_->window || width <= 0 || height <= 0) return;
    SDL_SetWindowSize(impl_->window, width, height);
    followWindowSize();
}

void SdlHost::handleEvent(const void* raw) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
    switch (e.type) {
        case SDL_QUIT: close(); break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                close();
                break;
            }
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
                e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                impl_->showAll = true;
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) followWindowSize();
            if (e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED && e.window.data1 != impl_->display) fitToDisplay();
            if (!impl_->fittedWithFrame) fitWithFrame();
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_RIGHT && !mouseDown_) {
                if (touches_->mousePinchBegin(toPoints(e.button.x, e.button.y))) pinchFromY_ = e.button.y;
                break;
            }
            if (e.button.button != SDL_BUTTON_LEFT || mouseDown_) break;
            stampScriptTime("window", "press");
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
            impl_->tapUnanswered = true;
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
            if (e.key.keysym.sym == SDLK_ESCAPE) touches_->pressEscape();
            else if (e.key.keysym.sym == SDLK_BACKSPACE) touches_->deleteBackward();
            else if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) touches_->pressReturn();
            break;
        default: break;
    }
}

void SdlHost::handleEvents() {
    if (!impl_->window) return;
    ++impl_->eventPolls;
    impl_->lastPollAt = RunLoop::main().now();
    SDL_Event e;
    while (impl_->window && SDL_PollEvent(&e)) handleEvent(&e);
    // The connection was read to its end: the watch may wait on it again.
    if (impl_->input) impl_->input->eventsTaken();
}

bool SdlHost::xInputWaits() const { return xEventsHeld(impl_->xDisplay, true); }

void SdlHost::takeWatchedInput() {
    // The connection woke the watch, but the main thread may have read what
    // came meanwhile: the server's reply to a frame's wait for it. SDL is
    // asked only where events came; a wake for nothing lets the watch wait
    // on the connection again.
    if (impl_->input && !xInputWaits()) {
        impl_->input->eventsTaken();
        return;
    }
    handleEvents();
}

void SdlHost::showFrame() {
    // What the X server sends wakes the loop by itself (the input watch), so
    // a frame asks SDL for events only where some wait (read by the last
    // frame's wait for the server, where the watch cannot see them), and
    // for the ones SDL makes itself (a signal's quit) as often as a window
    // at rest does.
    if (!impl_->input || xInputWaits() || RunLoop::main().now() - impl_->lastPollAt >= kRestingEventInterval)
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
    RunLoop::main().runUntilWoken([this] { return !impl_->window; }, 1e9);
}

std::shared_ptr<Image> SdlHost::lastFrame() const {
    if (impl_->canvas && impl_->frameStale) {
        frame_ = impl_->canvas->makeImage();
        impl_->frameStale = false;
    }
    return frame_;
}

long SdlHost::framesDrawn() const { return impl_->framesDrawn; }
long SdlHost::framesSkipped() const { return impl_->framesSkipped; }
bool SdlHost::isResting() const { return impl_->resting && !wantsFrame(); }
long SdlHost::eventPolls() const { return impl_->eventPolls; }
long SdlHost::damageMismatches() { return mismatchCount(); }

void SdlHost::present() {
    auto w = window_ ? window_ : Window::keyWindow();
    if (!impl_->window) return;
    if (!w) {
        if (impl_->canvas || impl_->showAll) {
            dropCanvas();
            frame_.reset();
            impl_->showAll = false;
            withWindowGL([&] { showImage(nullptr); });
        }
        return;
    }
    // One instant for the whole frame: the damage of what moves by itself
    // and the drawing see the same picture.
    Layer::freezePresentationTime(RunLoop::main().now());
    struct Thaw {
        ~Thaw() { Layer::thawPresentationTime(); }
    } thaw;
    Layer::damageMovingLayers();
    // The views are laid out where one asked for it since the last pass (a
    // playing clip's frames ask for none), and for a window drawn whole. A
    // pass may ask for more (a view sizing its subviews): a few more passes
    // take those in at once.
    if (View::layoutRequests() != impl_->layoutsSeen || needsWholeDrawing(*w)) {
        for (int pass = 0; pass < 3; ++pass) {
            const unsigned long asked = View::layoutRequests();
            w->layoutIfNeeded();
            if (View::layoutRequests() == asked) break;
        }
        impl_->layoutsSeen = View::layoutRequests();
    }
    if (impl_->inSurface) forgetCanvasIfSurfaceWent();
    std::vector<Rect> rects;
    if (needsWholeDrawing(*w)) {
        w->takeDamage();
        makeCanvas(w->bounds().size);
        Renderer::drawView(*w, *impl_->canvas);
        impl_->drawn = w;
        impl_->showAll = true;
    } else if (w->hasDamage()) {
        rects = w->takeDamage();
        Renderer::redraw(*w, *impl_->canvas, rects);
        if (impl_->checkDamage) checkDamage(*w);
    } else if (!impl_->showAll) {
        ++impl_->framesSkipped;
        // A change that marked nothing leaves no damage: the check looks
        // at frames without any too, a few times a second.
        if (!checkUnmarkedChanges(*w)) return;
    }
    ++impl_->framesDrawn;
    impl_->frameStale = true;
    withWindowGL([&] { showCanvas(rects); });
    if (!impl_->shownOnce) stampScriptTime("window", "first frame");
    else if (impl_->tapUnanswered) stampScriptTime("window", "tap answered");
    impl_->shownOnce = true;
    impl_->tapUnanswered = false;
    // Showing the picture waits for the X server, and Xlib keeps the events
    // that came meanwhile in its own queue, where the input watch cannot
    // see them: they are taken now.
    if (impl_->input && xEventsHeld(impl_->xDisplay)) handleEvents();
}

bool SdlHost::checkUnmarkedChanges(Window& window) {
    const double now = RunLoop::main().now();
    if (!impl_->checkDamage || !impl_->canvas || now - impl_->lastUnmarkedCheck < kUnmarkedCheckInterval) return false;
    impl_->lastUnmarkedCheck = now;
    return checkDamage(window);
}

bool SdlHost::checkDamage(Window& window) {
    auto full = Renderer::render(window, impl_->scale);
    if (!full) return false;
    cairo_surface_t* surface = cairo_get_target(cairo_support::cairoOf(*impl_->canvas));
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (full->pixelWidth() != w || full->pixelHeight() != h || !data) return false;
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    const auto& want = full->pixels();
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        const uint32_t* wanted = want.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        if (std::memcmp(row, wanted, static_cast<size_t>(w) * 4) == 0) continue;
        for (int x = 0; x < w; ++x)
            if (row[x] != wanted[x]) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    }
    if (x1 < 0) return false;
    ++mismatchCount();
    const double s = impl_->scale;
    Point centre{(x0 + x1 + 1) / 2.0 / s, (y0 + y1 + 1) / 2.0 / s};
    View* under = viewAt(window, centre);
    logMessage(LogLevel::Warning, "damage check: a redraw left stale pixels at " + std::to_string(x0) + "," +
                                      std::to_string(y0) + " size " + std::to_string(x1 - x0 + 1) + "x" +
                                      std::to_string(y1 - y0 + 1) + " (pixels), under " +
                                      (under ? under->className() : std::string("the window")));
    // Show the true picture from here on.
    cairo_t* cr = cairo_support::cairoOf(*impl_->canvas);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_surface_t* source = cairo_support::surfaceOf(*full);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(source);
    impl_->showAll = true;
    return true;
}

namespace {

// Copies rectangles of the window picture (its pixels) onto the window's
// surface, the picture's origin at `at`. A surface laid out alike takes the
// rows as they are.
void copyPicture(cairo_surface_t* picture, SDL_Surface* target, SDL_Point at, const std::vector<SDL_Rect>& rects) {
    const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
    const bool alike =
        laidOutAsPicture(target) && at.x >= 0 && at.y >= 0 && target->w >= at.x + w && target->h >= at.y + h;
    const unsigned char* data = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    if (alike && data && SDL_LockSurface(target) == 0) {
        auto* to =
            static_cast<unsigned char*>(target->pixels) + static_cast<ptrdiff_t>(at.y) * target->pitch + at.x * 4;
        for (const auto& r : rects) {
            const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
            const int x1 = std::min(w, r.x + r.w), y1 = std::min(h, r.y + r.h);
            for (int y = y0; y < y1 && x1 > x0; ++y)
                std::memcpy(to + static_cast<ptrdiff_t>(y) * target->pitch + x0 * 4,
                            data + static_cast<ptrdiff_t>(y) * stride + x0 * 4, static_cast<size_t>(x1 - x0) * 4);
        }
        SDL_UnlockSurface(target);
        return;
    }
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(picture), w, h, 32, stride,
                                                             SDL_PIXELFORMAT_ARGB8888);
    if (!source) return;
    // The window picture is copied, not blended: it is the whole picture.
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    for (const auto& r : rects) {
        SDL_Rect from = r, to = {r.x + at.x, r.y + at.y, r.w, r.h};
        SDL_BlitSurface(source, &from, target, &to);
    }
    SDL_FreeSurface(source);
}

}  // namespace

void SdlHost::showCanvas(const std::vector<Rect>& pixelRects) {
    SDL_Surface* target = SDL_GetWindowSurface(impl_->window);
    if (!target) {
        logMessage(LogLevel::Warning, std::string("SDL window has no surface: ") + SDL_GetError());
        return;
    }
    cairo_surface_t* surface = cairo_get_target(cairo_support::cairoOf(*impl_->canvas));
    cairo_surface_flush(surface);
    const bool drawnThere = impl_->inSurface == target->pixels;
    const SDL_Point at{impl_->offsetX, impl_->offsetY};
    if (impl_->showAll) {
        const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
        if (drawnThere) {
            // Only the bands around the picture are filled.
            const SDL_Rect beyond[4] = {{0, 0, at.x, target->h},
                                        {at.x + w, 0, target->w - at.x - w, target->h},
                                        {at.x, 0, w, at.y},
                                        {at.x, at.y + h, w, target->h - at.y - h}};
            for (const auto& r : beyond)
                if (r.w > 0 && r.h > 0) SDL_FillRect(target, &r, SDL_MapRGB(target->format, 0, 0, 0));
        } else {
            SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
            copyPicture(surface, target, at, {SDL_Rect{0, 0, w, h}});
        }
        SDL_UpdateWindowSurface(impl_->window);
        impl_->showAll = false;
        return;
    }
    std::vector<SDL_Rect> rects;
    for (const auto& p : pixelRects)
        rects.push_back({static_cast<int>(p.x()), static_cast<int>(p.y()), static_cast<int>(p.width()),
                         static_cast<int>(p.height())});
    if (rects.empty()) return;
    if (!drawnThere) copyPicture(surface, target, at, rects);
    for (auto& r : rects) r.x += at.x, r.y += at.y;
    SDL_UpdateWindowSurfaceRects(impl_->window, rects.data(), static_cast<int>(rects.size()));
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
    SDL_Surface* source =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels.data()), frame->pixelWidth(),
                                           frame->pixelHeight(), 32, frame->pixelWidth() * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!source) return;
    SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    SDL_BlitSurface(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(impl_->window);
}

std::shared_ptr<Image> SdlHost::readWindowPixels() const {
    if (!impl_->window) return nullptr;
    SDL_Surface* s = withWindowGL([&] { return SDL_GetWindowSurface(impl_->window); });
    if (impl_->inSurface && (!s || s->pixels != impl_->inSurface)) forgetCanvasIfSurfaceWent();
    if (!s) return nullptr;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!argb) return nullptr;
    std::vector<uint32_t> out(static_cast<size_t>(argb->w) * static_cast<size_t>(argb->h));
    SDL_LockSurface(argb);
    for (int y = 0; y < argb->h; ++y)
        std::memcpy(
            out.data() + static_cast<size_t>(y) * static_cast<size_t>(argb->w),
            static_cast<const uint8_t*>(argb->pixels) + static_cast<size_t>(y) * static_cast<size_t>(argb->pitch),
            static_cast<size_t>(argb->w) * 4);
    SDL_UnlockSurface(argb);
    int w = argb->w, h = argb->h;
    SDL_FreeSurface(argb);
    for (auto& p : out) p |= 0xFF000000u;  // the window is opaque
    return Image::fromPixels(w, h, std::move(out), impl_->scale);
}

}  // namespace qv
