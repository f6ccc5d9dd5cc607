#pragma once
// An animated object: a vertex mesh with an active window, drawn by its
// filters and moved by its matrix actions; play computes, for a time, whether
// it is active, its uniform values and its matrices.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/engine/Filter.h"
#include "app/engine/MatrixAction.h"
#include "app/engine/VectorMath.h"

namespace qv {

class EffectGraphics;

struct animated_object {
    mat4 model_matrix{};      // size scale, recomputed by play
    mat4 transform_matrix{};  // product of the active actions, recomputed by play
    int32_t vertex_count = 0;
    uint32_t index_buffer = 0;    // V 16-bit indices 0..V-1
    uint32_t vertex_buffer = 0;   // V records of x, y, z, w, u, v
    std::vector<float> vertices;  // the same records, kept to work out where the corners land
    float width = 0, height = 0;  // the model matrix scales by width/320, height/320
    bool active = false;
    int64_t start = 0, end = 0;  // active while start <= time < end (1/600 s)
    std::vector<std::unique_ptr<filter>> filters;
    std::vector<std::unique_ptr<matrix_action>> actions;
    std::vector<std::unique_ptr<animated_object>> children;
    // Deletes the two buffers; none while no GL object was made.
    std::shared_ptr<EffectGraphics> graphics;

    animated_object() = default;
    animated_object(const animated_object&) = delete;
    animated_object& operator=(const animated_object&) = delete;
    ~animated_object();
};

// An inactive object with identity matrices, empty slot tables of those
// sizes and no GL buffers (none for a negative count).
std::unique_ptr<animated_object> animated_object_alloc(int32_t vertexCount, int32_t filterCount, int32_t actionCount,
                                                       int32_t childCount, int64_t start, int64_t end, float width,
                                                       float height);
// Fill a filter or action slot, freeing what it held; false for a slot
// outside the table. (The argument orders differ, as they always have.)
bool animated_object_add_filter(animated_object& object, int32_t slot, std::unique_ptr<filter> f);
bool animated_object_add_matrix_action(animated_object& object, std::unique_ptr<matrix_action> action, int32_t slot);
void animated_object_play(animated_object& object, int64_t time);
// Frees children, filters, the GL buffers and actions, in that order.
void animated_object_free(std::unique_ptr<animated_object> object);

}  // namespace qv
