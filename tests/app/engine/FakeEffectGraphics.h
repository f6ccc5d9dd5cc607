#pragma once
// A GL-free stand-in for the drawing code's side of effect reading: hands out
// increasing names, records what it was asked to make and release, so tests
// can check what a file built and that a freed or rejected scene gave every
// GL object back.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/engine/EffectGraphics.h"
#include "app/engine/ShaderEngine.h"

namespace qv::test {

class FakeEffectGraphics : public EffectGraphics {
public:
    struct Texture {
        std::string path;  // empty for a rendered texture
        int32_t width = 0, height = 0;
    };

    bool contextSet = false;
    bool ortho = false, blend = false, depth = false;
    std::vector<Texture> textures;  // in the order they were made
    std::vector<std::string> shaderSources;
    std::vector<std::vector<float>> meshes;  // vertex floats per mesh
    std::map<uint32_t, std::string> uniformNames;  // location -> name
    std::vector<std::pair<uint32_t, int32_t>> offscreenTargets;  // (texture number, width)
    std::set<std::string> failingSources;  // shader sources that do not compile
    // Live objects: (kind, name).
    std::set<std::pair<GraphicsObject, uint32_t>> live;
    int doubleReleases = 0;

    // The texture number (1-based order of creation) behind a handle.
    static uint32_t textureNumber(const std::shared_ptr<LEImageCodec>& texture) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(texture.get()));
    }

    void initContext(bool o, bool b, bool d) override {
        contextSet = true;
        ortho = o;
        blend = b;
        depth = d;
    }
    std::shared_ptr<LEImageCodec> loadImage(const std::string& path) override {
        textures.push_back({path, 0, 0});
        return handle();
    }
    std::shared_ptr<LEImageCodec> makeTexture(int32_t width, int32_t height) override {
        textures.push_back({"", width, height});
        return handle();
    }
    uint32_t compileShader(ShaderType, const char* source) override {
        shaderSources.push_back(source);
        if (failingSources.count(source)) return 0;
        return make(GraphicsObject::Shader);
    }
    void linkProgram(program_entry& entry, uint32_t vs, uint32_t fs) override {
        entry.program = (vs && fs) ? make(GraphicsObject::Program) : 0;
        entry.position_location = 0;
        entry.atexcoord_location = 1;
    }
    int32_t uniformLocation(uint32_t program, const char* name) override {
        if (program == 0) return -1;
        const auto location = static_cast<uint32_t>(100 + uniformNames.size());
        uniformNames[location] = name;
        return static_cast<int32_t>(location);
    }
    void resetProgramInputs(const program_entry&) override {}
    MeshBuffers createMesh(std::span<const uint16_t>, std::span<const float> vertices) override {
        meshes.emplace_back(vertices.begin(), vertices.end());
        return {make(GraphicsObject::Buffer), make(GraphicsObject::Buffer)};
    }
    uint32_t createVertexArray(uint32_t, const program_entry&) override {
        return make(GraphicsObject::VertexArray);
    }
    OffscreenTarget createOffscreenTarget(const std::shared_ptr<LEImageCodec>& texture, int32_t width,
                                          int32_t) override {
        offscreenTargets.emplace_back(textureNumber(texture), width);
        return {make(GraphicsObject::Framebuffer), make(GraphicsObject::Renderbuffer)};
    }
    void release(GraphicsObject kind, uint32_t name) override {
        if (!live.erase({kind, name})) ++doubleReleases;
    }

    size_t liveCount(GraphicsObject kind) const {
        size_t n = 0;
        for (const auto& [k, name] : live) n += k == kind;
        return n;
    }

private:
    uint32_t next_ = 1;
    uint32_t make(GraphicsObject kind) {
        const uint32_t name = next_++;
        live.insert({kind, name});
        return name;
    }
    // A non-owning handle whose pointer value is the texture's number.
    std::shared_ptr<LEImageCodec> handle() {
        return std::shared_ptr<LEImageCodec>(std::shared_ptr<void>(),
                                             reinterpret_cast<LEImageCodec*>(textures.size()));
    }
};

}  // namespace qv::test
