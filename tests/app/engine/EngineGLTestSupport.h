#pragma once
// GL helpers of the engine's tests: a context made current for the test, and
// reading texels and pixels back.
#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "platform/gl/GLContext.h"

namespace qv::test {

using Rgba = std::array<int, 4>;

// Reads texel (x, y) of a 2D texture (row 0 is the first row uploaded).
inline Rgba readTexel(GLuint texture, int x, int y) {
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    uint8_t p[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    glDeleteFramebuffers(1, &fbo);
    return {p[0], p[1], p[2], p[3]};
}

inline void expectRgbaNear(const Rgba& got, const Rgba& want, int tolerance, const char* what = "") {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " channel " << i;
}

class EngineGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = GLContext::create();
        ASSERT_TRUE(context);
        ASSERT_TRUE(context->makeCurrent());
    }
    void TearDown() override { GLContext::clearCurrent(); }
    std::shared_ptr<GLContext> context;
};

}  // namespace qv::test
