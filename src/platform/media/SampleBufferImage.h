#pragma once
// Pictures of video sample buffers: packed 4:2:2 to an RGB image, the
// mirror image of a frame and a frame turned by quarter turns.
#include <memory>
#include <mutex>

#include "platform/ui/ReusedImages.h"

namespace qv {

class Image;
struct SampleBuffer;
class SampleBufferPool;

// An opaque image of the frame, one point per pixel; nullptr for a sample
// that is not a whole video frame.
std::shared_ptr<Image> imageFromVideoSampleBuffer(const SampleBuffer& sample);

// Pictures of a stream of frames, the same as imageFromVideoSampleBuffer's,
// made without asking the system for memory every frame: the converter is
// kept while the frame size stays, and the memory of a picture made earlier
// is written again once nothing else holds that picture. A picture handed
// out is never changed while anyone holds it. Safe from any thread.
class VideoFramePictures {
public:
    // At most `keep` pictures' memory is kept for reuse.
    explicit VideoFramePictures(size_t keep = 3);
    ~VideoFramePictures();
    VideoFramePictures(const VideoFramePictures&) = delete;
    VideoFramePictures& operator=(const VideoFramePictures&) = delete;

    // nullptr for a sample that is not a whole video frame.
    std::shared_ptr<const Image> pictureOf(const SampleBuffer& sample);

private:
    struct Scaler;
    std::mutex mutex_;
    std::unique_ptr<Scaler> scaler_;
    ReusedImages made_;
};
// The frame flipped left to right. The new frame comes from pool when one
// is given.
std::shared_ptr<SampleBuffer> mirroredVideoSampleBuffer(const SampleBuffer& sample, SampleBufferPool* pool = nullptr);
// The frame turned clockwise by quarterTurns quarter turns (any whole
// number; 0 gives a plain copy). A quarter turn swaps width and height (an odd
// height loses its last row, as widths must be even). Each output pixel pair
// takes the colour of its first pixel's source pair. The new frame comes from
// pool when one is given.
std::shared_ptr<SampleBuffer> turnedVideoSampleBuffer(const SampleBuffer& sample, int quarterTurns,
                                                      SampleBufferPool* pool = nullptr);

}  // namespace qv
