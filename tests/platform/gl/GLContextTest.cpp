#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "platform/gl/GLContext.h"
#include "platform/gl/TextureCache.h"

namespace qv {
namespace {

GLuint compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint link(const char* vs, const char* fs) {
    GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
    if (!v || !f) return 0;
    GLuint program = glCreateProgram();
    glAttachShader(program, v);
    glAttachShader(program, f);
    glBindAttribLocation(program, 0, "position");
    glLinkProgram(program);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    return ok ? program : 0;
}

const char* kQuadVertex = R"(#version 100
attribute vec4 position;
varying vec2 uv;
void main() { gl_Position = position; uv = position.xy * 0.5 + 0.5; })";

// Draws a full-target quad through a vertex array object.
void drawQuad() {
    const float quad[] = {-1, -1, 0, 1, 1, -1, 0, 1, 1, 1, 0, 1, -1, 1, 0, 1};
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glBindVertexArray(0);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
}

struct Target {
    GLuint fbo = 0, color = 0;
    Target(int w, int h, GLenum format = GL_RGBA8) {
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glGenRenderbuffers(1, &color);
        glBindRenderbuffer(GL_RENDERBUFFER, color);
        glRenderbufferStorage(GL_RENDERBUFFER, format, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
        glViewport(0, 0, w, h);
    }
    ~Target() {
        glDeleteRenderbuffers(1, &color);
        glDeleteFramebuffers(1, &fbo);
    }
};

std::array<int, 4> pixelAt(int x, int y) {
    uint8_t p[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
}

void expectNear(std::array<int, 4> got, std::array<int, 4> want, int tolerance) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "channel " << i;
}

class GLContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = GLContext::create();
        ASSERT_TRUE(context) << "no surfaceless EGL context";
    }
    void TearDown() override { GLContext::clearCurrent(); }
    std::shared_ptr<GLContext> context;
};

// Guards against a context that is not ES 3 (the ES 2 extensions of the
// renderer would be missing) or that refuses GLSL ES 1.00.
TEST_F(GLContextTest, IsEs3AndCompilesGlslEs100) {
    EXPECT_NE(context->version().find("OpenGL ES 3"), std::string::npos) << context->version();
    EXPECT_GT(context->maxSamples(), 1);
    EXPECT_GE(context->maxTextureUnits(), 8);
    GLContextScope scope(context);
    ASSERT_TRUE(scope);
    GLuint program = link(kQuadVertex,
                          "#version 100\nprecision mediump float;\n"
                          "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }");
    EXPECT_NE(program, 0u);
    glDeleteProgram(program);
}

// Guards against a context that stays current after its scope, or that two
// threads can make current at the same time.
TEST_F(GLContextTest, CurrentOnOneThreadAtATime) {
    {
        GLContextScope scope(context);
        ASSERT_TRUE(scope);
        EXPECT_TRUE(context->isCurrent());
        bool otherGotIt = true;
        std::thread([&] { otherGotIt = context->makeCurrent(); }).join();
        EXPECT_FALSE(otherGotIt);
        {
            GLContextScope nested(context);  // already current: the inner scope leaves it so
            EXPECT_TRUE(nested);
        }
        EXPECT_TRUE(context->isCurrent());
    }
    EXPECT_FALSE(context->isCurrent());
    EXPECT_EQ(GLContext::current(), nullptr);

    // Handed over: an export thread takes it once the main thread cleared it.
    bool exportGotIt = false;
    std::array<int, 4> cleared{};
    std::thread([&] {
        GLContextScope scope(context);
        exportGotIt = scope.ok();
        Target target(4, 4);
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        cleared = pixelAt(1, 1);
    }).join();
    EXPECT_TRUE(exportGotIt);
    expectNear(cleared, {0, 255, 0, 255}, 0);
    EXPECT_TRUE(context->makeCurrent());
}

// A thread that may wait takes the context once its holder lets it go (an
// export started while the main loop draws a last frame); with nobody
// letting go, the wait ends refused at its bound.
TEST_F(GLContextTest, AWaitingThreadTakesTheContextOnceItIsLetGo) {
    ASSERT_TRUE(context->makeCurrent());
    bool refused = true;
    std::thread([&] { refused = !context->makeCurrent(0.05); }).join();
    EXPECT_TRUE(refused) << "taken while held";

    std::atomic<bool> started{false};
    bool waiterGotIt = false;
    std::array<int, 4> cleared{};
    std::thread waiter([&] {
        started = true;
        GLContextScope scope(context, 30);
        waiterGotIt = scope.ok();
        if (!waiterGotIt) return;
        Target target(4, 4);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        cleared = pixelAt(1, 1);
    });
    while (!started) std::this_thread::yield();
    GLContext::clearCurrent();
    waiter.join();
    EXPECT_TRUE(waiterGotIt);
    expectNear(cleared, {255, 0, 0, 255}, 0);
    EXPECT_TRUE(context->makeCurrent()) << "let go when the waiter's scope ended";
    GLContext::clearCurrent();
}

// Guards against background work on the context refusing the thread that
// draws: a holder that gives way makes the other thread wait (even one that
// asked not to), sees it wanted and lets it go; work that gives way takes
// nothing held.
TEST_F(GLContextTest, WorkThatGivesWayIsWaitedForAndTakesNothingHeld) {
    std::atomic<bool> holding{false};
    std::atomic<bool> sawWanted{false};
    std::thread background([&] {
        if (!context->makeCurrentGivingWay()) return;
        holding = true;
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!context->isWanted() && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
        sawWanted = context->isWanted();
        GLContext::clearCurrent();
    });
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!holding && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
    if (!holding) {
        background.join();
        FAIL() << "work that gives way could not take a free context";
    }
    EXPECT_TRUE(context->makeCurrent()) << "refused while work that gives way held it";
    background.join();
    EXPECT_TRUE(sawWanted);
    {
        Target target(4, 4);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        expectNear(pixelAt(1, 1), {0, 0, 255, 255}, 0);
    }

    // Held: refused at its bound.
    bool taken = true;
    std::thread([&] { taken = context->makeCurrentGivingWay(0.05); }).join();
    EXPECT_FALSE(taken) << "taken while held";
    GLContext::clearCurrent();
}

// Guards against a hand-over that wakes the waiter before the giver's EGL has
// let the context go: the waiter then binds a context still bound on the
// other thread (refused by EGL, or a crash in the driver). Several threads
// take turns many times over, each drawing its own colour while it holds
// the context, so that the moment between the two is met in one run.
TEST_F(GLContextTest, ThreadsTakingTurnsEachGetTheContextEveryTime) {
    constexpr int kThreads = 4;
    constexpr int kTurns = 150;
    std::atomic<bool> go{false};
    std::array<std::atomic<int>, kThreads> taken{}, refused{}, wrongColour{};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            const float shade = static_cast<float>(t + 1) / kThreads;
            for (int turn = 0; turn < kTurns; ++turn) {
                GLContextScope scope(context, 30);
                if (!scope) {
                    ++refused[t];
                    continue;
                }
                ++taken[t];
                Target target(2, 2);
                glClearColor(shade, 0, 1, 1);
                glClear(GL_COLOR_BUFFER_BIT);
                const auto pixel = pixelAt(0, 0);
                if (std::abs(pixel[0] - static_cast<int>(shade * 255 + 0.5f)) > 1 || pixel[2] != 255) ++wrongColour[t];
            }
        });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(refused[t].load(), 0);
        EXPECT_EQ(taken[t].load(), kTurns);
        EXPECT_EQ(wrongColour[t].load(), 0);
    }
    EXPECT_TRUE(context->makeCurrent()) << "let go after the last turn";
    GLContext::clearCurrent();
}

// Guards against the context being made on a thread of its own going wrong:
// contexts asked for at once on several threads each come ready with the
// driver's facts and draw, and one dropped before it was ever used is let go
// of cleanly (the making is waited for, not left writing into freed memory).
TEST_F(GLContextTest, ContextsAskedForAtOnceEachComeReady) {
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(GLContext::create());  // dropped at once
    std::array<std::array<int, 4>, 3> drawn{};
    std::array<int, 3> samples{};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < drawn.size(); ++i) {
        threads.emplace_back([&, i] {
            auto own = GLContext::create();
            if (!own) return;
            samples[i] = own->maxSamples();
            GLContextScope scope(own);
            if (!scope) return;
            Target target(4, 4);
            glClearColor(0, 0, 1, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            drawn[i] = pixelAt(2, 2);
        });
    }
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(samples[i], 1);
        expectNear(drawn[i], {0, 0, 255, 255}, 0);
    }
    EXPECT_EQ(GLContext::current(), nullptr);
}

// Guards against a process that ends while its first context is still being
// made: the driver's libraries load on the making thread, and their set-up
// there while the exit tears them down crashed (a double free in the
// compiler library, then a hang in the report). The child process asks for
// a context and ends at once, as a short run of the application does.
TEST(GLContextExitTest, AProcessEndingRightAfterAskingForAContextEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child ends at several moments of the driver's loading.
    for (int waited : {0, 30, 60, 90, 120}) {
        SCOPED_TRACE(waited);
        EXPECT_EXIT(
            {
                auto context = GLContext::create();
                std::this_thread::sleep_for(std::chrono::milliseconds(waited));
                GLContext::waitForCreations();
                std::exit(context ? 0 : 3);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// Guards the end of a process against a making thread still on its way out:
// the thread runs the driver's thread-exit code (and the C library's) after
// its context is ready, and an exit beside that tore down what it used. Here
// that code is slow on purpose; waitForCreations must outwait it.
TEST(GLContextExitTest, WaitingForCreationsOutwaitsTheMakingThreadsOwnEnd) {
    static std::atomic<int> threadsEnded{0};
    struct SlowThreadEnd {
        ~SlowThreadEnd() {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ++threadsEnded;
        }
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        threadsEnded = 0;
        std::vector<std::shared_ptr<GLContext>> contexts;
        for (int i = 0; i < 3; ++i)
            contexts.push_back(GLContext::create([] {
                thread_local SlowThreadEnd end;
                (void)end;
            }));
        contexts.clear();  // each made by now
        GLContext::waitForCreations();
        EXPECT_EQ(threadsEnded.load(), 3);
    }
}

// Guards against NV12 planes landing in the wrong channels or rows: luma in an
// R8 texture, interleaved chroma in an RG8 texture at half size, sampled by a
// GLSL ES 1.00 shader.
TEST_F(GLContextTest, TextureCacheUploadsLumaAndChromaPlanes) {
    GLContextScope scope(context);
    ASSERT_TRUE(scope);
    TextureCache cache(context);
    const int w = 8, h = 4, stride = 12;  // rows padded past the width
    std::vector<uint8_t> luma(stride * h, 0), chroma(stride * h / 2, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) luma[y * stride + x] = y < h / 2 ? 40 : 200;  // bottom rows dark
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            chroma[y * stride + 2 * x] = x < w / 4 ? 60 : 180;  // U: left low, right high
            chroma[y * stride + 2 * x + 1] = 120;               // V
        }
    auto lumaTex = cache.createTexture(luma.data(), w, h, stride, PlaneFormat::R8);
    auto chromaTex = cache.createTexture(chroma.data(), w / 2, h / 2, stride, PlaneFormat::RG8);
    ASSERT_TRUE(lumaTex && chromaTex);
    EXPECT_EQ(chromaTex->width(), 4);
    EXPECT_EQ(chromaTex->height(), 2);

    GLuint program = link(kQuadVertex, R"(#version 100
precision mediump float;
varying vec2 uv;
uniform sampler2D luma;
uniform sampler2D chroma;
void main() { gl_FragColor = vec4(texture2D(luma, uv).r, texture2D(chroma, uv).rg, 1.0); })");
    ASSERT_NE(program, 0u);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "luma"), 0);
    glUniform1i(glGetUniformLocation(program, "chroma"), 1);
    for (auto [unit, tex] : {std::pair{0, lumaTex.get()}, std::pair{1, chromaTex.get()}}) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(tex->target(), tex->name());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    Target target(w, h);
    drawQuad();
    expectNear(pixelAt(0, 0), {40, 60, 120, 255}, 2);
    expectNear(pixelAt(7, 3), {200, 180, 120, 255}, 2);
    glDeleteProgram(program);

    const GLuint lumaName = lumaTex->name();
    lumaTex.reset();
    EXPECT_EQ(cache.pendingCount(), 1u);
    EXPECT_TRUE(glIsTexture(lumaName));
    cache.flush();
    EXPECT_FALSE(glIsTexture(lumaName));
    EXPECT_EQ(cache.createTexture(nullptr, 4, 4, 4, PlaneFormat::R8), nullptr);
    EXPECT_EQ(cache.createTexture(luma.data(), 8, 4, 4, PlaneFormat::R8), nullptr);  // stride below width
}

// Guards against the multisample path: draw into a multisampled renderbuffer,
// resolve by blit, discard by invalidate, read back the resolved colour.
TEST_F(GLContextTest, MultisampleResolveByBlit) {
    GLContextScope scope(context);
    ASSERT_TRUE(scope);
    const int size = 16;
    GLuint msFbo = 0, msColor = 0;
    glGenFramebuffers(1, &msFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, msFbo);
    glGenRenderbuffers(1, &msColor);
    glBindRenderbuffer(GL_RENDERBUFFER, msColor);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, context->maxSamples(), GL_RGB565, size, size);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColor);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, size, size);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    Target resolved(size, size, GL_RGB565);  // a resolve keeps the format
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved.fbo);
    glBlitFramebuffer(0, 0, size, size, 0, 0, size, size, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    const GLenum discard[] = {GL_COLOR_ATTACHMENT0};
    glInvalidateFramebuffer(GL_READ_FRAMEBUFFER, 1, discard);
    glBindFramebuffer(GL_FRAMEBUFFER, resolved.fbo);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    expectNear(pixelAt(8, 8), {0, 0, 255, 255}, 0);
    glDeleteRenderbuffers(1, &msColor);
    glDeleteFramebuffers(1, &msFbo);
}

}  // namespace
}  // namespace qv
