#pragma once
// The MP4 writer of the export: one plain function that owns the muxer, both
// encoders and the colour-conversion filter graph, and pulls every video
// frame and every audio buffer through callbacks that the engine registers.
//
// Output: H.264 (libx264, veryfast, baseline, level 4.1, CRF 18) at 480x480
// and 30 frames per second, AAC LC stereo at 44.1 kHz, in an MP4 file whose
// index ("moov") comes ahead of its media, so that it plays while it loads.
// One export at a time per process.
#include <cstdint>
#include <functional>
#include <string>

namespace qv {

// Progress in percent; registered for completeness, the writer never calls it.
using cropping_process_callback_t = std::function<void(float)>;
// Draws the frame at `time` (1/600 s) into the bound export target; answers
// true when `time` is at or past the end of the timeline (nothing drawn).
using graphic_render_callback_t = std::function<bool(int64_t time)>;
// Fills both planes with `bytes` bytes of 32-bit float samples starting at
// sample `position`.
using audio_render_callback_t = std::function<void(float* left, float* right, int bytes, double position)>;
// Reads the rendered 480x480 frame back as RGBA into `rgba` (480*480*4 bytes).
using graphic_readback_callback_t = std::function<void(uint8_t* rgba, int width, int height)>;

constexpr int kWriterVideoSize = 480;

// Registers FFmpeg's formats, codecs and filters; called once at start-up.
void register_ffmpeg();

// Each stores its callback; an empty function unregisters.
void register_cropping_process_callback(cropping_process_callback_t callback);
void register_graphic_render_callback(graphic_render_callback_t callback);
void register_audio_render_callback(audio_render_callback_t callback);
// Binds the export target before a frame is drawn (may be empty).
void register_graphic_prepare_callback(std::function<void()> callback);
void register_graphic_readback_callback(graphic_readback_callback_t callback);
// The read-back in steps (both may be empty; the writer uses them only when
// both are registered). `resolve` resolves the frame just drawn so that the
// next one can be drawn; `fetch` takes the frame resolved last out of GL.
// Per frame the writer then calls, in this order: fetch (the previous
// frame), resolve (this one), render (the next one), and readback, which
// delivers the frame fetched last. The GL work of two frames is thus queued
// while the CPU converts, encodes and mixes.
void register_graphic_resolve_callback(std::function<void()> callback);
void register_graphic_fetch_callback(std::function<void()> callback);

// Writes the whole file at `path` on the calling thread. Returns 0 on
// success; -1 on any failure or on cancellation, and then leaves no file at
// `path` (the file is written under a temporary name beside it and renamed
// into place only when complete). A timeline that ends before its first
// frame fails at once.
int convert(const std::string& path);

// Sets the cancel flag; the writer sees it at the start of its next frame.
void convert_cancel();
// Clears the cancel flag (the engine does so when it starts an export).
void convert_reset_cancel();
bool convert_is_cancelled();

// A short description of why the last convert() failed (empty on success).
std::string convert_last_error();

}  // namespace qv
