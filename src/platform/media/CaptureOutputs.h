#pragma once
// The capture session's outputs: video and audio data outputs that hand
// timed sample buffers to a delegate on a serial queue, and a still-image
// output that takes JPEG pictures.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/CaptureSession.h"
#include "platform/media/SampleBufferPool.h"

namespace qv {

class DispatchQueue;

class CaptureSampleBufferDelegate {
public:
    virtual ~CaptureSampleBufferDelegate() = default;
    // On the output's queue, in capture order.
    virtual void captureOutputDidOutputSampleBuffer(CaptureOutput& output, const std::shared_ptr<SampleBuffer>& sample,
                                                    CaptureConnection& connection) = 0;
};

// The part the video and audio data outputs share.
class CaptureDataOutput : public CaptureOutput {
public:
    // The delegate is held weakly: a gone delegate receives nothing.
    void setSampleBufferDelegate(std::weak_ptr<CaptureSampleBufferDelegate> delegate,
                                 std::shared_ptr<DispatchQueue> queue);
    std::shared_ptr<DispatchQueue> sampleBufferCallbackQueue() const;

protected:
    void deliver(const std::shared_ptr<SampleBuffer>& sample,
                 const std::shared_ptr<CaptureConnection>& connection) override;
    // A chance to change the picture for the connection (mirroring).
    virtual std::shared_ptr<SampleBuffer> prepare(const std::shared_ptr<SampleBuffer>& sample,
                                                  const CaptureConnection&) {
        return sample;
    }
    // False drops the sample (a late video frame when late ones are discarded).
    virtual bool admit() { return true; }
    virtual void delivered() {}

    mutable std::mutex delegateMutex_;
    std::weak_ptr<CaptureSampleBufferDelegate> delegate_;
    std::shared_ptr<DispatchQueue> queue_;
};

class CaptureVideoDataOutput : public CaptureDataOutput {
public:
    static std::shared_ptr<CaptureVideoDataOutput> make();
    MediaType mediaType() const override { return MediaType::Video; }
    // When on, a frame that finds the previous one still waiting on the
    // queue is dropped. Off keeps every frame.
    bool alwaysDiscardsLateVideoFrames() const { return discardLate_; }
    void setAlwaysDiscardsLateVideoFrames(bool discard) { discardLate_ = discard; }
    // Frames dropped as late so far.
    int64_t droppedFrameCount() const { return dropped_; }

protected:
    std::shared_ptr<SampleBuffer> prepare(const std::shared_ptr<SampleBuffer>& sample,
                                          const CaptureConnection& connection) override;
    bool admit() override;
    void delivered() override { --waiting_; }

private:
    CaptureVideoDataOutput() = default;
    std::atomic<bool> discardLate_{true};
    std::atomic<int> waiting_{0};
    std::atomic<int64_t> dropped_{0};
    // Turned and mirrored frames, reused once the delegate lets them go.
    SampleBufferPool frames_{6};
};

class CaptureAudioDataOutput : public CaptureDataOutput {
public:
    static std::shared_ptr<CaptureAudioDataOutput> make();
    MediaType mediaType() const override { return MediaType::Audio; }

private:
    CaptureAudioDataOutput() = default;
};

inline constexpr const char* AVVideoCodecKey = "AVVideoCodecKey";
inline constexpr const char* AVVideoCodecJPEG = "jpeg";

class CaptureStillImageOutput : public CaptureOutput {
public:
    using Handler = std::function<void(std::vector<uint8_t> jpegData, std::string error)>;
    static std::shared_ptr<CaptureStillImageOutput> make();
    MediaType mediaType() const override { return MediaType::Video; }

    std::map<std::string, std::string> outputSettings() const;
    void setOutputSettings(std::map<std::string, std::string> settings);
    // Takes the next picture of the connection and hands its JPEG bytes (or
    // an error) to the handler on the output's own queue.
    void captureStillImageAsynchronously(const std::shared_ptr<CaptureConnection>& connection, Handler handler);

protected:
    void deliver(const std::shared_ptr<SampleBuffer>& sample,
                 const std::shared_ptr<CaptureConnection>& connection) override;

private:
    CaptureStillImageOutput();
    mutable std::mutex mutex_;
    std::map<std::string, std::string> settings_{{AVVideoCodecKey, AVVideoCodecJPEG}};
    std::vector<Handler> pending_;
    std::shared_ptr<DispatchQueue> queue_;
};

}  // namespace qv
