#include "app/engine/ShaderEngine.h"

#include "app/engine/EffectGraphics.h"

namespace qv {

engine::~engine() {
    if (!graphics) return;
    for (const program_entry& entry : programs)
        if (entry.program != 0) graphics->release(GraphicsObject::Program, entry.program);
    for (uint32_t shader : shaders)
        if (shader != 0) graphics->release(GraphicsObject::Shader, shader);
}

std::unique_ptr<engine> engine_alloc(int32_t shaderCount, int32_t programCount) {
    if (shaderCount < 0 || programCount < 0) return nullptr;
    auto e = std::make_unique<engine>();
    e->shaders.assign(static_cast<size_t>(shaderCount), 0);
    e->programs.resize(static_cast<size_t>(programCount));
    return e;
}

void engine_free(std::unique_ptr<engine> e) {
    e.reset();
}

}  // namespace qv
