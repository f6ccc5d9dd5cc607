/*
 * Re-times a sample by copying it whole, media included, and then overwriting the times in the
 * copy, so the source stays as it was.
 */
#include "platform/media/SampleBuffer.h"

#include "platform/media/SampleBufferPool.h"

namespace qv {

std::shared_ptr<SampleBuffer> SampleBuffer::createCopyWithNewTiming(const std::vector<SampleTimingInfo>& timing,
                                                                    SampleBufferPool* pool) const {
    if (timing.size() != 1) return nullptr;
    auto copy = pool ? pool->copy(*this) : std::make_shared<SampleBuffer>(*this);
    copy->presentationTime = timing[0].presentationTimeStamp;
    copy->decodeTime = timing[0].decodeTimeStamp;
    // The length of sound follows from its frame count and rate, so the entry's duration is
    // dropped.
    if (mediaType == MediaType::Video) copy->duration = timing[0].duration;
    return copy;
}

}  // namespace qv
