/*
 * Carries captured samples from the session to whoever asked for them. The session calls deliver
 * with a sample and its connection. A data output turns or mirrors the picture if needed and posts
 * it to the delegate's queue, while the still-image output ignores frames until a handler waits
 * and then encodes one frame on its own queue. Delegate, settings and waiting handlers are taken
 * out under a mutex that is released before client code runs.
 */
#include "platform/media/CaptureOutputs.h"

#include "platform/base/DispatchQueue.h"
#include "platform/media/SampleBufferImage.h"
#include "platform/ui/Image.h"

namespace qv {

// Returns a copy, so a caller can walk the list without the lock while the session rebuilds the
// original.
std::vector<std::shared_ptr<CaptureConnection>> CaptureOutput::connections() const {
    std::lock_guard lock(connectionsMutex_);
    return connections_;
}

std::shared_ptr<CaptureConnection> CaptureOutput::connectionWithMediaType(MediaType type) const {
    std::lock_guard lock(connectionsMutex_);
    for (auto& c : connections_)
        if (c->mediaType() == type) return c;
    return nullptr;
}

void CaptureDataOutput::setSampleBufferDelegate(std::weak_ptr<CaptureSampleBufferDelegate> delegate,
                                                std::shared_ptr<DispatchQueue> queue) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
    queue_ = std::move(queue);
}

std::shared_ptr<DispatchQueue> CaptureDataOutput::sampleBufferCallbackQueue() const {
    std::lock_guard lock(delegateMutex_);
    return queue_;
}

void CaptureDataOutput::deliver(const std::shared_ptr<SampleBuffer>& sample,
                                const std::shared_ptr<CaptureConnection>& connection) {
    std::weak_ptr<CaptureSampleBufferDelegate> delegate;
    std::shared_ptr<DispatchQueue> queue;
    {
        std::lock_guard lock(delegateMutex_);
        delegate = delegate_;
        queue = queue_;
    }
    // admit() has to come last: for video it counts the frame as waiting, and only delivered() in
    // the queued block takes it off again. A frame admitted and then not queued would leave the
    // count raised, and later frames would be dropped as late.
    if (!queue || delegate.expired() || !admit()) return;
    // Runs on the calling thread, so the orientation and mirroring in force at capture apply, not
    // those set by the time the delegate runs.
    auto prepared = prepare(sample, *connection);
    auto self = std::static_pointer_cast<CaptureDataOutput>(shared_from_this());
    queue->async([self, delegate, prepared, connection] {
        if (auto d = delegate.lock()) d->captureOutputDidOutputSampleBuffer(*self, prepared, *connection);
        // Called even when the delegate has gone meanwhile, to keep the waiting count balanced.
        self->delivered();
    });
}

std::shared_ptr<CaptureVideoDataOutput> CaptureVideoDataOutput::make() {
    return std::shared_ptr<CaptureVideoDataOutput>(new CaptureVideoDataOutput());
}

namespace {
// The picture as the connection hands it on: turned upright for its
// orientation, then mirrored when asked.
std::shared_ptr<SampleBuffer> orientedFrame(const std::shared_ptr<SampleBuffer>& sample,
                                            const CaptureConnection& connection, SampleBufferPool* pool = nullptr) {
    auto frame = sample;
    // With no turns and no mirroring the sample itself is returned, not a copy, so several outputs
    // may share one buffer.
    if (const int turns = captureQuarterTurns(connection.videoOrientation()))
        frame = turnedVideoSampleBuffer(*frame, turns, pool);
    return connection.isVideoMirrored() ? mirroredVideoSampleBuffer(*frame, pool) : frame;
}
}  // namespace

std::shared_ptr<SampleBuffer> CaptureVideoDataOutput::prepare(const std::shared_ptr<SampleBuffer>& sample,
                                                              const CaptureConnection& connection) {
    return orientedFrame(sample, connection, &frames_);
}

bool CaptureVideoDataOutput::admit() {
    // A frame counts as waiting until its delegate call returns. Frame 1 raises the count to 1;
    // frame 2 arriving during that call is dropped; once the call ends the count is 0 and frame 3
    // is admitted.
    if (discardLate_ && waiting_.load() > 0) {
        ++dropped_;
        return false;
    }
    ++waiting_;
    return true;
}

std::shared_ptr<CaptureAudioDataOutput> CaptureAudioDataOutput::make() {
    return std::shared_ptr<CaptureAudioDataOutput>(new CaptureAudioDataOutput());
}

CaptureStillImageOutput::CaptureStillImageOutput() : queue_(DispatchQueue::serial("CaptureStillImageOutput")) {}

std::shared_ptr<CaptureStillImageOutput> CaptureStillImageOutput::make() {
    return std::shared_ptr<CaptureStillImageOutput>(new CaptureStillImageOutput());
}

std::map<std::string, std::string> CaptureStillImageOutput::outputSettings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void CaptureStillImageOutput::setOutputSettings(std::map<std::string, std::string> settings) {
    std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
}

void CaptureStillImageOutput::captureStillImageAsynchronously(const std::shared_ptr<CaptureConnection>& connection,
                                                              Handler handler) {
    if (!handler) return;
    bool ours = false;
    for (auto& c : connections())
        if (c == connection) ours = true;
    if (!ours || !connection || !connection->isEnabled()) {
        // The refusal is queued too, so a handler runs on the output's queue whether it gets a
        // picture or an error.
        queue_->async([handler] { handler({}, "The connection is not active"); });
        return;
    }
    std::lock_guard lock(mutex_);
    // The handler stays here until the next frame is delivered; while no frames come, it is not
    // called.
    pending_.push_back(std::move(handler));
}

void CaptureStillImageOutput::deliver(const std::shared_ptr<SampleBuffer>& sample,
                                      const std::shared_ptr<CaptureConnection>& connection) {
    std::vector<Handler> handlers;
    std::string codec;
    {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) return;
        // The swap empties the list, so each handler is called once. Three requests made before
        // the same frame all share that frame.
        handlers.swap(pending_);
        auto it = settings_.find(AVVideoCodecKey);
        codec = it == settings_.end() ? "" : it->second;
    }
    auto frame = orientedFrame(sample, *connection);
    // Encoding happens on the output's queue, so the thread delivering samples is not held up by
    // it.
    queue_->async([handlers = std::move(handlers), frame, codec] {
        std::vector<uint8_t> jpeg;
        std::string error;
        if (codec != AVVideoCodecJPEG) {
            error = "The still image output only writes JPEG";
        } else if (auto image = imageFromVideoSampleBuffer(*frame)) {
            jpeg = image->jpegData(0.9);
            if (jpeg.empty()) error = "The picture could not be encoded";
        } else {
            error = "The picture could not be read";
        }
        // Either the bytes or the error is filled in, not both.
        for (auto& h : handlers) h(jpeg, error);
    });
}

}  // namespace qv
