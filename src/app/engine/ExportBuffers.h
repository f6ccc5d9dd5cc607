#pragma once
// The offscreen framebuffers of the export: RGB565 colour and 16-bit depth
// targets that each exported frame is drawn into and read back from as RGBA
// bytes. A frame whose edges want smoothing is drawn into a multisampled
// target (the driver's largest sample count) and resolved into a
// single-sampled one; any other frame is drawn into the single-sampled one
// directly, which looks the same and costs a fraction. Two single-sampled
// targets take turns, so that a frame can be drawn while the one before it
// is read. One set per process, from scene_build_buffer to
// scene_destroy_buffer. Runs on the thread that holds the engine's GL context.
#include <cstdint>

namespace qv {

// Builds the buffers (refused while they exist) and leaves the
// single-sampled target in turn bound. The multisampled target is made the
// first time a frame asks for it.
bool scene_build_buffer(int32_t width, int32_t height);
// Binds the target the next frame is drawn into: the multisampled one when
// `smoothed` (the single-sampled one when the driver has no multisampling),
// else the single-sampled one in turn. Called before each exported frame.
void scene_prepare_buffer(bool smoothed);
// The same with smoothing.
void scene_prepare_sample_buffer();
// Resolves the samples (of a frame drawn into them) and reads width by height
// pixels as RGBA (rows from the bottom up, alpha 255) into `pixels` of
// width * height * 4 bytes.
void scene_resolve_buffer(int32_t width, int32_t height, uint8_t* pixels);
// The same read-back in steps, so that the next frame can be drawn while one
// is being read: `begin` resolves the samples (of a frame drawn into them),
// starts that work and hands the next frame the other single-sampled target
// (refused while a resolved frame waits to be fetched); `fetch` waits for that
// resolve, takes the frame out of GL into the buffers' own memory and leaves
// GL free for the work queued behind it; `copy` then writes the fetched
// frame into `pixels` as RGBA with rows in GL's order (from the bottom up, as
// scene_resolve_buffer reads them), without GL. Effects turn their picture
// upside down when drawn for export (the uniform "offscreen" is 1), so the
// first row handed over is the top of the picture.
// `finish` is `fetch` and `copy` in one. Each answers false when there was
// nothing to do; `finish` without pixels drops the resolved frame.
bool scene_resolve_buffer_begin(int32_t width, int32_t height);
bool scene_resolve_buffer_fetch(int32_t width, int32_t height);
bool scene_resolve_buffer_copy(int32_t width, int32_t height, uint8_t* pixels);
bool scene_resolve_buffer_finish(int32_t width, int32_t height, uint8_t* pixels);
void scene_destroy_buffer();
bool scene_buffer_exists();

// Makes one RGB565 colour and 16-bit depth target of width by height with
// `samples` samples (0: single-sampled) and leaves its framebuffer and depth
// renderbuffer bound; the preview's drawable and the export share it. The
// names are GL object names (GLuint), the samples a GLsizei.
void makeRenderTarget(uint32_t& framebuffer, uint32_t& color, uint32_t& depth, int32_t samples, int32_t width,
                      int32_t height);

}  // namespace qv
