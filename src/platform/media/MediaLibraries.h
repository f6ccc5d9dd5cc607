#pragma once
// libavformat, libavcodec and libswscale (and libswresample, which the
// audio folder forwards to) are opened when first called, not by the loader
// when the process starts: the first screen shows without them and the
// sixty libraries they bring (codecs, network protocols, GPU interfaces).
// Their functions are forwarded by definitions of the same names
// (MediaLibraries.cpp, platform/audio/ResampleLibrary.cpp), so callers
// include FFmpeg's headers and call it as before.
namespace qv {

// Opens the four libraries on a worker thread and returns at once, so that
// the first clip opened later does not wait for them.
void openMediaLibrariesInBackground();

// Opens the four libraries, and looks up every function of them the program
// calls, on the calling thread. Done before a GL context is made (its driver
// loads on the context's thread, holding the loader for a good part of a
// second), what then reads clips waits for the loader no more and runs
// beside the driver's loading.
void openMediaLibraries();

}  // namespace qv
