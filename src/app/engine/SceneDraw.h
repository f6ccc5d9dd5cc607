#pragma once
// Draws the animation model with GL: a scene's objects pass by pass into the
// bound framebuffer or into the passes' own rendered textures. Uniform values
// and matrices are sent only when they differ from the program's cache.
// Runs on the thread that holds the engine's GL context.
#include <cstdint>

namespace qv {

struct scene;
struct animated_object;
struct engine;

// Draws every slot's object, in slot order, into the bound framebuffer (its
// colour renderbuffer's size is the target size); `offscreen` marks a frame
// drawn for export. Binds that framebuffer again afterwards.
void scene_draw(scene& s, bool offscreen);
// Whether drawing the scene as it was played last puts an edge of its own
// inside the frame: a side or corner of a pass drawn into the frame, or a
// line. Where none does, every pass covers each pixel of the frame whole, so
// that a multisampled target gives all samples of a pixel one colour and the
// frame looks the same drawn single-sampled. True whenever it cannot tell (a
// vertex shader that places corners its own way, a perspective, a mesh of
// other than four corners). Reads the drawing context; no GL.
bool scene_draws_edges(const scene& s);
// Draws one object and its children.
void animated_object_draw(animated_object& object, engine& e, uint32_t targetFramebuffer, int32_t width, int32_t height,
                          bool offscreen);

}  // namespace qv
