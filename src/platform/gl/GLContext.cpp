#include "platform/gl/GLContext.h"

#include <sched.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/Log.h"
#include "platform/gl/GLStartFailure.h"

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

namespace qv {
namespace {

// The process keeps one initialised display; contexts are made on it.
std::atomic<bool> gDisplayFailed{false};
// Why it failed, set once before gDisplayFailed.
std::mutex gDisplayFailureMutex;
std::string gDisplayFailure;

// Says once, in the log, why the display cannot start, and keeps the reason
// for GLContext::displayFailure.
void displayFailed(const std::string& step, EGLint error) {
    const std::string reason = "GL cannot start: " + describeGLStartFailure(step, error);
    logMessage(LogLevel::Error, "GLContext: " + reason);
    {
        std::lock_guard lock(gDisplayFailureMutex);
        gDisplayFailure = reason;
    }
    gDisplayFailed = true;
}

// A step of a context's making that failed, with EGL's error by name.
std::string contextStepFailed(const char* step) {
    const std::string reason = std::string(step) + " (" + eglErrorName(eglGetError()) + ")";
    logMessage(LogLevel::Error, "GLContext: " + reason);
    return reason;
}

// Mesa's software rasteriser stands in for the device's GPU and would start a
// thread for every processor of the machine, while an export decodes,
// converts and encodes on those same processors at the same time. The count
// follows the processors this process may run on (its affinity, not the
// machine's): with more than two, the rasteriser gets half of them (at least
// two); with two it gets two as well. One thread of its own left the
// preview's read-back waiting for that one thread to finish the frame while
// the main thread, the decoder and the sound took turns with it: pinned to
// two processors a third of the preview's frames were dropped (read-back
// 12-13 ms at the median), none with two threads (0.5 ms). The export pays
// for the hand-overs between them on the same two processors, but the
// preview a person watches comes first. With a single processor nothing
// runs beside the thread that draws, so it rasterises its own frames. A
// number the environment already names wins; the driver reads it when the
// display starts. Set on the thread that asks for a context, as the
// environment is not to be changed while another thread may read it.
unsigned rasteriserThreadsFor(unsigned processors) {
    if (processors <= 1) return 0;
    return std::max(2u, processors / 2);
}

unsigned usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

void limitRasteriserThreads() {
    static std::once_flag once;
    std::call_once(
        once, [] { setenv("LP_NUM_THREADS", std::to_string(rasteriserThreadsFor(usableProcessors())).c_str(), 0); });
}

EGLDisplay sharedDisplay() {
    static EGLDisplay display = [] {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        EGLDisplay d = EGL_NO_DISPLAY;
        if (getPlatformDisplay) d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d == EGL_NO_DISPLAY) {
            displayFailed(getPlatformDisplay ? "no surfaceless EGL display" : "eglGetPlatformDisplayEXT is missing",
                          eglGetError());
            return EGL_NO_DISPLAY;
        }
        EGLint major = 0, minor = 0;
        if (!eglInitialize(d, &major, &minor)) {
            displayFailed("eglInitialize failed", eglGetError());
            return EGL_NO_DISPLAY;
        }
        return d;
    }();
    return display;
}

thread_local GLContext* tCurrent = nullptr;

// The making threads, so that the process can wait for them before it ends.
// A thread that has made its context is joined by the next create() or by
// waitForCreations(): it still runs the driver's and the C library's
// thread-exit code after its promise is kept, and an exit beside that would
// tear down what it uses. Never destroyed: a making thread may outlive main.
struct Creations {
    std::mutex mutex;
    std::condition_variable done;
    int running = 0;
    std::vector<std::thread> threads;
    std::vector<std::thread::id> ended;  // threads whose making is over
};
Creations& creations() {
    static auto* shared = new Creations();
    return *shared;
}
void creationEnded() {
    Creations& c = creations();
    std::lock_guard lock(c.mutex);
    --c.running;
    c.ended.push_back(std::this_thread::get_id());
    c.done.notify_all();
}
// Takes out the threads whose making is over (all of them with `all`, once
// none is running), to be joined without the lock: a thread's last step
// takes it.
std::vector<std::thread> takeEndedThreads(Creations& c, bool all) {
    std::vector<std::thread> taken;
    for (auto it = c.threads.begin(); it != c.threads.end();) {
        if (all || std::find(c.ended.begin(), c.ended.end(), it->get_id()) != c.ended.end()) {
            taken.push_back(std::move(*it));
            it = c.threads.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& t : taken) std::erase(c.ended, t.get_id());
    return taken;
}
void joinAll(std::vector<std::thread>& threads) {
    for (auto& t : threads)
        if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
        else if (t.joinable()) t.detach();
}

}  // namespace

struct GLContext::Impl {
    // Set once the context is made (or failed to be); the display, the
    // context and the driver facts are written on the making thread before
    // and only read after.
    std::shared_future<void> made;
    void waitMade() const {
        if (made.valid()) made.wait();
    }
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    std::atomic<std::thread::id> owner{};
    // The thread that holds it giving way (makeCurrentGivingWay), or is
    // about to, and the threads waiting for it.
    std::atomic<std::thread::id> givingWay{};
    std::atomic<int> waiting{0};
    // Told each time the owner lets the context go, for a thread waiting to
    // take it.
    std::mutex releaseMutex;
    std::condition_variable released;
    // Called only once EGL no longer has the context current on this thread:
    // the thread woken binds it at once, and EGL refuses (or the driver
    // crashes on) a context still bound to another thread.
    void letGo() {
        owner.store(std::thread::id{});
        // Cleared after: a thread refused while this held it sees either
        // the mark (and waits) or the context free (and takes it).
        std::thread::id self = std::this_thread::get_id();
        givingWay.compare_exchange_strong(self, std::thread::id{});
        // Taken after the store: a waiter either sees the context free or
        // already sleeps when told.
        { std::lock_guard<std::mutex> lock(releaseMutex); }
        released.notify_all();
    }
    // Binds the context in EGL on the calling thread, which has just taken
    // it (owner is this thread). Another of ours current here is let go of
    // entirely, EGL first; a failed bind lets the context go again.
    bool bindHere(GLContext* ours) {
        if (tCurrent == ours) return true;
        if (tCurrent) clearCurrent();
        if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
            letGo();
            logMessage(LogLevel::Error, "GLContext: eglMakeCurrent failed");
            return false;
        }
        tCurrent = ours;
        return true;
    }
    std::string failure;  // why the context could not be made
    std::string renderer;
    std::string version;
    int maxSamples = 0;
    int maxTextureUnits = 0;
};

GLContext::GLContext() : impl_(std::make_unique<Impl>()) {}

std::shared_ptr<GLContext> GLContext::create(std::function<void()> whenMade, std::shared_ptr<GLContext> shareWith) {
    if (gDisplayFailed) return nullptr;
    limitRasteriserThreads();
    std::shared_ptr<GLContext> result(new GLContext());
    // The thread fills the fields of impl_ before it keeps its promise and
    // touches impl_ no more after it: the destructor waits for the promise.
    Impl* impl = result->impl_.get();
    // The context is ready once the making thread keeps its promise; the
    // thread itself is joined later (see Creations).
    std::promise<void> madePromise;
    result->impl_->made = madePromise.get_future().share();
    Creations& c = creations();
    std::vector<std::thread> ended;
    std::unique_lock lock(c.mutex);
    ended = takeEndedThreads(c, false);
    ++c.running;
    try {
        // Started under the lock, so that the thread is listed before its
        // end can be.
        c.threads.emplace_back([impl, whenMade = std::move(whenMade), shareWith = std::move(shareWith),
                                madePromise = std::move(madePromise)]() mutable {
            struct Ended {
                std::promise<void>& made;
                ~Ended() {
                    made.set_value();
                    creationEnded();
                }
            } ended{madePromise};
            // The work goes with this call, not with the future the context
            // keeps: what it holds (often something that holds the context)
            // is let go once the context is made.
            const std::function<void()> work = std::move(whenMade);
            whenMade = nullptr;
            EGLDisplay display = sharedDisplay();
            if (display == EGL_NO_DISPLAY) {
                impl->failure = displayFailure();
                return;
            }
            const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
            if (!extensions ||
                std::string_view(extensions).find("EGL_KHR_surfaceless_context") == std::string_view::npos) {
                impl->failure = "EGL_KHR_surfaceless_context missing";
                logMessage(LogLevel::Error, "GLContext: " + impl->failure);
                return;
            }
            if (!eglBindAPI(EGL_OPENGL_ES_API)) {
                impl->failure = contextStepFailed("eglBindAPI failed");
                return;
            }
            const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
            EGLConfig config = nullptr;
            EGLint count = 0;
            if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) config = EGL_NO_CONFIG_KHR;
            const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
            EGLContext share = EGL_NO_CONTEXT;
            if (shareWith) {
                // Made before this one is (its making thread keeps its
                // promise once its context exists or has failed).
                shareWith->impl_->waitMade();
                share = shareWith->impl_->context;
                if (share == EGL_NO_CONTEXT) {
                    impl->failure = "the context to share with could not be made";
                    return;
                }
            }
            EGLContext context = eglCreateContext(display, config, share, contextAttribs);
            shareWith = nullptr;  // kept until then: its objects are ours too now
            if (context == EGL_NO_CONTEXT) {
                impl->failure = contextStepFailed("eglCreateContext failed");
                return;
            }
            // Read the driver's facts once, on this thread, which then lets go
            // of the context for whichever thread asks for it.
            if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
                impl->failure = contextStepFailed("eglMakeCurrent failed");
                eglDestroyContext(display, context);
                return;
            }
            auto text = [](GLenum name) {
                const GLubyte* s = glGetString(name);
                return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
            };
            impl->renderer = text(GL_RENDERER);
            impl->version = text(GL_VERSION);
            glGetIntegerv(GL_MAX_SAMPLES, &impl->maxSamples);
            glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &impl->maxTextureUnits);
            if (work) {
                try {
                    work();
                } catch (...) {
                    logMessage(LogLevel::Warning, "GLContext: the work done once made failed");
                }
                glFinish();  // done before the context is handed over
            }
            glFlush();
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            impl->display = display;
            impl->context = context;
        });
    } catch (...) {
        --c.running;  // no thread was started
        lock.unlock();
        joinAll(ended);
        throw;
    }
    lock.unlock();
    joinAll(ended);
    return result;
}

void GLContext::waitForCreations() {
    Creations& c = creations();
    std::unique_lock lock(c.mutex);
    c.done.wait(lock, [&] { return c.running == 0; });
    auto ended = takeEndedThreads(c, true);
    lock.unlock();
    joinAll(ended);
}

GLContext::~GLContext() {
    impl_->waitMade();
    if (tCurrent == this) clearCurrent();
    if (impl_->context != EGL_NO_CONTEXT) eglDestroyContext(impl_->display, impl_->context);
}

bool GLContext::makeCurrent(double waitSeconds) {
    impl_->waitMade();
    if (impl_->context == EGL_NO_CONTEXT) return false;  // it could not be made
    const auto self = std::this_thread::get_id();
    auto take = [&] {
        std::thread::id expected{};
        return impl_->owner.compare_exchange_strong(expected, self) || expected == self;
    };
    if (!take()) {
        bool taken = false;
        // Work that gives way lets the context go soon: waited for.
        if (impl_->givingWay.load() != std::thread::id{}) waitSeconds = std::max(waitSeconds, kGiveWaySeconds);
        else taken = take();  // let go meanwhile
        if (!taken && waitSeconds > 0) {
            ++impl_->waiting;
            std::unique_lock<std::mutex> lock(impl_->releaseMutex);
            taken = impl_->released.wait_for(lock, std::chrono::duration<double>(std::min(waitSeconds, 3600.0)), take);
            lock.unlock();
            --impl_->waiting;
        }
        if (!taken) {
            logMessage(LogLevel::Warning, "GLContext: context is current on another thread");
            return false;
        }
    }
    return impl_->bindHere(this);
}

bool GLContext::makeCurrentGivingWay(double waitSeconds) {
    impl_->waitMade();
    if (impl_->context == EGL_NO_CONTEXT) return false;
    const auto self = std::this_thread::get_id();
    if (impl_->owner.load() == self) return makeCurrent();
    // Marked before it is taken: a thread refused by the take below sees
    // the mark and waits. Taken only while nobody waits for it.
    auto take = [&] {
        if (impl_->waiting > 0) return false;
        std::thread::id none{};
        if (!impl_->givingWay.compare_exchange_strong(none, self) && none != self) return false;
        std::thread::id expected{};
        if (impl_->owner.compare_exchange_strong(expected, self)) return true;
        std::thread::id mine = self;
        impl_->givingWay.compare_exchange_strong(mine, std::thread::id{});
        return false;
    };
    bool taken = take();
    if (!taken && waitSeconds > 0) {
        std::unique_lock<std::mutex> lock(impl_->releaseMutex);
        taken = impl_->released.wait_for(lock, std::chrono::duration<double>(std::min(waitSeconds, 3600.0)), take);
    }
    return taken && impl_->bindHere(this);
}

bool GLContext::isWanted() const { return impl_->waiting > 0; }

void GLContext::clearCurrent() {
    GLContext* const ours = tCurrent;
    if (ours) glFlush();
    EGLDisplay display = eglGetCurrentDisplay();
    if (display != EGL_NO_DISPLAY && !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT))
        logMessage(LogLevel::Error, "GLContext: letting the context go failed");
    // Only now may a waiting thread take it.
    if (ours) {
        tCurrent = nullptr;
        ours->impl_->letGo();
    }
}

GLContext* GLContext::current() { return tCurrent; }

std::string GLContext::displayFailure() {
    std::lock_guard lock(gDisplayFailureMutex);
    return gDisplayFailure;
}

std::string GLContext::failure() const {
    impl_->waitMade();
    return impl_->failure;
}

bool GLContext::isCurrent() const { return tCurrent == this; }

const std::string& GLContext::renderer() const {
    impl_->waitMade();
    return impl_->renderer;
}
const std::string& GLContext::version() const {
    impl_->waitMade();
    return impl_->version;
}
int GLContext::maxSamples() const {
    impl_->waitMade();
    return impl_->maxSamples;
}
int GLContext::maxTextureUnits() const {
    impl_->waitMade();
    return impl_->maxTextureUnits;
}

GLContextScope::GLContextScope(GLContext* context, double waitSeconds) : wasCurrent_(context && context->isCurrent()) {
    ok_ = context && context->makeCurrent(waitSeconds);
}

GLContextScope::~GLContextScope() {
    if (ok_ && !wasCurrent_) GLContext::clearCurrent();
}

}  // namespace qv
