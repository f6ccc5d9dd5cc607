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

void engine_free(std::unique_ptr<engine> e) { e.reset(); }

namespace {

bool inTable(int32_t slot, size_t size) { return slot >= 0 && static_cast<size_t>(slot) < size; }

}  // namespace

bool engine_compile_shader(engine& e, int32_t slot, ShaderType type, const char* source) {
    if (!e.graphics || !inTable(slot, e.shaders.size())) return false;
    const uint32_t shader = e.graphics->compileShader(type, source ? source : "");
    uint32_t& held = e.shaders[static_cast<size_t>(slot)];
    if (held != 0) e.graphics->release(GraphicsObject::Shader, held);
    held = shader;
    return true;
}

bool engine_compile_program(engine& e, int32_t slot, int32_t vertexSlot, int32_t fragmentSlot) {
    if (!e.graphics || !inTable(slot, e.programs.size()) || !inTable(vertexSlot, e.shaders.size()) ||
        !inTable(fragmentSlot, e.shaders.size()))
        return false;
    program_entry entry;
    e.graphics->linkProgram(entry, e.shaders[static_cast<size_t>(vertexSlot)],
                            e.shaders[static_cast<size_t>(fragmentSlot)]);
    program_entry& held = e.programs[static_cast<size_t>(slot)];
    if (held.program != 0) e.graphics->release(GraphicsObject::Program, held.program);
    held = std::move(entry);
    return true;
}

}  // namespace qv
