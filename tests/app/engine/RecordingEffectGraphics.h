#pragma once
// The engine's GL graphics for the reader's and the model's tests: every call
// goes to the real GLEffectGraphics on the test's current context and is
// noted on the way, so a test can see what a file asked for (textures in the
// order they were made, shader sources, meshes, uniform names, offscreen
// targets) and that every GL object made was released exactly once and is
// gone from GL afterwards.
#include <GLES3/gl3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/engine/GLEffectGraphics.h"
#include "app/engine/LEImageCodec.h"
#include "app/engine/Scene.h"

namespace qv::test {

class RecordingEffectGraphics : public EffectGraphics {
public:
    struct Texture {
        std::string path;  // empty for a rendered texture
        int32_t width = 0, height = 0;
    };

    bool contextSet = false;
    bool ortho = false, blend = false, depth = false;
    std::vector<Texture> textures;  // in the order they were made
    std::vector<std::string> shaderSources;
    std::vector<std::vector<float>> meshes;                      // vertex floats per mesh
    std::map<int32_t, std::string> uniformNames;                 // location -> name
    std::vector<std::pair<uint32_t, int32_t>> offscreenTargets;  // (texture number, width)
    std::set<std::pair<GraphicsObject, uint32_t>> live;          // made and not yet released
    int doubleReleases = 0;
    int stillInGL = 0;  // released objects that GL still knew afterwards

    void initContext(bool o, bool b, bool d) override {
        contextSet = true;
        ortho = o;
        blend = b;
        depth = d;
        gl_.initContext(o, b, d);
    }
    std::shared_ptr<LEImageCodec> loadImage(const std::string& path) override {
        return note(gl_.loadImage(path), {path, 0, 0});
    }
    std::shared_ptr<LEImageCodec> makeTexture(int32_t width, int32_t height) override {
        return note(gl_.makeTexture(width, height), {"", width, height});
    }
    uint32_t compileShader(ShaderType type, const char* source) override {
        shaderSources.push_back(source);
        return made(GraphicsObject::Shader, gl_.compileShader(type, source));
    }
    void linkProgram(program_entry& entry, uint32_t vs, uint32_t fs) override {
        gl_.linkProgram(entry, vs, fs);
        made(GraphicsObject::Program, entry.program);
    }
    int32_t uniformLocation(uint32_t program, const char* name) override {
        const int32_t location = gl_.uniformLocation(program, name);
        if (location >= 0) uniformNames[location] = name;
        return location;
    }
    void resetProgramInputs(const program_entry& entry) override { gl_.resetProgramInputs(entry); }
    MeshBuffers createMesh(std::span<const uint16_t> indices, std::span<const float> vertices) override {
        meshes.emplace_back(vertices.begin(), vertices.end());
        MeshBuffers mesh = gl_.createMesh(indices, vertices);
        made(GraphicsObject::Buffer, mesh.index_buffer);
        made(GraphicsObject::Buffer, mesh.vertex_buffer);
        return mesh;
    }
    uint32_t createVertexArray(uint32_t vertexBuffer, const program_entry& program) override {
        return made(GraphicsObject::VertexArray, gl_.createVertexArray(vertexBuffer, program));
    }
    OffscreenTarget createOffscreenTarget(const std::shared_ptr<LEImageCodec>& texture, int32_t width,
                                          int32_t height) override {
        offscreenTargets.emplace_back(textureNumber(texture), width);
        OffscreenTarget target = gl_.createOffscreenTarget(texture, width, height);
        made(GraphicsObject::Framebuffer, target.framebuffer);
        made(GraphicsObject::Renderbuffer, target.depth_renderbuffer);
        return target;
    }
    // A second release is counted and not passed on: GL may have given the
    // name to something else by then.
    void release(GraphicsObject kind, uint32_t name) override {
        if (!live.erase({kind, name})) {
            ++doubleReleases;
            return;
        }
        gl_.release(kind, name);
        if (knownToGL(kind, name)) ++stillInGL;
    }

    size_t liveCount(GraphicsObject kind) const {
        size_t n = 0;
        for (const auto& [k, name] : live) n += k == kind;
        return n;
    }

    // The 1-based order in which a texture was made; 0 for one not made here.
    uint32_t textureNumber(const std::shared_ptr<LEImageCodec>& texture) const {
        const auto found = numbers_.find(texture.get());
        return found == numbers_.end() ? 0 : found->second;
    }

private:
    std::shared_ptr<LEImageCodec> note(std::shared_ptr<LEImageCodec> texture, Texture what) {
        textures.push_back(std::move(what));
        if (texture) numbers_[texture.get()] = static_cast<uint32_t>(textures.size());
        return texture;
    }
    uint32_t made(GraphicsObject kind, uint32_t name) {
        if (name != 0) live.insert({kind, name});
        return name;
    }
    // Shaders and programs may outlive their deletion while attached or in
    // use, as GL defines; the other kinds are gone at once.
    static bool knownToGL(GraphicsObject kind, uint32_t name) {
        switch (kind) {
            case GraphicsObject::Buffer: return glIsBuffer(name);
            case GraphicsObject::VertexArray: return glIsVertexArray(name);
            case GraphicsObject::Framebuffer: return glIsFramebuffer(name);
            case GraphicsObject::Renderbuffer: return glIsRenderbuffer(name);
            case GraphicsObject::Shader:
            case GraphicsObject::Program: return false;
        }
        return false;
    }

    GLEffectGraphics gl_;
    std::map<const LEImageCodec*, uint32_t> numbers_;
};

}  // namespace qv::test
