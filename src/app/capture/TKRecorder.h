#pragma once
// The capture recorder: owns the camera and microphone, the capture session
// with its preview layer and outputs, and three serial queues. While
// recording it feeds every sample buffer to the current record session,
// begins a segment on the first usable buffer, ends it on a pause, stops by
// itself at the session's maximum duration and tells its delegate. The
// camera's own controls (switching, flash, focus, frame rate, orientation,
// grid) are in TKRecorderDeviceControls.cpp.
//
// Threads: the video and audio queues receive buffers; every touch of the
// record session from the capture side runs on the record-session queue,
// which the main thread enters synchronously for record, pause and a new
// session. isRecording is an atomic flag, read on every queue.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/capture/TKError.h"
#include "platform/base/ObserverToken.h"
#include "platform/media/CaptureOutputs.h"
#include "platform/media/MediaTime.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace qv {

class CaptureDevice;
class CaptureDeviceInput;
class CaptureSession;
class CaptureVideoPreviewLayer;
class DispatchQueue;
class GLContext;
class Image;
class Layer;
class TKRecordSession;
class TKRecorder;
class TKSampleBufferHolder;
class View;
struct Notification;

using ErrorRef = std::optional<TKError>;

// The recorder's two misuses: opening an open session ("TKCameraException")
// and running one never opened ("TKCamera").
class TKRecorderException : public std::runtime_error {
public:
    TKRecorderException(std::string name, const std::string& reason)
        : std::runtime_error(reason), name_(std::move(name)) {}
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// Every operation is optional.
class TKRecorderDelegate {
public:
    virtual ~TKRecorderDelegate() = default;
    virtual void recorderDidReconfigureVideoInput(TKRecorder&, const ErrorRef&) {}
    virtual void recorderDidReconfigureAudioInput(TKRecorder&, const ErrorRef&) {}
    virtual void recorderDidChangeFlashMode(TKRecorder&, int64_t /*flashMode*/, const ErrorRef&) {}
    virtual void recorderDidChangeSessionPreset(TKRecorder&, const std::string& /*preset*/, const ErrorRef&) {}
    virtual void recorderWillStartFocus(TKRecorder&) {}
    virtual void recorderDidStartFocus(TKRecorder&) {}
    virtual void recorderDidEndFocus(TKRecorder&) {}
    virtual void recorderDidInitializeAudioInRecordSession(TKRecorder&, TKRecordSession&, const ErrorRef&) {}
    virtual void recorderDidInitializeVideoInRecordSession(TKRecorder&, TKRecordSession&, const ErrorRef&) {}
    virtual void recorderDidBeginRecordSegment(TKRecorder&, TKRecordSession&, const ErrorRef&) {}
    virtual void recorderDidEndRecordSegment(TKRecorder&, TKRecordSession&, int64_t /*segmentIndex*/, const ErrorRef&) {
    }
    virtual void recorderDidAppendVideoSampleBuffer(TKRecorder&, TKRecordSession&) {}
    virtual void recorderDidAppendAudioSampleBuffer(TKRecorder&, TKRecordSession&) {}
    virtual void recorderDidSkipAudioSampleBuffer(TKRecorder&, TKRecordSession&) {}
    virtual void recorderDidSkipVideoSampleBuffer(TKRecorder&, TKRecordSession&) {}
    virtual void recorderDidCompleteRecordSession(TKRecorder&, TKRecordSession&) {}
};

class TKRecorder : public CaptureSampleBufferDelegate, public std::enable_shared_from_this<TKRecorder> {
public:
    static constexpr const char* kErrorDomain = "TKRecorder";
    static constexpr int kErrorCode = 200;

    // A new recorder (the back camera, video, audio and photo enabled).
    static std::shared_ptr<TKRecorder> recorder();
    ~TKRecorder() override;
    TKRecorder(const TKRecorder&) = delete;
    TKRecorder& operator=(const TKRecorder&) = delete;

    static TKError createError(const std::string& message);

    // --- life ---------------------------------------------------------------
    using OpenCompletion = std::function<void(const ErrorRef& sessionError, const ErrorRef& audioError,
                                              const ErrorRef& videoError, const ErrorRef& photoError)>;
    // Throws TKRecorderException when a capture session is already open.
    void openSession(const OpenCompletion& completion);
    // Throws TKRecorderException without an open capture session.
    void startRunningSession();
    void endRunningSession();
    void closeSession();
    void beginSessionConfiguration();
    void commitSessionConfiguration();
    bool isCaptureSessionOpened() const { return captureSession_ != nullptr; }
    // Whether the camera's pictures reach the recorder: the capture session
    // runs and a frame has come since it last started (main thread).
    bool receivesVideo() const;
    const std::shared_ptr<CaptureSession>& captureSession() const { return captureSession_; }

    // --- recording ----------------------------------------------------------
    void record();
    void pause();
    void pause(std::function<void()> completion);
    // Recording from `at`, a time on the capture session's clock (the
    // press's): pictures and sound from before it are left out. Invalid:
    // whatever comes from now on.
    void record(MediaTime at);
    // Ends the segment at `at` (the release's): its picture is held no
    // further than that, and its sound is cut where its picture ends.
    void pause(MediaTime at, std::function<void()> completion);
    // The capture session's clock `secondsAgo` seconds ago (the moment of
    // a touch handled that late); invalid where the session is driven by
    // hand, whose samples have no clock of their own.
    MediaTime captureTimeAgo(double secondsAgo) const;
    void setRecordSession(std::shared_ptr<TKRecordSession> session);
    std::shared_ptr<TKRecordSession> recordSession() const;
    bool isRecording() const { return isRecording_.load(); }

    // --- settings -----------------------------------------------------------
    void setSessionPreset(const std::string& preset);
    std::string sessionPreset() const { return sessionPreset_; }
    void setPreviewView(std::shared_ptr<View> view);
    std::shared_ptr<View> previewView() const { return previewView_; }
    void previewViewFrameChanged();
    bool audioEnabled = true;
    bool videoEnabled = true;
    bool photoEnabled = true;
    bool initializeRecordSessionLazily() const { return lazy_.load(); }
    void setInitializeRecordSessionLazily(bool lazy) { lazy_ = lazy; }
    void setDelegate(std::weak_ptr<TKRecorderDelegate> delegate);
    std::shared_ptr<TKRecorderDelegate> delegate() const;

    // --- inputs and outputs -------------------------------------------------
    std::shared_ptr<CaptureDevice> videoDevice() const;
    std::shared_ptr<CaptureDevice> audioDevice() const;
    std::shared_ptr<CaptureDeviceInput> currentDeviceInputForMediaType(MediaType type) const;
    std::shared_ptr<CaptureDeviceInput> currentVideoDeviceInput() const;
    std::shared_ptr<CaptureDeviceInput> currentAudioDeviceInput() const;
    bool configureDevice(const std::shared_ptr<CaptureDevice>& device, MediaType type, ErrorRef* error);
    void reconfigureVideoInput(bool video, bool audio);
    const std::shared_ptr<CaptureVideoPreviewLayer>& previewLayer() const { return previewLayer_; }
    const std::shared_ptr<CaptureVideoDataOutput>& videoOutput() const { return videoOutput_; }
    const std::shared_ptr<CaptureAudioDataOutput>& audioOutput() const { return audioOutput_; }
    const std::shared_ptr<CaptureStillImageOutput>& photoOutput() const { return photoOutput_; }
    std::map<std::string, std::string> photoOutputSettings() const;
    void setPhotoOutputSettings(std::map<std::string, std::string> settings);
    const std::shared_ptr<DispatchQueue>& recordSessionQueue() const { return recordSessionQueue_; }
    const std::shared_ptr<DispatchQueue>& videoQueue() const { return videoQueue_; }
    const std::shared_ptr<DispatchQueue>& audioQueue() const { return audioQueue_; }

    // --- pictures -----------------------------------------------------------
    std::shared_ptr<Image> snapshotOfLastVideoBuffer();
    std::shared_ptr<Image> snapshotOfLastAppendedVideoBuffer();
    // The completion runs on the still-image output's thread.
    void capturePhoto(std::function<void(const ErrorRef&, std::shared_ptr<Image>)> completion);

    // --- sample-buffer path (video and audio queues) --------------------------
    void captureOutputDidOutputSampleBuffer(CaptureOutput& output, const std::shared_ptr<SampleBuffer>& sample,
                                            CaptureConnection& connection) override;
    MediaTime frameDurationFromConnection(const CaptureConnection* connection) const;

    // --- application notifications ------------------------------------------
    void applicationDidEnterBackground();
    void applicationDidBecomeActive();
    void sessionInterrupted(const Notification& notification);
    void sessionRuntimeError(const Notification& notification);
    void deviceOrientationChanged();

    // --- camera controls ----------------------------------------------------
    void setDevice(int64_t position);
    int64_t device() const { return device_; }
    void switchCaptureDevices();
    bool isFrontCaptureDevice() const { return device_ == 2; }
    size_t cameraCount() const;

    void setFlashMode(int64_t mode);
    int64_t flashMode() const { return flashMode_; }
    bool deviceHasFlash() const;
    void resetFlashModeStatus();

    bool focusSupported() const;
    int64_t focusMode() const;
    void autoFocusAtPoint(Point point);
    void continuousFocusAtPoint(Point point);
    void applyFocusMode(int64_t mode, Point pointOfInterest);
    void focusCenter();
    void lockFocus();
    void addVideoObservers(const std::shared_ptr<CaptureDevice>& camera);
    void removeVideoObservers(const std::shared_ptr<CaptureDevice>& camera);
    // The "adjustingFocus" observation (context 1 is the recorder's own).
    void observeAdjustingFocus(bool adjusting, int context);
    bool needsSwitchBackToContinuousFocus() const { return needsSwitchBackToContinuousFocus_.load(); }

    Point convertToPointOfInterestFromViewCoordinates(Point viewPoint) const;

    int32_t frameRate() const;
    void setFrameRate(int32_t framesPerSecond);
    static bool formatInRange(const CaptureDeviceFormat& format, const MediaTime& frameDuration);
    static bool formatInRange(const CaptureDeviceFormat& format, const MediaTime& frameDuration, int32_t width,
                              int32_t height);
    std::shared_ptr<CaptureConnection> getVideoConnection() const;
    bool setActiveFormatThatSupportsFrameRate(int32_t frameRate, int32_t width, int32_t height, ErrorRef* error);

    void setVideoOrientation(int64_t orientation);
    int64_t videoOrientation() const { return videoOrientation_; }
    bool autoSetVideoOrientation() const { return autoSetVideoOrientation_; }
    void setAutoSetVideoOrientation(bool on) { autoSetVideoOrientation_ = on; }
    int64_t actualVideoOrientation() const;
    void updateVideoOrientation();

    void switchGrid(bool on);
    static void drawALineWithFrame(const Rect& frame, const Color& color, const std::shared_ptr<Layer>& layer);

private:
    TKRecorder();
    void init();
    // Stops the capture session and takes its inputs, outputs and preview out.
    void tearDownCaptureSession();
    template <typename Fn>
    void tellDelegate(Fn fn) {  // on the calling thread
        if (auto d = delegate()) fn(*d);
    }
    template <typename Fn>
    void tellDelegateOnMain(Fn fn);  // posted to the main queue
    void handleSample(bool isVideo, const std::shared_ptr<SampleBuffer>& sample,
                      const std::shared_ptr<CaptureConnection>& connection);
    void beginRecordSegmentIfNeeded(const std::shared_ptr<TKRecordSession>& session);
    // Ends the segment whose writer failed, stopping the recording.
    void endFailedSegmentOf(const std::shared_ptr<TKRecordSession>& session);
    void checkRecordSessionDuration(const std::shared_ptr<TKRecordSession>& session);
    std::shared_ptr<Image> snapshotOf(const std::shared_ptr<TKSampleBufferHolder>& holder);
    void endOpenSegmentOf(const std::shared_ptr<TKRecordSession>& session);

    std::shared_ptr<CaptureVideoPreviewLayer> previewLayer_;
    std::shared_ptr<CaptureSession> captureSession_;
    std::shared_ptr<View> previewView_;
    std::shared_ptr<CaptureVideoDataOutput> videoOutput_;
    std::shared_ptr<CaptureAudioDataOutput> audioOutput_;
    std::shared_ptr<CaptureStillImageOutput> photoOutput_;
    std::shared_ptr<TKSampleBufferHolder> lastVideoBuffer_;
    std::shared_ptr<TKSampleBufferHolder> lastAppendedVideoBuffer_;
    std::shared_ptr<DispatchQueue> videoQueue_;
    std::shared_ptr<DispatchQueue> audioQueue_;
    std::shared_ptr<GLContext> context_;
    std::mutex contextMutex_;
    std::atomic<bool> hasVideo_{false};
    std::atomic<bool> hasAudio_{false};
    std::atomic<bool> receivesVideo_{false};
    bool shouldAutoresumeRecording_ = false;
    std::atomic<bool> needsSwitchBackToContinuousFocus_{false};
    int beginSessionConfigurationCount_ = 0;
    std::atomic<bool> isRecording_{false};
    // The press's time on the capture clock (record queue's): samples from
    // before it are not recorded. Invalid: no bound.
    MediaTime recordFrom_ = MediaTime::invalid();
    std::atomic<bool> autoSetVideoOrientation_{false};
    std::atomic<bool> lazy_{true};
    int64_t flashMode_ = 0;
    int64_t device_ = 1;
    std::string sessionPreset_;
    mutable std::mutex delegateMutex_;
    std::weak_ptr<TKRecorderDelegate> delegate_;
    // Written on the record-session queue (entered synchronously from the
    // main thread), read from any thread: kept under its own lock.
    mutable std::mutex sessionMutex_;
    std::shared_ptr<TKRecordSession> recordSession_;
    std::atomic<int64_t> videoOrientation_{1};
    std::shared_ptr<DispatchQueue> recordSessionQueue_;
    std::vector<ObserverToken> observers_;
    std::map<CaptureDevice*, int> focusObservers_;
    // Set when the application terminates: the recorder let go with the
    // process keeps its recording instead of throwing it away.
    bool applicationTerminating_ = false;
};

}  // namespace qv
