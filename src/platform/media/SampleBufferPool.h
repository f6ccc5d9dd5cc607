#pragma once
// A few sample buffers kept for reuse by one stream of pictures. A buffer
// taken from the pool goes back to it when its last reference is dropped,
// on whichever thread that happens, and is handed out again only then; a
// buffer still held by a consumer is never reused. Buffers that outlive
// their pool are freed as usual.
#include <cstddef>
#include <memory>

#include "platform/media/SampleBuffer.h"

namespace qv {

class SampleBufferPool {
public:
    // Keeps at most `capacity` free buffers; more released at once are freed.
    explicit SampleBufferPool(size_t capacity = 4);
    ~SampleBufferPool();
    SampleBufferPool(const SampleBufferPool&) = delete;
    SampleBufferPool& operator=(const SampleBufferPool&) = delete;

    // A buffer with default fields whose data holds `bytes` bytes. The bytes
    // are whatever the buffer last held: the caller writes all of them.
    std::shared_ptr<SampleBuffer> take(size_t bytes);
    // A buffer holding a copy of sample, fields and media.
    std::shared_ptr<SampleBuffer> copy(const SampleBuffer& sample);
    // Free buffers waiting to be taken again.
    size_t freeCount() const;

private:
    struct Shelf;
    struct ReturnToShelf;
    std::shared_ptr<Shelf> shelf_;
};

}  // namespace qv
