#pragma once
// A draw with each program of an effect file before the engine reads it, on
// the engine's own context: a software driver builds the code that runs a
// program on the first draw with it, for the context drawn on and for what
// is bound then (the target's and the textures' formats, the filtering, the
// vertex layout), tens to hundreds of milliseconds that the first frame
// after a theme is chosen would otherwise spend on the main thread.
#include <cstdint>
#include <memory>
#include <string>

namespace qv {

class PrelinkedPrograms;

// Reads the effect at `path` with the programs of `prelinked` (handing them
// back after), binds stand-ins for the clip's planes and photos of the sizes
// a recorded clip has, and draws the scene's first frame once into a target
// made as the preview's is (width by height, multisampled alike). Runs with
// the engine's context current, on whatever thread holds it; draws nothing
// once another thread waits for the context. Leaves the drawing context, the
// expression variables and the bound framebuffer as it found them.
void warmUpEffectDrawing(const std::string& path, const std::shared_ptr<PrelinkedPrograms>& prelinked, int32_t width,
                         int32_t height);

}  // namespace qv
