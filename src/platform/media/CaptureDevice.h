#pragma once
// Capture devices: the phone's cameras and microphone. A camera is fed by
// FFmpeg's moving test pattern or by a media file played at its own pace and
// looped; the microphone by a 1 kHz tone (44.1 kHz, mono) or by a file's
// sound. The system's device list and each medium's authorisation are set by
// the host or a test.
//
// Camera settings change only between lockForConfiguration() and
// unlockForConfiguration(). Focus changes make the camera adjust its focus
// for a moment; the "adjustingFocus" property reports that from a thread of
// the camera's own.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"

namespace qv {

enum class CaptureDevicePosition { Unspecified = 0, Back = 1, Front = 2 };
enum class CaptureFlashMode { Off = 0, On = 1, Auto = 2 };
enum class CaptureTorchMode { Off = 0, On = 1, Auto = 2 };
enum class CaptureFocusMode { Locked = 0, AutoFocus = 1, ContinuousAutoFocus = 2 };
enum class CaptureAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

struct Point2D {
    double x = 0;
    double y = 0;
    bool operator==(const Point2D&) const = default;
};

struct FrameRateRange {
    double minFrameRate = 1;
    double maxFrameRate = 30;
    // The shortest frame duration is 1 / maxFrameRate, the longest 1 / minFrameRate.
    MediaTime minFrameDuration() const;
    MediaTime maxFrameDuration() const;
};

// A capture format: the picture size and the frame rates it supports.
struct CaptureDeviceFormat {
    int width = 0;
    int height = 0;
    std::vector<FrameRateRange> videoSupportedFrameRateRanges;
    // Whether some range holds the frame duration.
    bool supportsFrameDuration(const MediaTime& duration) const;
    bool operator==(const CaptureDeviceFormat& o) const { return width == o.width && height == o.height; }
};

// What the host configures a camera with.
struct CameraConfiguration {
    CaptureDevicePosition position = CaptureDevicePosition::Back;
    std::string name;
    bool hasFlash = true;
    bool hasTorch = true;
    bool focusPointOfInterestSupported = true;
    std::vector<CaptureFocusMode> focusModes{CaptureFocusMode::Locked, CaptureFocusMode::AutoFocus,
                                             CaptureFocusMode::ContinuousAutoFocus};
    // Whether the camera reports active frame durations (otherwise the
    // connection's durations rule).
    bool reportsActiveFrameDurations = true;
    // Empty: the standard list (480x360, 640x480, 1280x720, 1920x1080, 1 to
    // 30 fps, and 1280x720 up to 60 fps).
    std::vector<CaptureDeviceFormat> formats;
    // Empty: the moving test pattern; otherwise a media file, looped.
    std::string sourceFile;
    // Real seconds from a focus change to its end.
    double focusSeconds = 0.05;
};

struct MicrophoneConfiguration {
    std::string name = "iPhone Microphone";
    // Empty: the 1 kHz tone at 44.1 kHz mono; otherwise a media file's sound.
    std::string sourceFile;
};

class CaptureDevice : public std::enable_shared_from_this<CaptureDevice> {
public:
    static std::shared_ptr<CaptureDevice> makeCamera(const CameraConfiguration& configuration);
    static std::shared_ptr<CaptureDevice> makeMicrophone(const MicrophoneConfiguration& configuration = {});

    // The system's devices: by default a back camera with flash and torch, a
    // front camera without them and the microphone, all authorised.
    static std::vector<std::shared_ptr<CaptureDevice>> devices();
    static std::vector<std::shared_ptr<CaptureDevice>> devicesWithMediaType(MediaType type);
    static std::shared_ptr<CaptureDevice> defaultDeviceWithMediaType(MediaType type);
    static void setDevices(std::vector<std::shared_ptr<CaptureDevice>> devices);
    // Back to the default devices and authorisations.
    static void resetDevices();

    static CaptureAuthorizationStatus authorizationStatusForMediaType(MediaType type);
    static void setAuthorizationStatusForMediaType(MediaType type, CaptureAuthorizationStatus status);

    ~CaptureDevice();

    const std::string& uniqueID() const { return uniqueID_; }
    const std::string& localizedName() const { return name_; }
    MediaType mediaType() const { return mediaType_; }
    bool hasMediaType(MediaType type) const { return mediaType_ == type; }
    CaptureDevicePosition position() const { return camera_.position; }
    std::string sourceFile() const;

    // Configuration lock. A test can make the next locks fail.
    bool lockForConfiguration(std::string* error = nullptr);
    void unlockForConfiguration();
    bool isLockedForConfiguration() const;
    int lockCount() const;                     // successful locks so far
    void setLockFailure(std::string message);  // empty: locks succeed again

    // Flash and torch.
    bool hasFlash() const { return camera_.hasFlash; }
    bool hasTorch() const { return camera_.hasTorch; }
    bool isFlashModeSupported(CaptureFlashMode mode) const;
    bool isTorchModeSupported(CaptureTorchMode mode) const;
    CaptureFlashMode flashMode() const;
    void setFlashMode(CaptureFlashMode mode);  // while locked
    CaptureTorchMode torchMode() const;
    void setTorchMode(CaptureTorchMode mode);  // while locked
    bool isTorchActive() const { return torchMode() == CaptureTorchMode::On; }

    // Focus.
    bool isFocusPointOfInterestSupported() const { return camera_.focusPointOfInterestSupported; }
    bool isFocusModeSupported(CaptureFocusMode mode) const;
    CaptureFocusMode focusMode() const;
    void setFocusMode(CaptureFocusMode mode);  // while locked
    Point2D focusPointOfInterest() const;
    void setFocusPointOfInterest(Point2D point);  // while locked
    bool isAdjustingFocus() const;
    // Observes "adjustingFocus": called with the new value on the camera's
    // focus thread. Returns an id for removeAdjustingFocusObserver().
    int addAdjustingFocusObserver(std::function<void(bool adjusting)> observer);
    void removeAdjustingFocusObserver(int id);
    // Waits until the focus thread has reported every change asked so far.
    void waitForFocusReports();

    // Formats and frame durations.
    const std::vector<CaptureDeviceFormat>& formats() const { return camera_.formats; }
    CaptureDeviceFormat activeFormat() const;
    void setActiveFormat(
        const CaptureDeviceFormat& format);  // while locked; durations reset to its fastest rate up to 30
    bool reportsActiveFrameDurations() const { return camera_.reportsActiveFrameDurations; }
    MediaTime activeVideoMinFrameDuration() const;
    MediaTime activeVideoMaxFrameDuration() const;
    void setActiveVideoMinFrameDuration(MediaTime duration);  // while locked
    void setActiveVideoMaxFrameDuration(MediaTime duration);  // while locked
    // The clean aperture of the active format (its full picture).
    int cleanApertureWidth() const { return activeFormat().width; }
    int cleanApertureHeight() const { return activeFormat().height; }

    // Where the pictures or sound come from; takes effect at the next start
    // of a capture session using the device.
    void setSourceFile(const std::string& path);

private:
    CaptureDevice() = default;
    struct Focus;
    void requireLock(const char* what) const;
    void startFocusAdjustment();

    std::string uniqueID_;
    std::string name_;
    MediaType mediaType_ = MediaType::Video;
    CameraConfiguration camera_;
    MicrophoneConfiguration microphone_;

    mutable std::mutex mutex_;
    std::string lockFailure_;
    bool locked_ = false;
    int lockCount_ = 0;
    CaptureFlashMode flashMode_ = CaptureFlashMode::Off;
    CaptureTorchMode torchMode_ = CaptureTorchMode::Off;
    CaptureFocusMode focusMode_ = CaptureFocusMode::ContinuousAutoFocus;
    Point2D focusPoint_{0.5, 0.5};
    size_t activeFormat_ = 0;
    MediaTime minFrameDuration_;
    MediaTime maxFrameDuration_;
    std::unique_ptr<Focus> focus_;
};

}  // namespace qv
