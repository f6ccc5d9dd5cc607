#pragma once
// An OpenGL ES 3 rendering context on Mesa without a window (EGL surfaceless).
// GLSL ES 1.00 shaders compile on it, and the ES 2 extensions the renderer
// relies on are core calls there. A context is current on one thread at a
// time: make it current around each piece of GL work and clear it after.
#include <functional>
#include <memory>
#include <string>

namespace qv {

class GLContext {
public:
    // A new context on the process's surfaceless display. Loading the driver
    // and making the context take a good part of a second, so that work runs
    // on a thread of its own and the call returns at once: the first call
    // that needs the context (makeCurrent, the driver facts) waits for it.
    // nullptr when the display is already known to have failed; a context
    // whose making fails later is never current (the reason goes to the log).
    // `whenMade`, if given, runs on the making thread with the new context
    // current before any other thread can take it: work that the driver is
    // slow to do the first time (allocating buffers, building its resolve and
    // read paths) is done there, off the thread that will draw.
    // With `shareWith`, the new context shares that context's objects
    // (shaders, programs, textures, buffers): what one makes the other may
    // use once the maker has finished it (glFinish) and handed it over.
    static std::shared_ptr<GLContext> create(std::function<void()> whenMade = nullptr,
                                             std::shared_ptr<GLContext> shareWith = nullptr);
    // Waits until no context is being made and every making thread has
    // ended (joined, its thread-exit code run). A process must call it before
    // it ends: the driver's libraries are loaded on the making thread, and
    // their own set-up or thread-exit code running there while the exit tears
    // them down crashes.
    static void waitForCreations();
    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // Makes this context current on the calling thread. Refused (false) while
    // it is current on another thread; with `waitSeconds`, once that thread
    // has not let it go within that time.
    bool makeCurrent(double waitSeconds = 0);
    // Makes this context current on the calling thread for work that gives
    // way to others: only once no other thread holds it or waits for it
    // (waiting up to `waitSeconds` for that). While it is held so, a thread
    // that asks for it (makeCurrent, whatever its wait) waits for it to be
    // let go, for up to kGiveWaySeconds, rather than being refused; the
    // holder looks at isWanted() between short pieces of work and lets it go
    // when another thread waits.
    bool makeCurrentGivingWay(double waitSeconds = 0);
    static constexpr double kGiveWaySeconds = 2.0;
    // Whether another thread waits for this context.
    bool isWanted() const;
    // Clears whatever context is current on the calling thread. A thread
    // waiting for it is woken once EGL has let it go here, never before
    // (makeCurrent switching from another of ours lets that one go alike).
    static void clearCurrent();
    // The context current on the calling thread, if it is one of ours.
    static GLContext* current();
    bool isCurrent() const;

    // Why the process's display could not start (the EGL error by name, the
    // vendor library or driver not found, where the loaders looked), as the
    // log said it once; empty while it has not failed, or not yet started.
    static std::string displayFailure();
    // Why this context could not be made; empty once it is. Waits for the
    // making, as makeCurrent does.
    std::string failure() const;

    // Driver facts, read once at creation (empty or 0 when it failed).
    const std::string& renderer() const;
    const std::string& version() const;
    int maxSamples() const;
    int maxTextureUnits() const;  // combined texture image units

private:
    GLContext();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Makes a context current for the lifetime of the scope and clears it after
// (unless it was already current on this thread when the scope began).
class GLContextScope {
public:
    // `waitSeconds`: how long to wait for another thread to let the context go.
    explicit GLContextScope(GLContext* context, double waitSeconds = 0);
    explicit GLContextScope(const std::shared_ptr<GLContext>& context, double waitSeconds = 0)
        : GLContextScope(context.get(), waitSeconds) {}
    ~GLContextScope();
    GLContextScope(const GLContextScope&) = delete;
    GLContextScope& operator=(const GLContextScope&) = delete;
    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }

private:
    bool ok_ = false;
    bool wasCurrent_ = false;
};

}  // namespace qv
