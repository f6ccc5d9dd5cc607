#pragma once
// The recorder's snapshots: a camera frame drawn through a GL context into
// an image. The context is made on the first call and kept by the caller.
#include <memory>

namespace qv {

class GLContext;
class Image;
struct SampleBuffer;

// nullptr when the frame is not a whole picture or no context can be made.
std::shared_ptr<Image> imageOfSampleBufferThroughGL(const SampleBuffer& frame, std::shared_ptr<GLContext>& context);

}  // namespace qv
