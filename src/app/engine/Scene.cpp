/*
 * Builds, fills, plays and frees a scene; slots may stay empty, so playing skips the null ones.
 */
#include "app/engine/Scene.h"

namespace qv {

std::unique_ptr<scene> scene_alloc(int32_t slotCount) {
    if (slotCount < 0) return nullptr;
    auto s = std::make_unique<scene>();
    s->slots.resize(static_cast<size_t>(slotCount));
    return s;
}

bool scene_add_object(scene& s, int32_t slot, std::unique_ptr<animated_object> object) {
    if (slot < 0 || static_cast<size_t>(slot) >= s.slots.size()) return false;
    s.slots[slot] = std::move(object);
    return true;
}

void scene_play(scene& s, int64_t time) {
    for (auto& object : s.slots)
        if (object) animated_object_play(*object, time);
}

void scene_free(std::unique_ptr<scene> s) {
    if (!s) return;
    // Frees the engine before the objects; member order alone would destroy the slots first.
    s->engine.reset();
    s->slots.clear();
    s.reset();
}

}  // namespace qv
