/*
 * Turns one packed 4:2:2 video frame into an RGB image by way of the GPU. The frame's bytes are
 * uploaded as a half-width texture, a shader converts them while drawing into an offscreen texture
 * of full size, and the result is read back and repacked. The GL context is kept in the caller's
 * pointer between calls, while textures, buffers and program are made anew for each frame. A frame
 * that does not qualify, or a GL failure, yields a null image.
 */
#include "app/capture/TKRecorderSnapshot.h"

#include <GLES3/gl3.h>

#include <vector>

#include "platform/base/Log.h"
#include "platform/gl/GLContext.h"
#include "platform/media/SampleBuffer.h"
#include "platform/ui/Image.h"

namespace qv {
namespace {

// Packed 4:2:2 arrives as one RGBA texel per pixel pair (Cb Y0 Cr Y1); the
// shader picks the pair's luma for its own pixel and turns BT.601 video
// range into RGB.
constexpr const char* kVertex = R"(#version 100
attribute vec2 position;
varying vec2 uv;
void main() {
    uv = position * 0.5 + 0.5;
    gl_Position = vec4(position, 0.0, 1.0);
}
)";

// For width 4, pixel 1 has uv.x = 0.375: it samples texel 0, and its odd index selects Y1. Pixel
// 2, at 0.625, samples texel 1 and takes Y0. The luma line maps 16/255 to 0 and 235/255 to about
// 1.
constexpr const char* kFragment = R"(#version 100
precision highp float;
varying vec2 uv;
uniform sampler2D pairs;
uniform float width;
void main() {
    vec4 p = texture2D(pairs, uv);
    float x = floor(uv.x * width);
    float y = mod(x, 2.0) < 0.5 ? p.g : p.a;
    float cb = p.r - 0.5;
    float cr = p.b - 0.5;
    float l = 1.164 * (y - 16.0 / 255.0);
    gl_FragColor = vec4(clamp(vec3(l + 1.596 * cr, l - 0.392 * cb - 0.813 * cr, l + 2.017 * cb), 0.0, 1.0), 1.0);
}
)";

// Returns 0 on failure, which GL never uses as a shader name, so callers can test the result
// directly. The driver's message goes to the log.
GLuint compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512] = {0};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        logMessage(LogLevel::Error, std::string("Snapshot shader: ") + log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

std::shared_ptr<Image> imageOfSampleBufferThroughGL(const SampleBuffer& frame, std::shared_ptr<GLContext>& context) {
    const int w = frame.width, h = frame.height;
    // Each pixel takes two bytes and rows must be tightly packed: 1280 by 720 needs 1,843,200
    // bytes. An odd width would split a pixel pair. The cast comes first so that the product is
    // computed in size_t.
    if (frame.mediaType != MediaType::Video || w <= 0 || h <= 0 || w % 2 != 0 ||
        frame.data.size() < static_cast<size_t>(w) * 2 * h)
        return nullptr;
    if (!context) context = GLContext::create();
    if (!context) return nullptr;
    GLContextScope scope(context);
    if (!scope) return nullptr;

    GLuint vs = compile(GL_VERTEX_SHADER, kVertex), fs = compile(GL_FRAGMENT_SHADER, kFragment);
    if (!vs || !fs) return nullptr;
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Takes effect only at linking, so it must come before glLinkProgram. Slot 0 is the one the
    // vertex array fills below.
    glBindAttribLocation(program, 0, "position");
    glLinkProgram(program);
    // Attached shaders are only marked here; GL frees them together with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);

    GLuint textures[2];
    glGenTextures(2, textures);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Half as many texels at four bytes each give the same row length: 1280 pixels are 640 texels
    // or 2560 bytes. Rows are thus multiples of 4 and the unpack alignment adds no padding.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w / 2, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, frame.data.data());
    // Blending neighbouring texels would mix the samples of different pixel pairs. The default
    // minifying filter also expects mipmaps, which this texture lacks.
    for (GLenum p : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER}) glTexParameteri(GL_TEXTURE_2D, p, GL_NEAREST);
    for (GLenum p : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T}) glTexParameteri(GL_TEXTURE_2D, p, GL_CLAMP_TO_EDGE);

    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[1], 0);

    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);

    // One fragment per picture pixel, which the odd and even choice in the shader relies on.
    glViewport(0, 0, w, h);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    // The output texture was bound last, so the source has to be bound again; otherwise the shader
    // would read the texture it is drawing into.
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glUniform1i(glGetUniformLocation(program, "pairs"), 0);
    glUniform1f(glGetUniformLocation(program, "width"), static_cast<float>(w));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL holds an error until it is asked, so this one check covers the calls above. The result is
    // kept so that the clean-up runs on failure too.
    const bool ok = glGetError() == GL_NO_ERROR;

    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(2, textures);
    glDeleteProgram(program);
    if (!ok) return nullptr;

    // Texture row 0 holds the frame's top row, and the framebuffer was drawn
    // with the same orientation, so read-back row y is picture row y.
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    // Repacks bytes R, G, B into 0xAARRGGBB with full alpha: 255, 128, 0 becomes 0xffff8000.
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t* p = &rgba[i * 4];
        pixels[i] = 0xff000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    return Image::fromPixels(w, h, std::move(pixels));
}

}  // namespace qv
