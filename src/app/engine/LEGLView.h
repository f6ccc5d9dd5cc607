#pragma once
// The preview surface: a view whose drawable is a colour renderbuffer
// (RGB565, not retained between frames) with a 16-bit depth buffer, and a
// framebuffer of the same format (multisampled with multisampling) that each
// frame is drawn into and resolved from. Presenting a frame reads the
// drawable back into the view's layer contents, so the window and snapshots
// show the preview.
// A frame is either presented at once (presentContent, which waits for GL to
// finish it) or submitted (submitContent) and moved on by later calls of
// presentSubmitted, each once GL has finished the work before it: the first
// resolves it into the drawable, the second reads and shows it, so that the
// caller never waits for GL's work. A read waits for all the work issued
// before it: each call reads the frame resolved before it first, then
// resolves the one drawn since, and the next frame is drawn after that; the
// resolve in turn reads the drawn target, so issuing it waits for the
// drawing of the frame it resolves, which is why it waits for a call too.
// Used on the main thread, but for warmUpWhileCurrent: the context's making
// thread runs that (the engine's work once the context is made) before the
// context is handed over, and the main thread's first call that makes the
// context current waits for the making to end, so the two never use the view
// at once. The buffers are sized once, at creation, and are made when first
// drawn into (with the engine, on the making thread).
#include <cstdint>
#include <memory>
#include <vector>

#include "app/engine/FrameTimes.h"
#include "platform/ui/ReusedImages.h"
#include "platform/ui/View.h"

namespace qv {

class GLContext;
class Image;

class LEGLView : public View {
public:
    explicit LEGLView(const Rect& frame);  // use initWithFrame
    // The drawable is frame's size times contentScale pixels.
    static std::shared_ptr<LEGLView> initWithFrame(const Rect& frame, std::shared_ptr<GLContext> context,
                                                   double contentScale, bool enabledMultisample);
    ~LEGLView() override;

    // Makes the context current and binds the framebuffer to draw into.
    void prepareContent();
    // Resolves (with multisampling) and shows the frame, waiting for GL to
    // finish it. A frame submitted and not shown yet is dropped.
    void presentContent();
    // Hands the frame drawn to GL to finish, without waiting. Needs the
    // context current (prepareContent); replaces a frame submitted and not
    // resolved yet.
    void submitContent();
    // Frames submitted and not shown yet.
    bool hasSubmittedContent() const { return drawnWaiting_ || resolvedWaiting_; }
    // Whether GL has finished the work behind the submitted frames, waiting
    // at most `seconds` (0: only looks). True when there is none. Needs the
    // context current.
    bool submittedContentDrawn(double seconds = 0);
    // Moves the submitted frames on a step: shows the frame resolved by the
    // call before (true when there was one), then resolves the frame
    // submitted since. Waits for GL where its work is not finished; leaves
    // the framebuffer to draw into bound. Needs the context current.
    bool presentSubmitted();
    // Forgets the submitted frames without showing them.
    void dropSubmitted();
    // Resolves and reads the drawn frame back without showing it, once per
    // view and only before the first frame is shown, so that the first
    // shown frame does not pay for the driver's first resolve and read.
    // Leaves the framebuffer to draw into bound.
    void warmUp();
    // The same with the buffers' making, for the context's making thread,
    // on which the view's context is current and not yet handed over;
    // neither makes the context current. The one call not made on the main
    // thread.
    void warmUpWhileCurrent();
    // Clears the current context.
    void releaseContent();
    // Forgets the frame shown and the frame submitted: the view shows
    // nothing until the next present (a new timeline must not show the last
    // one's picture).
    void clearContent();

    double contentScale() const { return contentScale_; }
    bool enabledSampler() const { return enabledSampler_; }
    int32_t drawableWidth() const { return width_; }
    int32_t drawableHeight() const { return height_; }
    // The frame shown last (opaque, at the content scale), also the layer's
    // contents; nullptr before the first.
    std::shared_ptr<Image> presentedImage() const { return presented_; }
    uint64_t presentedFrameCount() const { return presentedCount_; }
    // The read-back and present times of the last presentContent or
    // presentSubmitted (the read-back of the latter: its read and resolve).
    const FrameTimes& lastFrameTimes() const { return times_; }
    std::string className() const override { return "LEGLView"; }

private:
    void allocateStorage();
    // Resolves and reads the drawable into readBuffer_; false when there is
    // nothing to read.
    bool readBack();
    bool readBackWhileCurrent();
    // Copies the multisampled frame into the drawable.
    void resolveWhileCurrent();
    // Reads the drawable into readBuffer_ (waiting for GL to finish it).
    void readWhileCurrent();
    // Turns readBuffer_ into the view's picture.
    void showReadBuffer();
    void dropSubmittedWhileCurrent();
    // Puts a fence behind the work issued so far and hands that work to GL.
    void fenceWhileCurrent();
    void deleteFence();

    std::shared_ptr<GLContext> ctx_;
    double contentScale_ = 1;
    uint32_t framebuffer_ = 0, colorbuffer_ = 0, depthbuffer_ = 0;
    bool enabledSampler_ = false;
    uint32_t sampleframebuffer_ = 0, samplecolorbuffer_ = 0, sampledepthbuffer_ = 0;
    int32_t width_ = 0, height_ = 0;
    bool storageReady_ = false;        // the buffers are made
    bool warmed_ = false;              // a frame was resolved and read back
    int readFormat_ = 0;               // 565 or 8888 once known: how the drawable is read back
    std::vector<uint8_t> readBuffer_;  // the drawable's rows as read, kept between frames
    std::shared_ptr<Image> presented_;
    // Pictures presented before, whose memory a later frame writes again
    // once nothing else holds them (a new picture each frame cost a page
    // fault per page of it).
    ReusedImages madePictures_{3};
    uint64_t presentedCount_ = 0;
    FrameTimes times_;
    void* fence_ = nullptr;         // GL's fence behind the work issued last
    bool drawnWaiting_ = false;     // a submitted frame in the drawn target, not resolved
    bool resolvedWaiting_ = false;  // a submitted frame in the drawable, not read
};

}  // namespace qv
