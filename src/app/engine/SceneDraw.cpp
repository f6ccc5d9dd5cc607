#include "app/engine/SceneDraw.h"

#include <GLES3/gl3.h>

#include <algorithm>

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
    for (size_t j = 0; j < inputs; ++j) {
        if (static_cast<int32_t>(j) >= unitLimit) break;  // beyond the driver's units: refused
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(j));
        glBindTexture(f.input_targets[j] ? f.input_targets[j] : GL_TEXTURE_2D, f.input_textures[j]);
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

}  // namespace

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
