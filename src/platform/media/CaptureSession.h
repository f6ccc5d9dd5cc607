#pragma once
// The capture session: device inputs feed outputs through connections while
// the session runs. Each running input opens its source and produces on a
// thread of its own at its real pace, so starting returns at once; a session
// driven by hand opens its sources as it starts and produces only when a test
// steps it.
// Sample times are host times in nanoseconds, audio and video on one clock.
//
// When a source dies (an unreadable camera file, a stream that breaks off),
// the session stops and posts AVCaptureSessionRuntimeErrorNotification from
// a queue of its own (object: the session, userInfo AVCaptureSessionErrorKey:
// the message). A source that could not even open is left out of later
// starts until its device's source changes, so a restart does not fail in a loop.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/CaptureDevice.h"
#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"

namespace qv {

class CaptureSession;
class CaptureOutput;
class CaptureVideoPreviewLayer;
class DispatchQueue;

inline constexpr const char* AVCaptureSessionRuntimeErrorNotification = "AVCaptureSessionRuntimeErrorNotification";
inline constexpr const char* AVCaptureSessionErrorKey = "AVCaptureSessionErrorKey";

inline constexpr const char* AVCaptureSessionPresetHigh = "AVCaptureSessionPresetHigh";      // 1280x720
inline constexpr const char* AVCaptureSessionPresetMedium = "AVCaptureSessionPresetMedium";  // 480x360
inline constexpr const char* AVCaptureSessionPreset640x480 = "AVCaptureSessionPreset640x480";

// Capture orientations, numbered as the device orientations 1 to 4.
enum class CaptureVideoOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };

// A camera's sensor lies landscape right: a connection turns the pictures it
// carries (to a data output, a still-image output or a preview layer) by
// these clockwise quarter turns to show them upright in its orientation.
inline int captureQuarterTurns(CaptureVideoOrientation orientation) {
    switch (orientation) {
        case CaptureVideoOrientation::Portrait: return 1;
        case CaptureVideoOrientation::LandscapeLeft: return 2;
        case CaptureVideoOrientation::PortraitUpsideDown: return 3;
        default: return 0;
    }
}

class CaptureDeviceInput {
public:
    // Fails (nullptr and the reason) without a device or when the user has
    // not authorised its medium.
    static std::shared_ptr<CaptureDeviceInput> deviceInputWithDevice(const std::shared_ptr<CaptureDevice>& device,
                                                                     std::string* error = nullptr);
    const std::shared_ptr<CaptureDevice>& device() const { return device_; }
    MediaType mediaType() const { return device_->mediaType(); }

private:
    explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {}
    std::shared_ptr<CaptureDevice> device_;
};

// A link from an input's port to an output (or a preview layer).
class CaptureConnection {
public:
    MediaType mediaType() const { return mediaType_; }
    std::shared_ptr<CaptureDeviceInput> input() const { return input_.lock(); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    bool isVideoOrientationSupported() const { return mediaType_ == MediaType::Video; }
    CaptureVideoOrientation videoOrientation() const { return orientation_; }
    void setVideoOrientation(CaptureVideoOrientation orientation);
    bool isVideoMirroringSupported() const { return mediaType_ == MediaType::Video; }
    bool isVideoMirrored() const { return mirrored_; }
    void setVideoMirrored(bool mirrored);
    bool isVideoMinFrameDurationSupported() const { return mediaType_ == MediaType::Video; }
    bool isVideoMaxFrameDurationSupported() const { return mediaType_ == MediaType::Video; }
    MediaTime videoMinFrameDuration() const;
    MediaTime videoMaxFrameDuration() const;
    void setVideoMinFrameDuration(MediaTime duration);
    void setVideoMaxFrameDuration(MediaTime duration);

    CaptureConnection(std::weak_ptr<CaptureDeviceInput> input, MediaType type)
        : input_(std::move(input)), mediaType_(type) {}

private:
    std::weak_ptr<CaptureDeviceInput> input_;
    MediaType mediaType_;
    std::atomic<bool> enabled_{true};
    std::atomic<CaptureVideoOrientation> orientation_{CaptureVideoOrientation::LandscapeRight};
    std::atomic<bool> mirrored_{false};
    mutable std::mutex mutex_;
    MediaTime minDuration_ = MediaTime::make(1, 30);
    MediaTime maxDuration_ = MediaTime::make(1, 30);
};

// The base of the session's outputs.
class CaptureOutput : public std::enable_shared_from_this<CaptureOutput> {
public:
    virtual ~CaptureOutput() = default;
    virtual MediaType mediaType() const = 0;
    std::vector<std::shared_ptr<CaptureConnection>> connections() const;
    std::shared_ptr<CaptureConnection> connectionWithMediaType(MediaType type) const;
    CaptureSession* session() const { return session_; }

protected:
    friend class CaptureSession;
    // A sample for one of the output's connections, on the producing thread.
    virtual void deliver(const std::shared_ptr<SampleBuffer>& sample,
                         const std::shared_ptr<CaptureConnection>& connection) = 0;

    mutable std::mutex connectionsMutex_;
    std::vector<std::shared_ptr<CaptureConnection>> connections_;
    CaptureSession* session_ = nullptr;
};

class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
public:
    static std::shared_ptr<CaptureSession> make();
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Presets.
    bool canSetSessionPreset(const std::string& preset) const;
    void setSessionPreset(const std::string& preset);  // ignored when it cannot be set
    std::string sessionPreset() const;

    // Whether capture takes over the application's audio session.
    bool usesApplicationAudioSession() const { return usesApplicationAudioSession_; }
    void setUsesApplicationAudioSession(bool uses) { usesApplicationAudioSession_ = uses; }

    // Inputs and outputs. An input or output is refused when it is already in
    // this session, an output when it is in another one, an input when one of
    // the same device is there.
    bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const;
    void addInput(const std::shared_ptr<CaptureDeviceInput>& input);
    void removeInput(const std::shared_ptr<CaptureDeviceInput>& input);
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const;
    bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const;
    void addOutput(const std::shared_ptr<CaptureOutput>& output);
    void removeOutput(const std::shared_ptr<CaptureOutput>& output);
    std::vector<std::shared_ptr<CaptureOutput>> outputs() const;

    // Configuration blocks: changes inside one take effect at the commit,
    // with the sources restarted once.
    void beginConfiguration();
    void commitConfiguration();

    void startRunning();
    // No sample is delivered after it returns. The sources' threads end and
    // their sources close on a worker: the caller does not wait for them.
    void stopRunning();
    bool isRunning() const { return running_.load(); }

    // Driven by hand: sources produce only in step(). Set before starting.
    void setDrivenManually(bool manual) { manual_ = manual; }
    bool isDrivenManually() const { return manual_; }
    // Produces `count` samples of the medium's running input on the calling
    // thread; false when nothing runs for it or its source died (which goes
    // the runtime-error way).
    bool step(MediaType type, int count = 1);
    // Holds the medium's running input back by `length`, as a camera that a
    // busy device leaves behind: its next sample comes that much later (at
    // once when driven by hand) and carries the later time, and so do the
    // ones after it. False when nothing runs for the medium.
    bool stall(MediaType type, MediaTime length);
    // Makes the medium's running input, driven in real time, find at its
    // next wake that it woke `by` later than its sample was due, as a thread
    // the system left waiting would: for tests of what lateness does to the
    // samples' times. Returns while the input waits for that sample's moment
    // (at most 10 s on). False when nothing runs for the medium.
    bool wakeLateForTesting(MediaType type, MediaTime by);
    // Returns once the notifications already queued have been posted.
    void waitForNotifications();
    // The samples' clock now (host time): the steady clock while the inputs
    // produce at their real pace; invalid for a session driven by hand, whose
    // samples come when stepped.
    MediaTime hostTime() const;
    // The time the latest sample of the medium's running input carried;
    // invalid before its first and while nothing runs for the medium.
    MediaTime latestSampleTime(MediaType type) const;

    // Preview layers attach themselves.
    void attachPreviewLayer(const std::shared_ptr<CaptureVideoPreviewLayer>& layer);
    void detachPreviewLayer(const CaptureVideoPreviewLayer* layer);

private:
    struct Feed;
    CaptureSession();
    void rebuildConnectionsLocked();
    void applyPresetLocked();
    void startFeedsLocked();
    // Stops the feeds; with `joinHere` false their threads end and their
    // sources close on a worker, which keeps the session until then.
    void stopFeeds(std::unique_lock<std::mutex>& lock, bool joinHere = true);
    void restartIfRunning(std::unique_lock<std::mutex>& lock);
    std::shared_ptr<Feed> makeFeed(const std::shared_ptr<CaptureDeviceInput>& input);
    static bool openSource(Feed& feed, std::string* error);
    // The body of a feed's thread: opens its source, then runs it.
    void feedThread(const std::shared_ptr<Feed>& feed);
    void runFeed(const std::shared_ptr<Feed>& feed);
    bool produce(Feed& feed);
    // The feed of the medium's input while the session runs, else nullptr.
    std::shared_ptr<Feed> runningFeed(MediaType type) const;
    void sourceDied(const std::string& message);

    mutable std::mutex mutex_;
    std::string preset_ = AVCaptureSessionPresetHigh;
    bool usesApplicationAudioSession_ = true;
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs_;
    std::vector<std::shared_ptr<CaptureOutput>> outputs_;
    std::vector<std::weak_ptr<CaptureVideoPreviewLayer>> previews_;
    int configurationDepth_ = 0;
    bool pendingRestart_ = false;
    std::atomic<bool> running_{false};
    bool manual_ = false;
    std::vector<std::shared_ptr<Feed>> feeds_;
    // Host time after the last sample handed out: a restart never goes back.
    std::atomic<int64_t> nextBaseNs_{0};
    // Sources that could not open: device id + source, so they are not retried.
    std::vector<std::string> deadSources_;
    std::shared_ptr<DispatchQueue> notificationQueue_;
};

}  // namespace qv
