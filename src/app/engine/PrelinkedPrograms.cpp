/*
 * Compiles and links the programs of a list of effect files on a GL context of its own, before a
 * reader asks for them, and hands the finished objects out by their exact source text. prelink()
 * starts one job that links every file and then, if asked, draws with some of them on the drawing
 * context. The job and the callers meet in a shared State, whose mutex guards the maps and the
 * progress fields. A taken name belongs to the taker, who may give it back; deleteUntaken() ends
 * the job and deletes what is left.
 */
#include "app/engine/PrelinkedPrograms.h"

#include <GLES3/gl3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "app/engine/Parser.h"
#include "platform/base/DispatchQueue.h"
#include "platform/gl/GLContext.h"

namespace qv {

namespace {

// The leading letter keeps a vertex and a fragment shader of identical text apart in the one map.
std::string shaderKey(bool vertex, std::string_view source) {
    std::string key(vertex ? "v" : "f");
    key += source;
    return key;
}

// The zero marks where the vertex source ends: without it the pairs "ab", "c" and "a", "bc" would
// both give the key "abc".
std::string programKey(std::string_view vertexSource, std::string_view fragmentSource) {
    std::string key(vertexSource);
    key += '\0';
    key += fragmentSource;
    return key;
}

GLuint compile(GLenum type, const std::string& source) {
    const GLuint shader = glCreateShader(type);
    if (shader == 0) return 0;
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// Jointly owned with the running job, so it outlives the PrelinkedPrograms object if that goes
// first. The two atomics are read without the mutex, between steps of the job.
struct PrelinkedPrograms::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    // Ready objects by source, each to be handed over once.
    std::multimap<std::string, GLuint, std::less<>> shaders;
    // A multimap, because two files with the same program each add an object, and each can be
    // taken once.
    std::multimap<std::string, GLuint, std::less<>> programs;
    std::atomic<bool> stopping{false};
    std::atomic<bool> warmUpEnded{false};
    bool started = false;
    // Set when the job ends, when no context could be made, and by stop(), so a waiter is released
    // in all three cases.
    bool done = false;
    std::shared_ptr<GLContext> context;  // the pool's own, while it links
    size_t warmed = 0;

    // Runs on the pool's thread once the links are over: each file drawn
    // with on `drawing`, taken while nobody else wants it.
    void warmAll(const std::shared_ptr<GLContext>& drawing, const std::vector<std::string>& paths,
                 const std::function<void(const std::string&)>& warmUp, size_t files) {
        // With files at 2 the first two paths are drawn and the third ends the loop; with 0 none
        // is.
        for (const std::string& path : paths) {
            if (files-- == 0) break;
            // Bounded waits, so that a stop is seen while another holds it.
            while (!stopping && !warmUpEnded && !drawing->makeCurrentGivingWay(kBorrowWaitSeconds)) {
            }
            // A stop can arrive just after the context was gained; the check after the loop then
            // lets it go.
            if (stopping || warmUpEnded) break;
            // A file whose warm-up throws is still counted, and the next one goes on.
            try {
                warmUp(path);
            } catch (...) {
            }
            glFinish();
            GLContext::clearCurrent();
            std::lock_guard lock(mutex);
            ++warmed;
        }
        if (drawing->isCurrent()) GLContext::clearCurrent();
    }
    static constexpr double kBorrowWaitSeconds = 0.1;

    // Runs on the pool context's making thread, with that context current.
    void linkAll(const std::vector<std::string>& paths) {
        for (const std::string& path : paths) {
            for (const ProgramSources& sources : effectProgramSources(path)) {
                // Checked before each program, so a stop waits for one compile and link at most,
                // not for the whole list.
                if (stopping) return;
                const GLuint vertex = compile(GL_VERTEX_SHADER, sources.vertex);
                const GLuint fragment = compile(GL_FRAGMENT_SHADER, sources.fragment);
                GLuint program = 0;
                if (vertex && fragment) {
                    program = glCreateProgram();
                    glAttachShader(program, vertex);
                    glAttachShader(program, fragment);
                    glLinkProgram(program);
                    GLint ok = 0;
                    glGetProgramiv(program, GL_LINK_STATUS, &ok);
                    // While attached, a shader deleted by its taker would live on until the
                    // program went.
                    glDetachShader(program, vertex);
                    glDetachShader(program, fragment);
                    if (!ok) {
                        glDeleteProgram(program);
                        program = 0;
                    }
                }
                // Finished before another context may use them.
                glFinish();
                // The shaders go to the reader's slots, which compile before
                // they link; a linked program needs them no more.
                std::lock_guard lock(mutex);
                // The lock is taken only here, after the GL work, so takers never wait for a
                // compile. Shaders are offered even when their program failed to link.
                if (vertex) shaders.emplace(shaderKey(true, sources.vertex), vertex);
                if (fragment) shaders.emplace(shaderKey(false, sources.fragment), fragment);
                if (program) programs.emplace(programKey(sources.vertex, sources.fragment), program);
            }
        }
    }

    // Erasing the entry passes ownership to the caller; 0 means nothing is ready for that source.
    GLuint take(std::multimap<std::string, GLuint, std::less<>>& from, const std::string& key) {
        std::lock_guard lock(mutex);
        const auto found = from.find(key);
        if (found == from.end()) return 0;
        const GLuint name = found->second;
        from.erase(found);
        return name;
    }
};

PrelinkedPrograms::PrelinkedPrograms() : state_(std::make_shared<State>()) {}

PrelinkedPrograms::~PrelinkedPrograms() { stop(); }

// Only the first call with a context counts; a null context leaves the pool free to be started
// later.
void PrelinkedPrograms::prelink(const std::shared_ptr<GLContext>& context, std::vector<std::string> paths,
                                std::function<void(const std::string&)> warmUp, size_t warmedFiles) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->started || !context) return;
        state_->started = true;
    }
    // The State holds the pool's context, so a strong pointer inside that context's job could keep
    // both alive in a circle.
    std::weak_ptr<State> weak = state_;
    auto pool = GLContext::create(
        [weak, paths = std::move(paths), drawing = std::weak_ptr<GLContext>(context), warmUp = std::move(warmUp),
         warmedFiles] {
            auto state = weak.lock();
            if (!state) return;
            state->linkAll(paths);
            if (auto target = drawing.lock(); target && warmUp) state->warmAll(target, paths, warmUp, warmedFiles);
            std::lock_guard lock(state->mutex);
            state->done = true;
            state->changed.notify_all();
        },
        context);
    std::lock_guard lock(state_->mutex);
    if (pool) {
        state_->context = std::move(pool);
    } else {
        // Without a context no job will report the end, so it is reported here.
        state_->done = true;
        state_->changed.notify_all();
    }
}

uint32_t PrelinkedPrograms::takeShader(bool vertex, std::string_view source) {
    return state_->take(state_->shaders, shaderKey(vertex, source));
}

uint32_t PrelinkedPrograms::takeProgram(std::string_view vertexSource, std::string_view fragmentSource) {
    const uint32_t program = state_->take(state_->programs, programKey(vertexSource, fragmentSource));
    // The pool's context is let go once its links are over, away from the
    // caller: the driver takes a few milliseconds to end a context.
    std::shared_ptr<GLContext> idle;
    {
        std::lock_guard lock(state_->mutex);
        // The move leaves the field null, so a single call gets the context to release.
        if (state_->done) idle = std::move(state_->context);
    }
    if (idle) DispatchQueue::global()->async([idle = std::move(idle)]() mutable { idle.reset(); });
    return program;
}

// The source must be the one the shader was compiled from, since the next taker finds it by that
// text alone.
void PrelinkedPrograms::giveBackShader(bool vertex, std::string_view source, uint32_t shader) {
    if (shader == 0) return;
    std::lock_guard lock(state_->mutex);
    state_->shaders.emplace(shaderKey(vertex, source), shader);
}

void PrelinkedPrograms::giveBackProgram(std::string_view vertexSource, std::string_view fragmentSource,
                                        uint32_t program) {
    if (program == 0) return;
    std::lock_guard lock(state_->mutex);
    state_->programs.emplace(programKey(vertexSource, fragmentSource), program);
}

// Does not wait: a file being drawn is finished, and linking is not affected.
void PrelinkedPrograms::endWarmUp() { state_->warmUpEnded = true; }

size_t PrelinkedPrograms::warmedFileCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->warmed;
}

void PrelinkedPrograms::stop() {
    state_->stopping = true;
    std::shared_ptr<GLContext> context;
    {
        std::lock_guard lock(state_->mutex);
        // Moved out so that the wait below runs without the mutex, which the job needs in order to
        // finish. A second stop() finds null and does not wait.
        context = std::move(state_->context);
    }
    // Its failure() waits for the making, and with it the links under way.
    if (context) context->failure();
    std::lock_guard lock(state_->mutex);
    state_->done = true;
    state_->changed.notify_all();
}

// Needs a current context that shares these objects. Stopping first ensures the job adds nothing
// after the maps are cleared.
void PrelinkedPrograms::deleteUntaken() {
    stop();
    std::lock_guard lock(state_->mutex);
    for (const auto& [key, name] : state_->programs) glDeleteProgram(name);
    for (const auto& [key, name] : state_->shaders) glDeleteShader(name);
    state_->programs.clear();
    state_->shaders.clear();
}

size_t PrelinkedPrograms::readyProgramCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->programs.size();
}

bool PrelinkedPrograms::finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->done;
}

// False means the time ran out; a job already done returns true at once.
bool PrelinkedPrograms::waitUntilFinished(double seconds) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return state_->done; });
}

}  // namespace qv
