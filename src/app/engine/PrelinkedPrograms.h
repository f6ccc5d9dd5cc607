#pragma once
// Shaders and programs of effect files compiled and linked ahead of their
// use, on a GL context of their own that shares objects with the engine's:
// a software driver takes tens to hundreds of milliseconds to link an
// effect's program, which choosing a theme would otherwise spend on the
// main thread. The reader's graphics take what is ready (each object handed
// over once, to be owned and deleted by its taker) and compile and link
// the rest themselves, as before.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class GLContext;

class PrelinkedPrograms {
public:
    PrelinkedPrograms();
    ~PrelinkedPrograms();
    PrelinkedPrograms(const PrelinkedPrograms&) = delete;
    PrelinkedPrograms& operator=(const PrelinkedPrograms&) = delete;

    // Starts compiling and linking every program of the effect files at
    // `paths`, in that order, on a new context sharing objects with
    // `context`; returns at once. Once per pool; an unreadable file is
    // skipped.
    //
    // A software driver also builds, on the first draw with a program, the
    // code that runs it, for that context alone: tens to hundreds of
    // milliseconds more. With `warmUp`, once every program is linked, the
    // pool's thread takes `context` itself whenever nobody holds it or waits
    // for it (GLContext::makeCurrentGivingWay) and calls `warmUp` with each
    // file in turn (the first `warmedFiles` of them), letting the context go
    // between files: there it draws once with the file's programs, as the
    // engine will, and hands them back.
    void prelink(const std::shared_ptr<GLContext>& context, std::vector<std::string> paths,
                 std::function<void(const std::string&)> warmUp = nullptr, size_t warmedFiles = SIZE_MAX);
    // A shader compiled from `source`, handed over; 0 when none is ready.
    uint32_t takeShader(bool vertex, std::string_view source);
    // A program linked from these sources, handed over; 0 when none is ready.
    uint32_t takeProgram(std::string_view vertexSource, std::string_view fragmentSource);
    // Warms up no more files from now on (the file under way is finished).
    // Any thread.
    void endWarmUp();
    // Hands back what a warm-up took, for the next taker.
    void giveBackShader(bool vertex, std::string_view source, uint32_t shader);
    void giveBackProgram(std::string_view vertexSource, std::string_view fragmentSource, uint32_t program);
    // Files warmed up so far (for tests and benchmarks).
    size_t warmedFileCount() const;
    // Links no more and waits for the link under way. Any thread.
    void stop();
    // Stops, then deletes what nobody took. Needs a context of the share
    // group current (the engine's).
    void deleteUntaken();
    // Programs linked so far and not yet taken (for tests and benchmarks).
    size_t readyProgramCount() const;
    // Whether every file named has been gone through, linked and warmed up
    // (or the pool stopped).
    bool finished() const;
    // Waits up to `seconds` for finished(); whether it came.
    bool waitUntilFinished(double seconds) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qv
