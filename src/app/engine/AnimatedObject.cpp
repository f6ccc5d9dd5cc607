/*
 * Builds a tree of animated objects, fills its slots, and plays it for a time. Allocation makes
 * empty slot tables, the two add functions take ownership into them, and play skips slots still
 * empty. Play works from the top down: an object outside its window returns at once, so its
 * filters, matrices and children are left as they were. Children get the same time value as their
 * parent, not one counted from the parent's start.
 */
#include "app/engine/AnimatedObject.h"

#include "app/engine/EffectGraphics.h"
#include "app/engine/ProgressCurve.h"

namespace qv {

animated_object::~animated_object() {
    children.clear();
    filters.clear();
    // The graphics pointer is still held here, since members are destroyed after this body. A name
    // of 0 means no buffer was made and must not reach release.
    if (graphics) {
        if (index_buffer != 0) graphics->release(GraphicsObject::Buffer, index_buffer);
        if (vertex_buffer != 0) graphics->release(GraphicsObject::Buffer, vertex_buffer);
    }
    actions.clear();
}

std::unique_ptr<animated_object> animated_object_alloc(int32_t vertexCount, int32_t filterCount, int32_t actionCount,
                                                       int32_t childCount, int64_t start, int64_t end, float width,
                                                       float height) {
    if (vertexCount < 0 || filterCount < 0 || actionCount < 0 || childCount < 0) return nullptr;
    auto object = std::make_unique<animated_object>();
    matrix_make_identity(object->model_matrix);
    matrix_make_identity(object->transform_matrix);
    object->vertex_count = vertexCount;
    object->filters.resize(static_cast<size_t>(filterCount));
    object->actions.resize(static_cast<size_t>(actionCount));
    object->children.resize(static_cast<size_t>(childCount));
    object->start = start;
    object->end = end;
    object->width = width;
    object->height = height;
    return object;
}

bool animated_object_add_filter(animated_object& object, int32_t slot, std::unique_ptr<filter> f) {
    if (slot < 0 || static_cast<size_t>(slot) >= object.filters.size()) return false;
    object.filters[slot] = std::move(f);
    return true;
}

bool animated_object_add_matrix_action(animated_object& object, std::unique_ptr<matrix_action> action, int32_t slot) {
    if (slot < 0 || static_cast<size_t>(slot) >= object.actions.size()) return false;
    object.actions[slot] = std::move(action);
    return true;
}

void animated_object_play(animated_object& object, int64_t time) {
    if (time < object.start || time >= object.end) {
        object.active = false;
        return;
    }
    object.active = true;
    for (auto& f : object.filters)
        if (f) filter_play(*f, time);

    // Starts from identity on each play, so nothing builds up between frames. Actions are applied
    // in slot order, and that order matters because matrix products do not commute.
    mat4 T;
    matrix_make_identity(T);
    for (const auto& action : object.actions) {
        if (!action || time < action->start || time >= action->end) continue;
        // The window test above ensures end > start, so the divisor is not zero and x stays below
        // 1. A window of 600 to 1200 at time 900 gives 0.5.
        const float x = static_cast<float>(time - action->start) / static_cast<float>(action->end - action->start);
        matrix_action_apply(*action, percentage_interpolate(action->curve, action->param, x), T);
    }
    object.transform_matrix = T;

    mat4 model;
    matrix_make_identity(model);
    // A width of 480 gives an x scale of 1.5.
    scale(object.model_matrix, model, {object.width / 320, object.height / 320, 1, 1});

    for (auto& child : object.children)
        if (child) animated_object_play(*child, time);
}

void animated_object_free(std::unique_ptr<animated_object> object) { object.reset(); }

}  // namespace qv
