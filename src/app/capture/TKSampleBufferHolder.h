#pragma once
// Keeps one sample buffer (or none) for later snapshots. The holder is read
// and written on one queue by its owner; it holds no lock of its own.
#include <memory>

#include "platform/media/SampleBuffer.h"

namespace qv {

class TKSampleBufferHolder {
public:
    static std::shared_ptr<TKSampleBufferHolder> sampleBufferHolder() {
        return std::make_shared<TKSampleBufferHolder>();
    }

    const std::shared_ptr<const SampleBuffer>& sampleBuffer() const { return sampleBuffer_; }
    // Lets go of the held buffer and keeps the new one (nullptr allowed).
    void setSampleBuffer(std::shared_ptr<const SampleBuffer> buffer) { sampleBuffer_ = std::move(buffer); }

private:
    std::shared_ptr<const SampleBuffer> sampleBuffer_;
};

}  // namespace qv
