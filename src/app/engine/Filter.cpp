/*
 * Builds drawing passes, fills their tables and computes their uniform values for a given time.
 * filter_alloc fixes the table sizes, the add functions only write into existing slots, and
 * filter_play then rebuilds uniform_values from the interpolations alone, so times may be played
 * in any order.
 */
#include "app/engine/Filter.h"

#include <algorithm>

#include "app/engine/EffectGraphics.h"
#include "app/engine/ProgressCurve.h"

namespace qv {

filter::~filter() {
    if (!graphics) return;
    if (vertex_array != 0) graphics->release(GraphicsObject::VertexArray, vertex_array);
    // A pass that draws to the frame releases no framebuffer or depth buffer, whatever names it
    // holds.
    if (output != -1) {
        if (framebuffer != 0) graphics->release(GraphicsObject::Framebuffer, framebuffer);
        if (depth_renderbuffer != 0) graphics->release(GraphicsObject::Renderbuffer, depth_renderbuffer);
    }
}

std::unique_ptr<filter> filter_alloc(int32_t program, int32_t drawMode, int32_t inputCount, int32_t interpolationCount,
                                     int32_t uniformCount, int32_t output) {
    // A negative count would turn into a huge size in the casts below.
    if (inputCount < 0 || interpolationCount < 0 || uniformCount < 0) return nullptr;
    auto f = std::make_unique<filter>();
    f->program = program;
    f->draw_mode = drawMode;
    f->output = output;
    const auto inputs = static_cast<size_t>(inputCount);
    f->input_types.assign(inputs, 0);
    f->input_indexes.assign(inputs, 0);
    f->input_targets.assign(inputs, 0);
    f->input_textures.assign(inputs, 0);
    f->input_widths.assign(inputs, 0);
    f->input_heights.assign(inputs, 0);
    f->interpolations.resize(static_cast<size_t>(interpolationCount));
    f->uniform_values.assign(static_cast<size_t>(uniformCount), 0.0f);
    return f;
}

bool filter_add_input(filter& f, int32_t slot, int32_t index, int32_t type) {
    if (slot < 0 || static_cast<size_t>(slot) >= f.input_types.size()) return false;
    f.input_types[slot] = type;
    f.input_indexes[slot] = index;
    return true;
}

void filter_set_input_size(filter& f, size_t slot, int32_t width, int32_t height) {
    if (slot >= f.input_widths.size() || slot >= f.input_heights.size()) return;
    f.input_widths[slot] = width;
    f.input_heights[slot] = height;
}

bool filter_add_uniform_action(filter& f, const uniform_action& action, int32_t slot) {
    if (slot < 0 || static_cast<size_t>(slot) >= f.interpolations.size()) return false;
    f.interpolations[slot] = action;
    return true;
}

void filter_free(std::unique_ptr<filter> f) { f.reset(); }

void filter_play(filter& f, int64_t time) {
    // Clearing first makes a uniform fall back to 0 once no window covers the time, instead of
    // keeping its last value.
    std::fill(f.uniform_values.begin(), f.uniform_values.end(), 0.0f);
    for (const uniform_action& a : f.interpolations) {
        // The start is inside the window and the end outside, so adjoining windows never overlap.
        // An empty or reversed window is skipped too, which keeps the division below from dividing
        // by zero.
        if (time < a.start || time >= a.end) continue;
        if (a.uniform_index < 0 || static_cast<size_t>(a.uniform_index) >= f.uniform_values.size()) continue;
        // With a window from 1000 to 3000, time 1500 gives x = 0.25.
        const float x = static_cast<float>(time - a.start) / static_cast<float>(a.end - a.start);
        const float p = percentage_interpolate(a.curve, a.param, x);
        // If the curve returns p = 0.25, going from 2 to 10 gives 1.5 + 2.5 = 4.
        f.uniform_values[a.uniform_index] = a.from * (1 - p) + a.to * p;
    }
}

}  // namespace qv
