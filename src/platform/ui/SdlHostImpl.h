#pragma once
// What the window host's files share: its state and the small helpers more
// than one of them uses. Only the host's own files include this.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <SDL.h>

#include "platform/gl/GLContext.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/SdlHost.h"

namespace qv {

class Timer;
class View;

namespace sdl_host {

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

// Mismatches the damage check found (the whole process).
long& mismatchCount();

// Whether a surface's pixels are laid out as the window picture's
// (premultiplied ARGB, opaque where the window draws): 32 bits each, red,
// green and blue where the picture has them. X's 24-bit visuals are; their
// fourth byte is not shown.
bool laidOutAsPicture(const SDL_Surface* s);

// The X connection SDL's window uses and its descriptor; none and -1
// elsewhere.
int xConnectionOf(SDL_Window* window, void** display);

// Whether Xlib may hold events it has read already (false: no X
// connection). `reading` also reads what the connection has, without
// waiting, and takes what XCB queued below Xlib (events that came with a
// reply that Xlib waited for). SDL loads Xlib itself; the program does not
// link it.
bool xEventsHeld(void* display, bool reading = false);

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

}  // namespace sdl_host

struct SdlHost::Impl {
    SDL_Window* window = nullptr;
    bool initialised = false;
    double scale = 2;
    // Asked for (setScale, QVIDEO_SCALE); 0 chooses by the display.
    double requestedScale = 0;
    // Where the picture lies in the window's pixels (its drawable's).
    int offsetX = 0, offsetY = 0;
    // The drawable's pixels a unit of the window's size: 2 on a dense
    // Wayland output at scale 2, 1 on X11 (mouse events and sizes given to
    // SDL are in the window's units; the picture is in pixels).
    mutable double pixelRatio = 1;
    // The window shown through a renderer of the host's own: the picture's
    // surface at the drawable's pixels, uploaded into a texture of that
    // size where it changed and the texture shown whole.
    SDL_Renderer* renderer = nullptr;
    mutable SDL_Texture* texture = nullptr;
    mutable SDL_Surface* ownSurface = nullptr;
    // The window's frame (borders, title; the window's units) as the window
    // manager reported it once the window showed, and whether the size was
    // fitted with it.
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
    std::shared_ptr<sdl_host::InputWatch> input;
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
    std::function<void()> closedByPerson;
    // The display's clock: a frame is due an interval after the one before
    // was due (not after it was drawn), at the display's refresh rate.
    double frameInterval = SdlHost::kFrameInterval;
    double nextFrameDue = 0;  // when the frame timer was set to fire
    double lastFrameDue = 0;  // when the frame last shown was due
    // With QV_FRAME_TIMES, each frame shown is stamped on stderr.
    bool stampPresents = false;
    // The window is minimised or unmapped; it has the keyboard's focus (as
    // far as the window manager told).
    bool hidden = false;
    bool focused = true;
    long eventPolls = 0;
    double lastPollAt = -1e300;         // when SDL was last asked for events
    double lastUnmarkedCheck = -1e300;  // the damage check's last look at a frame without damage
    // SDL's text input is on (a text input has the keyboard), and the input
    // method's rectangle last given (window pixels).
    bool textInput = false;
    SDL_Rect inputRect{0, 0, 0, 0};
};

}  // namespace qv
