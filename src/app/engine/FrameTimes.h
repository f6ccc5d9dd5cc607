#pragma once
// Where the time of one preview frame went, stage by stage, in seconds.
// Kept by the decoders, the preview surface and the engine for the frame
// handled last, so that a benchmark (or a log) can tell which stage made a
// frame late. Reading the clock costs next to nothing, so it is always kept.
namespace qv {

struct FrameTimes {
    // The decoding thread's work for the frames this frame took from its
    // queue (done ahead, off the display link, unless the queue ran dry).
    double decode = 0;
    // Waiting on the display link for a decoded frame (the queue ran dry).
    double wait = 0;
    // Handing the decoded planes to GL as textures.
    double upload = 0;
    // Playing the scenes and issuing their GL commands.
    double draw = 0;
    // The multisample resolve and the read-back of the drawable: for a frame
    // presented at once, with the wait for GL to finish drawing it; for one
    // drawn ahead, its submission, the look at whether GL has finished it,
    // and its resolve and read (with a wait for the drawing only where a
    // tick had to wait for it). A tick that found it unfinished has only the
    // look.
    double readback = 0;
    // Turning the read-back pixels into the view's picture.
    double present = 0;

    FrameTimes& operator+=(const FrameTimes& other) {
        decode += other.decode;
        wait += other.wait;
        upload += other.upload;
        draw += other.draw;
        readback += other.readback;
        present += other.present;
        return *this;
    }
};

}  // namespace qv
