#pragma once
// Pictures of video sample buffers: packed 4:2:2 to an RGB image, and the
// mirror image of a frame.
#include <memory>

namespace qv {

class Image;
struct SampleBuffer;

// An opaque image of the frame, one point per pixel; nullptr for a sample
// that is not a whole video frame.
std::shared_ptr<Image> imageFromVideoSampleBuffer(const SampleBuffer& sample);
// The frame flipped left to right.
std::shared_ptr<SampleBuffer> mirroredVideoSampleBuffer(const SampleBuffer& sample);

}  // namespace qv
