#pragma once
// A scene's shader set: shader slots and program slots with, per program,
// the uniform locations and the caches of the values last sent (the drawing
// code sends a value only when it differs from its cache).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/VectorMath.h"

namespace qv {

class EffectGraphics;
enum class ShaderType;

struct program_entry {
    uint32_t program = 0;  // 0 for an empty or failed slot
    int32_t offscreen_location = -1;
    int32_t offscreen_value = 0;
    int32_t position_location = -1;
    int32_t atexcoord_location = -1;
    int32_t modelview_location = -1;
    int32_t projection_location = -1;
    mat4 modelview_cache{};
    mat4 projection_cache{};
    int32_t sizewtexh_location = -1;
    int32_t texwsizeh_location = -1;
    float sizewtexh_value = 0;
    float texwsizeh_value = 0;
    std::vector<int32_t> sampler_locations;  // one per sampler slot; slot k reads texture unit k
    std::vector<int32_t> uniform_locations;  // one per uniform slot
    std::vector<float> uniform_values;       // value last sent per uniform slot
    // The vertex shader places every corner at projection x modelview x
    // position and nothing else (but for turning the picture upside down), so
    // that where a pass's corners land can be worked out without GL.
    bool placed_by_matrices = false;
    // Per sampler slot: the fragment shader reads that sampler only at the
    // texture coordinate the vertex shader hands on unchanged from
    // "atexcoord", and no other sampler reads its unit. A texture of the
    // target's size drawn by a pass that lays it exactly over the target is
    // then read texel for pixel, where nearest and linear filtering give the
    // same picture (set by the reader; see shader_reads_at_texcoord).
    std::vector<bool> sampler_reads_at_texcoord;
};

struct engine {
    std::vector<uint32_t> shaders;  // 0 for an empty or failed slot
    // Per shader slot: a vertex shader that places corners by the matrices
    // alone (see program_entry::placed_by_matrices).
    std::vector<bool> placed_by_matrices;
    std::vector<program_entry> programs;
    // Deletes the programs and shaders when the engine is freed; none while
    // no GL object was made.
    std::shared_ptr<EffectGraphics> graphics;

    engine() = default;
    engine(const engine&) = delete;
    engine& operator=(const engine&) = delete;
    ~engine();
};

// An engine with zeroed shader and program tables (none for negative counts).
std::unique_ptr<engine> engine_alloc(int32_t shaderCount, int32_t programCount);
// Deletes every program and shader, then the engine.
void engine_free(std::unique_ptr<engine> e);

// Compiles zero-terminated GLSL ES source into shader slot `slot`, deleting
// what the slot held; a shader that does not compile leaves the slot 0.
// False, with nothing changed, for a slot outside the table or an engine
// without graphics.
bool engine_compile_shader(engine& e, int32_t slot, ShaderType type, const char* source);
// Whether vertex shader source sets gl_Position only to projection *
// modelview * position, and otherwise at most turns it upside down.
bool shader_places_by_matrices(const char* source);
// Per name in `samplers` (the program's sampler slots in order): whether the
// fragment shader reads that sampler only through texture2D at the varying
// that the vertex shader sets from "atexcoord" alone, directly or through a
// parameter of a function that every call hands that varying, and no sampler
// that no slot names shares its unit (such a sampler reads unit 0). Anything
// the check cannot follow (macros, a sampler handed to a function, another
// coordinate, a varying or parameter written to or shadowed) answers false.
std::vector<bool> shader_reads_at_texcoord(const char* vertexSource, const char* fragmentSource,
                                           const std::vector<std::string>& samplers);
// Links shader slots `vertexSlot` and `fragmentSlot` into program slot
// `slot` (deleting the program it held), leaves the program in use and fills
// its fixed locations; a program that does not link leaves the slot's
// program 0. The slot's sampler and uniform tables start empty. False, with
// nothing changed, for a slot outside its table or an engine without
// graphics.
bool engine_compile_program(engine& e, int32_t slot, int32_t vertexSlot, int32_t fragmentSlot);

}  // namespace qv
