#include "app/engine/SceneDraw.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/engine/DrawingContext.h"
#include "app/engine/Scene.h"
#include "platform/base/Log.h"
#include "platform/gl/GLContext.h"

namespace qv {
namespace {

// Texture units the driver offers; inputs on units beyond them are refused.
int32_t textureUnitLimit() {
    GLContext* context = GLContext::current();
    return context ? context->maxTextureUnits() : 8;
}

void sendIfChanged(int32_t location, mat4& cache, const mat4& value) {
    if (mat4_is_equal(cache, value)) return;
    cache = value;
    glUniformMatrix4fv(location, 1, GL_FALSE, value.data());
}

void sendIfChanged(int32_t location, float& cache, float value) {
    if (cache == value) return;
    cache = value;
    glUniform1f(location, value);
}

// How far a corner of a pass laid over the whole target may be from the
// target's corner (in normalised device units), or a texture coordinate
// from 0 or 1: far below what would move a pixel's sample off its texel's
// centre.
constexpr float kCornerSlack = 1e-6f;

bool nearValue(float a, float b) { return std::fabs(a - b) <= kCornerSlack; }

// Whether the pass lays its texture coordinates exactly over the target: a
// four-corner fan whose corners land on the target's corners, with 0 and 1
// as texture coordinates running along the sides (either way round). A
// texture of the target's size is then read at its texels' centres, one per
// pixel.
bool passLaysTexelsOnPixels(const animated_object& object, const filter& f, const program_entry& p,
                            const mat4& modelview, const mat4& projection) {
    if (f.draw_mode != kDrawModeTriangleFan || object.vertex_count != 4 || !p.placed_by_matrices ||
        object.vertices.size() < 24)
        return false;
    mat4 mvp;
    matrix_multiply(mvp, projection, modelview);
    int uAlongX = 0, vAlongY = 0;  // +1 the same way, -1 the other way round
    float w0 = 0;
    for (int i = 0; i < 4; ++i) {
        const float* v = object.vertices.data() + 6 * i;
        float clip[4];
        for (int row = 0; row < 4; ++row)
            clip[row] = mvp[row] * v[0] + mvp[4 + row] * v[1] + mvp[8 + row] * v[2] + mvp[12 + row] * v[3];
        if (!(clip[3] > 0)) return false;
        if (i == 0) w0 = clip[3];
        if (!(std::fabs(clip[3] - w0) <= kCornerSlack * w0)) return false;
        const float x = clip[0] / clip[3], y = clip[1] / clip[3], u = v[4], t = v[5];
        if (!(nearValue(std::fabs(x), 1) && nearValue(std::fabs(y), 1))) return false;
        if (!(nearValue(u, 0) || nearValue(u, 1)) || !(nearValue(t, 0) || nearValue(t, 1))) return false;
        const int su = (x > 0) == (u > 0.5f) ? 1 : -1;
        const int sv = (y > 0) == (t > 0.5f) ? 1 : -1;
        if ((uAlongX != 0 && su != uAlongX) || (vAlongY != 0 && sv != vAlongY)) return false;
        uAlongX = su;
        vAlongY = sv;
    }
    return true;
}

void drawFilter(animated_object& object, filter& f, engine& e, uint32_t target, int32_t width, int32_t height,
                bool offscreen, int32_t unitLimit) {
    if (f.program < 0 || static_cast<size_t>(f.program) >= e.programs.size()) return;
    program_entry& p = e.programs[static_cast<size_t>(f.program)];
    if (p.program == 0) return;  // failed to link: the pass draws nothing
    glUseProgram(p.program);

    const int32_t offscreenValue = (f.output != -1 || offscreen) ? 1 : 0;
    if (offscreenValue != p.offscreen_value) {
        p.offscreen_value = offscreenValue;
        glUniform1i(p.offscreen_location, offscreenValue);
    }
    const size_t uniforms = std::min({f.uniform_values.size(), p.uniform_values.size(), p.uniform_locations.size()});
    for (size_t j = 0; j < uniforms; ++j) {
        if (f.uniform_values[j] == p.uniform_values[j]) continue;
        p.uniform_values[j] = f.uniform_values[j];
        glUniform1f(p.uniform_locations[j], f.uniform_values[j]);
    }
    drawing_context& c = current_drawing_context();
    mat4 modelview;
    matrix_multiply(modelview, c.modelviewTop(), object.model_matrix);
    sendIfChanged(p.modelview_location, p.modelview_cache, modelview);
    sendIfChanged(p.projection_location, p.projection_cache, c.projectionTop());
    sendIfChanged(p.sizewtexh_location, p.sizewtexh_value, static_cast<float>(f.width * f.user_texture_height));
    sendIfChanged(p.texwsizeh_location, p.texwsizeh_value, static_cast<float>(f.user_texture_width * f.height));

    const size_t inputs = std::min({f.input_targets.size(), f.input_textures.size()});
    const int32_t targetWidth = f.output == -1 ? width : f.width;
    const int32_t targetHeight = f.output == -1 ? height : f.height;
    // A clip's plane read texel for pixel is sampled nearest: the same
    // picture as linear filtering, for a quarter of the texel reads.
    int laid = -1;  // worked out once, for the first plane of the target's size
    for (size_t j = 0; j < inputs; ++j) {
        if (static_cast<int32_t>(j) >= unitLimit) break;  // beyond the driver's units: refused
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(j));
        const GLenum textureTarget = f.input_targets[j] ? f.input_targets[j] : GL_TEXTURE_2D;
        glBindTexture(textureTarget, f.input_textures[j]);
        if (j >= f.input_widths.size() || j >= f.input_heights.size() || f.input_widths[j] <= 0 ||
            f.input_textures[j] == 0)
            continue;
        bool nearest = f.input_widths[j] == targetWidth && f.input_heights[j] == targetHeight &&
                       j < p.sampler_reads_at_texcoord.size() && p.sampler_reads_at_texcoord[j] &&
                       // samplers past the units read unit 0 too
                       (j != 0 || p.sampler_locations.size() <= static_cast<size_t>(unitLimit));
        if (nearest && laid < 0) laid = passLaysTexelsOnPixels(object, f, p, modelview, c.projectionTop()) ? 1 : 0;
        nearest = nearest && laid == 1;
        const GLint filtering = nearest ? GL_NEAREST : GL_LINEAR;
        glTexParameteri(textureTarget, GL_TEXTURE_MIN_FILTER, filtering);
        glTexParameteri(textureTarget, GL_TEXTURE_MAG_FILTER, filtering);
    }
    if (f.output == -1) {
        glViewport(0, 0, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, target);
    } else {
        glViewport(0, 0, f.width, f.height);
        glBindFramebuffer(GL_FRAMEBUFFER, f.framebuffer);
    }
    if (f.draw_mode >= 0 && f.draw_mode <= 6 && object.vertex_count > 0) {
        glBindVertexArray(f.vertex_array);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, object.index_buffer);
        glDrawElements(static_cast<GLenum>(f.draw_mode), object.vertex_count, GL_UNSIGNED_SHORT, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glBindVertexArray(0);
    }
}

// How far inside the frame (in normalised device units) a side may run and
// still miss every sample: the samples nearest a pixel's edge lie an eighth
// of a pixel inside it, over 5e-4 at 480 pixels.
constexpr float kEdgeSlack = 1e-4f;
// How far the corners may be from a parallelogram.
constexpr float kShapeSlack = 1e-5f;

bool near(float a, float b, float slack) {
    return std::fabs(a - b) <= slack * std::max(1.0f, std::fabs(a) + std::fabs(b));
}

// Whether a four-corner fan drawn with `mvp` leaves a side or corner inside
// the frame, or meets another pass in a line (see scene_draws_edges).
bool fanDrawsEdges(const std::vector<float>& vertices, const mat4& mvp, bool depthTested) {
    if (vertices.size() < 24) return true;
    float x[4], y[4], z[4], w[4];
    for (int i = 0; i < 4; ++i) {
        const float* v = vertices.data() + 6 * i;
        float clip[4];
        for (int row = 0; row < 4; ++row)
            clip[row] = mvp[row] * v[0] + mvp[4 + row] * v[1] + mvp[8 + row] * v[2] + mvp[12 + row] * v[3];
        // Behind the eye or past the near or far plane: cut by clipping.
        if (!(clip[3] > 0) || clip[2] < -clip[3] || clip[2] > clip[3]) return true;
        x[i] = clip[0] / clip[3];
        y[i] = clip[1] / clip[3];
        z[i] = clip[2] / clip[3];
        w[i] = clip[3];
    }
    // The two triangles of the fan meet on the diagonal from corner 0 to
    // corner 2; they give a pixel there the same values only when the
    // corners' places and texture coordinates lie on one plane: a
    // parallelogram (a rectangle, turned or not) without perspective.
    const float* v = vertices.data();
    auto parallel = [&](const float* a, int stride, int offset) {
        return near(a[offset] + a[2 * stride + offset], a[stride + offset] + a[3 * stride + offset], kShapeSlack);
    };
    if (!near(w[0], w[1], kShapeSlack) || !near(w[0], w[2], kShapeSlack) || !near(w[0], w[3], kShapeSlack)) return true;
    if (!near(x[0] + x[2], x[1] + x[3], kShapeSlack) || !near(y[0] + y[2], y[1] + y[3], kShapeSlack)) return true;
    if (!parallel(v, 6, 4) || !parallel(v, 6, 5)) return true;
    // Passes that test depth meet in a line unless each lies at one depth.
    if (depthTested &&
        (!near(z[0], z[1], kShapeSlack) || !near(z[0], z[2], kShapeSlack) || !near(z[0], z[3], kShapeSlack)))
        return true;
    const float area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    if (!(std::fabs(area) > kShapeSlack)) return true;  // flat: a line at most
    const float sign = area > 0 ? 1.0f : -1.0f;
    // Every corner of the frame inside (or on) every side.
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const float dx = x[j] - x[i], dy = y[j] - y[i];
        const float length = std::sqrt(dx * dx + dy * dy);
        if (!(length > 0)) return true;
        for (const float qx : {-1.0f, 1.0f})
            for (const float qy : {-1.0f, 1.0f})
                if (sign * (dx * (qy - y[i]) - dy * (qx - x[i])) / length < -kEdgeSlack) return true;
    }
    return false;
}

bool passDrawsEdges(const animated_object& object, const filter& f, const engine& e, const mat4& top,
                    const mat4& projection, bool depthTested) {
    if (f.output != -1) return false;  // into a texture of its own, never multisampled
    if (f.program < 0 || static_cast<size_t>(f.program) >= e.programs.size()) return false;
    const program_entry& p = e.programs[static_cast<size_t>(f.program)];
    if (p.program == 0 || f.draw_mode < 0 || f.draw_mode > 6 || object.vertex_count <= 0) return false;  // nothing
    if (f.draw_mode != kDrawModeTriangleFan || object.vertex_count != 4 || !p.placed_by_matrices) return true;
    mat4 modelview, mvp;
    matrix_multiply(modelview, top, object.model_matrix);
    matrix_multiply(mvp, projection, modelview);
    return fanDrawsEdges(object.vertices, mvp, depthTested);
}

// Follows animated_object_draw: the same passes, matrices and children.
bool objectDrawsEdges(const animated_object& object, const engine& e, const mat4& parent, const mat4& projection,
                      bool depthTested) {
    mat4 top;
    matrix_multiply(top, parent, object.transform_matrix);
    if (object.active)
        for (const auto& f : object.filters)
            if (f && passDrawsEdges(object, *f, e, top, projection, depthTested)) return true;
    for (const auto& child : object.children)
        if (child && objectDrawsEdges(*child, e, top, projection, depthTested)) return true;
    return false;
}

}  // namespace

bool scene_draws_edges(const scene& s) {
    if (!s.engine) return false;  // draws nothing
    drawing_context& c = current_drawing_context();
    const mat4 base = c.modelviewTop();
    const mat4 projection = c.projectionTop();
    for (const auto& object : s.slots)
        if (object && objectDrawsEdges(*object, *s.engine, base, projection, s.depth)) return true;
    return false;
}

void animated_object_draw(animated_object& object, engine& e, uint32_t target, int32_t width, int32_t height,
                          bool offscreen) {
    drawing_context& c = current_drawing_context();
    c.mode = 0;
    push_matrix();
    mat4 top = c.modelviewTop();
    matrix_multiply(c.modelviewTop(), top, object.transform_matrix);
    if (object.active) {
        const int32_t unitLimit = textureUnitLimit();
        for (auto& f : object.filters)
            if (f) drawFilter(object, *f, e, target, width, height, offscreen, unitLimit);
    }
    for (auto& child : object.children)
        if (child) animated_object_draw(*child, e, target, width, height, offscreen);
    c.mode = 0;
    pop_matrix();
}

void scene_draw(scene& s, bool offscreen) {
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    GLint width = 0, height = 0;
    GLint type = GL_NONE;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                          &type);
    if (type == GL_RENDERBUFFER) {
        GLint renderbuffer = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &renderbuffer);
        GLint previous = 0;
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer));
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previous));
    } else {
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        width = viewport[2];
        height = viewport[3];
    }
    if (s.blend) glEnable(GL_BLEND);
    else glDisable(GL_BLEND);
    if (s.depth) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    if (s.engine) {
        for (auto& object : s.slots)
            if (object)
                animated_object_draw(*object, *s.engine, static_cast<uint32_t>(bound), width, height, offscreen);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
}

}  // namespace qv
