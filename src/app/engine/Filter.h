#pragma once
// One drawing pass of an animated object: a program of the scene's engine,
// its texture inputs, its animated uniform values and its target (the frame
// or a rendered texture of the effect).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/engine/UniformAction.h"

namespace qv {

class EffectGraphics;

// Draw modes, as GL primitive codes.
enum : int32_t { kDrawModeLineLoop = 2, kDrawModeTriangleFan = 6 };

// Input types: which list an input's index selects.
enum : int32_t {
    kInputAccessory = 0,
    kInputAccessoryLuma = 1,
    kInputAccessoryChroma = 2,
    kInputUser = 3,
    kInputUserLuma = 4,
    kInputUserChroma = 5,
    kInputRendered = 6,
    kInputWatermark = 7,
};

struct filter {
    int32_t program = 0;  // program slot in the scene's engine
    uint32_t vertex_array = 0;
    int32_t draw_mode = 0;  // GL primitive code
    std::vector<uniform_action> interpolations;
    std::vector<float> uniform_values;  // sent to the program's uniform slots 0..n-1
    std::vector<int32_t> input_types;   // per texture unit
    int32_t user_texture_width = 0;     // of the user texture last bound (set by the engine)
    int32_t user_texture_height = 0;
    std::vector<int32_t> input_indexes;   // per unit, into the list the type selects
    std::vector<uint32_t> input_targets;  // per unit, filled by the engine every frame
    std::vector<uint32_t> input_textures;
    // Per unit, the size in texels of the texture bound there when the
    // engine knows it (a clip's planes; 0 by 0 otherwise), filled with it.
    std::vector<int32_t> input_widths;
    std::vector<int32_t> input_heights;
    int32_t output = -1;  // -1: the frame; k: rendered texture k
    int32_t width = 0;    // size of the pass's target
    int32_t height = 0;
    uint32_t framebuffer = 0;  // offscreen target when output is not -1
    uint32_t depth_renderbuffer = 0;
    // Deletes the vertex array and offscreen target; none while no GL object was made.
    std::shared_ptr<EffectGraphics> graphics;

    filter() = default;
    filter(const filter&) = delete;
    filter& operator=(const filter&) = delete;
    ~filter();
};

// A filter with zero-filled tables of those sizes and a 0 by 0 target (none
// for a negative count).
std::unique_ptr<filter> filter_alloc(int32_t program, int32_t drawMode, int32_t inputCount, int32_t interpolationCount,
                                     int32_t uniformCount, int32_t output);
// Sets an input slot; false for a slot outside the table.
bool filter_add_input(filter& f, int32_t slot, int32_t index, int32_t type);
// Copies the action into an interpolation slot; false for a slot outside the table.
bool filter_add_uniform_action(filter& f, const uniform_action& action, int32_t slot);
// Calls `visit(f, slot)` (f the filter's unique_ptr) for each input slot
// that every per-slot table of a filter holds, in each filter of `filters`
// (null ones skipped): where the engine binds each input's texture.
template <typename Filters, typename Visit>
void filter_for_each_input(Filters& filters, Visit visit) {
    for (auto& f : filters) {
        if (!f) continue;
        const size_t inputs = std::min(
            {f->input_types.size(), f->input_indexes.size(), f->input_targets.size(), f->input_textures.size()});
        for (size_t j = 0; j < inputs; ++j) visit(f, j);
    }
}
// Sets the size in texels of what a slot binds (0 by 0: not known); nothing
// for a slot outside the size tables.
void filter_set_input_size(filter& f, size_t slot, int32_t width, int32_t height);
void filter_free(std::unique_ptr<filter> f);

// Play: every uniform value 0, then each interpolation whose window holds
// `time` writes its value (later slots win).
void filter_play(filter& f, int64_t time);

}  // namespace qv
