#pragma once
// One effect built from an effect file: slots of animated objects, the
// shader engine that draws them, and its blend and depth switches.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/engine/AnimatedObject.h"
#include "app/engine/ShaderEngine.h"

namespace qv {

struct scene {
    bool blend = false;
    bool depth = false;
    std::unique_ptr<qv::engine> engine;
    std::vector<std::unique_ptr<animated_object>> slots;  // played and drawn in slot order
};

// A scene with `slotCount` empty slots, both switches off and no engine
// (none for a negative count).
std::unique_ptr<scene> scene_alloc(int32_t slotCount);
// Puts the object into the slot, freeing what it held; false for a slot
// outside the table.
bool scene_add_object(scene& s, int32_t slot, std::unique_ptr<animated_object> object);
// Plays every slot's object at `time` (1/600 s from the start of the group).
void scene_play(scene& s, int64_t time);
// Frees the engine, every object and the scene.
void scene_free(std::unique_ptr<scene> s);

}  // namespace qv
