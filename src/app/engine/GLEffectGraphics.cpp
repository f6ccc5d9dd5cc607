/*
 * Turns an effect's sources, images and vertex data into GL objects, handing them out as plain
 * names or small structs that go back through release. Shaders come from compileShader and are
 * joined by linkProgram, which also fills the program_entry that createVertexArray and
 * resetProgramInputs read later, so linking comes before both. When a prelinked pool is set,
 * compiling and linking ask it first, and shaderSources_ carries the text from one step to the
 * other, since the pool finds a program by its two sources. Failure shows as the name 0, or as an
 * empty image, not as an exception thrown here.
 */
#include "app/engine/GLEffectGraphics.h"

#include <GLES3/gl3.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/engine/DrawingContext.h"
#include "app/engine/LEImageCodec.h"
#include "app/engine/PrelinkedPrograms.h"
#include "app/engine/ShaderEngine.h"
#include "platform/gl/GLContext.h"
#include "platform/media/ImageDecoder.h"

namespace qv {
namespace {

void printLog(GLuint object, bool program) {
    GLint length = 0;
    if (program) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // The length GL reports counts the closing null and is 0 when there is no log, so nothing is
    // printed then.
    if (length <= 0) return;
    std::vector<char> log(static_cast<size_t>(length) + 1, 0);
    if (program) glGetProgramInfoLog(object, length, nullptr, log.data());
    else glGetShaderInfoLog(object, length, nullptr, log.data());
    std::printf("%s\n", log.data());
    std::fflush(stdout);
}

}  // namespace

// Resolves both paths, then compares them component by component instead of as text. With folder
// /fx/a, the path /fx/a/../b.png becomes /fx/b.png and fails at "b.png" against "a", and
// /fx/ab/c.png fails too although its text starts with /fx/a.
bool path_is_inside_folder(const std::string& folder, const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec) return false;
    const fs::path target = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return false;
    auto b = base.begin(), t = target.begin();
    for (; b != base.end(); ++b, ++t) {
        if (b->empty() && std::next(b) == base.end()) break;  // trailing separator
        if (t == target.end() || *b != *t) return false;
    }
    // The folder's components have all matched here; something must remain in the path, so the
    // folder itself does not count as inside.
    return t != target.end();
}

void GLEffectGraphics::initContext(bool ortho, bool blend, bool depth) { animation_init_context(ortho, blend, depth); }

std::shared_ptr<LEImageCodec> GLEffectGraphics::loadImage(const std::string& path) {
    // A refused path gives a 0 by 0 image rather than a null pointer, and the file is never
    // opened.
    if (!folder_.empty() && !path_is_inside_folder(folder_, path)) return LEImageCodec::initWithSize(0, 0);
    return LEImageCodec::initWithImage(ImageDecoder::decodeFile(path), false);
}

std::shared_ptr<LEImageCodec> GLEffectGraphics::makeTexture(int32_t width, int32_t height) {
    return LEImageCodec::initWithSize(width, height);
}

uint32_t GLEffectGraphics::compileShader(ShaderType type, const char* source) {
    const char* text = source ? source : "";
    if (prelinked_) {
        // The pool answers 0 when it has nothing for this source, and the shader is then compiled
        // below.
        if (const uint32_t taken = prelinked_->takeShader(type == ShaderType::Vertex, text)) {
            shaderSources_[taken] = text;
            // Recorded only when names go back to the pool; release tells a pooled shader from one
            // to delete by its presence here.
            if (handsBack_) takenShaders_[taken] = type == ShaderType::Vertex;
            return taken;
        }
    }
    GLuint shader = glCreateShader(type == ShaderType::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    if (shader == 0) return 0;
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        printLog(shader, false);
        glDeleteShader(shader);
        return 0;
    }
    // Stored only after a successful compile. Plain assignment also replaces the text of an
    // earlier shader, as GL may reuse a deleted name.
    if (prelinked_) shaderSources_[shader] = text;
    return shader;
}

namespace {

// The program linked from the shaders (0 and the log printed when it does
// not link).
GLuint link(GLuint vertexShader, GLuint fragmentShader) {
    GLuint program = glCreateProgram();
    // A shader that failed to compile arrives as 0 and is not attached. GLES needs both stages to
    // link, so such a program ends in the failure branch.
    if (vertexShader) glAttachShader(program, vertexShader);
    if (fragmentShader) glAttachShader(program, fragmentShader);
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        printLog(program, true);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

}  // namespace

void GLEffectGraphics::linkProgram(program_entry& entry, uint32_t vertexShader, uint32_t fragmentShader) {
    GLuint program = 0;
    if (prelinked_ && vertexShader && fragmentShader) {
        const auto vertex = shaderSources_.find(vertexShader);
        const auto fragment = shaderSources_.find(fragmentShader);
        if (vertex != shaderSources_.end() && fragment != shaderSources_.end()) {
            program = prelinked_->takeProgram(vertex->second, fragment->second);
            // The sources are copied because release receives only the program's name, and the
            // shaders' own entries may be erased by then.
            if (program && handsBack_) takenPrograms_[program] = {vertex->second, fragment->second};
        }
    }
    if (program == 0) program = link(vertexShader, fragmentShader);
    entry.program = program;
    // glUniform calls act on the program in use, so this must precede the uploads below. The
    // program stays in use on return.
    glUseProgram(entry.program);
    // After a failed link only entry.program is written; the locations and cached values keep what
    // they held.
    if (entry.program == 0) return;
    // A name the program does not use gives location -1, which glUniform calls silently ignore, so
    // effects may leave out these uniforms.
    entry.offscreen_location = glGetUniformLocation(program, "offscreen");
    entry.offscreen_value = 0;
    glUniform1i(entry.offscreen_location, 0);
    entry.position_location = glGetAttribLocation(program, "position");
    entry.atexcoord_location = glGetAttribLocation(program, "atexcoord");
    entry.modelview_location = glGetUniformLocation(program, "modelview");
    entry.projection_location = glGetUniformLocation(program, "projection");
    entry.modelview_cache = mat4{};
    entry.projection_cache = mat4{};
    // Uploading the cached matrices themselves makes the program and the entry agree from the
    // start, also for a program taken from the pool.
    glUniformMatrix4fv(entry.modelview_location, 1, GL_FALSE, entry.modelview_cache.data());
    glUniformMatrix4fv(entry.projection_location, 1, GL_FALSE, entry.projection_cache.data());
    entry.sizewtexh_location = glGetUniformLocation(program, "sizewtexh");
    entry.texwsizeh_location = glGetUniformLocation(program, "texwsizeh");
    entry.sizewtexh_value = 0;
    entry.texwsizeh_value = 0;
    glUniform1f(entry.sizewtexh_location, 0);
    glUniform1f(entry.texwsizeh_location, 0);
}

int32_t GLEffectGraphics::uniformLocation(uint32_t program, const char* name) {
    if (program == 0 || !name) return -1;
    return glGetUniformLocation(program, name);
}

// Points sampler k at texture unit k and zeroes the other listed uniforms. It does not select the
// program, so entry.program must already be in use.
void GLEffectGraphics::resetProgramInputs(const program_entry& entry) {
    if (entry.program == 0) return;
    GLContext* context = GLContext::current();
    const int32_t units = context ? context->maxTextureUnits() : 8;
    for (size_t k = 0; k < entry.sampler_locations.size(); ++k) {
        if (static_cast<int32_t>(k) >= units) break;  // no such unit: the sampler keeps unit 0
        glUniform1i(entry.sampler_locations[k], static_cast<GLint>(k));
    }
    for (int32_t location : entry.uniform_locations) glUniform1f(location, 0.0f);
}

MeshBuffers GLEffectGraphics::createMesh(std::span<const uint16_t> indices, std::span<const float> vertices) {
    MeshBuffers mesh;
    glBindVertexArray(0);  // keep the element binding out of any vertex array
    GLuint names[2] = {};
    glGenBuffers(2, names);
    mesh.index_buffer = names[0];
    mesh.vertex_buffer = names[1];
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.index_buffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size_bytes()), indices.data(),
                 GL_STATIC_DRAW);
    // The index buffer is recorded in no vertex array, here or in createVertexArray, so it has to
    // be bound separately for indexed drawing.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vertex_buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size_bytes()), vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return mesh;
}

// The attribute locations of the given program are fixed into the array, so it fits that program
// or one with the same locations.
uint32_t GLEffectGraphics::createVertexArray(uint32_t vertexBuffer, const program_entry& program) {
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    // A vertex is 6 floats, 24 bytes: 4 of position, then 2 of texture coordinate at byte 16.
    // Vertex 2 thus starts at byte 48 and its texture coordinate at 64.
    constexpr GLsizei kStride = 6 * sizeof(float);
    // An attribute the program lacks has location -1, which would turn into a huge invalid index
    // when cast to unsigned.
    if (program.position_location >= 0) {
        const auto location = static_cast<GLuint>(program.position_location);
        glVertexAttribPointer(location, 4, GL_FLOAT, GL_FALSE, kStride, nullptr);
        glEnableVertexAttribArray(location);
    }
    if (program.atexcoord_location >= 0) {
        const auto location = static_cast<GLuint>(program.atexcoord_location);
        glVertexAttribPointer(location, 2, GL_FLOAT, GL_FALSE, kStride,
                              reinterpret_cast<const void*>(4 * sizeof(float)));
        glEnableVertexAttribArray(location);
    }
    glBindVertexArray(0);
    // Each attribute pointer has already captured the buffer, so unbinding it here leaves the
    // vertex array intact.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return vao;
}

OffscreenTarget GLEffectGraphics::createOffscreenTarget(const std::shared_ptr<LEImageCodec>& texture, int32_t width,
                                                        int32_t height) {
    OffscreenTarget target;
    GLint previous = 0;
    // The framebuffer bound on entry is put back at the end, so a target can be made in the middle
    // of other drawing. The renderbuffer binding is not restored.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &target.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    if (texture && texture->texture_id() != 0)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->texture_id(), 0);
    glGenRenderbuffers(1, &target.depth_renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, target.depth_renderbuffer);
    if (width > 0 && height > 0) glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target.depth_renderbuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    return target;
}

// Names taken from the pool go back to it, and the rest are deleted. The pool is tried before the
// context check, so handing back happens even with no context current.
void GLEffectGraphics::release(GraphicsObject kind, uint32_t name) {
    if (kind == GraphicsObject::Shader) {
        const auto source = shaderSources_.find(name);
        const auto taken = takenShaders_.find(name);
        if (source != shaderSources_.end() && taken != takenShaders_.end()) {
            // The source is passed on before its entry is erased, since the iterator refers to
            // that entry.
            prelinked_->giveBackShader(taken->second, source->second, name);
            takenShaders_.erase(taken);
            shaderSources_.erase(source);
            return;
        }
        // Forgotten even if nothing is deleted below, so a later shader given the same name is not
        // matched with this text.
        shaderSources_.erase(name);
    }
    if (kind == GraphicsObject::Program) {
        if (const auto taken = takenPrograms_.find(name); taken != takenPrograms_.end()) {
            prelinked_->giveBackProgram(taken->second.first, taken->second.second, name);
            takenPrograms_.erase(taken);
            return;
        }
    }
    if (name == 0 || !GLContext::current()) return;
    switch (kind) {
        // GL keeps a shader that is still attached until its program goes, so shaders can be
        // released right after linking.
        case GraphicsObject::Shader: glDeleteShader(name); break;
        case GraphicsObject::Program: glDeleteProgram(name); break;
        case GraphicsObject::Buffer: glDeleteBuffers(1, &name); break;
        case GraphicsObject::VertexArray: glDeleteVertexArrays(1, &name); break;
        case GraphicsObject::Framebuffer: glDeleteFramebuffers(1, &name); break;
        case GraphicsObject::Renderbuffer: glDeleteRenderbuffers(1, &name); break;
    }
}

}  // namespace qv
