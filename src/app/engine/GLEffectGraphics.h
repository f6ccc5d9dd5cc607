#pragma once
// The GL side of reading an effect: shaders and programs, mesh buffers,
// vertex arrays, accessory and rendered textures, offscreen targets and the
// drawing context. Compile and link logs go to the standard output.
// Every call runs with the engine's GL context current.
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "app/engine/EffectGraphics.h"

namespace qv {

class PrelinkedPrograms;

class GLEffectGraphics : public EffectGraphics {
public:
    // Accessory files must lie inside `folder` (the effect's folder); a name
    // that leads out of it counts as a missing file. Empty: no such check.
    void setEffectFolder(std::string folder) { folder_ = std::move(folder); }
    const std::string& effectFolder() const { return folder_; }
    // Shaders and programs compiled ahead of their use: what it holds for
    // the sources asked for is taken instead of compiled and linked here.
    // With `handsBack`, what it took is handed back to the pool when
    // released rather than deleted (a warm-up's draws, made before the
    // engine reads the file).
    void setPrelinked(std::shared_ptr<PrelinkedPrograms> prelinked, bool handsBack = false) {
        prelinked_ = std::move(prelinked);
        handsBack_ = handsBack;
    }

    void initContext(bool ortho, bool blend, bool depth) override;
    std::shared_ptr<LEImageCodec> loadImage(const std::string& path) override;
    std::shared_ptr<LEImageCodec> makeTexture(int32_t width, int32_t height) override;
    uint32_t compileShader(ShaderType type, const char* source) override;
    void linkProgram(program_entry& entry, uint32_t vertexShader, uint32_t fragmentShader) override;
    int32_t uniformLocation(uint32_t program, const char* name) override;
    void resetProgramInputs(const program_entry& entry) override;
    MeshBuffers createMesh(std::span<const uint16_t> indices, std::span<const float> vertices) override;
    uint32_t createVertexArray(uint32_t vertexBuffer, const program_entry& program) override;
    OffscreenTarget createOffscreenTarget(const std::shared_ptr<LEImageCodec>& texture, int32_t width,
                                          int32_t height) override;
    void release(GraphicsObject kind, uint32_t name) override;

private:
    std::string folder_;
    std::shared_ptr<PrelinkedPrograms> prelinked_;
    // The source of each shader this made or took while prelinked_ is set,
    // by name, for the program linked from it.
    std::unordered_map<uint32_t, std::string> shaderSources_;
    // With handsBack_, what was taken from the pool: shaders by name (and
    // whether each is a vertex shader), programs by name with their sources.
    bool handsBack_ = false;
    std::unordered_map<uint32_t, bool> takenShaders_;
    std::unordered_map<uint32_t, std::pair<std::string, std::string>> takenPrograms_;
};

// True when `path` names something inside `folder` once "." and ".." are
// resolved (symbolic links included when the files exist).
bool path_is_inside_folder(const std::string& folder, const std::string& path);

}  // namespace qv
