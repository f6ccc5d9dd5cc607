#include "app/engine/ShaderEngine.h"

#include <cctype>
#include <string>
#include <string_view>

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
    e->placed_by_matrices.assign(static_cast<size_t>(shaderCount), false);
    e->programs.resize(static_cast<size_t>(programCount));
    return e;
}

void engine_free(std::unique_ptr<engine> e) { e.reset(); }

namespace {

bool inTable(int32_t slot, size_t size) { return slot >= 0 && static_cast<size_t>(slot) < size; }

// The source without comments and white space.
std::string compactSource(std::string_view source) {
    std::string out;
    out.reserve(source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
            if (i == std::string_view::npos) break;
            continue;
        }
        if (source.compare(i, 2, "/*") == 0) {
            i = source.find("*/", i + 2);
            if (i == std::string_view::npos) break;
            ++i;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(source[i]))) out += source[i];
    }
    return out;
}

}  // namespace

bool shader_places_by_matrices(const char* source) {
    if (!source) return false;
    const std::string text = compactSource(source);
    // A macro could stand for anything, the names included.
    if (text.find("#define") != std::string::npos) return false;
    static constexpr std::string_view kPlace = "gl_Position=projection*modelview*position;";
    static constexpr std::string_view kTurn = "gl_Position.y=-gl_Position.y;";
    bool placed = false;
    for (size_t at = text.find("gl_Position"); at != std::string::npos; at = text.find("gl_Position", at)) {
        if (text.compare(at, kPlace.size(), kPlace) == 0) {
            placed = true;
            at += kPlace.size();
        } else if (text.compare(at, kTurn.size(), kTurn) == 0) {
            at += kTurn.size();
        } else {
            return false;
        }
    }
    return placed;
}

bool engine_compile_shader(engine& e, int32_t slot, ShaderType type, const char* source) {
    if (!e.graphics || !inTable(slot, e.shaders.size())) return false;
    if (e.placed_by_matrices.size() != e.shaders.size()) e.placed_by_matrices.resize(e.shaders.size(), false);
    e.placed_by_matrices[static_cast<size_t>(slot)] = type == ShaderType::Vertex && shader_places_by_matrices(source);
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
    entry.placed_by_matrices = static_cast<size_t>(vertexSlot) < e.placed_by_matrices.size() &&
                               e.placed_by_matrices[static_cast<size_t>(vertexSlot)];
    program_entry& held = e.programs[static_cast<size_t>(slot)];
    if (held.program != 0) e.graphics->release(GraphicsObject::Program, held.program);
    held = std::move(entry);
    return true;
}

}  // namespace qv
